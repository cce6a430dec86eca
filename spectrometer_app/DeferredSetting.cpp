/*
 * Sends a pending device setting once, choosing the camera setter by its kind.
 */
#include "DeferredSetting.h"

namespace nox
{

void SendDeferredSetting(TCamera &camera, TDeferredSetting &setting)
{
    if (setting.Dirty == 0) return;
    setting.Dirty = 0;
    const int32_t value = setting.PendingValue;
    switch (setting.PendingKind) {
    case PendingExposureTime:
        camera.SetExposureTime(value);
        break;
    case PendingOpticalBlack:
        camera.setOpticalBlackLevel(value);
        break;
    case PendingAverageFrames:
        camera.SetTotalAvgFrameNum(value);
        break;
    case PendingGain:
        // Only the low byte reaches the gain setter, so 0x1FF sends 0xFF.
        camera.SetGains(static_cast<uint8_t>(value & 0xFF));
        break;
    default:
        break;
    }
}

} // namespace nox
