#pragma once
// What the calibration forms hear from the device object.

#include <cstdint>

namespace nox
{

class ISliceObserver
{
public:
    virtual ~ISliceObserver() = default;
    /// The device now has `count` slices (0..32); the slice objects may have been made anew.
    virtual void SliceCountChanged(int32_t count) = 0;
};

} // namespace nox
