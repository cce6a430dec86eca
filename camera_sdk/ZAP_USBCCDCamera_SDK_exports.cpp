// The library's exported functions: each forwards to the engine and lets no exception out.

#include "CameraEngine.h"

#include "ZAP_USBCCDCamera_SDK.h"

// extern "C" keeps the exported names unmangled, so hosts can look them up by plain name. Default
// visibility exports them even when the rest of the library is built with hidden symbols.
#define ZAPCCDUSB_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Every export goes through TCameraEngine::instance(); the functions in this file keep no state of
// their own between calls.
camera::TCameraEngine &engine()
{
    return camera::TCameraEngine::instance();
}

/// Runs `call`; answers `failure` when it throws (memory running out, for instance).
template <class Result, class Call> Result guarded(Result failure, Call call) noexcept
{
    // The function is noexcept, so an exception leaving it would end the process through
    // std::terminate. Catching everything here turns it into the failure value the caller chose,
    // and no C++ exception crosses into a C host.
    try {
        return call();
    } catch (...) {
        // The exception itself is discarded: the host learns only the failure value, with no
        // detail of what was thrown.
        return failure;
    }
}

} // namespace

// Initialisation and its undo answer 0 when they throw. Each lambda runs before guarded returns,
// so capturing the arguments by reference never outlives them.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_InitDevice(void)
{
    return guarded<int32_t>(0, [&] { return engine().InitDevice(); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_UnInitDevice(void)
{
    return guarded<int32_t>(0, [&] { return engine().UnInitDevice(); });
}

// Both buffers go to the engine as given; guarded checks no pointer, so null and size handling is
// left to the engine.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetModuleNoSerialNo(int32_t DeviceID,
                                                                       char *ModuleNo,
                                                                       char *SerialNo)
{
    return guarded<int32_t>(
        -1, [&] { return engine().GetModuleNoSerialNo(DeviceID, ModuleNo, SerialNo); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetUserSerialNo(int32_t DeviceID,
                                                                   char *UserSerialNo)
{
    return guarded<int32_t>(-1, [&] { return engine().GetUserSerialNo(DeviceID, UserSerialNo); });
}

// Store is passed on unchanged, as an integer flag.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetUserSerialNo(int32_t DeviceID,
                                                                   const char *UserSerialNo,
                                                                   int32_t Store)
{
    return guarded<int32_t>(
        -1, [&] { return engine().SetUserSerialNo(DeviceID, UserSerialNo, Store); });
}

// The working-set calls, like most exports, answer -1 when the engine throws.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_AddDeviceToWorkingSet(int32_t DeviceID)
{
    return guarded<int32_t>(-1, [&] { return engine().AddDeviceToWorkingSet(DeviceID); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_RemoveDeviceFromWorkingSet(int32_t DeviceID)
{
    return guarded<int32_t>(-1, [&] { return engine().RemoveDeviceFromWorkingSet(DeviceID); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_ActiveDeviceInWorkingSet(int32_t DeviceID,
                                                                            int32_t Active)
{
    return guarded<int32_t>(-1,
                            [&] { return engine().ActiveDeviceInWorkingSet(DeviceID, Active); });
}

// Only CameraBitOption reaches the engine.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StartCameraEngine(ZAPCCDUSB_HWND ParentHandle,
                                                                     int32_t CameraBitOption)
{
    (void)ParentHandle; // no windows of ours have an owner here
    return guarded<int32_t>(-1, [&] { return engine().StartCameraEngine(CameraBitOption); });
}

// Stopping the engine answers 1 on a throw, unlike the -1 of most calls. HideFactoryControlPanel
// and InstallUSBDeviceHooker also use 1, so a caller that tests only for -1 does not see those
// failures.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StopCameraEngine(void)
{
    return guarded<int32_t>(1, [&] { return engine().StopCameraEngine(); });
}

// The password string is handed on unread; how it is checked is up to the engine.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_ShowFactoryControlPanel(int32_t DeviceID,
                                                                           const char *Password)
{
    return guarded<int32_t>(-1,
                            [&] { return engine().ShowFactoryControlPanel(DeviceID, Password); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_HideFactoryControlPanel(void)
{
    return guarded<int32_t>(1, [&] { return engine().HideFactoryControlPanel(); });
}

// TotalFrames reaches the engine unchanged, with -1 on a throw.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StartFrameGrab(int32_t TotalFrames)
{
    return guarded<int32_t>(-1, [&] { return engine().StartFrameGrab(TotalFrames); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StopFrameGrab(void)
{
    return guarded<int32_t>(-1, [&] { return engine().StopFrameGrab(); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetFrameSetting(int32_t DeviceID,
                                                                   TImageControl *ImageControl)
{
    return guarded<int32_t>(-1, [&] { return engine().GetFrameSetting(DeviceID, ImageControl); });
}

// The settings arrive through a const pointer, which the export passes on without reading.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL
ZAPCCDUSB_SetFrameSetting(int32_t DeviceID, const TImageControl *ImageControl)
{
    return guarded<int32_t>(-1, [&] { return engine().SetFrameSetting(DeviceID, ImageControl); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetCameraWorkMode(int32_t DeviceID,
                                                                     uint8_t WorkMode)
{
    return guarded<int32_t>(-1, [&] { return engine().SetCameraWorkMode(DeviceID, WorkMode); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetBayerFilterType(int32_t FilterType)
{
    return guarded<int32_t>(-1, [&] { return engine().SetBayerFilterType(FilterType); });
}

// The engine's overload has no column argument, so the remaining three move up one place and reach
// it as RowSize, BinMode, BufferCnt.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetCustomizedResolution(
    int32_t DeviceID, int32_t ColSize, int32_t RowSize, int32_t BinMode, int32_t BufferCnt)
{
    (void)ColSize; // the sensor type decides the columns
    return guarded<int32_t>(-1, [&] {
        return engine().SetCustomizedResolution(DeviceID, RowSize, BinMode, BufferCnt);
    });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetExposureTime(int32_t DeviceID,
                                                                   int32_t ExposureTime)
{
    return guarded<int32_t>(-1, [&] { return engine().SetExposureTime(DeviceID, ExposureTime); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetFrameTime(int32_t DeviceID, int32_t FrameTime)
{
    return guarded<int32_t>(-1, [&] { return engine().SetFrameTime(DeviceID, FrameTime); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetXYStart(int32_t DeviceID, int32_t XStart,
                                                              int32_t YStart)
{
    return guarded<int32_t>(-1, [&] { return engine().SetXYStart(DeviceID, XStart, YStart); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGains(int32_t DeviceID, int32_t RedGain,
                                                            int32_t GreenGain, int32_t BlueGain)
{
    return guarded<int32_t>(
        -1, [&] { return engine().SetGains(DeviceID, RedGain, GreenGain, BlueGain); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGainRatios(int32_t DeviceID,
                                                                 int32_t RedGainRatio,
                                                                 int32_t BlueGainRatio)
{
    return guarded<int32_t>(
        -1, [&] { return engine().SetGainRatios(DeviceID, RedGainRatio, BlueGainRatio); });
}

// All four tone values go to the engine unchanged, as integers.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGamma(int32_t Gamma, int32_t Contrast,
                                                            int32_t Brightness, int32_t Sharpness)
{
    return guarded<int32_t>(
        -1, [&] { return engine().SetGamma(Gamma, Contrast, Brightness, Sharpness); });
}

// The three mode flags are passed on as given.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetBWMode(int32_t BWMode, int32_t HMirror,
                                                             int32_t VFlip)
{
    return guarded<int32_t>(-1, [&] { return engine().SetBWMode(BWMode, HMirror, VFlip); });
}

// FrameHooker is a C function pointer, passed on unchecked and never called here.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_InstallFrameHooker(int32_t FrameType,
                                                                      TGetFrameCallBack FrameHooker)
{
    return guarded<int32_t>(-1,
                            [&] { return engine().InstallFrameHooker(FrameType, FrameHooker); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL
ZAPCCDUSB_InstallUSBDeviceHooker(TUSBDeviceCallBack USBDeviceHooker)
{
    // Installing the device hook answers 1 on a throw.
    return guarded<int32_t>(1, [&] { return engine().InstallUSBDeviceHooker(USBDeviceHooker); });
}

// This is the only export that answers a pointer, so a throw yields nullptr. Buffer is passed
// through as given.
ZAPCCDUSB_EXPORT unsigned char *ZAPCCDUSB_CDECL ZAPCCDUSB_GetCurrentFrame(int32_t FrameType,
                                                                          int32_t DeviceID,
                                                                          unsigned char **Buffer)
{
    return guarded<unsigned char *>(
        nullptr, [&] { return engine().GetCurrentFrame(FrameType, DeviceID, Buffer); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetDevicesErrorState(void)
{
    return guarded<int32_t>(-1, [&] { return engine().GetDevicesErrorState(); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetSoftTrigger(int32_t DeviceID)
{
    return guarded<int32_t>(-1, [&] { return engine().SetSoftTrigger(DeviceID); });
}

// Frequency keeps its one-byte type all the way to the engine.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetCCDFrequency(int32_t DeviceID,
                                                                   uint8_t Frequency)
{
    return guarded<int32_t>(-1, [&] { return engine().SetCCDFrequency(DeviceID, Frequency); });
}

// Flag reaches the engine unchanged.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetMinimumFrameDelay(int32_t Flag)
{
    return guarded<int32_t>(-1, [&] { return engine().SetMinimumFrameDelay(Flag); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetUserMark(int32_t DeviceID, uint8_t UserMark)
{
    return guarded<int32_t>(-1, [&] { return engine().SetUserMark(DeviceID, UserMark); });
}

ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGPIOConfig(int32_t DeviceID,
                                                                 uint8_t GPIOconfig)
{
    return guarded<int32_t>(-1, [&] { return engine().SetGPIOConfig(DeviceID, GPIOconfig); });
}

// GPIOInput is an output pointer, passed through as given.
ZAPCCDUSB_EXPORT int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGPIOInOut(int32_t DeviceID,
                                                                uint8_t GPIOOutput,
                                                                uint8_t *GPIOInput)
{
    return guarded<int32_t>(-1,
                            [&] { return engine().SetGPIOInOut(DeviceID, GPIOOutput, GPIOInput); });
}

// The export returns nothing, yet guarded needs a result type. The lambda answers 0, Result is
// deduced as int from the literal, and the 0 returned on a throw is discarded.
ZAPCCDUSB_EXPORT void ZAPCCDUSB_CDECL ZAPCCDUSB_ApplicationActivate(uint8_t Active)
{
    guarded(0, [&] {
        engine().ApplicationActivate(Active);
        return 0;
    });
}
