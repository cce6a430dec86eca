/*
 * Tests how TCCDSlice turns a band of rows of an averaged frame into a spectrum. Each column of
 * the band is averaged into RawSpectrum, and the first SetMaxPixelNum columns go on into
 * OutputData. Bands are checked when set and clipped to the frame when used. Each test builds a
 * slice with makeSlice, feeds a Frame through UpdateData and reads the results.
 */
#include "ObjectCCDSlice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cvvelda
{
namespace
{

// An averaged frame whose pixel (r, c) is 100 r + c unless set otherwise.
struct Frame {
    // Pixel values encode their position, so an expected mean can be worked out by hand.
    Frame(int32_t rowCount, int32_t columnCount) : rows(rowCount), columns(columnCount)
    {
        pixels.resize(static_cast<size_t>(rows) * columns);
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) at(r, c) = 100.0 * r + c;
        }
    }
    double &at(int32_t r, int32_t c) { return pixels[static_cast<size_t>(r) * columns + c]; }
    TFrameRows view() const { return {pixels.data(), rows, columns}; }

    int32_t rows, columns;
    std::vector<double> pixels;
};

std::unique_ptr<TCCDSlice> makeSlice(tSLICERect rect, int32_t pixels)
{
    // Slice number 3; both SliceNo and IndexNo report it.
    auto slice = std::make_unique<TCCDSlice>(rect, 3, '.');
    slice->SetMaxPixelNum(pixels);
    return slice;
}

void expectRect(const tSLICERect &rect, int32_t startRow, int32_t startCol, int32_t rows,
                int32_t cols)
{
    EXPECT_EQ(rect.StartRowNum, startRow);
    EXPECT_EQ(rect.StartColNum, startCol);
    EXPECT_EQ(rect.RowNum, rows);
    EXPECT_EQ(rect.ColNum, cols);
}

TEST(TCCDSlice, ColumnMeansOfTheBand)
{
    Frame frame(8, 6);
    // In column 1, band rows 2 to 4 hold 10, 20 and 30, whose mean is 20.
    for (int32_t r = 2; r <= 4; ++r) frame.at(r, 1) = 10.0 * (r - 1); // 10, 20, 30
    auto slice = makeSlice({2, 0, 3, 6}, 6);
    ASSERT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), 1);
    EXPECT_EQ(slice->RawSpectrum()[1], 20.0);
    EXPECT_EQ(slice->RawSpectrum()[0], 300.0); // (200 + 300 + 400) / 3
    // (205 + 305 + 405) / 3.
    EXPECT_EQ(slice->RawSpectrum()[5], 305.0);
    EXPECT_EQ(slice->OutputData().CCDData[1], 20.0);
    EXPECT_EQ(slice->OutputData().CCDData[5], 305.0);
    EXPECT_EQ(slice->SliceNo(), 3);
    EXPECT_EQ(slice->IndexNo(), 3);
}

TEST(TCCDSlice, OneRowBandIsThatRow)
{
    Frame frame(5, 4);
    auto slice = makeSlice({4, 0, 1, 3}, 4);
    ASSERT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), 1);
    const TCCDDataArray &raw = slice->RawSpectrum();
    // The band is 3 columns wide in a 4-column frame, so the fourth value stays 0.
    EXPECT_EQ(std::vector<double>(raw, raw + 4), (std::vector<double>{400, 401, 402, 0}));
}

TEST(TCCDSlice, InvalidRectangleGivesAnEmptyInvalidSlice)
{
    Frame frame(5, 4);
    for (tSLICERect rect : {tSLICERect{-1, 2, 3, 4}, tSLICERect{0, 2, -1, 4}}) {
        auto slice = makeSlice(rect, 4);
        // A negative start row or row count zeroes all four fields.
        expectRect(slice->GetSliceRect(), 0, 0, 0, 0);
        EXPECT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), -1);
        // A valid band stored later does not make it valid.
        EXPECT_EQ(slice->SetSliceRect({1, 0, 2, 4}), 1);
        // Only the row fields are taken; ColNum stays 0 from the zeroed rectangle.
        expectRect(slice->GetSliceRect(), 1, 0, 2, 0);
        EXPECT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), -1);
        EXPECT_EQ(slice->OutputData().CCDData[0], 0.0);
    }
}

