#pragma once
// The processed pool: converted frames from the processing thread to the frame timer on the
// host's thread, and the buffer of single-frame requests.

#include "Queue.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace camera
{

class TDeliveryTurns;

/// A processed frame: the record and its pixel buffer of rows x columns x 3 bytes.
struct TProcessedElement {
    TProcessedDataProperty Property{};
    uint8_t *Pixels = nullptr;
    uint64_t Grab = 0; ///< the grab the frame was read in
};

class TProcessedDataQueue : public TElement<TProcessedElement>
{
public:
    /// Processed buffers by MaxResolutionIndex 1..20 (16, 8 or 4); 0 outside.
    static int32_t CapacityFor(int32_t maxResolutionIndex);

    /// Every element with its pixel buffer, all on the free list.
    TProcessedDataQueue(int32_t rows, int32_t columns, int32_t capacity);
    ~TProcessedDataQueue();

    int32_t Rows() const { return rows_; }
    int32_t BytesPerRow() const { return bytesPerRow_; }

    // CurrentFrameBuffer layout: record at 0, marker at 508, pixels from 512.
    static constexpr size_t CurrentFrameHeaderBytes = 512;
    static constexpr size_t CurrentFrameMarkerOffset = 508;
    static constexpr uint32_t CurrentFrameMarker = 0x12345678;

    /// Allocates CurrentFrameBuffer unless it exists; host's thread, before a request.
    void EnsureCurrentFrameBuffer();
    bool CurrentFrameBufferAllocated() const { return currentFrame_ != nullptr; }
    uint8_t *CurrentFrameBuffer() { return currentFrame_.get(); }

    /// Asks the conversion to copy the next frame of the camera into CurrentFrameBuffer.
    void RequestFrame(int32_t deviceId);
    /// The camera of the pending request; 0 when none.
    int32_t RequestedCamera() const;
    /// True until the conversion served the request (or it was withdrawn).
    bool FrameRequestPending() const;
    void WithdrawFrameRequest();
    /// Conversion side: when a frame of cameraId is wanted, copies the record and `bytes`
    /// pixel bytes into CurrentFrameBuffer and marks the request served. True when served.
    bool ServeFrameRequest(const TProcessedDataProperty &property, const uint8_t *pixels,
                           size_t bytes);

    /// Minimum-frame-delay mode: every waiting frame that a newer frame of its camera follows
    /// goes back to the free list undelivered, counted in ProcessedDropCount; a frame is not
    /// stale for another camera's. Answers how many went back, and how many of them `grab`
    /// read.
    TDroppedFrames DropAllButNewestOfEachCamera(uint64_t grab);

    /// The cameras with a converted frame waiting, bit k set for DeviceID k.
    uint32_t CamerasWaiting() const;
    /// The oldest waiting frame of the camera, taken off the used list; null when none waits.
    TProcessedElement *TakeOldestOf(int32_t cameraId);
    /// The waiting frame of the camera served longest ago by `turns`, the oldest of equals,
    /// taken off the used list; null when none waits.
    TProcessedElement *TakeFirstInTurn(const TDeliveryTurns &turns);

    /// Converted frames freed undelivered in minimum-frame-delay mode.
    std::atomic<int64_t> ProcessedDropCount{0};

private:
    int32_t rows_;
    int32_t bytesPerRow_;
    std::unique_ptr<TProcessedElement[]> elements_;
    std::unique_ptr<uint8_t[]> pixels_;
    std::unique_ptr<uint8_t[]> currentFrame_;
    // DeviceID of the pending single-frame request, 0 when none. One word, so that the
    // camera and the pending mark can never be seen out of step.
    std::atomic<int32_t> frameRequest_{0};
};

} // namespace camera
