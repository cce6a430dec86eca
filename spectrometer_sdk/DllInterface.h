/*
 * Gives each camera-engine function used here a second name with the CCD_USB_ prefix, and the rest
 * of the library calls the engine by that name. Each alias is a reference, not a pointer variable:
 * it can be neither null nor rebound, and a call through it is a direct call with the engine
 * function's own signature.
 */
#pragma once
// The camera engine's functions this library calls, under the names it calls them by, and
// the colorimetry library it uses. Both libraries are bound when this one loads.

#include "LE_Colorimetry.h"
#include "ZAP_USBCCDCamera_SDK.h"

namespace cvvelda
{

// An alias whose target the engine header does not declare fails at compile time, not at run time.
// Changing a target here changes it for every caller at once.
inline constexpr auto &CCD_USB_InitDevice = ZAPCCDUSB_InitDevice;
inline constexpr auto &CCD_USB_UnInitDevice = ZAPCCDUSB_UnInitDevice;
inline constexpr auto &CCD_USB_GetModuleNoSerialNo = ZAPCCDUSB_GetModuleNoSerialNo;
inline constexpr auto &CCD_USB_GetUserSerialNo = ZAPCCDUSB_GetUserSerialNo;
inline constexpr auto &CCD_USB_AddDeviceToWorkingSet = ZAPCCDUSB_AddDeviceToWorkingSet;
inline constexpr auto &CCD_USB_RemoveDeviceFromWorkingSet = ZAPCCDUSB_RemoveDeviceFromWorkingSet;
inline constexpr auto &CCD_USB_ActiveDeviceInWorkingSet = ZAPCCDUSB_ActiveDeviceInWorkingSet;
inline constexpr auto &CCD_USB_StartCameraEngine = ZAPCCDUSB_StartCameraEngine;
inline constexpr auto &CCD_USB_StopCameraEngine = ZAPCCDUSB_StopCameraEngine;
inline constexpr auto &CCD_USB_SetCameraWorkMode = ZAPCCDUSB_SetCameraWorkMode;
inline constexpr auto &CCD_USB_StartFrameGrab = ZAPCCDUSB_StartFrameGrab;
inline constexpr auto &CCD_USB_StopFrameGrab = ZAPCCDUSB_StopFrameGrab;
inline constexpr auto &CCD_USB_SetCustomizedResolution = ZAPCCDUSB_SetCustomizedResolution;
inline constexpr auto &CCD_USB_SetExposureTime = ZAPCCDUSB_SetExposureTime;
inline constexpr auto &CCD_USB_SetFrameTime = ZAPCCDUSB_SetFrameTime;
inline constexpr auto &CCD_USB_SetMinimumFrameDelay = ZAPCCDUSB_SetMinimumFrameDelay;
inline constexpr auto &CCD_USB_SetXYStart = ZAPCCDUSB_SetXYStart;
inline constexpr auto &CCD_USB_SetGains = ZAPCCDUSB_SetGains;
inline constexpr auto &CCD_USB_InstallFrameHooker = ZAPCCDUSB_InstallFrameHooker;
inline constexpr auto &CCD_USB_InstallUSBDeviceHooker = ZAPCCDUSB_InstallUSBDeviceHooker;
inline constexpr auto &CCD_USB_SetCCDFrequency = ZAPCCDUSB_SetCCDFrequency;
inline constexpr auto &CCD_USB_SetGPIOInOut = ZAPCCDUSB_SetGPIOInOut;
// The optical-black level travels as the camera's user mark.
inline constexpr auto &CCD_USB_SetOBLevel = ZAPCCDUSB_SetUserMark;
inline constexpr auto &CCD_USB_SetGPIOConifg = ZAPCCDUSB_SetGPIOConfig;

} // namespace cvvelda
