// The 59 exports of the spectrometer engine: each reads its arguments, asks the device
// manager, and converts records where the host's form differs. No exception leaves here.
// Every export runs on the thread that started the engine; none takes a lock.

#include "CV_VELDA_SDK.h"

#include "CameraControls.h"
#include "UnitGlobalVar.h"
#include "dataoperator.h"

#include <cvplatform/Rounding.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace cvvelda;

namespace
{

template <class F> int32_t guarded(int32_t failure, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return failure; // the export's documented failure code
    }
}

TCamerasCtrl &ctrl()
{
    return *CameraCtrl;
}

// The device's camera, or null.
TCamera *camera(int32_t DeviceNo)
{
    return ctrl().CameraOf(DeviceNo);
}

// The device's camera while the engine runs, or null.
TCamera *activeCamera(int32_t DeviceNo)
{
    return ctrl().ActiveCameraOf(DeviceNo);
}

TCCDSlice *slice(int32_t DeviceNo, int32_t SpectroID)
{
    return ctrl().SliceOf(DeviceNo, SpectroID);
}

int32_t pixelsOf(const TCCDSlice &s)
{
    return s.SpectroProperty().MaxPixelPoints;
}

// At most 14 characters and a terminator.
void copyIdentity(const std::string &text, char *destination)
{
    const size_t length = std::min<size_t>(text.size(), 14);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

// A camera query answering one value of the camera, -1 without a camera.
template <class F> int32_t cameraValue(int32_t DeviceNo, F &&value)
{
    const TCamera *c = camera(DeviceNo);
    return c != nullptr ? value(*c) : -1;
}

// A setting of a running camera: -1 unless the engine runs and the device has a camera.
template <class F> int32_t activeSetting(int32_t DeviceNo, F &&set)
{
    TCamera *c = activeCamera(DeviceNo);
    return c != nullptr ? set(*c) : -1;
}

int32_t installHooker(int32_t DeviceNo, void *hooker)
{
    TCamera *c = camera(DeviceNo);
    if (c == nullptr) return -1;
    c->SetFrameHooker(hooker);
    return 1;
}

template <class Callback> void *asSlot(Callback callback)
{
    return reinterpret_cast<void *>(callback);
}

int32_t setSwitch(int32_t DeviceNo, int32_t SpectroID, int32_t flag, bool etc)
{
    TCCDSlice *s = slice(DeviceNo, SpectroID);
    if (s == nullptr) return -1;
    const auto value = static_cast<uint8_t>(flag == 1 ? 1 : 0);
    if (etc) {
        s->SetETCStatus(value);
    } else {
        s->SetRRCStatus(value);
    }
    return 1;
}

// Reloads the slice's reference or dark spectrum from its file and copies it out.
int32_t loadSpectrum(int32_t DeviceNo, int32_t SpectroID, double *ptr, bool reference)
{
    TCCDSlice *s = slice(DeviceNo, SpectroID);
    if (s == nullptr || ptr == nullptr) return -1;
    if (reference) {
        s->LoadRefData();
        return s->GetRefData(ptr);
    }
    s->LoadDarkData();
    return s->GetDrkData(ptr);
}

} // namespace