TEST(TCCDSlice, BandWithoutRowsGivesZeros)
{
    Frame frame(5, 4);
    auto slice = makeSlice({0, 0, 0, 4}, 4);
    ASSERT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), 1);
    EXPECT_EQ(slice->RawSpectrum()[2], 0.0);
    // A zero raw value within the pipeline's pixel count comes out as 0.01.
    EXPECT_EQ(slice->OutputData().CCDData[2], 0.01);
}

TEST(TCCDSlice, MovedBandIsAveragedOverItsNewRows)
{
    Frame frame(6, 3);
    auto slice = makeSlice({1, 0, 1, 3}, 3);
    ASSERT_EQ(slice->SetSliceRect({1, 9, 4, 99}), 1);
    expectRect(slice->GetSliceRect(), 1, 0, 4, 3); // column fields stay
    ASSERT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), 1);
    EXPECT_EQ(slice->RawSpectrum()[2], 252.0); // (102 + 202 + 302 + 402) / 4
}

TEST(TCCDSlice, RefusedRectangleKeepsTheOldOne)
{
    auto slice = makeSlice({2, 5, 3, 4}, 4);
    // A negative row count or start row is refused.
    EXPECT_EQ(slice->SetSliceRect({2, 5, -1, 4}), -1);
    EXPECT_EQ(slice->SetSliceRect({-2, 5, 1, 4}), -1);
    expectRect(slice->GetSliceRect(), 2, 5, 3, 4); // StartColNum as given, though unused
}

TEST(TCCDSlice, ExtraColumnsAreAveragedButStayOutOfThePipeline)
{
    Frame frame(3, 6);
    auto slice = makeSlice({0, 0, 3, 6}, 4);
    ASSERT_EQ(slice->UpdateData(1000, 0, frame.view(), 0), 1);
    EXPECT_EQ(slice->RawSpectrum()[5], 105.0);
    // Pixel 3 is the last of the four the pipeline takes; pixel 4 stays 0, unlike a zero raw value
    // within range.
    EXPECT_EQ(slice->OutputData().CCDData[3], 103.0);
    EXPECT_EQ(slice->OutputData().CCDData[4], 0.0);
}

TEST(TCCDSlice, BandsAreClippedToTheFrame)
{
    Frame frame(4, 3);
    auto past = makeSlice({2, 0, 3, 3}, 3);
    ASSERT_EQ(past->UpdateData(1000, 0, frame.view(), 0), 1);
    EXPECT_EQ(past->RawSpectrum()[1], 251.0); // rows 2 and 3 only: (201 + 301) / 2
    // The band's end lies past the int32 range; it still yields no rows.
    auto huge = makeSlice({2147483000, 0, 2000, 3}, 3);
    ASSERT_EQ(huge->UpdateData(1000, 0, frame.view(), 0), 1);
    EXPECT_EQ(huge->RawSpectrum()[1], 0.0); // no row inside the frame

    auto wide = makeSlice({1, 0, 2, 100000}, 5);
    ASSERT_EQ(wide->UpdateData(1000, 0, frame.view(), 0), 1);
    // (102 + 202) / 2 for column 2, the frame's last.
    EXPECT_EQ(wide->RawSpectrum()[2], 152.0);
    EXPECT_EQ(wide->RawSpectrum()[3], 0.0); // beyond the frame: not taken
    // Column 3 lies beyond the frame but within the 5 pipeline pixels, so its zero comes out as
    // 0.01.
    EXPECT_EQ(wide->OutputData().CCDData[3], 0.01);
}

TEST(TCCDSlice, PassesExposureAndGainToThePipeline)
{
    Frame frame(2, 2);
    auto slice = makeSlice({0, 0, 2, 2}, 2);
    // The first two arguments of UpdateData reach the pipeline as exposure time and gain.
    ASSERT_EQ(slice->UpdateData(2500, 12, frame.view(), 0), 1);
    EXPECT_EQ(slice->WorkPara().ExpTime, 2500);
    EXPECT_EQ(slice->WorkPara().CCDGain, 12);
}

} // namespace
} // namespace cvvelda
