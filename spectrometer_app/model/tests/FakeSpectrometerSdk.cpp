/*
 * Implements the engine's C functions over one shared fake object. Every function first records
 * its name and arguments as one space-separated line in calls, then answers from the script in
 * answers, or from per-device or per-slice data, with a default when nothing is scripted. The
 * exposure and frame time setters return their value rounded down to a multiple of 50 or 100
 * unless a test scripts another answer. The Save and Set functions copy the caller's buffers into
 * savedCoeffs or into the slice's sentRef and sentDark, so a test can read back what was written.
 * resetFakeSdk replaces the whole object between tests.
 */
#include "FakeSpectrometerSdk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace nox::test
{

namespace
{

// The fake lives behind a function-local static, so it exists from first use. resetFakeSdk swaps
// in a new object, so a reference taken from fakeSdk() before a reset refers to the destroyed one.
std::unique_ptr<FakeSpectrometerSdk> &instance()
{
    static std::unique_ptr<FakeSpectrometerSdk> sdk = std::make_unique<FakeSpectrometerSdk>();
    return sdk;
}

// A fold over the stream puts the arguments after the name, each after one space:
// record("SetDeviceWorkMode", 1, 2) stores "SetDeviceWorkMode 1 2". Bools print as 1 or 0, and
// doubles use the stream's default precision, so 0.7 prints as 0.7.
template <typename... Args> void record(const char *name, Args... args)
{
    std::ostringstream call;
    call << name;
    ((call << ' ' << args), ...);
    fakeSdk().record(call.str());
}

// The pixel count the engine would read for a slice.
std::size_t pixelsOf(int32_t slice)
{
    // slices[slice] uses map operator[], so an unknown slice is inserted with a zeroed property
    // and reads 0 pixels. A negative MaxPixelPoints also counts as 0.
    return static_cast<std::size_t>(
        std::max(fakeSdk().slices[slice].property.MaxPixelPoints, int32_t{0}));
}

int32_t loadSpectrum(const std::vector<double> &stored, double *out)
{
    // Empty storage answers -1 and writes nothing. Otherwise every stored value is copied, so the
    // caller's buffer must hold at least that many.
    if (stored.empty()) return -1;
    std::copy(stored.begin(), stored.end(), out);
    return 1;
}

} // namespace

// A scripted answer wins; otherwise the fallback is returned, which is 1 unless the caller passes
// another value.
int32_t FakeSpectrometerSdk::answer(const std::string &name, int32_t fallback) const
{
    const auto it = answers.find(name);
    return it == answers.end() ? fallback : it->second;
}

std::vector<std::string> FakeSpectrometerSdk::callsOf(const std::string &name) const
{
    std::vector<std::string> found;
    for (const auto &call : calls)
        if (call == name || call.rfind(name + " ", 0) == 0) found.push_back(call);
    return found;
}

std::vector<std::string> FakeSpectrometerSdk::names() const
{
    std::vector<std::string> found;
    // find gives npos for a call without arguments, and substr then keeps the whole text.
    for (const auto &call : calls) found.push_back(call.substr(0, call.find(' ')));
    return found;
}

FakeSpectrometerSdk &fakeSdk()
{
    return *instance();
}

void resetFakeSdk()
{
    // Destroys the old fake along with its calls, answers and slices, and starts again from an
    // empty one.
    instance() = std::make_unique<FakeSpectrometerSdk>();
}

} // namespace nox::test

using nox::test::fakeSdk;
using nox::test::record;

