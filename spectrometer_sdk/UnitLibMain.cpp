#include "UnitLibMain.h"

#include "CameraControls.h"
#include "UnitGlobalVar.h"

#include <atomic>

namespace cvvelda
{

namespace
{

// The camera engine hands frames over on the thread that started it; the manager may be
// replaced, the library unloaded, on another. A frame is in hand from the callback's entry to
// its return; the path is open while a manager takes frames.
std::atomic<bool> framePathOpen{false};
std::atomic<bool> frameInHand{false};
thread_local bool frameInHandHere = false;

class FrameInHand
{
public:
    FrameInHand()
    {
        frameInHand.store(true);
        frameInHandHere = true;
    }
    ~FrameInHand()
    {
        frameInHandHere = false;
        frameInHand.store(false);
        frameInHand.notify_all();
    }
    FrameInHand(const FrameInHand &) = delete;
    FrameInHand &operator=(const FrameInHand &) = delete;
};

// One frame of one camera in spectrometer mode: add it to the average; when the average is
// complete, run the slices and call the host.
void CameraFrameHandler(TCamerasCtrl &ctrl, TCamera &camera, const TProcessedDataProperty &frame,
                        const unsigned char *pixels)
{
    if (camera.WorkPara().CurrentFrameNum == 0) camera.BeginAverage(frame);
    camera.IncCurrentFrameNum();
    camera.AccumulateFrame(pixels, frame.Row, frame.Column, ctrl.EngineBitOption());
    if (camera.WorkPara().CurrentFrameNum != camera.WorkPara().TotalAvgFrameNum) return;

    camera.FinishAverage(FramePtr);
    if (void *hooker = camera.FrameHooker()) {
        TOutputDataProperty &summary = camera.DataProperty();
        summary.TimeStamp = frame.TimeStamp;
        const TCamerasCtrl::HostCallbackScope inCallback(ctrl);
        reinterpret_cast<TDeviceSpectroFrameCallBack>(hooker)(&summary, FramePtr.data(),
                                                              MaxSliceCount - 1);
    }
    camera.SetDataReady(true);
}

void HandleFrame(TCamerasCtrl &ctrl, const TProcessedDataProperty &frame, unsigned char *pixels)
{
    if (frame.ProcessFrameType != ctrl.GlobalSetting().FrameType) return;
    // Every camera has its result: the one-result grab is over, and this frame is dropped.
    if (ctrl.IsGrabOneFrame() && ctrl.CamerasNotReady() == 0) {
        ctrl.StopGrabbing();
        return;
    }
    TCamera *camera = ctrl.CameraOfDeviceID(frame.CameraID);
    if (camera == nullptr) return;
    TProcessedDataProperty renumbered = frame;
    renumbered.CameraID = camera->IndexNo();

    switch (camera->OperationMode()) {
    case NOXOM_NORMALCCD:
        if (!ctrl.IsGrabOneFrame() && camera->FrameHooker() != nullptr) {
            const TCamerasCtrl::HostCallbackScope inCallback(ctrl);
            reinterpret_cast<TDeviceFrameCallBack>(camera->FrameHooker())(&renumbered, pixels);
        }
        break;
    case NOXOM_MULCHANL: {
        const TImageSize area = camera->WorkPara().ROI.Area;
        if (frame.Row == area.RowNum && frame.Column == area.ColumnNum)
            CameraFrameHandler(ctrl, *camera, frame, pixels);
        break;
    }
    default:
        break;
    }
}

} // namespace

void FrameCallBack(TProcessedDataProperty *ImageProperty, unsigned char *CCDDataBuffer) noexcept
{
    const FrameInHand inHand;
    if (!framePathOpen.load() || ImageProperty == nullptr || CCDDataBuffer == nullptr) return;
    try {
        HandleFrame(*CameraCtrl, *ImageProperty, CCDDataBuffer);
    } catch (...) {
        // Nothing is reported from the frame path; the frame is lost.
    }
}

void DeviceDefaultCallBack(int32_t /*DeviceType*/) noexcept {}

void CloseFramePath() noexcept
{
    framePathOpen.store(false);
    // Inside the frame callback's own thread the frame in hand is the caller's.
    if (!frameInHandHere) frameInHand.wait(true);
}

void OpenFramePath() noexcept
{
    framePathOpen.store(true);
}

} // namespace cvvelda
