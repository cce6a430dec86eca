#include "FakeCameraSdk.h"

#include <cstring>
#include <sstream>

namespace cvvelda::test
{

namespace
{

// The one instance behind every exported function; resetting assigns a new value to it, so
// references taken from fakeSdk() stay valid.
FakeCameraSdk theFake;

template <class... Args> int32_t call(const char *name, Args... args)
{
    std::ostringstream text;
    text << name;
    ((text << ' ' << static_cast<long long>(args)), ...);
    theFake.record(text.str());
    // The answer is looked up after recording, so a refused call still appears in calls.
    return theFake.answer(name);
}

const FakeCamera *cameraOf(int32_t id)
{
    // Engine IDs are 1-based; 0, negatives and IDs past the list give nullptr, which the callers
    // turn into -1.
    if (id < 1 || static_cast<size_t>(id) > theFake.cameras.size()) return nullptr;
    return &theFake.cameras[static_cast<size_t>(id) - 1];
}

void copy15(const std::string &text, char *destination)
{
    // At most 14 characters plus the terminator, so each destination needs 15 bytes; longer
    // strings are cut.
    const size_t length = std::min<size_t>(text.size(), 14);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

} // namespace

int32_t FakeCameraSdk::answer(const std::string &name) const
{
    const auto found = answers.find(name);
    return found != answers.end() ? found->second : 1;
}

std::vector<std::string> FakeCameraSdk::callsOf(const std::string &name) const
{
    std::vector<std::string> found;
    for (const std::string &c : calls) {
        // Matches the bare name or the name followed by a space, so a name never matches another
        // that merely starts with it.
        if (c == name || c.rfind(name + " ", 0) == 0) found.push_back(c);
    }
    return found;
}

FakeCameraSdk &fakeSdk()
{
    return theFake;
}

void resetFakeSdk()
{
    // Clears cameras, calls, answers and both installed callbacks.
    theFake = FakeCameraSdk{};
}

} // namespace cvvelda::test

using cvvelda::test::fakeSdk;

extern "C" {

int32_t ZAPCCDUSB_InitDevice(void)
{
    // Recorded but not scriptable: the answer is always the size of the camera list.
    fakeSdk().record("InitDevice");
    return static_cast<int32_t>(fakeSdk().cameras.size());
}

int32_t ZAPCCDUSB_UnInitDevice(void)
{
    fakeSdk().record("UnInitDevice");
    // Always 0; answers has no effect here.
    return 0;
}

int32_t ZAPCCDUSB_GetModuleNoSerialNo(int32_t DeviceID, char *ModuleNo, char *SerialNo)
{
    // Not recorded in calls.
    const cvvelda::test::FakeCamera *camera = cvvelda::test::cameraOf(DeviceID);
    if (camera == nullptr) return -1;
    cvvelda::test::copy15(camera->ModuleNo, ModuleNo);
    cvvelda::test::copy15(camera->SerialNo, SerialNo);
    return 1;
}

int32_t ZAPCCDUSB_GetUserSerialNo(int32_t DeviceID, char *UserSerialNo)
{
    const cvvelda::test::FakeCamera *camera = cvvelda::test::cameraOf(DeviceID);
    if (camera == nullptr) return -1;
    cvvelda::test::copy15(camera->UserSerialNo, UserSerialNo);
    return 1;
}

int32_t ZAPCCDUSB_AddDeviceToWorkingSet(int32_t DeviceID)
{
    return cvvelda::test::call("AddDeviceToWorkingSet", DeviceID);
}

int32_t ZAPCCDUSB_RemoveDeviceFromWorkingSet(int32_t DeviceID)
{
    return cvvelda::test::call("RemoveDeviceFromWorkingSet", DeviceID);
}

int32_t ZAPCCDUSB_ActiveDeviceInWorkingSet(int32_t DeviceID, int32_t Active)
{
    return cvvelda::test::call("ActiveDeviceInWorkingSet", DeviceID, Active);
}

int32_t ZAPCCDUSB_StartCameraEngine(ZAPCCDUSB_HWND ParentHandle, int32_t CameraBitOption)
{
    return cvvelda::test::call("StartCameraEngine", ParentHandle, CameraBitOption);
}

int32_t ZAPCCDUSB_StopCameraEngine(void)
{
    return cvvelda::test::call("StopCameraEngine");
}

int32_t ZAPCCDUSB_SetCameraWorkMode(int32_t DeviceID, uint8_t WorkMode)
{
    return cvvelda::test::call("SetCameraWorkMode", DeviceID, WorkMode);
}

int32_t ZAPCCDUSB_StartFrameGrab(int32_t TotalFrames)
{
    return cvvelda::test::call("StartFrameGrab", TotalFrames);
}

int32_t ZAPCCDUSB_StopFrameGrab(void)
{
    return cvvelda::test::call("StopFrameGrab");
}

int32_t ZAPCCDUSB_SetCustomizedResolution(int32_t DeviceID, int32_t ColSize, int32_t RowSize,
                                          int32_t BinMode, int32_t BufferCnt)
{
    return cvvelda::test::call("SetCustomizedResolution", DeviceID, ColSize, RowSize, BinMode,
                               BufferCnt);
}

int32_t ZAPCCDUSB_SetExposureTime(int32_t DeviceID, int32_t ExposureTime)
{
    return cvvelda::test::call("SetExposureTime", DeviceID, ExposureTime);
}

int32_t ZAPCCDUSB_SetFrameTime(int32_t DeviceID, int32_t FrameTime)
{
    return cvvelda::test::call("SetFrameTime", DeviceID, FrameTime);
}

int32_t ZAPCCDUSB_SetMinimumFrameDelay(int32_t Flag)
{
    return cvvelda::test::call("SetMinimumFrameDelay", Flag);
}

int32_t ZAPCCDUSB_SetXYStart(int32_t DeviceID, int32_t XStart, int32_t YStart)
{
    return cvvelda::test::call("SetXYStart", DeviceID, XStart, YStart);
}

int32_t ZAPCCDUSB_SetGains(int32_t DeviceID, int32_t RedGain, int32_t GreenGain, int32_t BlueGain)
{
    return cvvelda::test::call("SetGains", DeviceID, RedGain, GreenGain, BlueGain);
}

int32_t ZAPCCDUSB_InstallFrameHooker(int32_t FrameType, TGetFrameCallBack FrameHooker)
{
    // The pointer is kept before the answer is known, so even a scripted refusal leaves the
    // callback installed; the record shows only whether it is null.
    fakeSdk().frameHooker = FrameHooker;
    return cvvelda::test::call("InstallFrameHooker", FrameType, FrameHooker != nullptr);
}

int32_t ZAPCCDUSB_InstallUSBDeviceHooker(TUSBDeviceCallBack USBDeviceHooker)
{
    fakeSdk().deviceHooker = USBDeviceHooker;
    return cvvelda::test::call("InstallUSBDeviceHooker", USBDeviceHooker != nullptr);
}

int32_t ZAPCCDUSB_SetCCDFrequency(int32_t DeviceID, uint8_t Frequency)
{
    return cvvelda::test::call("SetCCDFrequency", DeviceID, Frequency);
}

int32_t ZAPCCDUSB_SetUserMark(int32_t DeviceID, uint8_t UserMark)
{
    return cvvelda::test::call("SetUserMark", DeviceID, UserMark);
}

int32_t ZAPCCDUSB_SetGPIOConfig(int32_t DeviceID, uint8_t GPIOconfig)
{
    return cvvelda::test::call("SetGPIOConfig", DeviceID, GPIOconfig);
}

int32_t ZAPCCDUSB_SetGPIOInOut(int32_t DeviceID, uint8_t GPIOOutput, uint8_t *GPIOInput)
{
    // The input bits read back are always 0.
    if (GPIOInput != nullptr) *GPIOInput = 0;
    return cvvelda::test::call("SetGPIOInOut", DeviceID, GPIOOutput);
}

} // extern "C"
