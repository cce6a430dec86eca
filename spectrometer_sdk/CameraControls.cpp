/*
 * Manages the spectrometer cameras that the CCD_USB engine reports and passes their spectra to the
 * colorimetry routines. InitDevices fills Devices with the supported units, numbered from 1 in the
 * order found. AddCameraToWorkingSet gives a device a TCamera in the first free Cameras slot.
 * StartDevices starts the engine and installs the frame and device callbacks, then the grab calls
 * run. FCommStatus gates every step: INIT once devices are found, READY with cameras in the
 * working set, ACTIVE while the engine runs, Dormant after UnInitDevices. The colorimetry queries
 * convert raw pixels to a standard spectrum with the slice's wavelength calibration before calling
 * the library.
 */
#include "CameraControls.h"

#include "DllInterface.h"
#include "UnitDeviceParser.h"
#include "UnitLibMain.h"
#include "dataoperator.h"

#include <cvplatform/Rounding.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace cvvelda
{

namespace
{

// The engine writes identity strings into 16-byte buffers that the caller zero-fills.
constexpr size_t IdentityBufferSize = 16;
constexpr auto DisplayDataPoll = std::chrono::milliseconds(2);

// A text the camera engine wrote: up to its first zero byte or the buffer's end, without
// blanks or control characters at either end.
std::string identityText(const char (&buffer)[IdentityBufferSize])
{
    // strnlen stops at the buffer's end when the engine left no zero byte, so the read never
    // leaves the buffer.
    const std::string_view raw(buffer, ::strnlen(buffer, IdentityBufferSize));
    // Bytes at or below space, including control characters, are trimmed; bytes above 127 count as
    // printable because of the unsigned cast.
    const auto isPrintable = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    const auto first = std::find_if(raw.begin(), raw.end(), isPrintable);
    const auto last = std::find_if(raw.rbegin(), raw.rend(), isPrintable).base();
    return first < last ? std::string(first, last) : std::string();
}

// Chromaticity coordinates are given to four decimals, halves to even.
double roundToFourDecimals(double value)
{
    const double step = 0.0001;
    // A quotient of exactly 3123.5 rounds to 3124 and one of 3124.5 also to 3124, giving 0.3124 in
    // both cases.
    return cvp::roundHalfEven(value / step) * step;
}

} // namespace

TCamerasCtrl::TCamerasCtrl(std::string AppParaDir, char decimalSeparator)
    : FAppParaDir(std::move(AppParaDir)), FDecimalSeparator(decimalSeparator)
{
}

TCamerasCtrl::~TCamerasCtrl() = default;

// ---- lookups ----

bool TCamerasCtrl::IsDeviceNoValid(int32_t DeviceNo) const
{
    // Device numbers are 1-based positions in Devices, counted up to FDeviceNum.
    return DeviceNo >= 1 && DeviceNo <= FDeviceNum && Devices[DeviceNo - 1] != nullptr;
}

bool TCamerasCtrl::IsCameraNoValid(int32_t CameraNo) const
{
    // Camera numbers are 1-based slots; a slot emptied by a removal is no longer valid.
    return CameraNo >= 1 && CameraNo <= MAX_CAMERA_WORK_SET && Cameras[CameraNo - 1] != nullptr;
}

int32_t TCamerasCtrl::GetCameraNo(int32_t DeviceNo) const
{
    if (!IsDeviceNoValid(DeviceNo)) return -1;
    // The camera slot holding the device is found by a linear scan of IndexNo; -1 for an invalid
    // device or one outside the working set.
    for (int32_t slot = 1; slot <= MAX_CAMERA_WORK_SET; ++slot) {
        if (IsCameraNoValid(slot) && Cameras[slot - 1]->IndexNo() == DeviceNo) return slot;
    }
    return -1;
}

TCamera *TCamerasCtrl::CameraOf(int32_t DeviceNo) const
{
    const int32_t slot = GetCameraNo(DeviceNo);
    return slot > 0 ? Cameras[slot - 1].get() : nullptr;
}

TCamera *TCamerasCtrl::ActiveCameraOf(int32_t DeviceNo) const
{
    // Null unless the engine is running.
    return FCommStatus == CVCS_ACTIVE ? CameraOf(DeviceNo) : nullptr;
}

TCCDSlice *TCamerasCtrl::SliceOf(int32_t DeviceNo, int32_t SpectroID) const
{
    const TCamera *camera = CameraOf(DeviceNo);
    return camera != nullptr ? camera->Slice(SpectroID) : nullptr;
}

// DeviceID is the engine's own number set in InitDevices, which can differ from the device number.
TCamera *TCamerasCtrl::CameraOfDeviceID(int32_t DeviceID) const
{
    for (const auto &camera : Cameras) {
        if (camera && camera->DeviceID() == DeviceID) return camera.get();
    }
    return nullptr;
}

int32_t TCamerasCtrl::CamerasNotReady() const
{
    // Only occupied slots are counted.
    return static_cast<int32_t>(std::count_if(
        Cameras.begin(), Cameras.end(), [](const auto &c) { return c && !c->IsDataReady(); }));
}

// ---- life cycle ----

void TCamerasCtrl::FreeDevicesAndCameras()
{
    for (auto &camera : Cameras) camera.reset();
    for (auto &device : Devices) device.reset();
    // Counters are cleared with the slots, so every lookup fails until devices are found again.
    FDeviceNum = 0;
    FCameraNum = 0;
}

int32_t TCamerasCtrl::InitDevices()
{
    FreeDevicesAndCameras();
    const int32_t found = CCD_USB_InitDevice();
    // Unsupported units are skipped, so device numbers can differ from engine ids: with units 1
    // and 3 supported, device 1 is id 1 and device 2 is id 3; units beyond MAX_DEVICE_NUM are
    // ignored.
    for (int32_t id = 1; id <= found && FDeviceNum < MAX_DEVICE_NUM; ++id) {
        char moduleNo[IdentityBufferSize] = {};
        char serialNo[IdentityBufferSize] = {};
        char userSerialNo[IdentityBufferSize] = {};
        CCD_USB_GetModuleNoSerialNo(id, moduleNo, serialNo);
        CCD_USB_GetUserSerialNo(id, userSerialNo);
        const std::string cameraModuleNo = identityText(moduleNo);
        const std::string spectrometerModuleNo = identityText(userSerialNo);
        if (!IsDeviceSupportted(cameraModuleNo) || !IsNOXDevice(spectrometerModuleNo)) continue;
        auto device = std::make_unique<TDevice>();
        device->setMFCModuleNo(cameraModuleNo);
        device->setModuleNo(spectrometerModuleNo);
        device->setSerialNo(identityText(serialNo));
        device->SetDeviceID(id);
        Devices[FDeviceNum++] = std::move(device);
    }
    // With nothing found, the status stays as it was.
    if (FDeviceNum > 0) SetCommStatus(CVCS_INIT);
    return FDeviceNum;
}

int32_t TCamerasCtrl::UnInitDevices()
{
    if (FCommStatus == CVCS_Dormant) return -1;
    // The camera engine's threads must not outlive the devices.
    if (FCommStatus == CVCS_ACTIVE) StopDevices();
    FreeDevicesAndCameras();
    SetCommStatus(CVCS_Dormant);
    CCD_USB_UnInitDevice();
    return 1;
}

int32_t TCamerasCtrl::AddCameraToWorkingSet(int32_t DeviceNo)
{
    // Cameras can be added only before the engine runs.
    if ((FCommStatus != CVCS_INIT && FCommStatus != CVCS_READY) || FDeviceNum <= 0) return -1;
    if (!IsDeviceNoValid(DeviceNo)) return -1;
    // A device already in the working set counts as success and is not added twice.
    if (CameraOf(DeviceNo) != nullptr) return 1;
    // The first free slot: after a removal from the middle, slot CameraNum + 1 may be taken.
    const auto freeSlot = std::find(Cameras.begin(), Cameras.end(), nullptr);
    if (freeSlot == Cameras.end()) return -1;
    *freeSlot =
        std::make_unique<TCamera>(*Devices[DeviceNo - 1], DeviceNo, FAppParaDir, FDecimalSeparator);
    // The slot, the count and the READY status are set whatever the engine's call returns.
    FCameraNum += 1;
    const int32_t result = CCD_USB_AddDeviceToWorkingSet((*freeSlot)->DeviceID());
    SetCommStatus(CVCS_READY);
    return result;
}

int32_t TCamerasCtrl::RemoveDeviceFromWorkingSet(int32_t DeviceNo)
{
    int32_t result = -1;
    if (IsDeviceNoValid(DeviceNo)) {
        // A valid device that is not in the working set is reported as removed.
        const int32_t slot = GetCameraNo(DeviceNo);
        if (slot < 0) {
            result = 1;
        } else {
            // Leaving the engine running without cameras would leave it unstoppable.
            if (FCommStatus == CVCS_ACTIVE && FCameraNum == 1) StopDevices();
            result = CCD_USB_RemoveDeviceFromWorkingSet(Cameras[slot - 1]->DeviceID());
            // The slot is emptied only when the engine confirms the removal.
            if (result == 1) {
                Cameras[slot - 1].reset();
                FCameraNum -= 1;
            }
        }
    }
    // Every call, even one with an invalid number, sets INIT when no camera is left.
    if (FCameraNum == 0) SetCommStatus(CVCS_INIT);
    return result;
}

int32_t TCamerasCtrl::StartDevices(ZAPCCDUSB_HWND Handle)
{
    if ((FCommStatus != CVCS_READY && FCommStatus != CVCS_ACTIVE) || FCameraNum <= 0) return -1;
    // The bit option is read at start, so SetCamerasBitOption takes effect on the next start.
    if (CCD_USB_StartCameraEngine(Handle, FGlobalSetting.CameraBitOption) == -1) return -1;
    FEngineBitOption = FGlobalSetting.CameraBitOption;
    SetCommStatus(CVCS_ACTIVE);
    // The minimum-frame-delay call needs the ACTIVE status, so it must follow SetCommStatus.
    SetCameraDefaultSetting();
    // Any frame type other than FT_BMP is installed as FT_RAW.
    const int32_t frameType = FGlobalSetting.FrameType == FT_BMP ? FT_BMP : FT_RAW;
    // When a hook fails to install, the status stays ACTIVE although -1 is returned.
    if (CCD_USB_InstallFrameHooker(frameType, &FrameCallBack) == -1) return -1;
    if (CCD_USB_InstallUSBDeviceHooker(&DeviceDefaultCallBack) == -1) return -1;
    return 1;
}

int32_t TCamerasCtrl::StopDevices()
{
    if (FCommStatus != CVCS_ACTIVE) return -1;
    // The stop waits for a frame callback running on the engine's thread when the library's
    // unload comes on another; the callback's slot is emptied once none runs.
    CCD_USB_StopCameraEngine();
    CCD_USB_InstallFrameHooker(FGlobalSetting.FrameType, nullptr);
    SetCommStatus(CVCS_READY);
    return 1;
}

int32_t TCamerasCtrl::StartGrabbing()
{
    if (FCommStatus != CVCS_ACTIVE) return -1;
    // Each camera is prepared before the engine starts delivering frames.
    for (const auto &camera : Cameras) {
        if (camera) camera->StartCameraGrabbing();
    }
    // The camera engine always grabs continuously; the frame path ends a one-result grab.
    return CCD_USB_StartFrameGrab(FOREVER_TARGET_FRAMES);
}

int32_t TCamerasCtrl::StopGrabbing()
{
    if (FCommStatus != CVCS_ACTIVE) return -1;
    return CCD_USB_StopFrameGrab();
}

void TCamerasCtrl::SetCommStatus(eCommStatus value)
{
    FCommStatus = value;
    CommStatusChanged();
}

void TCamerasCtrl::CommStatusChanged()
{
    // Only the change to ACTIVE informs the cameras, each through UpdateStatus(true).
    if (FCommStatus != CVCS_ACTIVE) return;
    for (const auto &camera : Cameras) {
        if (camera) camera->UpdateStatus(true);
    }
}

void TCamerasCtrl::SetCameraDefaultSetting()
{
    SetCamerasMinimumFrameDelay(FGlobalSetting.IsMinimumFrameDelay);
}

// ---- settings of every device ----

int32_t TCamerasCtrl::SetCamerasBitOption(int32_t value)
{
    // Any value but 8 or 12 stores 8 and reports -1.
    if (value == 8 || value == 12) {
        FGlobalSetting.CameraBitOption = value;
        return 1;
    }
    FGlobalSetting.CameraBitOption = 8;
    return -1;
}

int32_t TCamerasCtrl::SetCamerasMinimumFrameDelay(bool DelayFlag)
{
    if (FCommStatus != CVCS_ACTIVE) return -1;
    const int32_t result = CCD_USB_SetMinimumFrameDelay(DelayFlag ? 1 : 0);
    // The flag is stored after the call whatever it returns, and is applied again by
    // SetCameraDefaultSetting on each start.
    FGlobalSetting.IsMinimumFrameDelay = DelayFlag;
    return result;
}

// ---- queries ----

int32_t TCamerasCtrl::GetDeviceModuleNoSerialNo(int32_t DeviceNo, std::string &ModuleNo,
                                                std::string &SerialNo) const
{
    // Both outputs are cleared so that stale text never survives a failed query.
    if (!IsDeviceNoValid(DeviceNo)) {
        ModuleNo.clear();
        SerialNo.clear();
        return -1;
    }
    ModuleNo = Devices[DeviceNo - 1]->ModuleNo();
    SerialNo = Devices[DeviceNo - 1]->SerialNo();
    return 1;
}

int64_t DisplayDataPolls(int32_t exptime, int32_t frames)
{
    // The product is taken in 64 bits so large settings do not overflow int32; 500 and 4 give 20
    // polls of 2 ms each.
    return int64_t{exptime} * frames / 100;
}

TOutputData *TCamerasCtrl::GetCameraSpectrometerDisplayData(int32_t DeviceNo, int32_t SpectroID,
                                                            bool WaitFlag) const
{
    TCamera *camera = CameraOf(DeviceNo);
    TCCDSlice *slice = camera != nullptr ? camera->Slice(SpectroID) : nullptr;
    if (slice == nullptr) return nullptr;
    const TCameraWorkPara &work = camera->WorkPara();
    // Without WaitFlag the data is checked once.
    int64_t polls = WaitFlag ? DisplayDataPolls(work.exptime, work.TotalAvgFrameNum) : 0;
    for (;;) {
        // The returned pointer refers to the slice's own output data, so it is valid only while
        // the camera stays in its slot.
        if (camera->IsDataReady()) return &slice->MutableOutputData();
        // Readiness is checked before the count, so one last check follows the final sleep.
        if (polls <= 0) return nullptr;
        std::this_thread::sleep_for(DisplayDataPoll);
        polls -= 1;
    }
}

// ---- colorimetry ----

bool TCamerasCtrl::StandardSpectrumOf(int32_t DeviceNo, int32_t SpectroID, const double *pixels,
                                      TSpectrumArray &out) const
{
    const TCCDSlice *slice = SliceOf(DeviceNo, SpectroID);
    if (slice == nullptr || pixels == nullptr) return false;
    const TSpectrometerProperty &property = slice->SpectroProperty();
    const int32_t n = property.MaxPixelPoints;
    // MaxPixelPoints values are copied into a zeroed work array, which is then mapped with the
    // wavelength calibration to the standard spectrum.
    TCCDDataArray working{};
    std::copy_n(pixels, n, working);
    FormatStandardSpectrum(working, n, property.WCalibPara, out);
    return true;
}

int32_t TCamerasCtrl::GetCameraSpectrometerSpectrum(int32_t DeviceNo, int32_t SpectroID,
                                                    const double *ptrInput, double *ptrOutput) const
{
    TSpectrumArray spectrum;
    if (ptrOutput == nullptr || !StandardSpectrumOf(DeviceNo, SpectroID, ptrInput, spectrum))
        return -1;
    // The caller's buffer must hold STANDARD_SPECTRUM_POINTS values.
    std::copy_n(spectrum, STANDARD_SPECTRUM_POINTS, ptrOutput);
    return 1;
}

int32_t TCamerasCtrl::ChromaticityCoords(int32_t DeviceNo, int32_t SpectroID, const double *ptrData,
                                         int32_t chart, double *x, double *y) const
{
    TSpectrumArray spectrum;
    if (x == nullptr || y == nullptr || !StandardSpectrumOf(DeviceNo, SpectroID, ptrData, spectrum))
        return -1;
    // The library's answer is not examined: on failure it leaves zeros.
    LE_CIEChromaticityCoords(spectrum, chart, x, y);
    *x = roundToFourDecimals(*x);
    *y = roundToFourDecimals(*y);
    return 1;
}

int32_t TCamerasCtrl::GetCameraSpectrometerCIE1931Coords(int32_t DeviceNo, int32_t SpectroID,
                                                         const double *ptrData, double *x,
                                                         double *y) const
{
    // The chart constant is the only difference between the 1931 and 1976 queries.
    return ChromaticityCoords(DeviceNo, SpectroID, ptrData, CIEChart1931, x, y);
}

int32_t TCamerasCtrl::GetCameraSpectrometerCIE1976Coords(int32_t DeviceNo, int32_t SpectroID,
                                                         const double *ptrData, double *x,
                                                         double *y) const
{
    return ChromaticityCoords(DeviceNo, SpectroID, ptrData, CIEChart1976, x, y);
}

int32_t TCamerasCtrl::GetCameraSpectrometerCIECCT(int32_t DeviceNo, int32_t SpectroID,
                                                  const double *ptrData, int32_t *CCT) const
{
    TSpectrumArray spectrum;
    if (CCT == nullptr || !StandardSpectrumOf(DeviceNo, SpectroID, ptrData, spectrum)) return -1;
    // The temperature starts at zero and is rounded to the nearest int32 afterwards.
    double temperature = 0.0;
    LE_CIECCT(spectrum, &temperature, true);
    *CCT = cvp::roundToInt32(temperature);
    return 1;
}

int32_t TCamerasCtrl::GetCameraSpectrometerCIECRIs(int32_t DeviceNo, int32_t SpectroID,
                                                   const double *ptrData, double *ptrCRIs) const
{
    TSpectrumArray spectrum;
    if (ptrCRIs == nullptr || !StandardSpectrumOf(DeviceNo, SpectroID, ptrData, spectrum))
        return -1;
    // The indices start zeroed; the library writes through two pointers into the array, and 15
    // values are copied, so the caller's buffer must hold 15.
    TCRI indices{};
    LE_CIECRI(spectrum, &indices[0], &indices[1], true);
    std::copy_n(indices, 15, ptrCRIs);
    return 1;
}

} // namespace cvvelda
