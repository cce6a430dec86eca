#pragma once
// What the engine's threads share while it runs: the pools, queues and events, and the flags
// the host's thread writes and the engine threads poll.

#include "ImageCtlManager.h"
#include "ProcessedDataQueue.h"
#include "RawImageQueue.h"
#include "USBCommandQueue.h"

#include <cvplatform/Event.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace camera
{

inline constexpr int32_t FOREVER_FRAMES = FOREVER_TARGET_FRAMES;

/// Engine flags that outlive one engine run: the working set changes in every state.
struct TWorkingSet {
    std::array<std::atomic<bool>, kMaxCameras> CameraActive{};
    std::atomic<int32_t> Count{0};
};

struct TEngineShared {
    TEngineShared(TWorkingSet &workingSet, TImageCtlManager &settings, TRawImageQueue &raw,
                  TProcessedDataQueue &processed, int32_t bitDepth)
        : WorkingSet(workingSet), Settings(settings), Raw(raw), Processed(processed),
          BitDepth(bitDepth)
    {
    }

    TWorkingSet &WorkingSet;
    TImageCtlManager &Settings;
    TRawImageQueue &Raw;
    TProcessedDataQueue &Processed;
    std::array<TCommandQueue, kMaxCameras> Queues;
    cvp::AutoResetEvent CommandQueueEvent;
    cvp::AutoResetEvent RawDataQueueEvent;
    cvp::AutoResetEvent ProcessedDataQueueEvent;
    const int32_t BitDepth; ///< 8 or 10

    std::atomic<bool> Grabbing{false};
    std::atomic<bool> Converting{false};
    std::atomic<bool> Stopping{false};
    std::atomic<bool> MinimumFrameDelay{false};
    std::atomic<bool> HostActive{false};
    std::atomic<bool> HasActiveCamera{false};
    std::atomic<bool> DeviceError{false};
    std::atomic<int32_t> CurrentResolutionIndex{1};
    std::atomic<int32_t> ProcessingPause{0};
    std::atomic<int32_t> FrameType{FT_RAW};
    std::atomic<int32_t> BayerFilterType{0};
    std::atomic<int64_t> FramesToGrab{0};
    std::atomic<int64_t> FramesGrabbed{0};
    /// Number of the current grab; every buffer carries the grab it was read in, so frames of
    /// an earlier grab are never delivered. Changed by every start and stop of grabbing.
    std::atomic<uint64_t> Grab{0};
    /// Held while a grab starts or stops and while the grabber counts a frame of its grab.
    std::mutex GrabLock;

    /// Minimum-frame-delay mode: drops the stale frames of `pool`, the raw or the processed
    /// one. Those of the grab in progress come off its count, so the grabber reads newer
    /// frames in their place and a grab of a set number delivers that number. Answers how
    /// many were dropped.
    template <class Pool> int32_t DropStaleFrames(Pool &pool)
    {
        std::lock_guard lock(GrabLock);
        const TDroppedFrames dropped = pool.DropAllButNewestOfEachCamera(Grab);
        if (dropped.ofGrab > 0 && FramesToGrab != FOREVER_FRAMES) {
            FramesGrabbed -= dropped.ofGrab;
            RawDataQueueEvent.set();
        }
        return dropped.frames;
    }

    /// Tells the host's thread that a converted frame waits; set before the threads start.
    std::function<void()> FrameReady;
};

} // namespace camera
