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
