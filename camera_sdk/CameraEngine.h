#pragma once
// The camera engine of the process: enumeration, working set, the engine's life cycle and
// every exported function's behaviour. Exported functions are called on the host's thread;
// the frame timer and the hot-plug window run on the host's message loop and call the host's
// callbacks there.

#include "EngineShared.h"

#include <cvplatform/MessageLoop.h>
#include <cvplatform/NamedMutex.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace camera
{

class FrameGrabber;
class ProcessedDataThread;

inline constexpr const char *kEngineMutexName = "CorvaneUSBCCDCameraEngineOneInstance";

class TCameraEngine
{
public:
    static TCameraEngine &instance();
    /// Ends what a host left behind when the library unloads or the process ends: a running
    /// engine is stopped and initialised cameras are released (UnInitDevice).
    ~TCameraEngine();
    TCameraEngine(const TCameraEngine &) = delete;
    TCameraEngine &operator=(const TCameraEngine &) = delete;

    int32_t InitDevice();
    int32_t UnInitDevice();
    int32_t GetModuleNoSerialNo(int32_t deviceId, char *moduleNo, char *serialNo);
    int32_t GetUserSerialNo(int32_t deviceId, char *userSerialNo);
    int32_t SetUserSerialNo(int32_t deviceId, const char *userSerialNo, int32_t store);
    int32_t AddDeviceToWorkingSet(int32_t deviceId);
    int32_t RemoveDeviceFromWorkingSet(int32_t deviceId);
    int32_t ActiveDeviceInWorkingSet(int32_t deviceId, int32_t active);
    int32_t StartCameraEngine(int32_t cameraBitOption);
    int32_t StopCameraEngine();
    int32_t ShowFactoryControlPanel(int32_t deviceId, const char *password);
    int32_t HideFactoryControlPanel();
    int32_t StartFrameGrab(int32_t totalFrames);
    int32_t StopFrameGrab();
    int32_t GetFrameSetting(int32_t deviceId, TImageControl *out);
    int32_t SetFrameSetting(int32_t deviceId, const TImageControl *in);
    int32_t SetCameraWorkMode(int32_t deviceId, uint8_t workMode);
    int32_t SetBayerFilterType(int32_t filterType);
    int32_t SetCustomizedResolution(int32_t deviceId, int32_t rowSize, int32_t binMode,
                                    int32_t bufferCnt);
    int32_t SetExposureTime(int32_t deviceId, int32_t exposureTime);
    int32_t SetFrameTime(int32_t deviceId, int32_t frameTime);
    int32_t SetXYStart(int32_t deviceId, int32_t xStart, int32_t yStart);
    int32_t SetGains(int32_t deviceId, int32_t red, int32_t green, int32_t blue);
    int32_t SetGainRatios(int32_t deviceId, int32_t red, int32_t blue);
    int32_t SetGamma(int32_t gamma, int32_t contrast, int32_t brightness, int32_t sharpness);
    int32_t SetBWMode(int32_t bwMode, int32_t hMirror, int32_t vFlip);
    int32_t InstallFrameHooker(int32_t frameType, TGetFrameCallBack hooker);
    int32_t InstallUSBDeviceHooker(TUSBDeviceCallBack hooker);
    unsigned char *GetCurrentFrame(int32_t frameType, int32_t deviceId, unsigned char **buffer);
    int32_t GetDevicesErrorState();
    int32_t SetSoftTrigger(int32_t deviceId);
    int32_t SetCCDFrequency(int32_t deviceId, uint8_t frequency);
    int32_t SetMinimumFrameDelay(int32_t flag);
    int32_t SetUserMark(int32_t deviceId, uint8_t mark);
    int32_t SetGPIOConfig(int32_t deviceId, uint8_t config);
    int32_t SetGPIOInOut(int32_t deviceId, uint8_t output, uint8_t *input);
    void ApplicationActivate(uint8_t active);

    /// The frame timer's handler: up to four converted frames to the frame callback, then a
    /// grabber failure to the device callback. Public for the waits that run it themselves.
    void FrameTimerTimer();

    /// Drop counters of the running engine (0 while stopped), for the factory panel and tests.
    struct DropCounts {
        int64_t camera = 0, raw = 0, processed = 0;
    };
    DropCounts Drops() const;
    /// Frames read that wait in the running engine's pools, raw and converted (0 while
    /// stopped), for tests.
    struct WaitingFrames {
        int32_t raw = 0, converted = 0;
    };
    WaitingFrames Waiting() const;
    /// Every buffer of the running engine's frame pools is on its free list, for tests.
    bool PoolsWhole() const;
    bool EngineRunning() const { return running_ != nullptr; }
    int32_t FrameTimerInterval() const;

private:
    struct Running;

    TCameraEngine();
    bool validDevice(int32_t deviceId) const;
    /// The running engine when `deviceId` is valid and the engine runs; null otherwise.
    Running *runningFor(int32_t deviceId) const;
    int32_t readIdentity(int32_t deviceId, std::array<uint8_t, 45> &block) const;
    void stopGrabbing(Running &r);
    void setTimer(Running &r, bool on);
    void deviceChanged(const cvp::Message &message);
    void notifyDevice(int32_t deviceType);
    int32_t timerIntervalFor(bool minimumFrameDelay) const;

    int32_t cameraCount_ = 0;
    std::array<bool, kMaxCameras> inWorkingSet_{};
    TWorkingSet workingSet_;
    int32_t maxResolutionIndex_ = 0;
    uint8_t hostActive_ = 0;
    int32_t frameType_ = FT_RAW;
    TGetFrameCallBack frameHooker_ = nullptr;
    TUSBDeviceCallBack usbDeviceHooker_ = nullptr;
    std::unique_ptr<cvp::NamedMutex> mutex_;
    cvp::HWND hotPlugWindow_ = 0;
    std::shared_ptr<Running> running_;
};

} // namespace camera