// The exported functions; everything else stays hidden.
#pragma GCC visibility push(default)
extern "C" {

// ---- life cycle and grabbing ----

/// Enumerates the spectrometers. \retval 0..8 their number. Refused (-1) inside a callback.
int32_t CVVELDA_InitDevice(void)
{
    return guarded(-1, [] {
        if (ctrl().InHostCallback()) return -1;
        const int32_t found = ctrl().InitDevices();
        EndUseBeforeTheCameraEngine();
        return found;
    });
}

/// \retval 1 uninitialised; \retval -1 nothing enumerated, or inside a callback.
int32_t CVVELDA_UnInitDevice(void)
{
    return guarded(-1, [] { return ctrl().InHostCallback() ? -1 : ctrl().UnInitDevices(); });
}

/// \retval 1 added (or already there); \retval -1 bad device, state or a full working set;
/// else the camera engine's answer.
int32_t CVVELDA_AddDeviceToWorkingSet(int32_t DeviceNo)
{
    return guarded(-1, [=] { return ctrl().AddCameraToWorkingSet(DeviceNo); });
}

/// \retval 1 removed (or had no camera); \retval -1 bad device, or inside a callback.
int32_t CVVELDA_RemoveDeviceFromWorkingSet(int32_t DeviceNo)
{
    return guarded(-1, [=] {
        return ctrl().InHostCallback() ? -1 : ctrl().RemoveDeviceFromWorkingSet(DeviceNo);
    });
}

/// \retval 1 started on the calling thread; \retval -1 wrong state, no camera, or the camera
/// engine refused.
int32_t CVVELDA_StartDeviceEngine(void)
{
    return guarded(-1, [] { return ctrl().StartDevices(0); });
}

/// \retval 1 stopped; \retval -1 not running.
int32_t CVVELDA_StopDeviceEngine(void)
{
    return guarded(-1, [] { return ctrl().StopDevices(); });
}

/// \param[in] GrabType FOREVER_TARGET_FRAMES continuous, 1 one result, others keep the kind.
/// \retval -1 not running; else the camera engine's answer.
int32_t CVVELDA_StartFrameGrab(int32_t GrabType)
{
    return guarded(-1, [=] {
        if (GrabType == FOREVER_TARGET_FRAMES) ctrl().SetGrabOneFrame(false);
        if (GrabType == 1) ctrl().SetGrabOneFrame(true);
        return ctrl().StartGrabbing();
    });
}

/// Allowed inside a callback. \retval -1 not running; else the camera engine's answer.
int32_t CVVELDA_StopFrameGrab(void)
{
    return guarded(-1, [] { return ctrl().StopGrabbing(); });
}

// ---- device information ----

/// \param[out] ModuleNo, SerialNo 15 bytes each. \retval 1; \retval -1 bad device or null.
int32_t CVVELDA_GetDeviceModuleNoSerialNo(int32_t DeviceNo, char *ModuleNo, char *SerialNo)
{
    return guarded(-1, [=] {
        std::string moduleNo, serialNo;
        if (ModuleNo == nullptr || SerialNo == nullptr ||
            ctrl().GetDeviceModuleNoSerialNo(DeviceNo, moduleNo, serialNo) != 1)
            return -1;
        copyIdentity(moduleNo, ModuleNo);
        copyIdentity(serialNo, SerialNo);
        return 1;
    });
}

/// \param[out] ptrInt the eight int32 of TCameraProperty. \retval 1; \retval -11 no camera.
int32_t CVVELDA_GetDeviceProperty(int32_t DeviceNo, int32_t *ptrInt)
{
    return guarded(-11, [=] {
        const TCamera *c = camera(DeviceNo);
        if (c == nullptr || ptrInt == nullptr) return -11;
        const TCameraProperty p = c->GetCameraProperty();
        const int32_t fields[8] = {
            p.DeviceType,           p.MinExpTime,        p.MaxExpTime,    p.MinFrameTime,
            p.MaxCCDSize.ColumnNum, p.MaxCCDSize.RowNum, p.MaxBufferSize, p.SliceNum};
        std::copy_n(fields, 8, ptrInt);
        return 1;
    });
}

/// \retval 0..11 the sensor; \retval -1 no camera.
int32_t CVVELDA_GetDeviceType(int32_t DeviceNo)
{
    return guarded(-1, [=] {
        return cameraValue(DeviceNo,
                           [](const TCamera &c) { return c.GetCameraProperty().DeviceType; });
    });
}

/// \param[out] ptrInt {MinExpTime, MaxExpTime}. \retval 1; \retval -1 no camera or null.
int32_t CVVELDA_GetDeviceMinMaxExpTime(int32_t DeviceNo, int32_t *ptrInt)
{
    return guarded(-1, [=] {
        const TCamera *c = camera(DeviceNo);
        if (c == nullptr || ptrInt == nullptr) return -1;
        ptrInt[0] = c->GetCameraProperty().MinExpTime;
        ptrInt[1] = c->GetCameraProperty().MaxExpTime;
        return 1;
    });
}

/// \retval the minimum frame time; \retval -1 no camera.
int32_t CVVELDA_GetDeviceMinFrameTime(int32_t DeviceNo)
{
    return guarded(-1, [=] {
        return cameraValue(DeviceNo,
                           [](const TCamera &c) { return c.GetCameraProperty().MinFrameTime; });
    });
}

/// \param[out] ptrInt {rows, columns}. \retval 1; \retval -1 no camera or null.
int32_t CVVELDA_GetDeviceCCDSize(int32_t DeviceNo, int32_t *ptrInt)
{
    return guarded(-1, [=] {
        const TCamera *c = camera(DeviceNo);
        if (c == nullptr || ptrInt == nullptr) return -1;
        ptrInt[0] = c->CCDSize().RowNum;
        ptrInt[1] = c->CCDSize().ColumnNum;
        return 1;
    });
}

/// \retval 24 or 8 frames; \retval -1 no camera.
int32_t CVVELDA_GetDeviceMaxBufferCount(int32_t DeviceNo)
{
    return guarded(-1, [=] {
        return cameraValue(DeviceNo,
                           [](const TCamera &c) { return c.GetCameraProperty().MaxBufferSize; });
    });
}

/// \retval 0..32 slices; \retval -1 no camera.
int32_t CVVELDA_GetDeviceSpectrometerNum(int32_t DeviceNo)
{
    return guarded(
        -1, [=] { return cameraValue(DeviceNo, [](const TCamera &c) { return c.SliceNum(); }); });
}

// ---- callbacks ----

/// Fills the device's callback slot, read by its operation mode. \retval 1; \retval -1 no camera.
int32_t CVVELDA_InstallDeviceFrameHooker(int32_t deviceNo, void *DeviceHookerProc)
{
    return guarded(-1, [=] { return installHooker(deviceNo, DeviceHookerProc); });
}

/// The same slot, for a camera-mode callback.
int32_t CVVELDA_InstallDeviceCCDFrameHooker(int32_t DeviceNo, TDeviceFrameCallBack DeviceHookerProc)
{
    return guarded(-1, [=] { return installHooker(DeviceNo, asSlot(DeviceHookerProc)); });
}

/// The same slot, for a spectrometer-mode callback.
int32_t CVVELDA_InstallSpectrometerFrameHooker(int32_t deviceNo,
                                               TDeviceSpectroFrameCallBack DeviceHookerProc)
{
    return guarded(-1, [=] { return installHooker(deviceNo, asSlot(DeviceHookerProc)); });
}

// ---- settings for all devices ----

/// \retval 1 8 or 12 stored; \retval -1 another value, 8 stored.
int32_t CVVELDA_SetDevicesBitOption(int32_t Bit)
{
    return guarded(-1, [=] { return ctrl().SetCamerasBitOption(Bit); });
}

/// \retval -1 not running; else the camera engine's answer.
int32_t CVVELDA_SetDevicesMinimumFrameDelayStatus(int32_t flag)
{
    return guarded(-1, [=] { return ctrl().SetCamerasMinimumFrameDelay(flag == 1); });
}

// ---- per-device settings: the engine runs and the device has a camera ----

/// \retval 1; \retval -1 not running, no camera, no slices for spectrometer mode, or not a mode.
int32_t CVVELDA_SetDeviceOperationMode(int32_t DeviceNo, int32_t OPMode)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) {
            return c.SetOperationMode(static_cast<uint8_t>(OPMode & 0xFF));
        });
    });
}

