/*
 * Every start and stop of grabbing bumps Grab under GrabLock. Each buffer carries the grab number
 * it was read in, so any frame stamped with an older number fails Deliverable and goes back to its
 * free list. A grab ends when FramesGrabbed reaches FramesToGrab. It is counted either when a
 * frame is read, where uncount gives dropped frames back, or when a frame is delivered, in
 * NextDelivery.
 */
#include "EngineShared.h"

namespace camera
{

void TEngineShared::BeginGrab(int32_t totalFrames)
{
    {
        std::lock_guard lock(GrabLock);
        // Bumped before Grabbing turns on, so frames still in flight keep the previous number and
        // are never delivered.
        ++Grab;
        FramesToGrab = totalFrames;
        FramesGrabbed = 0;
        CountAtDelivery = MinimumFrameDelay.load();
        Grabbing = true;
        Converting = true;
        Stopping = false;
    }
    // The events are set after the lock is released, so the woken threads do not wait on GrabLock.
    CommandQueueEvent.set();
    ProcessedDataQueueEvent.set();
}

void TEngineShared::EndGrab()
{
    {
        std::lock_guard lock(GrabLock);
        // Stopping makes Deliverable refuse frames while both pools drain below.
        Stopping = true;
        Grabbing = false;
        Converting = false;
        ++Grab; // whatever is in flight now belongs to an ended grab
    }
    while (TRawElement *e = Raw.TakeUsed()) Raw.PostFree(e);
    // The drained raw buffers are free again, so a grabber waiting for room is woken.
    RawDataQueueEvent.set();
    while (TProcessedElement *e = Processed.TakeUsed()) Processed.PostFree(e);
    ProcessedDataQueueEvent.set();
    Stopping = false;
}

std::optional<uint64_t> TEngineShared::GrabToRead()
{
    std::lock_guard lock(GrabLock);
    if (!Grabbing || FramesGrabbed >= FramesToGrab) return std::nullopt;
    return Grab.load();
}

int32_t TEngineShared::RawRoomFor(int32_t cameraId) const
{
    const int32_t free = Raw.FreeCount();
    if (free > 0 || !MinimumFrameDelay) return free;
    // With no free buffer, a camera may still read when it has a waiting frame to replace: 1 if
    // so, otherwise 0.
    return (Raw.CamerasWaiting() >> cameraId & 1u) != 0 ? 1 : 0;
}

TRawElement *TEngineShared::TakeRawBuffer(int32_t cameraId)
{
    if (TRawElement *raw = Raw.TakeFree()) return raw;
    if (!MinimumFrameDelay) return nullptr;
    TRawElement *stale = Raw.TakeOldestOf(cameraId);
    if (stale != nullptr) {
        // The reused buffer loses its frame, which comes off the count if it belongs to the
        // current grab.
        ++Raw.RawDropCount;
        FrameDropped(stale->Grab);
    }
    return stale;
}

void TEngineShared::FrameDropped(uint64_t grab)
{
    std::lock_guard lock(GrabLock);
    uncount(grab == Grab ? 1 : 0);
}

bool TEngineShared::Deliverable(uint64_t grab) const
{
    // For example, counted at delivery with FramesToGrab 10 and FramesGrabbed 10, the grab is
    // whole, so no further frame is deliverable.
    return grab == Grab && !Stopping &&
           !(CountAtDelivery && FramesToGrab != FOREVER_FRAMES && FramesGrabbed >= FramesToGrab);
}

void TEngineShared::PostConverted(TProcessedElement &frame)
{
    std::lock_guard lock(GrabLock);
    if (Deliverable(frame.Grab))
        Processed.PostUsed(&frame);
    else
        Processed.PostFree(&frame);
}

TEngineShared::TDelivery TEngineShared::NextDelivery()
{
    const bool newest = MinimumFrameDelay;
    // Dropping frees processed buffers, so the processing thread is woken to fill them.
    if (newest && DropStaleFrames(Processed) > 0) ProcessedDataQueueEvent.set();
    TDelivery next;
    next.frame = newest ? Processed.TakeFirstInTurn(Turns) : Processed.TakeUsed();
    if (next.frame == nullptr) return next;
    {
        std::lock_guard lock(GrabLock);
        next.deliver = Deliverable(next.frame->Grab);
        // The check and the count share one lock hold, so a stop cannot come between them.
        if (next.deliver && CountAtDelivery && FramesToGrab != FOREVER_FRAMES) ++FramesGrabbed;
    }
    if (next.deliver) {
        Turns.Serve(next.frame->Property.CameraID);
        // The camera next in turn is converted while the host holds this frame.
        ProcessedDataQueueEvent.set();
    }
    return next;
}

void TEngineShared::Delivered(TProcessedElement &frame)
{
    Processed.PostFree(&frame);
    ProcessedDataQueueEvent.set();
}

void TEngineShared::uncount(int32_t ofGrab)
{
    // This applies only to finite grabs counted when read. For example, with 10 wanted, 10 read
    // and 2 dropped, FramesGrabbed drops to 8 and the grabber is woken to read 2 more.
    if (ofGrab == 0 || CountAtDelivery || FramesToGrab == FOREVER_FRAMES) return;
    FramesGrabbed -= ofGrab;
    RawDataQueueEvent.set();
}

} // namespace camera
