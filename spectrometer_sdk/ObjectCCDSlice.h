#pragma once
// A slice: a band of CCD rows whose column means form one spectrum.

#include "ObjectSpectrometer.h"

#include <cstdint>

namespace cvvelda
{

/// An averaged frame: `RowCount` rows of `ColumnCount` doubles, row after row.
struct TFrameRows {
    const double *Data = nullptr;
    int32_t RowCount = 0;
    int32_t ColumnCount = 0;
};

class TCCDSlice : public TSpectrometer
{
public:
    /// A valid rectangle (StartRowNum >= 0, RowNum >= 0) is kept whole; an invalid one leaves
    /// the slice invalid for good, with the rectangle {0, 0, 0, 0}.
    TCCDSlice(const tSLICERect &SliceArea, int32_t Index, char decimalSeparator);
    ~TCCDSlice() override;

    int32_t SliceNo() const { return FIndexNo; }

    /// A valid rectangle moves the band (StartRowNum, RowNum): 1; otherwise -1 and nothing
    /// changes. The column fields are never changed here.
    int32_t SetSliceRect(const tSLICERect &SliceRect);
    tSLICERect GetSliceRect() const { return FSliceRect; }

    /// Column means of the band in `frame`, then the pipeline. -1, and nothing happens, for a
    /// slice made invalid. The band is clipped to the frame's rows; columns beyond the frame's
    /// width or MAX_CCD_POINTS are not taken. A band without rows in the frame gives zeros.
    int32_t UpdateData(int32_t ExpTime, int32_t CCDGain, const TFrameRows &frame,
                       int32_t LightShieldValue);

    /// Column means of the last UpdateData.
    const TCCDDataArray &RawSpectrum() const { return RawData; }

    /// StartRowNum >= 0 and RowNum >= 0.
    static bool IsValidRect(const tSLICERect &rect);

private:
    tSLICERect FSliceRect{};
    int32_t FIndexNo;
    bool FValid;
    TCCDDataArray RawData{};
};

} // namespace cvvelda