/// \retval 1 (values <= 0 ignored); \retval -1 not running or no camera.
int32_t CVVELDA_SetDeviceAverageFrameNum(int32_t DeviceNo, int32_t AvgFrameNum)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) {
            c.SetTotalAvgFrameNum(AvgFrameNum);
            return 1;
        });
    });
}

/// \retval -1 not running, no camera or not a work mode; else the camera engine's answer.
int32_t CVVELDA_SetDeviceWorkMode(int32_t DeviceNo, int32_t WorkMode)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) {
            return c.SetWorkMode(static_cast<uint8_t>(WorkMode & 0xFF));
        });
    });
}

/// \retval the exposure set in microseconds; \retval -1 refused.
int32_t CVVELDA_SetDeviceExposureTime(int32_t DeviceNo, int32_t ExpTime)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) { return c.SetExposureTime(ExpTime); });
    });
}

/// \retval the frame time set; \retval -1 refused.
int32_t CVVELDA_SetDeviceFrameTime(int32_t DeviceNo, int32_t FrameTIme)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) { return c.SetFrameTime(FrameTIme); });
    });
}

/// \retval -1 not running or no camera; else the camera engine's answer.
int32_t CVVELDA_SetDeviceBufferCount(int32_t DeviceNo, int32_t BufferCnt)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) { return c.setBufferCount(BufferCnt); });
    });
}

