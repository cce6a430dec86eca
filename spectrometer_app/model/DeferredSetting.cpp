/*
 * Keeps one pending value and dirty flag per setting kind, in an array indexed by the kind itself,
 * so recording one kind overwrites only its own slot. Record marks a slot, Dirty and PendingValue
 * read slots, and Send pushes each marked slot to the device in PendingKinds order and clears it.
 */
#include "DeferredSetting.h"

#include <algorithm>

namespace nox
{

namespace
{

bool isKind(int32_t kind)
{
    // Index 3 exists in the slot array but is not a kind, so membership in PendingKinds decides,
    // not the array bound.
    return std::find(PendingKinds.begin(), PendingKinds.end(), kind) != PendingKinds.end();
}

int32_t sendOne(TCamera &camera, int32_t kind, int32_t value)
{
    switch (kind) {
    case PendingExposureTime:
        return camera.SetExposureTime(value);
    case PendingOpticalBlack:
        return camera.setOpticalBlackLevel(value);
    case PendingAverageFrames:
        return camera.SetTotalAvgFrameNum(value);
    case PendingGain:
        // Only the low byte reaches the device: 300 is sent as 44.
        return camera.SetGains(static_cast<uint8_t>(value & 0xFF));
    default:
        return -1;
    }
}

} // namespace

const TDeferredSettings::Slot *TDeferredSettings::slot(int32_t kind) const
{
    return isKind(kind) ? &slots_[static_cast<std::size_t>(kind)] : nullptr;
}

TDeferredSettings::Slot *TDeferredSettings::slot(int32_t kind)
{
    return isKind(kind) ? &slots_[static_cast<std::size_t>(kind)] : nullptr;
}

void TDeferredSettings::Record(int32_t PendingKind, int32_t PendingValue)
{
    Slot *pending = slot(PendingKind);
    if (pending == nullptr) return;
    pending->PendingValue = PendingValue;
    pending->Dirty = 1;
}

bool TDeferredSettings::Dirty() const
{
    return std::any_of(PendingKinds.begin(), PendingKinds.end(),
                       [this](int32_t kind) { return Dirty(kind); });
}

bool TDeferredSettings::Dirty(int32_t PendingKind) const
{
    const Slot *pending = slot(PendingKind);
    return pending != nullptr && pending->Dirty == 1;
}

int32_t TDeferredSettings::PendingValue(int32_t PendingKind) const
{
    const Slot *pending = slot(PendingKind);
    return pending == nullptr ? 0 : pending->PendingValue;
}

std::vector<int32_t> TDeferredSettings::Send(TCamera &camera)
{
    std::vector<int32_t> refused;
    for (const int32_t kind : PendingKinds) {
        Slot &pending = slots_[static_cast<std::size_t>(kind)];
        if (pending.Dirty == 0) continue;
        // The flag is cleared before sending, so a refused value is not retried on the next tick
        // unless it is recorded again. Any answer other than 1 counts as refused.
        pending.Dirty = 0;
        if (sendOne(camera, kind, pending.PendingValue) != 1) refused.push_back(kind);
    }
    return refused;
}

} // namespace nox
