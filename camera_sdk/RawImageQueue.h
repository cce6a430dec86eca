#pragma once
// The raw pool: frames from the grabber to the processing thread, with the engine-wide image
// settings and the conversion of one raw frame into one processed frame.

#include "ImageProcess.h"
#include "ProcessedDataQueue.h"
#include "Queue.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace camera
{

class TDeliveryTurns;

/// Fields CameraID .. CCDFrequency of TProcessedDataProperty, filled by the grabber.
struct TRawFrameHeader {
    int32_t CameraID, Row, Column, Bin, XStart, YStart, ExposureTime, RedGain, GreenGain, BlueGain,
        TimeStamp, TriggerOccurred, TriggerEventCount, UserMark, FrameTime, CCDFrequency;
};
static_assert(sizeof(TRawFrameHeader) == 16 * sizeof(int32_t));
static_assert(offsetof(TRawFrameHeader, CCDFrequency) ==
              offsetof(TProcessedDataProperty, CCDFrequency));

/// A raw frame. Rows and Columns are the size the grabber stored the planes with (its own
/// per-camera values); the header's Row and Column are what the camera's trailer says.
struct TRawElement {
    TRawFrameHeader Header{};
    int32_t Rows = 0;
    int32_t Columns = 0;
    uint8_t *Plane0 = nullptr; ///< 8-bit pixels, or bits 11..4 of 12-bit ones
    uint8_t *Plane1 = nullptr; ///< bits 3..0 of 12-bit pixels; null with one byte per pixel
    uint64_t Grab = 0;         ///< the grab the frame was read in
};

class TRawImageQueue : public TElement<TRawElement>
{
public:
    /// Raw buffers by MaxResolutionIndex 1..20 and the working set's size; 0 outside.
    static int32_t CapacityFor(int32_t maxResolutionIndex, int32_t workingSetCount);

    /// Every element with plane 0 (and plane 1 when bitDepth is 10) of rows x columns
    /// bytes, all on the free list; image settings at their defaults.
    TRawImageQueue(int32_t rows, int32_t columns, int32_t capacity, int32_t bitDepth);
    ~TRawImageQueue();

    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    int32_t BitDepth() const { return bitDepth_; }

    /// True when a frame of rows x columns is positive, even in both directions and fits
    /// the planes of this pool and the processed pool built with the same size.
    bool FitsFrame(int32_t rows, int32_t columns) const;

    // Image settings, written on the host's thread, read per frame by the conversion.
    void BuildLookUpTable(float gamma, float contrast, float brightness);
    void SetSharpenLevel(int32_t level);
    void SetImageFlags(bool greyOutput, bool keepColumnOrder, bool keepRowOrder);
    /// A consistent copy of the engine-wide image settings.
    TImageSettings ImageSettings() const;

    /// Converts raw into out (processed pool buffer) with the frame's settings and one
    /// snapshot of the image settings, in the working rows of `work`, then serves a pending
    /// single-frame request.
    /// A raw frame whose stored size does not fit the pools or disagrees with its header is
    /// not converted: it counts in RawDropCount and the call answers false, so the caller
    /// returns `out` to the free list undelivered. Processing thread only.
    bool ConvertFrame(TRawElement &raw, TProcessedElement &out, TProcessedDataQueue &processed,
                      const TFrameSettings &frame, TImageWorkspace &work);

    /// Minimum-frame-delay mode: every waiting frame that a newer frame of its camera follows
    /// goes back to the free list unconverted, counted in RawDropCount; a frame is not stale
    /// for another camera's. Answers how many went back, and how many of them `grab` read.
    TDroppedFrames DropAllButNewestOfEachCamera(uint64_t grab);

    /// The cameras with a frame waiting, bit k set for DeviceID k.
    uint32_t CamerasWaiting() const;
    /// The oldest waiting frame of the camera, taken off the used list; null when none waits.
    TRawElement *TakeOldestOf(int32_t cameraId);
    /// Of the cameras in `cameras` (bit k for DeviceID k) with a frame waiting, the one `turns`
    /// served longest ago, the one whose frame waits longest of equals; 0 for none.
    int32_t FirstInTurn(const TDeliveryTurns &turns, uint32_t cameras) const;

    /// Frames dropped inside the camera by the grabber.
    std::atomic<int64_t> CameraDropCount{0};
    /// Raw frames returned unconverted.
    std::atomic<int64_t> RawDropCount{0};

private:
    /// FT_BMP paths; answers the bytes written.
    size_t convertProcessed(TRawElement &raw, TProcessedElement &out,
                            const TProcessingSettings &settings, TImageWorkspace &work);

    int32_t rows_;
    int32_t columns_;
    int32_t bitDepth_;
    std::unique_ptr<TRawElement[]> elements_;
    std::unique_ptr<uint8_t[]> planes_;

    // Guarded by the pool's lock.
    TImageSettings image_;
};

} // namespace camera
