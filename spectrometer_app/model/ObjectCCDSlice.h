#pragma once
// A slice of the device: its calibration and spectra, the band of CCD rows it reads and
// whether the camera image highlights that band.

#include "ObjectSpectrometer.h"

namespace nox
{

class TCCDSlice : public TSpectrometer
{
public:
    /// Takes `rect` when none of its fields is negative; otherwise the rectangle is all zero.
    TCCDSlice(const tSLICERect &rect, int32_t DeviceID, int32_t SliceNo);

    const tSLICERect &SliceRect() const { return sliceRect_; }
    void SetSliceRect(const tSLICERect &rect) { sliceRect_ = rect; }
    bool ShowRect() const { return showRect_; }
    void SetShowRect(bool show) { showRect_ = show; }

private:
    tSLICERect sliceRect_{};
    bool showRect_ = false;
};

} // namespace nox