extern "C" {

int32_t CVVELDA_InitDevice(void)
{
    record("InitDevice");
    // Returns the scripted number of devices found, with no lookup in answers.
    return fakeSdk().devicesFound;
}

int32_t CVVELDA_UnInitDevice(void)
{
    record("UnInitDevice");
    return fakeSdk().answer("UnInitDevice");
}

int32_t CVVELDA_GetDeviceModuleNoSerialNo(int32_t DeviceNo, char *ModuleNo, char *SerialNo)
{
    record("GetDeviceModuleNoSerialNo", DeviceNo);
    const auto &devices = fakeSdk().devices;
    // DeviceNo is 1-based. Outside 1..devices.size() the call answers -1 and leaves both buffers
    // untouched.
    if (DeviceNo < 1 || static_cast<std::size_t>(DeviceNo) > devices.size()) return -1;
    const auto &device = devices[static_cast<std::size_t>(DeviceNo - 1)];
    // Up to 16 bytes each, not zero-terminated when the text fills them.
    std::copy_n(device.module.begin(), std::min<std::size_t>(device.module.size(), 16), ModuleNo);
    std::copy_n(device.serial.begin(), std::min<std::size_t>(device.serial.size(), 16), SerialNo);
    // The scripted identity answer is returned even though the texts were already copied.
    return device.identityAnswer;
}

int32_t CVVELDA_SetDevicesBitOption(int32_t Bit)
{
    record("SetDevicesBitOption", Bit);
    return fakeSdk().answer("SetDevicesBitOption");
}

int32_t CVVELDA_AddDeviceToWorkingSet(int32_t DeviceNo)
{
    record("AddDeviceToWorkingSet", DeviceNo);
    return fakeSdk().answer("AddDeviceToWorkingSet");
}

int32_t CVVELDA_GetDeviceProperty(int32_t DeviceNo, int32_t *ptrInt)
{
    record("GetDeviceProperty", DeviceNo);
    // Copies the raw bytes of the fake's property into the caller's int buffer, which must hold at
    // least sizeof(TCameraProperty) bytes. It always answers 1.
    std::memcpy(ptrInt, &fakeSdk().property, sizeof(TCameraProperty));
    return 1;
}

int32_t CVVELDA_StartDeviceEngine(void)
{
    record("StartDeviceEngine");
    return fakeSdk().answer("StartDeviceEngine");
}

int32_t CVVELDA_StopDeviceEngine(void)
{
    record("StopDeviceEngine");
    return fakeSdk().answer("StopDeviceEngine");
}

int32_t CVVELDA_StartFrameGrab(int32_t GrabType)
{
    record("StartFrameGrab", GrabType);
    return fakeSdk().answer("StartFrameGrab");
}

int32_t CVVELDA_StopFrameGrab(void)
{
    record("StopFrameGrab");
    return fakeSdk().answer("StopFrameGrab");
}

int32_t CVVELDA_SetDeviceWorkMode(int32_t DeviceNo, int32_t WorkMode)
{
    record("SetDeviceWorkMode", DeviceNo, WorkMode);
    return fakeSdk().answer("SetDeviceWorkMode");
}

// Quantises as the engine does, to multiples of 50 us, unless a test scripts the answer.
int32_t CVVELDA_SetDeviceExposureTime(int32_t DeviceNo, int32_t ExpTime)
{
    record("SetDeviceExposureTime", DeviceNo, ExpTime);
    // For example, 1023 becomes 1000 and 49 becomes 0. A scripted answer replaces the rounded
    // value entirely.
    return fakeSdk().answer("SetDeviceExposureTime", ExpTime / 50 * 50);
}

int32_t CVVELDA_SetDeviceOperationMode(int32_t DeviceNo, int32_t OPMode)
{
    record("SetDeviceOperationMode", DeviceNo, OPMode);
    return fakeSdk().answer("SetDeviceOperationMode");
}

int32_t CVVELDA_SetDeviceFrameTime(int32_t DeviceNo, int32_t FrameTIme)
{
    record("SetDeviceFrameTime", DeviceNo, FrameTIme);
    // Frame times are rounded down to multiples of 100 in the same way, so 1234 becomes 1200.
    return fakeSdk().answer("SetDeviceFrameTime", FrameTIme / 100 * 100);
}

int32_t CVVELDA_SetDeviceCCDTotalGain(int32_t DeviceNo, int32_t TotalGain)
{
    record("SetDeviceCCDTotalGain", DeviceNo, TotalGain);
    return fakeSdk().answer("SetDeviceCCDTotalGain");
}

int32_t CVVELDA_SetDeviceCCDOpticBlack(int32_t DeviceNo, int32_t OBValue)
{
    record("SetDeviceCCDOpticBlack", DeviceNo, OBValue);
    return fakeSdk().answer("SetDeviceCCDOpticBlack");
}

int32_t CVVELDA_SetDeviceAverageFrameNum(int32_t DeviceNo, int32_t AvgFrameNum)
{
    record("SetDeviceAverageFrameNum", DeviceNo, AvgFrameNum);
    return fakeSdk().answer("SetDeviceAverageFrameNum");
}

int32_t CVVELDA_InstallDeviceCCDFrameHooker(int32_t DeviceNo, TDeviceFrameCallBack proc)
{
    // Only whether a callback was given is recorded, as 1 or 0, so the call text never depends on
    // a function address.
    record("InstallDeviceCCDFrameHooker", DeviceNo, proc != nullptr);
    return fakeSdk().answer("InstallDeviceCCDFrameHooker");
}

int32_t CVVELDA_InstallSpectrometerFrameHooker(int32_t deviceNo, TDeviceSpectroFrameCallBack proc)
{
    record("InstallSpectrometerFrameHooker", deviceNo, proc != nullptr);
    return fakeSdk().answer("InstallSpectrometerFrameHooker");
}

int32_t CVVELDA_GetDeviceSpectrometerSliceRect(int32_t DeviceNo, int32_t SpectroID,
                                               tSLICERect *ptrSliceRect)
{
    record("GetDeviceSpectrometerSliceRect", DeviceNo, SpectroID);
    // operator[] inserts a default slice for an unknown number. Its rectAnswer of -1 yields a
    // zeroed rectangle.
    const auto &slice = fakeSdk().slices[SpectroID];
    *ptrSliceRect = slice.rectAnswer == 1 ? slice.rect : tSLICERect{};
    return slice.rectAnswer;
}

int32_t CVVELDA_SaveDeviceSpectrometerNum(int32_t DeviceNo, int32_t SpectroNum)
{
    record("SaveDeviceSpectrometerNum", DeviceNo, SpectroNum);
    return fakeSdk().answer("SaveDeviceSpectrometerNum");
}

int32_t CVVELDA_SaveDeviceSpectrometerSliceRect(int32_t DeviceNo, int32_t SpectroID,
                                                const tSLICERect *r)
{
    record("SaveDeviceSpectrometerSliceRect", DeviceNo, SpectroID, r->StartRowNum, r->StartColNum,
           r->RowNum, r->ColNum);
    return fakeSdk().answer("SaveDeviceSpectrometerSliceRect");
}

int32_t CVVELDA_GetDeviceSpectrometerProperty(int32_t DeviceNo, int32_t SpectroID,
                                              TSpectrometerProperty *ptr)
{
    record("GetDeviceSpectrometerProperty", DeviceNo, SpectroID);
    const auto &slice = fakeSdk().slices[SpectroID];
    // Any answer other than -1, not only 1, still writes the property.
    if (slice.propertyAnswer != -1) *ptr = slice.property;
    return slice.propertyAnswer;
}

int32_t CVVELDA_GetDeviceSpectrometerETCStatus(int32_t deviceID, int32_t SpectroID)
{
    record("GetDeviceSpectrometerETCStatus", deviceID, SpectroID);
    // The scripted status is returned as the answer itself.
    return fakeSdk().slices[SpectroID].etcStatus;
}

int32_t CVVELDA_SetDeviceSpectrometerETCStatus(int32_t DeviceNo, int32_t SpectroID, int32_t flag)
{
    record("SetDeviceSpectrometerETCStatus", DeviceNo, SpectroID, flag);
    return fakeSdk().answer("SetDeviceSpectrometerETCStatus");
}

int32_t CVVELDA_SaveDeviceSpectrometerWavCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                 const double *ptr)
{
    record("SaveDeviceSpectrometerWavCalPara", DeviceNo, SpectroID);
    // Exactly eight coefficients are read from the caller.
    fakeSdk().savedCoeffs.assign(ptr, ptr + 8);
    return fakeSdk().answer("SaveDeviceSpectrometerWavCalPara");
}