/// \retval -1 a code above 3 (taken unsigned), not running or no camera; else the camera
/// engine's answer.
int32_t CVVELDA_SetDeviceCCDFrequency(int32_t DeviceNo, int32_t Frequency)
{
    return guarded(-1, [=] {
        if (static_cast<uint32_t>(Frequency) > 3) return -1;
        return activeSetting(DeviceNo, [=](TCamera &c) {
            return c.SetCCDFrequency(static_cast<uint8_t>(Frequency));
        });
    });
}

/// The low byte goes to red, green and blue. \retval -1 refused; else the engine's answer.
int32_t CVVELDA_SetDeviceCCDTotalGain(int32_t DeviceNo, int32_t TotalGain)
{
    return guarded(-1, [=] {
        const auto gain = static_cast<uint8_t>(TotalGain & 0xFF);
        return activeSetting(DeviceNo, [=](TCamera &c) { return c.SetGains(gain, gain, gain); });
    });
}

/// \retval -1 a level outside 1..255, not running or no camera; else the engine's answer.
int32_t CVVELDA_SetDeviceCCDOpticBlack(int32_t DeviceNo, int32_t OBValue)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) { return c.setOpticalBlackLevel(OBValue); });
    });
}

/// \retval -1 not running or no camera; else the camera engine's answer.
int32_t CVVELDA_SetDeviceGPIOConfig(int32_t DeviceNo, int32_t Config)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) {
            return c.SetGPIOConfig(static_cast<uint8_t>(Config & 0xFF));
        });
    });
}

/// \param[in] Input the output value (low byte). \retval -1 not running or no camera; else
/// the camera engine's answer.
int32_t CVVELDA_SetDeviceGPIOInOut(int32_t DeviceNo, int32_t Input)
{
    return guarded(-1, [=] {
        return activeSetting(DeviceNo, [=](TCamera &c) {
            return c.SetGPIOInOut(static_cast<uint8_t>(Input & 0xFF));
        });
    });
}

// ---- slices ----

/// \param[out] ptrSliceRect the rectangle, zeros on -1. \retval 1; \retval -1 no slice.
int32_t CVVELDA_GetDeviceSpectrometerSliceRect(int32_t DeviceNo, int32_t SpectroID,
                                               tSLICERect *ptrSliceRect)
{
    return guarded(-1, [=] {
        if (ptrSliceRect == nullptr) return -1;
        const TCamera *c = camera(DeviceNo);
        if (c == nullptr || c->GetCameraSliceRect(SpectroID, *ptrSliceRect) != 1) {
            *ptrSliceRect = tSLICERect{};
            return -1;
        }
        return 1;
    });
}

/// Sets the count and frees every slice, then stores the count. \retval 1 stored;
/// \retval -1 no camera, a count outside 1..32, a failed write, or inside a callback.
int32_t CVVELDA_SaveDeviceSpectrometerNum(int32_t DeviceNo, int32_t SpectroNum)
{
    return guarded(-1, [=] {
        TCamera *c = camera(DeviceNo);
        if (c == nullptr || ctrl().InHostCallback() || c->SetCameraSlicNum(SpectroNum) != 1)
            return -1;
        return c->SaveCameraSlicNum();
    });
}

/// Creates or moves a slice, then stores its rows. \retval 1 stored; \retval -1 no camera,
/// a slice number outside 1..32, a band past the CCD or 2448 columns, a negative start row or
/// row count (no slice is made or moved and nothing is written), null, or a failed write.
int32_t CVVELDA_SaveDeviceSpectrometerSliceRect(int32_t DeviceNo, int32_t SpectroID,
                                                const tSLICERect *ptrRect)
{
    return guarded(-1, [=] {
        TCamera *c = camera(DeviceNo);
        if (c == nullptr || ptrRect == nullptr || c->SetCameraSliceRect(SpectroID, *ptrRect) != 1)
            return -1;
        return c->SaveCameraSlice(SpectroID);
    });
}

