#pragma once
// The device settings that the device control frame's sliders and average box leave for the
// main form's 500-ms timer, so dragging a slider sends at most two values a second. Each kind
// has its own slot: a change of one kind never drops a waiting change of another.

#include "ObjectCamera.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nox
{

/// Kinds of PendingKind: what the value is for. Kind 3 is not used.
enum : int32_t {
    PendingExposureTime = 0,
    PendingOpticalBlack = 1,
    PendingAverageFrames = 2,
    PendingGain = 4,
};

/// The kinds, in the order the tick sends them.
inline constexpr std::array<int32_t, 4> PendingKinds{PendingExposureTime, PendingOpticalBlack,
                                                     PendingAverageFrames, PendingGain};

class TDeferredSettings
{
public:
    /// Keeps `value` as the kind's pending value, replacing an earlier one of the same kind;
    /// an unknown kind is ignored.
    void Record(int32_t PendingKind, int32_t PendingValue);
    /// Some kind waits for the tick.
    bool Dirty() const;
    /// The kind waits for the tick.
    bool Dirty(int32_t PendingKind) const;
    /// The kind's last recorded value (0 before any).
    int32_t PendingValue(int32_t PendingKind) const;

    /// Sends every waiting kind through its setter (the gain as its low byte), in the order of
    /// PendingKinds, and clears them. The kinds the device refused, in the same order.
    std::vector<int32_t> Send(TCamera &camera);

private:
    struct Slot {
        uint8_t Dirty = 0;
        int32_t PendingValue = 0;
    };
    const Slot *slot(int32_t kind) const;
    Slot *slot(int32_t kind);

    std::array<Slot, PendingGain + 1> slots_{}; // by kind
};

} // namespace nox
