/*
 * Holds converted frames in a fixed pool whose pixel buffers are slices of one allocation, and
 * serves single-frame requests through a separate buffer. Elements start on the free list; the
 * processing thread fills and posts them, and delivery takes them by camera or by turn. A request
 * is one atomic DeviceID word, which the conversion side clears only if it is unchanged after
 * copying.
 */
#include "ProcessedDataQueue.h"

#include "DeliveryTurns.h"
#include "ImageCtlManager.h"

#include <cstring>

namespace camera
{

int32_t TProcessedDataQueue::CapacityFor(int32_t maxResolutionIndex)
{
    // Indices outside the table give a zero-capacity pool instead of reaching AtResolution.
    if (maxResolutionIndex < 1 || maxResolutionIndex > kResolutionCount) return 0;
    return AtResolution(ProcessedPoolSize, maxResolutionIndex);
}

TProcessedDataQueue::TProcessedDataQueue(int32_t rows, int32_t columns, int32_t capacity)
    : TElement(capacity), rows_(rows), bytesPerRow_(3 * columns),
      elements_(std::make_unique<TProcessedElement[]>(static_cast<size_t>(capacity)))
{
    // Each element gets a slice of rows x 3·columns bytes; for example, 1000 rows of 1200 columns
    // give 3 600 000 bytes, and 16 elements need 57 600 000.
    const size_t frameBytes = static_cast<size_t>(rows) * static_cast<size_t>(bytesPerRow_);
    pixels_ = std::make_unique<uint8_t[]>(frameBytes * static_cast<size_t>(capacity));
    for (int32_t k = 0; k < capacity; ++k) {
        TProcessedElement &element = elements_[static_cast<size_t>(k)];
        element.Pixels = pixels_.get() + frameBytes * static_cast<size_t>(k);
        PutFree(&element);
    }
}

TProcessedDataQueue::~TProcessedDataQueue() = default;

TDroppedFrames TProcessedDataQueue::DropAllButNewestOfEachCamera(uint64_t grab)
{
    TDroppedFrames dropped;
    // Keyed by CameraID, so only a newer frame of the same camera makes a frame stale.
    dropped.frames = FreeAllButNewestOfEach(
        [](const TProcessedElement &e) { return e.Property.CameraID; },
        [&](const TProcessedElement &e) { dropped.ofGrab += e.Grab == grab; });
    ProcessedDropCount += dropped.frames;
    return dropped;
}

uint32_t TProcessedDataQueue::CamerasWaiting() const
{
    return UsedSources([](const TProcessedElement &e) { return e.Property.CameraID; });
}

TProcessedElement *TProcessedDataQueue::TakeOldestOf(int32_t cameraId)
{
    return TakeUsedLeast([&](const TProcessedElement &e) {
        return e.Property.CameraID == cameraId ? std::optional(0) : std::nullopt;
    });
}

TProcessedElement *TProcessedDataQueue::TakeFirstInTurn(const TDeliveryTurns &turns)
{
    return TakeUsedLeast([&](const TProcessedElement &e) {
        // Every frame is ranked by its camera's LastServed; the least rank wins, and the oldest
        // frame wins among equals.
        return std::optional(turns.LastServed(e.Property.CameraID));
    });
}

void TProcessedDataQueue::EnsureCurrentFrameBuffer()
{
    if (currentFrame_) return;
    const size_t frameBytes = static_cast<size_t>(rows_) * static_cast<size_t>(bytesPerRow_);
    // The header bytes in front hold the record and marker ahead of the pixels.
    currentFrame_ = std::make_unique<uint8_t[]>(frameBytes + CurrentFrameHeaderBytes);
}

void TProcessedDataQueue::RequestFrame(int32_t deviceId)
{
    frameRequest_.store(deviceId, std::memory_order_release);
}

int32_t TProcessedDataQueue::RequestedCamera() const
{
    return frameRequest_.load(std::memory_order_acquire);
}

bool TProcessedDataQueue::FrameRequestPending() const
{
    return frameRequest_.load(std::memory_order_acquire) != 0;
}

void TProcessedDataQueue::WithdrawFrameRequest()
{
    frameRequest_.store(0, std::memory_order_release);
}

bool TProcessedDataQueue::ServeFrameRequest(const TProcessedDataProperty &property,
                                            const uint8_t *pixels, size_t bytes)
{
    int32_t wanted = property.CameraID;
    // A CameraID of 0 never matches, because 0 in frameRequest_ means no request is pending.
    if (wanted == 0 || frameRequest_.load(std::memory_order_acquire) != wanted) return false;
    const size_t capacity = static_cast<size_t>(rows_) * static_cast<size_t>(bytesPerRow_);
    // With no buffer, or a frame larger than one rows x bytesPerRow_ image, the request stays
    // pending.
    if (!currentFrame_ || bytes > capacity) return false;
    uint8_t *buffer = currentFrame_.get();
    std::memcpy(buffer, &property, sizeof property);
    const uint32_t marker = CurrentFrameMarker; // little-endian on every target we build for
    std::memcpy(buffer + CurrentFrameMarkerOffset, &marker, sizeof marker);
    std::memcpy(buffer + CurrentFrameHeaderBytes, pixels, bytes);
    // Served only if the same request is still open: a withdrawn or replaced one stays.
    return frameRequest_.compare_exchange_strong(wanted, 0, std::memory_order_acq_rel);
}

} // namespace camera