// ---- calibration ----

/// \param[out] ptr a copy of the slice's calibration record. \retval 1; \retval -1 no slice.
int32_t CVVELDA_GetDeviceSpectrometerProperty(int32_t DeviceNo, int32_t SpectroID,
                                              TSpectrometerProperty *ptr)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        *ptr = s->SpectroProperty();
        return 1;
    });
}

/// \param[out] ptr a0..a3, b0..b3. \retval 1; \retval -1 no slice or no wavelength calibration.
int32_t CVVELDA_GetDeviceSpectrometerWavCalPara(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        const TWavelengthCalibPara &para = s->SpectroProperty().WCalibPara;
        if (!para.existed) return -1;
        std::copy_n(para.WCalCoeff, 4, ptr);
        std::copy_n(para.PCalCoeff, 4, ptr + 4);
        return 1;
    });
}

/// \param[out] ptr slope, count n, n coefficients. \retval 1; \retval -1 no slice or no
/// exposure-time correction.
int32_t CVVELDA_GetDeviceSpectrometerETCCalPara(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        const TETCCalibPara &para = s->SpectroProperty().ETCCalibPara;
        if (!para.Existed) return -1;
        ptr[0] = para.slope;
        ptr[1] = para.PolyDegree;
        std::copy_n(para.PolyCoeff, para.PolyDegree, ptr + 2);
        return 1;
    });
}

/// \param[out] ptr one factor per pixel. \retval 1; \retval -1 no slice or no correction.
int32_t CVVELDA_GetDeviceSpectrometerRRCCalPara(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        const TRRCCalibPara &para = s->SpectroProperty().RRCCalibPara;
        if (!para.Existed) return -1;
        std::copy_n(para.CalibData, pixelsOf(*s), ptr);
        return 1;
    });
}

/// \param[out] AICUnit 0 first, then the unit. \param[out] ptr one factor per pixel.
/// \retval 1; \retval -1 no slice or no absolute calibration.
int32_t CVVELDA_GetDeviceSpectrometerAICCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                int32_t *AICUnit, double *ptr)
{
    return guarded(-1, [=] {
        if (AICUnit == nullptr || ptr == nullptr) return -1;
        *AICUnit = 0;
        const TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr) return -1;
        const TAICCalibPara &para = s->SpectroProperty().AICCalibPara;
        if (!para.Existed) return -1;
        *AICUnit = para.IntenUnit;
        std::copy_n(para.CalibData, pixelsOf(*s), ptr);
        return 1;
    });
}

/// \retval 0 or 1 the exposure-time switch; \retval -1 no slice.
int32_t CVVELDA_GetDeviceSpectrometerETCStatus(int32_t deviceID, int32_t SpectroID)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(deviceID, SpectroID);
        return s != nullptr ? int32_t{s->GetETCStatus()} : -1;
    });
}

/// \retval 1 (the switch is on only for 1 with the calibration present); \retval -1 no slice.
int32_t CVVELDA_SetDeviceSpectrometerETCStatus(int32_t DeviceNo, int32_t SpectroID, int32_t flag)
{
    return guarded(-1, [=] { return setSwitch(DeviceNo, SpectroID, flag, true); });
}

/// \retval 0 or 1 the relative-response switch; \retval -1 no slice.
int32_t CVVELDA_GetDeviceSpectrometerRRCStatus(int32_t DeviceNo, int32_t SpectroID)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(DeviceNo, SpectroID);
        return s != nullptr ? int32_t{s->GetRRCStatus()} : -1;
    });
}

/// \retval 1; \retval -1 no slice.
int32_t CVVELDA_SetDeviceSpectrometerRRCStatus(int32_t DeviceNo, int32_t SpectroID, int32_t flag)
{
    return guarded(-1, [=] { return setSwitch(DeviceNo, SpectroID, flag, false); });
}

