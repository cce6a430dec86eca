#include "ProcessedDataThread.h"

#include <new>

namespace camera
{

int32_t FreeBuffersNeeded(int32_t capacity, int32_t currentResolutionIndex)
{
    const ResolutionTable &table =
        capacity >= 16 ? FreeNeeded16 : (capacity >= 8 ? FreeNeeded8 : FreeNeeded4);
    return AtResolution(table, currentResolutionIndex);
}

ProcessedDataThread::~ProcessedDataThread()
{
    Stop();
}

void ProcessedDataThread::Start()
{
    thread_ = std::thread([this] { run(); });
}

void ProcessedDataThread::Stop()
{
    stop_.request();
    shared_.ProcessedDataQueueEvent.set();
    if (thread_.joinable()) thread_.join();
}

void ProcessedDataThread::run()
{
    while (!stop_.requested()) {
        const int32_t pause = shared_.ProcessingPause;
        if (pause != 0 && !shared_.Stopping && stop_.sleepFor(pause)) return;
        if (!ConvertOne()) shared_.ProcessedDataQueueEvent.wait();
    }
}

bool ProcessedDataThread::ConvertOne()
{
    if (!shared_.HasActiveCamera || !shared_.Converting) return false;
    return shared_.MinimumFrameDelay ? convertNewest() : convertOldest();
}

int32_t ProcessedDataThread::freeBuffersNeeded() const
{
    return FreeBuffersNeeded(shared_.Processed.Capacity(), shared_.CurrentResolutionIndex);
}

bool ProcessedDataThread::convertOldest()
{
    TProcessedDataQueue &processed = shared_.Processed;
    if (shared_.Raw.UsedCount() < 1 || processed.FreeCount() < freeBuffersNeeded()) return false;
    TRawElement *raw = shared_.Raw.TakeUsed();
    if (raw == nullptr) return false;
    TProcessedElement *out = processed.TakeFree();
    if (out == nullptr) {
        giveBack(*raw);
        return true;
    }
    convertInto(*raw, *out);
    return true;
}

bool ProcessedDataThread::convertNewest()
{
    // Dropped whether or not a buffer is free for a conversion: a stale frame must not hold
    // the raw pool, nor the grabber that fills it.
    if (shared_.DropStaleFrames(shared_.Raw) > 0) shared_.RawDataQueueEvent.set();
    TProcessedDataQueue &processed = shared_.Processed;
    const uint32_t converted = processed.CamerasWaiting();
    const uint32_t read = shared_.Raw.CamerasWaiting();
    const bool room = processed.FreeCount() >= freeBuffersNeeded();
    // While the host holds a frame, only the camera whose turn comes next is converted, its
    // frame replaced by each newer one, and one asked for: the others' frames would only be
    // replaced again before their turn.
    const bool hostBusy = shared_.Delivering;
    const int32_t next = shared_.Turns.Next(read | converted);
    const int32_t requested = processed.RequestedCamera();
    uint32_t convertible = 0;
    for (int32_t id = 1; id <= kMaxCameras; ++id) {
        const bool wanted = !hostBusy || id == next || id == requested;
        const bool waits = (converted >> id & 1u) != 0;
        if (wanted && (room || waits)) convertible |= 1u << id;
    }
    const int32_t camera = shared_.Raw.FirstInTurn(shared_.Turns, convertible);
    if (camera == 0) return false;

    TProcessedElement *out = room ? processed.TakeFree() : nullptr;
    TProcessedElement *replaced = out == nullptr ? processed.TakeOldestOf(camera) : nullptr;
    if (replaced != nullptr) out = replaced;
    // Gone meanwhile (the frame timer took it): the timer's signal brings the next pass.
    if (out == nullptr) return false;
    TRawElement *raw = shared_.Raw.TakeOldestOf(camera);
    if (raw == nullptr) {
        if (replaced != nullptr)
            shared_.PostConverted(*replaced);
        else
            processed.PostFree(out);
        return false;
    }
    if (replaced != nullptr) {
        ++processed.ProcessedDropCount;
        shared_.FrameDropped(replaced->Grab);
    }
    // Converted beside its older frame, which stays deliverable meanwhile and is dropped now.
    if (convertInto(*raw, *out) && replaced == nullptr && (converted >> camera & 1u) != 0 &&
        shared_.DropStaleFrames(processed) > 0)
        shared_.ProcessedDataQueueEvent.set();
    return true;
}

void ProcessedDataThread::giveBack(TRawElement &raw)
{
    shared_.Raw.PostFree(&raw);
    shared_.RawDataQueueEvent.set();
}

bool ProcessedDataThread::convertInto(TRawElement &raw, TProcessedElement &out)
{
    const uint64_t grab = raw.Grab;
    // A frame of an earlier grab, one met while grabbing stops, or one its grab no longer
    // needs, is not converted.
    const bool converted = shared_.Deliverable(grab) && convert(raw, out);
    giveBack(raw);
    if (!converted) {
        shared_.Processed.PostFree(&out);
        return false;
    }
    out.Grab = grab;
    shared_.PostConverted(out);
    if (shared_.FrameReady) shared_.FrameReady();
    return true;
}

bool ProcessedDataThread::convert(TRawElement &raw, TProcessedElement &out)
{
    TFrameSettings frame;
    frame.FrameType = shared_.FrameType;
    frame.BayerFilterType = shared_.BayerFilterType;
    frame.Camera = shared_.Settings.Snapshot(raw.Header.CameraID);
    try {
        return shared_.Raw.ConvertFrame(raw, out, shared_.Processed, frame, workspace_);
    } catch (const std::bad_alloc &) {
        // The first conversion allocates its working rows; without them the frame is lost.
        ++shared_.Raw.RawDropCount;
        return false;
    }
}

} // namespace camera
