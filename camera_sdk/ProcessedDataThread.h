#pragma once
// The processing thread: converts the oldest raw frame into a free processed buffer and gives
// the raw buffer back to the grabber, paced by the frame size and the host's activity; in
// minimum-frame-delay mode only the newest raw frame of each camera.

#include "EngineShared.h"
#include "ImageProcess.h"
#include "ThreadStop.h"

#include <thread>

namespace camera
{

/// Free processed buffers a conversion needs, by the pool's capacity and CurrentResolutionIndex.
int32_t FreeBuffersNeeded(int32_t capacity, int32_t currentResolutionIndex);

class ProcessedDataThread
{
public:
    explicit ProcessedDataThread(TEngineShared &shared) : shared_(shared) {}
    /// Stops and joins the thread.
    ~ProcessedDataThread();
    ProcessedDataThread(const ProcessedDataThread &) = delete;
    ProcessedDataThread &operator=(const ProcessedDataThread &) = delete;

    void Start();
    /// Asks the thread to end, wakes it and waits for it; a conversion in progress ends first.
    void Stop();

    /// One pass of the loop: false when there was nothing to convert.
    bool ConvertOne();

private:
    void run();
    int32_t freeBuffersNeeded() const;
    /// The oldest raw frame into a free buffer, as long as enough are free.
    bool convertOldest();
    /// Minimum-frame-delay mode: the newest raw frame of the camera first in turn among those
    /// that may be converted.
    bool convertNewest();
    /// Converts `raw` into `out` and puts both back; false when it was not converted.
    bool convertInto(TRawElement &raw, TProcessedElement &out);
    void giveBack(TRawElement &raw);
    bool convert(TRawElement &raw, TProcessedElement &out);

    TEngineShared &shared_;
    // The conversions' working rows, kept between frames. The thread's own object rather than
    // a thread_local: a thread of a library that may be unloaded registers no thread-exit
    // destructor (the registration and the unload take the same loader lock).
    TImageWorkspace workspace_;
    ThreadStop stop_;
    std::thread thread_;
};

} // namespace camera