/// \param[in] ptr a0..a3, b0..b3. \retval 1 stored and written; \retval -1 otherwise.
int32_t CVVELDA_SaveDeviceSpectrometerWavCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                 const double *ptr)
{
    return guarded(-1, [=] {
        TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        TWavelengthCalibPara para{};
        para.existed = 1;
        std::copy_n(ptr, 4, para.WCalCoeff);
        std::copy_n(ptr + 4, 4, para.PCalCoeff);
        s->SetSpectrometerWavelengthProperty(para);
        return s->SaveWavelength() == 0 ? 1 : -1;
    });
}

/// \param[in] Polydegree its low byte counts the coefficients in `ptr` (at most 20).
/// \retval 0 written; \retval -1 no slice, null, too many coefficients or not storable;
/// \retval -2 the file could not be written.
int32_t CVVELDA_SaveDeviceSpectrometerETCCalPara(int32_t DeviceNo, int32_t SpectroID, double Slope,
                                                 int32_t Polydegree, const double *ptr)
{
    return guarded(-1, [=] {
        TCCDSlice *s = slice(DeviceNo, SpectroID);
        const auto count = static_cast<uint8_t>(Polydegree & 0xFF);
        if (s == nullptr || (ptr == nullptr && count > 0) || count > MaxPolyDegree) return -1;
        TETCCalibPara para{};
        para.Existed = 1;
        para.slope = Slope;
        para.PolyDegree = count;
        std::copy_n(ptr, count, para.PolyCoeff);
        if (!s->SetSpectrometerETCProperty(para)) return -1;
        return s->SaveETC();
    });
}

/// \retval 0 written; \retval -1 no slice, null or not storable; \retval -2 not written.
int32_t CVVELDA_SaveDeviceSpectrometerRRCCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                 const double *ptr)
{
    return guarded(-1, [=] {
        TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        TRRCCalibPara para{};
        para.Existed = 1;
        std::copy_n(ptr, pixelsOf(*s), para.CalibData);
        s->SetSpectrometerRRCProperty(para);
        return s->SaveRRC();
    });
}

/// \param[in] AICUnit 0..2. \retval 0 written; \retval -1 otherwise.
int32_t CVVELDA_SaveDeviceSpectrometerAICCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                 int32_t AICUnit, const double *ptr)
{
    return guarded(-1, [=] {
        if (AICUnit < 0 || AICUnit >= maxIntenUnitCount) return -1;
        TCCDSlice *s = slice(DeviceNo, SpectroID);
        if (s == nullptr || ptr == nullptr) return -1;
        TAICCalibPara para{};
        para.Existed = 1;
        para.IntenUnit = static_cast<eLampIntenUnit>(AICUnit);
        std::copy_n(ptr, pixelsOf(*s), para.CalibData);
        s->SetSpectrometerAICProperty(para);
        return s->SaveAIC();
    });
}

// ---- reference and dark spectra ----

/// Stores the reference spectrum and writes its file. The slice keeps the spectrum even when
/// the file is not written, as the wavelength save keeps its calibration.
/// \retval 1 stored and written; \retval -1 no slice, null, or the file not written.
int32_t CVVELDA_SetDeviceSpectrometerRefData(int32_t DeviceNo, int32_t spectroID,
                                             const double *ptrData)
{
    return guarded(-1, [=] {
        TCCDSlice *s = slice(DeviceNo, spectroID);
        if (s == nullptr || ptrData == nullptr) return -1;
        return s->SetRefData(ptrData) ? 1 : -1;
    });
}

/// Stores the dark spectrum and writes its file; kept as the reference is.
/// \retval 1 stored and written; \retval -1 no slice, null, or the file not written.
int32_t CVVELDA_SetDeviceSpectrometerDarkData(int32_t DeviceNo, int32_t spectroID,
                                              const double *ptrData)
{
    return guarded(-1, [=] {
        TCCDSlice *s = slice(DeviceNo, spectroID);
        if (s == nullptr || ptrData == nullptr) return -1;
        return s->SetDarkData(ptrData) ? 1 : -1;
    });
}

/// \retval 1 and the reference; \retval -1 no slice, null or no reference.
int32_t CVVELDA_LoadDeviceSpectrometerRefData(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    return guarded(-1, [=] { return loadSpectrum(DeviceNo, SpectroID, ptr, true); });
}

