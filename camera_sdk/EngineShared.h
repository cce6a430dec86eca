#pragma once
// What the engine's threads share while it runs: the pools, queues and events, and the flags
// the host's thread writes and the engine threads poll.

#include "DeliveryTurns.h"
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
#include <optional>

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

    /// How the grab in progress counts its frames, fixed when it starts: in minimum-frame-delay
    /// mode when delivered, so the grabber keeps each camera's newest frame coming until the
    /// grab is whole; otherwise when read.
    std::atomic<bool> CountAtDelivery{false};
    TDeliveryTurns Turns;
    /// The host holds a frame in its frame callback.
    std::atomic<bool> Delivering{false};

    /// A new grab of `totalFrames` (FOREVER_FRAMES: until stopped); what is in flight belongs
    /// to the grab before. Wakes the grabber and the processing thread.
    void BeginGrab(int32_t totalFrames);
    /// Grabbing stops: what is in flight now belongs to an ended grab, and the frames waiting in
    /// both pools go back to their free lists undelivered.
    void EndGrab();

    /// The grab the grabber is to read frames for: grabbing is on and the grab is not yet
    /// whole; none otherwise. Read together under GrabLock, so that no stop comes between the
    /// grab's number and grabbing seen on: a frame read then would carry the number of the grab
    /// the stop ended, and wait in the raw pool where nothing delivers it.
    std::optional<uint64_t> GrabToRead();
    /// Raw buffers a read of camera `cameraId` may fill: the free ones, or in minimum-frame-delay
    /// mode the camera's waiting frame, which a newer one replaces.
    int32_t RawRoomFor(int32_t cameraId) const;
    /// A buffer for a new frame of camera `cameraId`, as RawRoomFor counts it; null when none.
    TRawElement *TakeRawBuffer(int32_t cameraId);

    /// Minimum-frame-delay mode: drops the stale frames of `pool`, the raw or the processed
    /// one. Answers how many were dropped.
    template <class Pool> int32_t DropStaleFrames(Pool &pool)
    {
        std::lock_guard lock(GrabLock);
        const TDroppedFrames dropped = pool.DropAllButNewestOfEachCamera(Grab);
        uncount(dropped.ofGrab);
        return dropped.frames;
    }
    /// A frame of `grab` dropped for a newer one of its camera.
    void FrameDropped(uint64_t grab);

    /// Whether a frame read in `grab` may still reach the host: its grab goes on, is not
    /// stopping, and, counted at delivery, is not yet whole.
    bool Deliverable(uint64_t grab) const;
    /// Puts a converted frame on the processed pool's used list, or back on its free list when
    /// its grab ended during the conversion: nothing comes back after a stop has drained the
    /// pools.
    void PostConverted(TProcessedElement &frame);

    /// A converted frame the frame timer took; `deliver` when the host is to have it.
    struct TDelivery {
        TProcessedElement *frame = nullptr;
        bool deliver = false;
    };
    /// The frame timer's next frame, off the processed pool's used list: the oldest, or in
    /// minimum-frame-delay mode, once the stale frames are dropped, that of the camera delivered
    /// longest ago. A frame to deliver is counted toward a grab that counts at delivery, and its
    /// camera is served. No frame when none waits.
    TDelivery NextDelivery();
    /// The frame back on the free list, once the host is done with it.
    void Delivered(TProcessedElement &frame);

    /// Tells the host's thread that a converted frame waits; set before the threads start.
    std::function<void()> FrameReady;

private:
    /// Frames of the grab in progress that were dropped: counted when read, they come off its
    /// count, so the grabber reads newer ones in their place. GrabLock held.
    void uncount(int32_t ofGrab);
};

} // namespace camera
