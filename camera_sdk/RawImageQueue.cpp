/*
 * Keeps a fixed pool of raw frame buffers that the grabber fills and the processing thread drains,
 * together with the engine-wide tone, sharpening and orientation settings used to turn each raw
 * frame into a processed one. The constructor carves every element's planes out of one allocation
 * and puts all elements on the free list. The selection methods then pick waiting frames by the
 * camera ID in their header, through the base queue's keyed helpers. The setters and ImageSettings
 * share the pool's lock, and ConvertFrame takes one snapshot per frame, so a frame never mixes old
 * and new settings. ConvertFrame checks the stored size against both pools and the trailer, copies
 * the header, then either copies raw bytes or runs one of three conversions before serving the
 * frame request.
 */
#include "RawImageQueue.h"

#include "DeliveryTurns.h"
#include "ImageCtlManager.h"

#include <cstring>
#include <mutex>

namespace camera
{

namespace
{

// Binned frames of these colour sensors carry no usable Bayer phase: they leave as grey.
bool greyWhenBinned(int32_t deviceType)
{
    return deviceType == 3 || deviceType == 9;
}

// With no second plane the frame is copied as it is; otherwise out must hold 2 * pixels bytes,
// which is 614400 for a 640 x 480 frame.
void copyRaw(const TRawElement &raw, uint8_t *out, size_t pixels)
{
    if (!raw.Plane1) {
        std::memcpy(out, raw.Plane0, pixels);
        return;
    }
    // Two bytes per pixel in wire order: bits 11..4, then bits 3..0.
    for (size_t k = 0; k < pixels; ++k) {
        out[2 * k] = raw.Plane0[k];
        out[2 * k + 1] = raw.Plane1[k];
    }
}

} // namespace

int32_t TRawImageQueue::CapacityFor(int32_t maxResolutionIndex, int32_t workingSetCount)
{
    // Indices outside 1..kResolutionCount give 0 rather than reading past the table. Inside that
    // range, the base count for the resolution grows by half the working set, rounded down, so 5
    // cameras add 2 buffers.
    if (maxResolutionIndex < 1 || maxResolutionIndex > kResolutionCount) return 0;
    return AtResolution(RawPoolBase, maxResolutionIndex) + workingSetCount / 2;
}

TRawImageQueue::TRawImageQueue(int32_t rows, int32_t columns, int32_t capacity, int32_t bitDepth)
    : TElement(capacity), rows_(rows), columns_(columns), bitDepth_(bitDepth),
      elements_(std::make_unique<TRawElement[]>(static_cast<size_t>(capacity)))
{
    // One block holds every plane, and element k starts at k times the per-element stride. For 480
    // x 640 at bitDepth 10 each plane is 307200 bytes, the stride is 614400, and Plane1 sits
    // 307200 bytes after Plane0. Any other depth gets one plane and a null Plane1, which copyRaw
    // and ConvertFrame read as one byte per pixel.
    const size_t planeBytes = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    const size_t planesPerElement = bitDepth == 10 ? 2 : 1;
    planes_ =
        std::make_unique<uint8_t[]>(planeBytes * planesPerElement * static_cast<size_t>(capacity));
    for (int32_t k = 0; k < capacity; ++k) {
        TRawElement &element = elements_[static_cast<size_t>(k)];
        uint8_t *base = planes_.get() + planeBytes * planesPerElement * static_cast<size_t>(k);
        element.Plane0 = base;
        element.Plane1 = planesPerElement == 2 ? base + planeBytes : nullptr;
        // The elements live in elements_, which the queue owns, so the free list only holds their
        // addresses.
        PutFree(&element);
    }
    // The defaults go through the same setters the host uses, so the tone table and the derived
    // sharpening weights are filled before any frame is converted.
    BuildLookUpTable(1.0f, 0.5f, 0.5f);
    SetSharpenLevel(0);
}

TRawImageQueue::~TRawImageQueue() = default;

TDroppedFrames TRawImageQueue::DropAllButNewestOfEachCamera(uint64_t grab)
{
    TDroppedFrames dropped;
    // The first lambda groups frames by camera, so only a newer frame of the same camera makes a
    // frame stale. The second lambda runs for each freed frame and counts those read in grab, with
    // the bool adding as 0 or 1.
    dropped.frames =
        FreeAllButNewestOfEach([](const TRawElement &e) { return e.Header.CameraID; },
                               [&](const TRawElement &e) { dropped.ofGrab += e.Grab == grab; });
    RawDropCount += dropped.frames;
    return dropped;
}

uint32_t TRawImageQueue::CamerasWaiting() const
{
    // Frames are keyed by the camera ID in their header, the same key that the other selection
    // methods use.
    return UsedSources([](const TRawElement &e) { return e.Header.CameraID; });
}

TRawElement *TRawImageQueue::TakeOldestOf(int32_t cameraId)
{
    // Frames of the camera all rank 0 and every other frame is left out, so the rank never decides
    // among them: TakeUsedLeast's own order picks which one comes off.
    return TakeUsedLeast([&](const TRawElement &e) {
        return e.Header.CameraID == cameraId ? std::optional(0) : std::nullopt;
    });
}

int32_t TRawImageQueue::FirstInTurn(const TDeliveryTurns &turns, uint32_t cameras) const
{
    return ReadUsedLeast(
        [&](const TRawElement &e) {
            const int32_t id = e.Header.CameraID;
            // The range check keeps the shift inside the 32-bit mask, because a negative ID or one
            // of 32 or more would shift past it; such frames are left out. With cameras = 0b101,
            // only IDs 0 and 2 rank.
            const bool listed = id >= 0 && id < 32 && (cameras >> id & 1u) != 0;
            return listed ? std::optional(turns.LastServed(id)) : std::nullopt;
        },
        [](const TRawElement &e) { return e.Header.CameraID; }, 0);
}

bool TRawImageQueue::FitsFrame(int32_t rows, int32_t columns) const
{
    // Only the pixel count is compared, so a 640 x 480 frame fits a 480 x 640 pool. The 64-bit
    // product keeps sizes such as 65536 x 65536 from wrapping int32.
    if (rows <= 0 || columns <= 0 || rows % 2 != 0 || columns % 2 != 0) return false;
    return int64_t{rows} * columns <= int64_t{rows_} * columns_;
}

void TRawImageQueue::BuildLookUpTable(float gamma, float contrast, float brightness)
{
    // The table is built before the lock is taken, so the lock is held only for the 256-byte copy.
    const std::array<uint8_t, 256> table = BuildToneTable(gamma, contrast, brightness);
    std::lock_guard guard(lock_);
    image_.LookUpTable = table;
}

void TRawImageQueue::SetSharpenLevel(int32_t level)
{
    // Centre weight and divisor; the four direct neighbours weigh -1, so each level's
    // weights sum to its divisor and flat areas keep their value.
    int32_t centre = 5, divisor = 1;
    // Levels 1 and 2 choose their own weights, and 0 or any other value keeps the defaults, while
    // SharpLevel records the level as given.
    if (level == 1) {
        centre = 8;
        divisor = 4;
    } else if (level == 2) {
        centre = 6;
        divisor = 2;
    }
    std::lock_guard guard(lock_);
    image_.SharpLevel = level;
    image_.SharpenCentre = centre;
    image_.SharpenDivisor = divisor;
}

void TRawImageQueue::SetImageFlags(bool greyOutput, bool keepColumnOrder, bool keepRowOrder)
{
    // All three flags change under one lock, so a snapshot never sees some of them old and some
    // new.
    std::lock_guard guard(lock_);
    image_.GreyOutput = greyOutput;
    image_.KeepColumnOrder = keepColumnOrder;
    image_.KeepRowOrder = keepRowOrder;
}

TImageSettings TRawImageQueue::ImageSettings() const
{
    // The copy is taken under the lock, so the caller can read it while the host keeps writing.
    std::lock_guard guard(lock_);
    return image_;
}

bool TRawImageQueue::ConvertFrame(TRawElement &raw, TProcessedElement &out,
                                  TProcessedDataQueue &processed, const TFrameSettings &frame,
                                  TImageWorkspace &work)
{
    // The planes hold what the grabber stored; a trailer that disagrees describes some other
    // frame, and a size beyond the pools would run past the buffers.
    const size_t pixels = static_cast<size_t>(raw.Rows) * static_cast<size_t>(raw.Columns);
    const size_t outputRoom =
        static_cast<size_t>(processed.Rows()) * static_cast<size_t>(processed.BytesPerRow());
    // 3 * pixels covers the largest output, three bytes per pixel, so the two-byte raw copy fits
    // under it as well.
    if (!FitsFrame(raw.Rows, raw.Columns) || 3 * pixels > outputRoom ||
        raw.Header.Row != raw.Rows || raw.Header.Column != raw.Columns) {
        RawDropCount.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // One snapshot is taken per frame, so settings changed during a conversion take effect from
    // the next frame.
    const TProcessingSettings settings{frame, ImageSettings()};

    TProcessedDataProperty &property = out.Property;
    // The header's static_asserts tie its 16 fields to the leading fields of
    // TProcessedDataProperty up to CCDFrequency, so one copy fills them all.
    std::memcpy(&property, &raw.Header, sizeof raw.Header);
    property.ProcessFrameType = frame.FrameType;
    property.FilterAcceptForFile = 1;
    // Mono frames keep the gains that the grabber recorded.
    if (IsColourDeviceType(frame.Camera.DeviceType)) {
        property.RedGain = frame.Camera.RedGainRatio;
        property.BlueGain = frame.Camera.BlueGainRatio;
    }

    size_t bytes = 0;
    if (frame.FrameType == FT_RAW) {
        copyRaw(raw, out.Pixels, pixels);
        // For 640 x 480 this is 614400 bytes with two planes and 307200 with one.
        bytes = raw.Plane1 ? 2 * pixels : pixels;
    } else {
        bytes = convertProcessed(raw, out, settings, work);
    }
    // The frame is served only after its output is complete, with the size that the chosen path
    // reported.
    processed.ServeFrameRequest(property, out.Pixels, bytes);
    return true;
}

size_t TRawImageQueue::convertProcessed(TRawElement &raw, TProcessedElement &out,
                                        const TProcessingSettings &settings, TImageWorkspace &work)
{
    const TImageSettings &image = settings.Image;
    const TCameraProcessing &camera = settings.Frame.Camera;
    const TPlane plane{raw.Plane0, raw.Rows, raw.Columns};
    const bool colour = IsColourDeviceType(camera.DeviceType);
    const int32_t channels = colour ? 3 : 1;

    uint8_t *target = out.Pixels;
    if (!colour) {
        ConvertMono(plane, target, image, work);
    } else if (greyWhenBinned(camera.DeviceType) && camera.BinMode != 0) {
        ConvertGreyToColour(plane, target, image, work);
    } else {
        // White balance rewrites Plane0 in place before interpolation, so after this call the raw
        // frame no longer holds what the grabber stored.
        ApplyWhiteBalance(raw.Plane0, raw.Rows, raw.Columns, camera.RedGainRatio,
                          camera.BlueGainRatio);
        if (settings.Frame.BayerFilterType != 0) {
            DemosaicGradient(plane, target, image, work);
        } else {
            DemosaicBilinear(plane, target, image, work);
            // A bilinear frame is marked as not acceptable for file output, which reverses the 1
            // that ConvertFrame set.
            out.Property.FilterAcceptForFile = 0;
        }
    }
    // Colour paths report three bytes per pixel and mono one, so 640 x 480 gives 921600 or 307200.
    return static_cast<size_t>(raw.Rows) * static_cast<size_t>(raw.Columns) *
           static_cast<size_t>(channels);
}

} // namespace camera