/// \retval 1 and the dark spectrum; \retval -1 no slice, null or no dark spectrum.
int32_t CVVELDA_LoadDeviceSpectrometerDrkData(int32_t DeviceNo, int32_t SpectroID, double *ptr)
{
    return guarded(-1, [=] { return loadSpectrum(DeviceNo, SpectroID, ptr, false); });
}

// ---- results and colour ----

/// \param[out] PtrData the slice's last result (library memory) or null.
/// \retval 1; \retval -1 no slice, null, or no result (after the wait for WaitUntilDone 1).
int32_t CVVELDA_GetDeviceSpectrometerDisplayData(int32_t DeviceNo, int32_t SpectroID,
                                                 int32_t WaitUntilDone, TOutputData **PtrData)
{
    return guarded(-1, [=] {
        if (PtrData == nullptr) return -1;
        *PtrData = nullptr;
        *PtrData = ctrl().GetCameraSpectrometerDisplayData(DeviceNo, SpectroID, WaitUntilDone == 1);
        return *PtrData != nullptr ? 1 : -1;
    });
}

/// \retval the wavelength of the pixel in thousandths of a nanometre (-1000 where the
/// polynomial gives no wavelength); \retval -1 no slice, or a value beyond an int32.
int32_t CVVELDA_GetDeviceSpectrometerWavValue(int32_t DeviceNo, int32_t spectroID, int32_t PixelNo)
{
    return guarded(-1, [=] {
        const TCCDSlice *s = slice(DeviceNo, spectroID);
        if (s == nullptr) return -1;
        const double thousandths = cvp::roundHalfEven(
            CalcWavelengthFromPixel(PixelNo, s->SpectroProperty().WCalibPara) * 1000.0);
        if (!(thousandths >= std::numeric_limits<int32_t>::min() &&
              thousandths <= std::numeric_limits<int32_t>::max()))
            return -1;
        return static_cast<int32_t>(thousandths);
    });
}

/// \param[out] ptrOutput 471 values, 360..830 nm. \retval 1; \retval -1 no slice or null.
int32_t CVVELDA_GetDeviceSpectrometerSpectrum(int32_t DeviceNo, int32_t spectroID,
                                              const double *ptrInput, double *ptrOutput)
{
    return guarded(-1, [=] {
        return ctrl().GetCameraSpectrometerSpectrum(DeviceNo, spectroID, ptrInput, ptrOutput);
    });
}

/// \param[out] x, y CIE 1931 chromaticity, four decimals. \retval 1; \retval -1 no slice or null.
int32_t CVVELDA_GetDeviceSpectrometerCIE1931Coords(int32_t DeviceNo, int32_t SpectroID,
                                                   const double *ptrData, double *x, double *y)
{
    return guarded(-1, [=] {
        return ctrl().GetCameraSpectrometerCIE1931Coords(DeviceNo, SpectroID, ptrData, x, y);
    });
}

/// \param[out] x, y CIE 1976 u', v', four decimals. \retval 1; \retval -1 no slice or null.
int32_t CVVELDA_GetDeviceSpectrometerCIE1976Coords(int32_t DeviceNo, int32_t SpectroID,
                                                   const double *ptrData, double *x, double *y)
{
    return guarded(-1, [=] {
        return ctrl().GetCameraSpectrometerCIE1976Coords(DeviceNo, SpectroID, ptrData, x, y);
    });
}

/// \param[out] CCT kelvin. \retval 1; \retval -1 no slice or null.
int32_t CVVELDA_GetDeviceSpectrometerCCT(int32_t DeviceNo, int32_t SpectroID, const double *ptrData,
                                         int32_t *CCT)
{
    return guarded(
        -1, [=] { return ctrl().GetCameraSpectrometerCIECCT(DeviceNo, SpectroID, ptrData, CCT); });
}

/// \param[out] ptrCRIs Ra, R1..R14. \retval 1; \retval -1 no slice or null.
int32_t CVVELDA_GetDeviceSpectrometerCRIs(int32_t DeviceNo, int32_t SpectroID,
                                          const double *ptrData, double *ptrCRIs)
{
    return guarded(-1, [=] {
        return ctrl().GetCameraSpectrometerCIECRIs(DeviceNo, SpectroID, ptrData, ptrCRIs);
    });
}

} // extern "C"
#pragma GCC visibility pop
