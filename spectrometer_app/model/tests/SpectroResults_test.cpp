/*
 * Checks how a finished engine result enters the device object, how pending pixel-monitor and
 * raw-data requests are then served from it, and how a CCD frame is narrowed to eight-bit gray.
 * AcceptSpectroResult must take the result before ServeSpectroRequests can answer from the slices'
 * copied arrays, and each request it serves has its Requested flag cleared. The fixture fills each
 * slice's arrays with values that give away both slice and pixel, so every expected number can be
 * read straight off.
 */
#include "SpectroResults.h"

#include "FakeSpectrometerSdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nox
{
namespace
{

using test::fakeSdk;

// Two slices on a 1392 × 1040 CCD. AcceptSpectroResult compares the slice count of a result with
// this SliceNum.
TCameraProperty twoSlices()
{
    TCameraProperty p{};
    p.DeviceType = 4;
    p.MaxCCDSize = {1392, 1040};
    p.SliceNum = 2;
    return p;
}

// Results of the engine: slice k's arrays hold k * 1000 + the pixel index.
class SpectroResultsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::resetFakeSdk();
        camera_ = std::make_unique<TCamera>(1);
        camera_->SetCameraProperty(twoSlices());
        for (int k = 0; k < 2; ++k) {
            results_[k] = std::make_unique<TOutputData>();
            for (int i = 0; i < MAX_CCD_POINTS; ++i) {
                // Slice k + 1 (k counting from 0) gets (k + 1) × 1000 + i, so pixel 7 of slice 1
                // holds 1007. CalibData holds the negatives, so the two arrays cannot be confused.
                results_[k]->DarkSubData[i] = (k + 1) * 1000 + i;
                results_[k]->CalibData[i] = -((k + 1) * 1000 + i);
            }
            pointers_[k] = results_[k].get();
        }
        property_.CameraID = 1;
        property_.SpectrometerCnt = 2;
        property_.TotalPixelCnt = 1392;
        property_.ExposureTime = 4500;
    }

    std::unique_ptr<TCamera> camera_;
    std::unique_ptr<TOutputData> results_[2];
    // Only the first two of the 32 pointers are set; the rest stay null.
    std::array<TOutputData *, 32> pointers_{};
    TOutputDataProperty property_{};
};

TEST_F(SpectroResultsTest, AcceptsOnlyWholeResultsOfTheDevice)
{
    struct Case {
        const char *name;
        int32_t cameraID;
        int32_t count;
        bool dropSecond;
        bool accepted;
    };
    // A result is taken only when its camera ID is 1, it holds exactly two slices and both
    // pointers are set. Otherwise slice 1 stays without a result and its DarkSub data stays zero.
    const Case cases[] = {
        {"the device's result", 1, 2, false, true}, {"another device", 2, 2, false, false},
        {"fewer slices", 1, 1, false, false},       {"more slices", 1, 3, false, false},
        {"a missing slice", 1, 2, true, false},
    };
    for (const Case &c : cases) {
        SetUp();
        property_.CameraID = c.cameraID;
        property_.SpectrometerCnt = c.count;
        if (c.dropSecond) pointers_[1] = nullptr;
        EXPECT_EQ(AcceptSpectroResult(*camera_, property_, pointers_.data()), c.accepted) << c.name;
        EXPECT_EQ(camera_->Slice(1)->HasResult(), c.accepted) << c.name;
        EXPECT_EQ(camera_->Slice(1)->OutputData().DarkSubData[7], c.accepted ? 1007.0 : 0.0)
            << c.name;
        if (c.accepted) {
            EXPECT_EQ(camera_->Slice(2)->OutputData().DarkSubData[7], 2007.0);
        }
    }
}

TEST_F(SpectroResultsTest, PixelMonitorMeansTheRangeOfTheDataJustCopied)
{
    struct Case {
        const char *name;
        int32_t slice, start, end;
        bool served;
        double mean;
    };
    // The mean runs over pixels start..end, inclusive, of the slice's DarkSub data; for slice 2,
    // pixels 10, 11, 12 hold 2010, 2011, 2012, giving 2011. Index 2447 is the last one served, so
    // 2448 is out. A refused request still has Requested cleared but gets neither an exposure time
    // nor a mean.
    const Case cases[] = {
        {"one pixel", 1, 100, 100, true, 1100.0},
        {"a range", 2, 10, 12, true, 2011.0},
        {"last pixel", 1, 2447, 2447, true, 3447.0},
        {"no slice", 0, 1, 2, false, 0.0},
        {"slice beyond the count", 3, 1, 2, false, 0.0},
        {"reversed", 1, 5, 4, false, 0.0},
        {"below the arrays", 1, -1, 4, false, 0.0},
        {"beyond the arrays", 1, 2440, 2448, false, 0.0},
    };
    for (const Case &c : cases) {
        TSpectroRequests requests;
        requests.PixelMonitorRequest = {c.start, c.end, 1, c.slice};
        ASSERT_TRUE(AcceptSpectroResult(*camera_, property_, pointers_.data()));
        ServeSpectroRequests(*camera_, property_, requests);
        EXPECT_EQ(requests.PixelMonitorRequest.Requested, 0) << c.name;
        EXPECT_EQ(requests.PixelMonitorResult.ExposureTime, c.served ? 4500 : 0) << c.name;
        EXPECT_DOUBLE_EQ(requests.PixelMonitorResult.MeanDarkSub, c.mean) << c.name;
    }
}

