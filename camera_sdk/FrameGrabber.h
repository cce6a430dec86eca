#pragma once
// The grabber thread: sends every camera's queued commands, asks the active cameras in turn
// for their frames, reads them in batches from the frame endpoint and hands them, split into
// planes and with their trailers as headers, to the processing thread.

#include "EngineShared.h"
#include "ThreadStop.h"

#include <cvplatform/Event.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace camera
{

class CameraExchange;

/// Bytes of one frame on the wire: image bytes rounded up to 512, then the 512-byte trailer.
int64_t FrameSizeOf(int64_t imageBytes);
/// Copies one wire image into the planes of `raw` (rows x columns pixels; one byte each at
/// bit depth 8, else two), turned by 180 degrees when `rotated`.
void UnpackFrame(std::span<const uint8_t> wire, int32_t rows, int32_t columns, int32_t bitDepth,
                 bool rotated, TRawElement &raw);
/// Header fields CameraID .. CCDFrequency from a 512-byte trailer.
TRawFrameHeader HeaderFromTrailer(std::span<const uint8_t> trailer, int32_t cameraId);

class FrameGrabber
{
public:
    /// Reads of zero bytes in a row after which the frame endpoint counts as failed.
    static constexpr int kMaxEmptyReads = 16;
    static constexpr size_t kTransferBufferBytes = 0xB00000;

    struct Camera {
        bool Present = false;
        uint8_t WorkMode = 0;
        int32_t DeviceType = 0;
        int32_t Columns = 0;
        int32_t Rows = 0;
        int32_t ResolutionIndex = 1;
        int32_t BinCode = 0;
        std::atomic<bool> GPIOReady{false};
        std::atomic<uint8_t> GPIOInput{0};
    };

    /// The camera table as the engine start fills it; the thread does not run yet.
    FrameGrabber(TEngineShared &shared, int32_t cameraCount);
    /// Stops and joins the thread.
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber &) = delete;
    FrameGrabber &operator=(const FrameGrabber &) = delete;

    void Start();
    /// Asks the thread to end, wakes it and waits for it. The transfer it waits in is cut
    /// short rather than waited out, and is let go of before the thread ends.
    void Stop();

    /// Host's thread, before Start: finds the first present active camera.
    bool UpdateActiveCamera();
    Camera &CameraAt(int32_t deviceId) { return cameras_[static_cast<size_t>(deviceId - 1)]; }
    /// The camera the thread serves; 0 when none. Any thread.
    int32_t SelectedCamera() const { return selected_; }

private:
    void run();
    void pass();
    bool selectFirstCamera();
    void selectNextCamera();
    bool openSelected();
    void setProcessingPause();
    void sendQueuedCommands(CameraExchange &exchange);
    /// One pass with the camera: its frame status, the discards, one batch read, the frames into
    /// the raw pool for grab `grab`.
    void readFrames(uint64_t grab);
    /// Discards in the camera what this pass is not to read of the `waiting` frames; answers
    /// how many of them it reads, 0 when it ends without a read.
    int32_t discardInCamera(int32_t waiting);
    /// Discards the `count` oldest frames in the camera and counts them as dropped there.
    void discardFrames(int32_t count);
    /// Reads `total` bytes of `frames` frames; false on failure or stop.
    bool readBatch(int32_t frames, int64_t total);
    bool active(int32_t deviceId) const;

    TEngineShared &shared_;
    std::array<Camera, kMaxCameras> cameras_;
    std::vector<uint8_t> transfer_;
    std::atomic<int32_t> selected_{0}; ///< written by the thread, read by the factory panel
    bool advance_ = false;
    ThreadStop stop_;
    /// Set when run() has returned.
    cvp::AutoResetEvent ended_;
    std::thread thread_;
};

/// A batch as read from the frame endpoint: `frames` frames of `frameSize` bytes, each an
/// image of `imageBytes` bytes then its trailer, read during grab `grab`.
struct FrameBatch {
    std::span<const uint8_t> bytes;
    int32_t frames = 0;
    int64_t frameSize = 0;
    int64_t imageBytes = 0;
    uint64_t grab = 0;
};

/// Hands a batch of camera `cameraId` to the processing thread: each frame into a free raw
/// buffer (planes as UnpackFrame, header from its trailer) and counted towards the grab.
/// In minimum-frame-delay mode a frame without a free buffer replaces the camera's waiting one.
/// Stops at the first frame without a buffer, and drops the rest once the grab has ended.
void QueueFrames(TEngineShared &shared, const FrameGrabber::Camera &camera, int32_t cameraId,
                 const FrameBatch &batch);

} // namespace camera
