#pragma once
// The device manager: enumeration of the spectrometers among the cameras, the working set,
// the life cycle of the engine, the settings that apply to every device, and the lookups
// every per-device export goes through. It creates no thread and takes no lock: every call,
// the frame path included, runs on the thread that started the engine.

#include "ObjectCamera.h"
#include "ObjectDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace cvvelda
{

inline constexpr int32_t MAX_DEVICE_NUM = 8;
inline constexpr int32_t MAX_CAMERA_WORK_SET = 8;

enum eCommStatus : uint8_t { CVCS_Dormant = 0, CVCS_INIT = 1, CVCS_READY = 2, CVCS_ACTIVE = 3 };

struct TGlobalSetting {
    uint8_t FrameType = FT_RAW;
    int32_t CameraBitOption = 12;    // pixel depth for the next engine start
    bool IsMinimumFrameDelay = true; // sent at every engine start
};

/// How many 2 ms polls the display-data wait makes for an exposure in microseconds and a count
/// of averaged frames: their product / 100, in 64 bits, since a long exposure times many
/// frames overflows 32.
int64_t DisplayDataPolls(int32_t exptime, int32_t frames);

class TCamerasCtrl
{
public:
    TCamerasCtrl(std::string AppParaDir, char decimalSeparator);
    virtual ~TCamerasCtrl();
    TCamerasCtrl(const TCamerasCtrl &) = delete;
    TCamerasCtrl &operator=(const TCamerasCtrl &) = delete;

    eCommStatus CommStatus() const { return FCommStatus; }
    int32_t DeviceNum() const { return FDeviceNum; }
    int32_t CameraNum() const { return FCameraNum; }
    const TGlobalSetting &GlobalSetting() const { return FGlobalSetting; }
    /// The pixel depth frames are unpacked by: the one the running engine was started with.
    int32_t EngineBitOption() const { return FEngineBitOption; }

    // Lookups.
    bool IsDeviceNoValid(int32_t DeviceNo) const;
    bool IsCameraNoValid(int32_t CameraNo) const;
    /// The working-set slot (1..8) of the device's camera, or -1.
    int32_t GetCameraNo(int32_t DeviceNo) const;
    /// The device's camera, or null.
    TCamera *CameraOf(int32_t DeviceNo) const;
    /// The device's camera while the engine runs, or null.
    TCamera *ActiveCameraOf(int32_t DeviceNo) const;
    /// Slice `SpectroID` of the device's camera, or null.
    TCCDSlice *SliceOf(int32_t DeviceNo, int32_t SpectroID) const;
    /// The working set's camera whose camera engine number is `DeviceID`, or null.
    TCamera *CameraOfDeviceID(int32_t DeviceID) const;
    /// Cameras of the working set without a result of the current grab.
    int32_t CamerasNotReady() const;

    // Life cycle.
    int32_t InitDevices();
    /// Stops a running engine first.
    int32_t UnInitDevices();
    int32_t AddCameraToWorkingSet(int32_t DeviceNo);
    /// Removing the last camera of a running engine stops the engine first.
    int32_t RemoveDeviceFromWorkingSet(int32_t DeviceNo);
    int32_t StartDevices(ZAPCCDUSB_HWND Handle);
    int32_t StopDevices();
    int32_t StartGrabbing();
    int32_t StopGrabbing();
    void SetGrabOneFrame(bool flag) { GetOnlyOneFrame = flag; }
    bool IsGrabOneFrame() const { return GetOnlyOneFrame; }

    // Settings of every device.
    int32_t SetCamerasBitOption(int32_t value);
    int32_t SetCamerasMinimumFrameDelay(bool DelayFlag);

    /// 1 and the module and serial numbers of a device (no camera needed); -1 and both
    /// emptied otherwise.
    int32_t GetDeviceModuleNoSerialNo(int32_t DeviceNo, std::string &ModuleNo,
                                      std::string &SerialNo) const;
    /// The slice's last result, waiting for it when `WaitFlag`; null when there is none.
    TOutputData *GetCameraSpectrometerDisplayData(int32_t DeviceNo, int32_t SpectroID,
                                                  bool WaitFlag) const;

    // Colorimetry of a pixel spectrum of a slice: 1, or -1 and nothing written.
    int32_t GetCameraSpectrometerSpectrum(int32_t DeviceNo, int32_t SpectroID,
                                          const double *ptrInput, double *ptrOutput) const;
    int32_t GetCameraSpectrometerCIE1931Coords(int32_t DeviceNo, int32_t SpectroID,
                                               const double *ptrData, double *x, double *y) const;
    int32_t GetCameraSpectrometerCIE1976Coords(int32_t DeviceNo, int32_t SpectroID,
                                               const double *ptrData, double *x, double *y) const;
    int32_t GetCameraSpectrometerCIECCT(int32_t DeviceNo, int32_t SpectroID, const double *ptrData,
                                        int32_t *CCT) const;
    int32_t GetCameraSpectrometerCIECRIs(int32_t DeviceNo, int32_t SpectroID, const double *ptrData,
                                         double *ptrCRIs) const;

    /// True while a host callback runs: calls that would free devices or slices are refused.
    bool InHostCallback() const { return FHostCallbackDepth > 0; }
    /// Marks a host callback for its lifetime.
    class HostCallbackScope
    {
    public:
        explicit HostCallbackScope(TCamerasCtrl &ctrl) : ctrl_(ctrl) { ++ctrl_.FHostCallbackDepth; }
        ~HostCallbackScope() { --ctrl_.FHostCallbackDepth; }
        HostCallbackScope(const HostCallbackScope &) = delete;
        HostCallbackScope &operator=(const HostCallbackScope &) = delete;

    private:
        TCamerasCtrl &ctrl_;
    };

private:
    void SetCommStatus(eCommStatus value);
    void CommStatusChanged();
    void SetCameraDefaultSetting();
    void FreeDevicesAndCameras();
    bool StandardSpectrumOf(int32_t DeviceNo, int32_t SpectroID, const double *pixels,
                            TSpectrumArray &out) const;
    int32_t ChromaticityCoords(int32_t DeviceNo, int32_t SpectroID, const double *ptrData,
                               int32_t chart, double *x, double *y) const;

    std::string FAppParaDir;
    char FDecimalSeparator;
    int32_t FDeviceNum = 0;
    std::array<std::unique_ptr<TDevice>, MAX_DEVICE_NUM> Devices;
    int32_t FCameraNum = 0;
    eCommStatus FCommStatus = CVCS_Dormant;
    bool GetOnlyOneFrame = false;
    TGlobalSetting FGlobalSetting;
    int32_t FEngineBitOption = 12;
    std::array<std::unique_ptr<TCamera>, MAX_CAMERA_WORK_SET> Cameras;
    int FHostCallbackDepth = 0;
};

} // namespace cvvelda