TEST_F(SpectroResultsTest, RawDataCopiesTheCalibratedSpectrumOverTheCCDWidth)
{
    struct Case {
        const char *name;
        int32_t slice, totalPixels, copied;
    };
    // TotalPixelCnt values of the slice's CalibData are copied, capped at MAX_CCD_POINTS, and a
    // negative width copies none. The 7.0 fill shows where the copying stopped.
    const Case cases[] = {
        {"CCD width", 2, 1392, 1392},
        {"wider than the arrays", 1, 5000, MAX_CCD_POINTS},
        {"negative width", 1, -3, 0},
        {"no slice", 0, 1392, 0},
    };
    for (const Case &c : cases) {
        TSpectroRequests requests;
        requests.RawDataResult.Data.fill(7.0);
        requests.RawDataRequest = {1, c.slice};
        ASSERT_TRUE(AcceptSpectroResult(*camera_, property_, pointers_.data()));
        // This is set after the result is taken, so the width comes from the property passed when
        // serving.
        property_.TotalPixelCnt = c.totalPixels;
        ServeSpectroRequests(*camera_, property_, requests);
        EXPECT_EQ(requests.RawDataRequest.Requested, 0) << c.name;
        const double first =
            c.copied > 0 ? camera_->Slice(c.slice)->OutputData().CalibData[0] : 7.0;
        EXPECT_EQ(requests.RawDataResult.Data[0], first) << c.name;
        if (c.copied > 0 && c.copied < MAX_CCD_POINTS) {
            EXPECT_EQ(requests.RawDataResult.Data[static_cast<std::size_t>(c.copied)], 7.0)
                << c.name;
        }
    }
}

// With Requested at 0 nothing is served, so both exposure times keep their default of 0.
TEST_F(SpectroResultsTest, ARequestNotSetIsLeftAlone)
{
    TSpectroRequests requests;
    requests.PixelMonitorRequest = {0, 3, 0, 1};
    requests.RawDataRequest = {0, 1};
    ServeSpectroRequests(*camera_, property_, requests);
    EXPECT_EQ(requests.PixelMonitorResult.ExposureTime, 0);
    EXPECT_EQ(requests.RawDataResult.ExposureTime, 0);
}

TEST(ConvertCCDFrame, KeepsTheHighByteOfEachSample)
{
    TProcessedDataProperty property{};
    property.Column = 3;
    property.Row = 2;
    // Six samples of two bytes each, for 3 columns × 2 rows. The frame keeps the first byte of
    // each pair, so 0x12, 0x03 gives 0x12.
    const std::vector<unsigned char> buffer{0x12, 0x3, 0xFF, 0xF, 0x00, 0x1,
                                            0x80, 0,   0x7F, 0,   1,    2};
    Gray8Frame frame;
    ASSERT_TRUE(ConvertCCDFrame(property, buffer.data(), 1392, 1040, frame));
    EXPECT_EQ(frame.Columns, 3);
    EXPECT_EQ(frame.Rows, 2);
    EXPECT_EQ(frame.Pixels, (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0x80, 0x7F, 1}));
}

TEST(ConvertCCDFrame, DropsFramesOfImpossibleSize)
{
    struct Case {
        const char *name;
        int32_t columns, rows;
    };
    // Zero or negative sizes are refused, and so are sizes above the 1392 × 1040 limits; 1 << 30
    // in each direction also exceeds them. A refused frame keeps its earlier Columns and gets no
    // pixels.
    const Case cases[] = {
        {"no columns", 0, 10},  {"no rows", 10, 0},     {"negative", -4, 10},
        {"too wide", 1393, 10}, {"too high", 10, 1041}, {"huge", 1 << 30, 1 << 30},
    };
    const std::vector<unsigned char> buffer(64, 0xAB);
    for (const Case &c : cases) {
        TProcessedDataProperty property{};
        property.Column = c.columns;
        property.Row = c.rows;
        Gray8Frame frame;
        frame.Columns = 5;
        EXPECT_FALSE(ConvertCCDFrame(property, buffer.data(), 1392, 1040, frame)) << c.name;
        EXPECT_EQ(frame.Columns, 5) << c.name;
        EXPECT_TRUE(frame.Pixels.empty()) << c.name;
    }
}

} // namespace
} // namespace nox
