#include "ObjectCCDSlice.h"

#include <algorithm>

namespace cvvelda
{

TCCDSlice::TCCDSlice(const tSLICERect &SliceArea, int32_t Index, char decimalSeparator)
    : TSpectrometer(Index, decimalSeparator), FIndexNo(Index), FValid(IsValidRect(SliceArea))
{
    if (FValid) FSliceRect = SliceArea;
}

TCCDSlice::~TCCDSlice() = default;

bool TCCDSlice::IsValidRect(const tSLICERect &rect)
{
    return rect.StartRowNum >= 0 && rect.RowNum >= 0;
}

int32_t TCCDSlice::SetSliceRect(const tSLICERect &SliceRect)
{
    if (!IsValidRect(SliceRect)) return -1;
    FSliceRect.StartRowNum = SliceRect.StartRowNum;
    FSliceRect.RowNum = SliceRect.RowNum;
    return 1;
}

int32_t TCCDSlice::UpdateData(int32_t ExpTime, int32_t CCDGain, const TFrameRows &frame,
                              int32_t LightShieldValue)
{
    if (!FValid || frame.Data == nullptr) return -1;

    // The band is clipped to the frame: only rows inside it are averaged.
    const int64_t firstRow = std::min<int64_t>(FSliceRect.StartRowNum, frame.RowCount);
    const int64_t endRow =
        std::min<int64_t>(int64_t{FSliceRect.StartRowNum} + FSliceRect.RowNum, frame.RowCount);
    const int32_t widest = std::max(0, std::min(frame.ColumnCount, int32_t{MAX_CCD_POINTS}));
    const int32_t columns = std::clamp(FSliceRect.ColNum, 0, widest);
    // Each column is summed in row order, straight from the frame, two columns at a time.
    if (endRow <= firstRow) {
        std::fill_n(RawData, columns, 0.0);
    } else {
        std::copy_n(frame.Data + firstRow * frame.ColumnCount, columns, RawData);
        for (int64_t r = firstRow + 1; r < endRow; ++r) {
            const double *row = frame.Data + r * frame.ColumnCount;
#pragma omp simd
            for (int32_t c = 0; c < columns; ++c) RawData[c] += row[c];
        }
        // A single row is its own mean: dividing by 1 changes no value.
        const auto rows = static_cast<double>(endRow - firstRow);
        if (rows > 1.0) {
#pragma omp simd
            for (int32_t c = 0; c < columns; ++c) RawData[c] /= rows;
        }
    }
    SetCCDData(ExpTime, CCDGain, RawData, LightShieldValue);
    return 1;
}

} // namespace cvvelda
