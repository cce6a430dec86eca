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
    TProcessedDataQueue &processed = shared_.Processed;
    const int32_t needed = FreeBuffersNeeded(processed.Capacity(), shared_.CurrentResolutionIndex);
    if (!shared_.HasActiveCamera || !shared_.Converting || shared_.Raw.UsedCount() < 1 ||
        processed.FreeCount() < needed)
        return false;
    if (shared_.MinimumFrameDelay && shared_.DropStaleFrames(shared_.Raw) > 0)
        shared_.RawDataQueueEvent.set();

    TRawElement *raw = shared_.Raw.TakeUsed();
    if (raw == nullptr) return false;
    TProcessedElement *out = processed.TakeFree();
    bool converted = false;
    // A frame of an earlier grab, or one met while grabbing stops, is not converted.
    if (out != nullptr && raw->Grab == shared_.Grab && !shared_.Stopping)
        converted = convert(*raw, *out);
    const uint64_t grab = raw->Grab;
    shared_.Raw.PostFree(raw);
    shared_.RawDataQueueEvent.set();
    if (out == nullptr) return true;
    if (!converted) {
        processed.PostFree(out);
        return true;
    }
    out->Grab = grab;
    processed.PostUsed(out);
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
