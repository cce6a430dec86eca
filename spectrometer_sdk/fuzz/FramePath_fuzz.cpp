// Frames as a camera sends them on the frame endpoint, through the camera library's grabber
// (its own queueing of a batch read: pixels into planes, trailer into the frame header, each
// frame into the raw pool for the grab), its processing thread's conversion and
// its delivery to the installed frame callback, into the spectrometer library's frame path:
// each input is one average, started by the first frame and completed by the last, and every
// slice's pipeline runs on it. Whatever the trailers say, nothing faults, an average reports
// an exposure within the camera's range, and its results stay on the 12-bit scale.
//
// The spectrometer library's calls into the camera library go to the recording stand-in of its
// tests: the real engine would hold the user's one engine lock for the whole run and start
// threads that read frames of their own. The spectrometer (1280 x 960 pixels, read at two bytes
// a pixel) reads a region of 8 rows, which keeps each run short; nothing the trailer or the
// start of an average does depends on the size.
//
// Input: one byte, the number of frames of the read (1 + its value modulo the frames one read
// takes at this size), then their 512-byte trailers, then bytes that fill each frame's image
// row after row, over and over (none: a dark image). Seeds: FramePathSeeds writes them from
// the simulated camera.

#include "FuzzSupport.h"

#include "CameraControls.h"
#include "FakeCameraSdk.h"
#include "FrameGrabber.h"
#include "ImageCtlManager.h"
#include "ProcessedDataQueue.h"
#include "ProcessedDataThread.h"
#include "RawImageQueue.h"
#include "UnitGlobalVar.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace
{

using cvfuzz::check;
using cvvelda::MAX_EXP_TIME;
using cvvelda::MaxSliceCount;
using cvvelda::MIN_EXP_TIME;
using cvvelda::TCamera;
using cvvelda::TCamerasCtrl;

constexpr int64_t TrailerBytes = 512;
constexpr int32_t BitDepth = 10; // two bytes a pixel on the wire
constexpr int32_t DeviceId = 1;
constexpr int32_t RegionRows = 8;
constexpr int32_t RegionTop = 96; // sensor rows 96..103, lit by the seeds' lamp from row 100

int32_t averagedFrames = 0; // frames of the current input, as the average counts them
int32_t results = 0;

// The host's spectrometer callback: what an average hands out.
void onResult(TOutputDataProperty *summary, TOutputData *const *data, int32_t last)
{
    ++results;
    check(last == MaxSliceCount - 1, "32 result pointers");
    check(summary->ExposureTime >= MIN_EXP_TIME && summary->ExposureTime <= MAX_EXP_TIME,
          "the exposure lies within the camera's range");
    check(summary->AvgFrameCnt == averagedFrames, "the average counts the frames");
    check(summary->UdpA >= 0 && summary->UdpA <= summary->Udp9 && summary->Udp9 <= 4095,
          "the centre column's minimum and maximum are on the 12-bit scale");
    for (int32_t slice = 0; slice < summary->SpectrometerCnt; ++slice) {
        check(data[slice] != nullptr, "every slice has its result");
        for (const double value : data[slice]->CCDData)
            check(value >= 0 && value <= 4095, "averaged counts are on the 12-bit scale");
    }
}

// The camera library's side: the pools and the processing thread's pass as the engine sizes
// them for this camera, and the grabber's view of it, set to the region.
struct CameraSide {
    int32_t poolIndex = camera::ResIndexOf(1280, 960); // the camera's default size
    camera::ResolutionSize pool = camera::SizeOfResolution(poolIndex);
    int32_t rows = RegionRows, columns = 1280;
    int32_t index = camera::ResIndexOf(columns, rows);
    camera::TWorkingSet workingSet;
    camera::TImageCtlManager settings;
    camera::TRawImageQueue raw{pool.rows, pool.columns,
                               camera::TRawImageQueue::CapacityFor(poolIndex, 1), BitDepth};
    camera::TProcessedDataQueue processed{pool.rows, pool.columns,
                                          camera::TProcessedDataQueue::CapacityFor(poolIndex)};
    camera::TEngineShared shared{workingSet, settings, raw, processed, BitDepth};
    camera::FrameGrabber::Camera grabbed;           // the grabber's view of the camera
    camera::ProcessedDataThread processing{shared}; // its passes run here, not on a thread
    int64_t imageBytes = int64_t{rows} * columns * 2;
    int64_t frameSize = camera::FrameSizeOf(imageBytes);
    // One read takes no more frames than the raw pool has free buffers.
    int32_t framesPerRead =
        std::min(camera::AtResolution(camera::FramesPerRead, index), raw.FreeCount());
    std::vector<uint8_t> transfer =
        std::vector<uint8_t>(static_cast<size_t>(frameSize) * static_cast<size_t>(framesPerRead));

    CameraSide()
    {
        workingSet.Count = 1;
        workingSet.CameraActive[0] = true;
        shared.HasActiveCamera = true;
        shared.Converting = true;
        shared.Grabbing = true;
        shared.FramesToGrab = camera::FOREVER_FRAMES; // the spectrometer's grabs are continuous
        shared.CurrentResolutionIndex = index;
        grabbed.Rows = rows;
        grabbed.Columns = columns;
    }
};

// The spectrometer library's side: one spectrometer with two slices, its engine started in
// spectrometer mode with the host's callback installed.
struct SpectrometerSide {
    cvfuzz::ScratchFolder data{"frame-path-fuzz"};

    SpectrometerSide()
    {
        cvvelda::test::resetFakeSdk();
        cvvelda::test::fakeSdk().cameras.push_back({"CV-MV31RT", "SN-000001", "NOX-000001"});
        cvvelda::SetCameraCtrl(std::make_unique<TCamerasCtrl>(data.path(), '.'));
        TCamerasCtrl &ctrl = *cvvelda::CameraCtrl;
        check(ctrl.InitDevices() == 1, "the spectrometer is found");
        check(ctrl.SetCamerasBitOption(12) == 1, "12-bit pixels");
        check(ctrl.AddCameraToWorkingSet(1) == 1, "the spectrometer joins the working set");
        TCamera &camera = *ctrl.CameraOf(1);
        check(camera.SetCameraSlicNum(2) == 1, "two slices");
        check(camera.SetCameraSliceRect(1, {0, 0, 4, 1280}) == 1, "slice 1");
        check(camera.SetCameraSliceRect(2, {4, 0, 4, 1280}) == 1, "slice 2");
        check(ctrl.StartDevices(0) == 1, "the engine starts");
        check(camera.SetROI(0, RegionTop, cvvelda::Normalmode, RegionRows, 1280) == 1,
              "the region");
        check(camera.SetOperationMode(NOXOM_MULCHANL) == 1, "spectrometer mode");
        camera.SetFrameHooker(reinterpret_cast<void *>(&onResult));
    }
    ~SpectrometerSide() { cvvelda::SetCameraCtrl(nullptr); }
};

// The transfer buffer after the read of the input's frames: each image, then its trailer.
int32_t receive(CameraSide &side, std::span<const uint8_t> input)
{
    if (input.empty()) return 0;
    const int32_t frames = 1 + input[0] % side.framesPerRead;
    const auto trailers =
        input.subspan(1, std::min<size_t>(input.size() - 1, frames * TrailerBytes));
    const auto pattern = input.subspan(1 + trailers.size());
    for (int32_t k = 0; k < frames; ++k) {
        uint8_t *frame = side.transfer.data() + k * side.frameSize;
        uint8_t *trailer = frame + side.frameSize - TrailerBytes;
        std::fill(frame, trailer, 0);
        for (int64_t at = 0; !pattern.empty() && at < side.imageBytes;
             at += static_cast<int64_t>(pattern.size()))
            std::copy_n(
                pattern.data(),
                std::min<int64_t>(static_cast<int64_t>(pattern.size()), side.imageBytes - at),
                frame + at);
        std::fill_n(trailer, TrailerBytes, 0);
        const auto own = trailers.subspan(std::min<size_t>(trailers.size(), k * TrailerBytes));
        std::copy_n(own.data(), std::min<size_t>(own.size(), TrailerBytes), trailer);
    }
    return frames;
}

void run(const uint8_t *data, size_t size)
{
    static CameraSide side;
    static SpectrometerSide spectrometer;
    TCamerasCtrl &ctrl = *cvvelda::CameraCtrl;

    const int32_t frames = receive(side, std::span<const uint8_t>(data, size));
    if (frames == 0) return;

    // One average of all the frames; one left unfinished by the last input is dropped, as a
    // grab start drops it.
    averagedFrames = frames;
    results = 0;
    TCamera &camera = *ctrl.CameraOf(1);
    if (camera.WorkPara().CurrentFrameNum != 0) check(ctrl.StartGrabbing() == 1, "a new grab");
    camera.SetTotalAvgFrameNum(frames);
    cvvelda::test::fakeSdk().calls.clear();
    side.shared.Grab = side.shared.Grab + 1;

    // The grabber: the read's frames into the raw pool, each header from its trailer.
    camera::QueueFrames(side.shared, side.grabbed, DeviceId,
                        {side.transfer, frames, side.frameSize, side.imageBytes, side.shared.Grab});
    check(side.raw.UsedCount() == frames, "every frame of the read reaches the raw pool");
    // The processing thread's passes, each converted frame delivered as the frame timer does.
    int32_t delivered = 0;
    while (side.processing.ConvertOne()) {
        while (camera::TProcessedElement *e = side.processed.TakeUsed()) {
            check(e->Property.Row == side.rows && e->Property.Column == side.columns,
                  "a converted frame has the grabber's size");
            cvvelda::test::fakeSdk().frameHooker(&e->Property, e->Pixels);
            side.processed.PostFree(e);
            ++delivered;
        }
    }
    check(side.raw.UsedCount() == 0, "every raw frame was taken");
    check(results == (delivered == frames ? 1 : 0), "one average when every frame came");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run(data, size);
    return 0;
}
