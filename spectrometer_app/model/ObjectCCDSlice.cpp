/*
 * Builds a slice, keeping the given rectangle only if none of its fields is negative.
 */
#include "ObjectCCDSlice.h"

namespace nox
{

TCCDSlice::TCCDSlice(const tSLICERect &rect, int32_t DeviceID, int32_t SliceNo)
    : TSpectrometer(DeviceID, SliceNo)
{
    if (rect.StartRowNum >= 0 && rect.StartColNum >= 0 && rect.RowNum >= 0 && rect.ColNum >= 0)
        sliceRect_ = rect;
}

} // namespace nox
