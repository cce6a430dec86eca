/* What the camera library's run-time hosts (DlopenHost.h) bind of it, and the frame callback
 * they count frames with. */

#pragma once

#include "DlopenHost.h"
#include "ZAP_USBCCDCamera_SDK.h"

static volatile int frames = 0;

static void ZAPCCDUSB_CDECL onFrame(TProcessedDataProperty *property, unsigned char *pixels)
{
    (void)property;
    (void)pixels;
    ++frames;
}

static struct {
    __typeof__(ZAPCCDUSB_InitDevice) *InitDevice;
    __typeof__(ZAPCCDUSB_UnInitDevice) *UnInitDevice;
    __typeof__(ZAPCCDUSB_AddDeviceToWorkingSet) *AddDeviceToWorkingSet;
    __typeof__(ZAPCCDUSB_StartCameraEngine) *StartCameraEngine;
    __typeof__(ZAPCCDUSB_StopCameraEngine) *StopCameraEngine;
    __typeof__(ZAPCCDUSB_InstallFrameHooker) *InstallFrameHooker;
    __typeof__(ZAPCCDUSB_StartFrameGrab) *StartFrameGrab;
    __typeof__(ZAPCCDUSB_StopFrameGrab) *StopFrameGrab;
} sdk;

static inline void bindSdk(const DlopenHost *host)
{
    HOST_BIND(host, sdk.InitDevice, "ZAPCCDUSB_InitDevice");
    HOST_BIND(host, sdk.UnInitDevice, "ZAPCCDUSB_UnInitDevice");
    HOST_BIND(host, sdk.AddDeviceToWorkingSet, "ZAPCCDUSB_AddDeviceToWorkingSet");
    HOST_BIND(host, sdk.StartCameraEngine, "ZAPCCDUSB_StartCameraEngine");
    HOST_BIND(host, sdk.StopCameraEngine, "ZAPCCDUSB_StopCameraEngine");
    HOST_BIND(host, sdk.InstallFrameHooker, "ZAPCCDUSB_InstallFrameHooker");
    HOST_BIND(host, sdk.StartFrameGrab, "ZAPCCDUSB_StartFrameGrab");
    HOST_BIND(host, sdk.StopFrameGrab, "ZAPCCDUSB_StopFrameGrab");
}

/* Enumerates the cameras, waiting while another process of the user holds the engine; 0 when
 * there is a camera. */
static inline int findCameras(void)
{
    if (RetryWhileZero(sdk.InitDevice, 60.0) >= 1) return 0;
    fprintf(stderr, "no camera\n");
    return 1;
}

/* Starts the engine on the first camera, which is in the working set, and a continuous grab
 * of `frameType` frames; 0 once a few frames have come. */
static inline int grabFrames(const DlopenHost *host, int frameType)
{
    if (sdk.StartCameraEngine(0, 12) != 1 || sdk.InstallFrameHooker(frameType, onFrame) != 1) {
        fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    sdk.StartFrameGrab(FOREVER_TARGET_FRAMES);
    if (!PumpUntil(host, &frames, 3, 30.0)) {
        fprintf(stderr, "no frames\n");
        return 1;
    }
    return 0;
}
