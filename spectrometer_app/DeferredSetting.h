#pragma once
// The one device setting that the device control frame's sliders leave for the main form's
// 500-ms timer, so dragging a slider sends at most two settings a second.

#include "ObjectCamera.h"

#include <cstdint>

namespace nox
{

/// Kinds of PendingKind: what the value is for.
enum : int32_t {
    PendingExposureTime = 0,
    PendingOpticalBlack = 1,
    PendingAverageFrames = 2,
    PendingGain = 4,
};

struct TDeferredSetting {
    uint8_t Dirty = 0;
    int32_t PendingKind = 0;
    int32_t PendingValue = 0;
};

/// When Dirty: clears it and sends the value through the matching setter (the gain as its low
/// byte); another kind sends nothing. The setter's answer is not examined.
void SendDeferredSetting(TCamera &camera, TDeferredSetting &setting);

} // namespace nox