int32_t CVVELDA_SaveDeviceSpectrometerETCCalPara(int32_t DeviceNo, int32_t SpectroID, double Slope,
                                                 int32_t Polydegree, const double *ptr)
{
    record("SaveDeviceSpectrometerETCCalPara", DeviceNo, SpectroID, Slope, Polydegree);
    // The coefficient count is the low byte of Polydegree. The unscripted answer is 0.
    fakeSdk().savedCoeffs.assign(ptr, ptr + (Polydegree & 0xFF));
    return fakeSdk().answer("SaveDeviceSpectrometerETCCalPara", 0);
}

int32_t CVVELDA_SaveDeviceSpectrometerAICCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                 int32_t AICUnit, const double *ptr)
{
    record("SaveDeviceSpectrometerAICCalPara", DeviceNo, SpectroID, AICUnit);
    // Reads one value per pixel of the slice, as pixelsOf counts them. The unscripted answer is 0.
    fakeSdk().savedCoeffs.assign(ptr, ptr + nox::test::pixelsOf(SpectroID));
    return fakeSdk().answer("SaveDeviceSpectrometerAICCalPara", 0);
}

int32_t CVVELDA_SetDeviceSpectrometerRefData(int32_t DeviceNo, int32_t spectroID,
                                             const double *ptrData)
{
    record("SetDeviceSpectrometerRefData", DeviceNo, spectroID);
    // Kept per slice, so reference and dark data sent to different slices stay apart.
    fakeSdk().slices[spectroID].sentRef.assign(ptrData, ptrData + nox::test::pixelsOf(spectroID));
    return fakeSdk().answer("SetDeviceSpectrometerRefData");
}

int32_t CVVELDA_SetDeviceSpectrometerDarkData(int32_t DeviceNo, int32_t spectroID,
                                              const double *ptrData)
{
    record("SetDeviceSpectrometerDarkData", DeviceNo, spectroID);
    fakeSdk().slices[spectroID].sentDark.assign(ptrData, ptrData + nox::test::pixelsOf(spectroID));
    return fakeSdk().answer("SetDeviceSpectrometerDarkData");
}

int32_t CVVELDA_LoadDeviceSpectrometerRefData(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    record("LoadDeviceSpectrometerRefData", DeviceNo, SpectroID);
    // Answers -1 when the test stored no reference for the slice.
    return nox::test::loadSpectrum(fakeSdk().slices[SpectroID].ref, ptr);
}

int32_t CVVELDA_LoadDeviceSpectrometerDrkData(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    record("LoadDeviceSpectrometerDrkData", DeviceNo, SpectroID);
    return nox::test::loadSpectrum(fakeSdk().slices[SpectroID].dark, ptr);
}
}
