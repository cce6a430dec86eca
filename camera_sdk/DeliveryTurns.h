#pragma once
// The order in which the cameras' frames reach the host in minimum-frame-delay mode.

#include "ImageCtlManager.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace camera
{

/// Minimum-frame-delay mode: the cameras take turns at delivery, the one served longest ago
/// first. The frame timer serves; the processing thread converts in the same order.
class TDeliveryTurns
{
public:
    /// The number of the delivery that last served the camera; 0 before its first.
    uint64_t LastServed(int32_t cameraId) const
    {
        return known(cameraId) ? last_[static_cast<size_t>(cameraId)].load() : 0;
    }
    void Serve(int32_t cameraId)
    {
        if (known(cameraId)) last_[static_cast<size_t>(cameraId)] = ++served_;
    }
    /// Of `cameras` (bit k set for DeviceID k), the one served longest ago, the lowest DeviceID
    /// of equals; 0 for none.
    int32_t Next(uint32_t cameras) const
    {
        int32_t next = 0;
        for (int32_t id = 1; id <= kMaxCameras; ++id)
            if ((cameras >> id & 1u) != 0 && (next == 0 || LastServed(id) < LastServed(next)))
                next = id;
        return next;
    }

private:
    static bool known(int32_t cameraId) { return cameraId >= 1 && cameraId <= kMaxCameras; }
    std::array<std::atomic<uint64_t>, kMaxCameras + 1> last_{};
    std::atomic<uint64_t> served_{0};
};

} // namespace camera
