#include "FrameGrabber.h"

#include "CameraExchange.h"
#include "ThreadPriority.h"

#include <algorithm>
#include <cstring>

namespace camera
{

namespace
{

constexpr int64_t kTrailerBytes = 512;
/// How often a stop cuts short the transfers until the thread has ended.
constexpr int kCancelRoundMs = 10;

uint32_t littleEndian(std::span<const uint8_t> bytes, size_t offset, size_t width)
{
    uint32_t value = 0;
    for (size_t k = width; k-- > 0;) value = value << 8 | bytes[offset + k];
    return value;
}

bool sendsTurned(int32_t deviceType)
{
    return deviceType == ICX285AL || deviceType == ICX285AQ;
}

} // namespace

int64_t FrameSizeOf(int64_t imageBytes)
{
    return (imageBytes + kTrailerBytes - 1) / kTrailerBytes * kTrailerBytes + kTrailerBytes;
}

void UnpackFrame(std::span<const uint8_t> wire, int32_t rows, int32_t columns, int32_t bitDepth,
                 bool rotated, TRawElement &raw)
{
    const size_t pixels = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    raw.Rows = rows;
    raw.Columns = columns;
    if (bitDepth != 10) {
        if (rotated)
            std::reverse_copy(wire.begin(), wire.begin() + static_cast<ptrdiff_t>(pixels),
                              raw.Plane0);
        else
            std::memcpy(raw.Plane0, wire.data(), pixels);
        return;
    }
    // One loop per direction, and planes that share no byte with the wire: the compiler splits
    // the pixels a vector at a time, which a loop that may run either way keeps it from.
    const uint8_t *__restrict in = wire.data();
    uint8_t *__restrict high = raw.Plane0;
    uint8_t *__restrict low = raw.Plane1;
    if (rotated) {
        for (size_t k = 0; k < pixels; ++k) {
            high[pixels - 1 - k] = in[2 * k];
            low[pixels - 1 - k] = in[2 * k + 1];
        }
        return;
    }
    for (size_t k = 0; k < pixels; ++k) {
        high[k] = in[2 * k];
        low[k] = in[2 * k + 1];
    }
}

TRawFrameHeader HeaderFromTrailer(std::span<const uint8_t> trailer, int32_t cameraId)
{
    const auto u16 = [&](size_t offset) {
        return static_cast<int32_t>(littleEndian(trailer, offset, 2));
    };
    TRawFrameHeader h{};
    h.CameraID = cameraId;
    h.Column = u16(0);
    h.Row = u16(2);
    h.Bin = u16(4);
    h.XStart = u16(6);
    h.YStart = u16(8);
    h.RedGain = u16(10);
    h.GreenGain = u16(12);
    h.BlueGain = u16(14);
    h.TimeStamp = u16(16);
    h.TriggerOccurred = u16(18);
    h.TriggerEventCount = u16(20);
    h.UserMark = u16(22);
    h.FrameTime = u16(24);
    h.CCDFrequency = u16(26);
    // A 32-bit field widened without sign would not fit; it keeps its bits.
    h.ExposureTime = static_cast<int32_t>(littleEndian(trailer, 28, 4));
    return h;
}

FrameGrabber::FrameGrabber(TEngineShared &shared, int32_t cameraCount) : shared_(shared)
{
    for (int32_t id = 1; id <= kMaxCameras; ++id) {
        Camera &camera = CameraAt(id);
        camera.Present = id <= cameraCount;
        camera.DeviceType = shared_.Settings.Snapshot(id).DeviceType;
        camera.ResolutionIndex = DefaultResolutionIndex(camera.DeviceType);
        const ResolutionSize size = SizeOfResolution(camera.ResolutionIndex);
        camera.Columns = size.columns;
        camera.Rows = size.rows;
    }
}

FrameGrabber::~FrameGrabber()
{
    Stop();
}

void FrameGrabber::Start()
{
    thread_ = std::thread([this] { run(); });
}

void FrameGrabber::Stop()
{
    stop_.request();
    shared_.CommandQueueEvent.set();
    if (!thread_.joinable()) return;
    // A stalled camera would hold the thread in a transfer for the endpoint's whole time-out.
    // A transfer begun before the thread saw the request is cut short on the next round.
    CameraExchange::CancelTransfers();
    while (!ended_.wait(kCancelRoundMs)) CameraExchange::CancelTransfers();
    thread_.join();
}

bool FrameGrabber::active(int32_t deviceId) const
{
    return deviceId >= 1 && deviceId <= kMaxCameras &&
           cameras_[static_cast<size_t>(deviceId - 1)].Present &&
           shared_.WorkingSet.CameraActive[static_cast<size_t>(deviceId - 1)].load();
}

bool FrameGrabber::UpdateActiveCamera()
{
    for (int32_t id = 1; id <= kMaxCameras; ++id) {
        if (active(id)) {
            shared_.CurrentResolutionIndex = CameraAt(id).ResolutionIndex;
            return true;
        }
    }
    shared_.CurrentResolutionIndex = 1;
    return false;
}

void FrameGrabber::run()
{
    // Frames must leave the camera's memory before it fills; where the system does not
    // allow more, the thread goes on as it is.
    RaiseThreadPriority();
    transfer_.assign(kTransferBufferBytes, 0);
    advance_ = false;
    if (!selectFirstCamera()) advance_ = true;
    while (!stop_.requested()) pass();
    transfer_ = {};
    ended_.set();
}

bool FrameGrabber::openSelected()
{
    if (CameraExchange::instance().open(selected_).deviceId() == selected_) return true;
    shared_.DeviceError = true;
    return false;
}

bool FrameGrabber::selectFirstCamera()
{
    selected_ = 0;
    for (int32_t id = 1; id <= kMaxCameras && selected_ == 0; ++id)
        if (active(id)) selected_ = id;
    if (selected_ != 0) openSelected();
    return selected_ != 0;
}

void FrameGrabber::selectNextCamera()
{
    if (shared_.DeviceError) return;
    int32_t id = selected_;
    for (int step = 0; step < kMaxCameras; ++step) {
        id = id % kMaxCameras + 1;
        if (!active(id)) continue;
        if (id != selected_) {
            selected_ = id;
            openSelected();
        }
        return;
    }
}

void FrameGrabber::setProcessingPause()
{
    const int32_t index = shared_.CurrentResolutionIndex;
    const bool fast = shared_.MinimumFrameDelay;
    int32_t pause = 0;
    if (shared_.HostActive)
        pause = fast ? 0 : AtResolution(PauseWhileActive, index);
    else
        pause = AtResolution(PauseWhileInactive, index) / (fast ? 2 : 1);
    shared_.ProcessingPause = pause;
}

void FrameGrabber::pass()
{
    if (shared_.DeviceError) {
        stop_.sleepFor(100);
        return;
    }
    shared_.HasActiveCamera = UpdateActiveCamera();
    if (!shared_.HasActiveCamera) {
        stop_.sleepFor(20);
        return;
    }
    if (advance_ || !active(selected_)) selectNextCamera();
    setProcessingPause();
    if (shared_.DeviceError || !active(selected_)) return;

    sendQueuedCommands(CameraExchange::instance());
    const Camera &camera = CameraAt(selected_);
    // A stop that comes after this has ended the grab, so what is read then goes back unseen.
    const std::optional<uint64_t> grab = shared_.GrabToRead();
    if (grab && !shared_.Raw.FitsFrame(camera.Rows, camera.Columns)) {
        // A size the pools cannot hold is never read; the other cameras go on.
        advance_ = true;
        stop_.sleepFor(10);
        return;
    }
    if (grab && shared_.RawRoomFor(selected_) > 0) {
        readFrames(*grab);
        return;
    }
    advance_ = !grab;
    cvp::AutoResetEvent *const events[] = {&shared_.CommandQueueEvent, &shared_.RawDataQueueEvent};
    cvp::AutoResetEvent::waitAny(events);
}

void FrameGrabber::sendQueuedCommands(CameraExchange &exchange)
{
    TCommandQueue &queue = shared_.Queues[static_cast<size_t>(selected_ - 1)];
    Camera &camera = CameraAt(selected_);
    // A stop leaves the rest to be freed with the queue.
    while (TUSBCommand *slot = stop_.requested() ? nullptr : queue.TakeUsed()) {
        QueuedOutcome outcome;
        {
            auto session = exchange.open(selected_);
            outcome = session.sendQueued(*slot);
        }
        queue.PostFree(slot);
        if (outcome.workMode) camera.WorkMode = *outcome.workMode;
        if (outcome.resolution) {
            camera.Columns = outcome.resolution->columns;
            camera.Rows = outcome.resolution->rows;
            camera.ResolutionIndex = outcome.resolution->resolutionIndex;
            camera.BinCode = outcome.resolution->binCode;
        }
        if (outcome.gpioInput) {
            camera.GPIOInput = *outcome.gpioInput;
            camera.GPIOReady = true;
        }
        if (outcome.pauseMs != 0 && stop_.sleepFor(outcome.pauseMs)) return;
    }
}

int32_t FrameGrabber::discardInCamera(int32_t waiting)
{
    const Camera &camera = CameraAt(selected_);
    if (camera.WorkMode != 0) return waiting;
    if (shared_.MinimumFrameDelay && waiting > 1) {
        // The camera sends its oldest frames first, so the one it keeps is the next it sends.
        // Read in a later pass, it would meet newer frames at a short frame period and be
        // discarded in its turn: nothing would ever be read.
        discardFrames(waiting - 1);
        return 1;
    }
    const int32_t index = shared_.CurrentResolutionIndex;
    const bool crowded = shared_.WorkingSet.Count == 1 && IsColourDeviceType(camera.DeviceType) &&
                         index >= 16 &&
                         shared_.Raw.UsedCount() >= AtResolution(RawFillForDiscard, index);
    if (!crowded) return waiting;
    shared_.ProcessedDataQueueEvent.set();
    advance_ = false;
    discardFrames(waiting > 1 ? waiting - 1 : 1);
    stop_.sleepFor(2);
    return 0;
}

void FrameGrabber::discardFrames(int32_t count)
{
    CameraExchange::instance().open(selected_).send(Packet(makeDiscardFrames(count)));
    shared_.Raw.CameraDropCount += count;
}

void FrameGrabber::readFrames(uint64_t grab)
{
    advance_ = true;
    const Camera &camera = CameraAt(selected_);
    const int32_t freeCount = shared_.RawRoomFor(selected_);
    const FrameStatus status =
        CameraExchange::instance().open(selected_).sendQueued(makeGetFrameStatus()).frameStatus;
    if (status.isError()) {
        shared_.DeviceError = true;
        return;
    }
    if (status.framesWaiting == 0 || !status.matches(camera.Columns, camera.Rows, camera.BinCode)) {
        stop_.sleepFor(10);
        return;
    }
    const int32_t waiting = discardInCamera(status.framesWaiting);
    if (waiting == 0) return;

    const int64_t imageBytes =
        int64_t{camera.Rows} * camera.Columns * (shared_.BitDepth == 10 ? 2 : 1);
    const int64_t frameSize = FrameSizeOf(imageBytes);
    const int64_t left = shared_.FramesToGrab - shared_.FramesGrabbed;
    const int64_t room = static_cast<int64_t>(transfer_.size()) / frameSize;
    const int64_t frames =
        std::min({int64_t{waiting}, int64_t{freeCount},
                  int64_t{AtResolution(FramesPerRead, camera.ResolutionIndex)}, left, room});
    if (frames <= 0) return;
    if (!readBatch(static_cast<int32_t>(frames), frames * frameSize)) return;
    if (!active(selected_)) return; // deactivated during the read: its frames are dropped
    QueueFrames(shared_, CameraAt(selected_), selected_,
                {transfer_, static_cast<int32_t>(frames), frameSize, imageBytes, grab});
}

bool FrameGrabber::readBatch(int32_t frames, int64_t total)
{
    auto session = CameraExchange::instance().open(selected_);
    int64_t received = 0;
    int emptyReads = 0;
    bool first = true;
    while (received < total && !stop_.requested()) {
        const int32_t count =
            session.readFrames(transfer_.data() + received, static_cast<int32_t>(total - received),
                               first ? static_cast<uint8_t>(frames) : 0);
        first = false;
        if (count < 0 || (count == 0 && ++emptyReads >= kMaxEmptyReads)) {
            shared_.DeviceError = true;
            CameraAt(selected_).Present = false;
            return false;
        }
        if (count > 0) emptyReads = 0;
        received += count;
    }
    return received >= total;
}

void QueueFrames(TEngineShared &shared, const FrameGrabber::Camera &camera, int32_t cameraId,
                 const FrameBatch &batch)
{
    const int64_t trailerAt = FrameSizeOf(batch.imageBytes) - kTrailerBytes;
    for (int32_t k = 0; k < batch.frames; ++k) {
        TRawElement *raw = shared.TakeRawBuffer(cameraId);
        if (raw == nullptr) return;
        const auto frame = batch.bytes.subspan(static_cast<size_t>(k * batch.frameSize));
        UnpackFrame(frame, camera.Rows, camera.Columns, shared.BitDepth,
                    sendsTurned(camera.DeviceType), *raw);
        raw->Header = HeaderFromTrailer(
            frame.subspan(static_cast<size_t>(trailerAt), kTrailerBytes), cameraId);
        raw->Grab = batch.grab;
        {
            // A frame read for a grab that has ended since neither counts nor travels on.
            std::lock_guard lock(shared.GrabLock);
            if (shared.Grab != batch.grab) {
                shared.Raw.PostFree(raw);
                return;
            }
            if (shared.FramesToGrab != FOREVER_FRAMES && !shared.CountAtDelivery)
                ++shared.FramesGrabbed;
            shared.Raw.PostUsed(raw);
        }
        shared.ProcessedDataQueueEvent.set();
    }
}

} // namespace camera
