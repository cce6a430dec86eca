#pragma once
// The settings of every camera of the running engine, the commands that carry them to the
// cameras, and the tables indexed by the resolution index that size pools, reads and pauses.

#include "CCDCameraProtocol.h"
#include "ImageProcess.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace cvp
{
class AutoResetEvent;
}

namespace camera
{

class TCommandQueue;
class TRawImageQueue;

inline constexpr int32_t kMaxCameras = 8;
inline constexpr int32_t kResolutionCount = 20;

// ---- Resolution table: index 1..20, ordered by pixel count ----------------------------------

using ResolutionTable = std::array<int32_t, kResolutionCount>;

struct ResolutionSize {
    int32_t columns;
    int32_t rows;
};
inline constexpr std::array<ResolutionSize, kResolutionCount> ResolutionSizes{{
    {640, 120},  {640, 160},   {640, 240},  {640, 480},   {1280, 240},  {1392, 256},  {1280, 320},
    {1392, 344}, {1616, 308},  {1280, 480}, {1616, 410},  {1392, 520},  {1616, 616},  {1280, 960},
    {2448, 512}, {1392, 1040}, {2448, 682}, {1616, 1232}, {2448, 1024}, {2448, 2048},
}};
inline constexpr ResolutionTable ResolutionPixels = [] {
    ResolutionTable pixels{};
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = ResolutionSizes[i].columns * ResolutionSizes[i].rows;
    return pixels;
}();

// Indexed by MaxResolutionIndex.
inline constexpr ResolutionTable ProcessedPoolSize{16, 16, 16, 16, 16, 8, 8, 8, 8, 8,
                                                   8,  4,  4,  4,  4,  4, 4, 4, 4, 4};
inline constexpr ResolutionTable FrameTimerInterval{25, 25, 25, 25, 25, 25, 25, 25, 25, 25,
                                                    25, 25, 25, 25, 25, 25, 25, 25, 25, 25};
inline constexpr ResolutionTable RawPoolBase{4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                             4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
// Indexed by the camera's resolution index.
inline constexpr ResolutionTable FramesPerRead{4, 4, 4, 4, 4, 4, 4, 4, 4, 3,
                                               3, 3, 3, 2, 2, 2, 2, 2, 2, 1};
// Indexed by CurrentResolutionIndex.
inline constexpr ResolutionTable PauseWhileActive{0,  0,  0,  0,  0,  0,  0,  5,  5,  10,
                                                  10, 15, 15, 20, 20, 40, 40, 40, 40, 80};
inline constexpr ResolutionTable PauseWhileInactive{
    10, 20, 30, 40, 50, 60, 65, 75, 75, 85, 85, 100, 100, 120, 120, 160, 160, 160, 160, 200};
inline constexpr ResolutionTable FreeNeeded4{1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                             1, 1, 1, 2, 2, 2, 2, 2, 2, 2};
inline constexpr ResolutionTable FreeNeeded8{1, 1, 1, 1, 1, 1, 2, 2, 2, 4,
                                             4, 4, 4, 7, 7, 7, 7, 7, 7, 7};
inline constexpr ResolutionTable FreeNeeded16{1, 1, 1, 1, 1, 1, 2, 2, 2, 4,
                                              4, 4, 4, 8, 8, 8, 8, 8, 8, 8};
inline constexpr ResolutionTable RawFillForDiscard{4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                   4, 4, 4, 3, 3, 3, 3, 3, 3, 2};

/// Entry `index` (1..20) of a table indexed by a resolution index; an index outside the
/// table reads its nearest end.
int32_t AtResolution(const ResolutionTable &table, int32_t index);
/// Size of resolution index `index` (1..20, clamped like AtResolution).
ResolutionSize SizeOfResolution(int32_t index);
/// The smallest index whose pixel count holds Column x Row; 20 above the table.
int32_t ResIndexOf(int32_t column, int32_t row);

// ---- Sensor types -----------------------------------------------------------------------------

/// What a module number says about its camera.
struct SensorRule {
    eDeviceType deviceType;
    int32_t resolutionCandidate; ///< default resolution index of the type
};
/// The tag rules: "KV31"/"MV31" with "RT"/"RW", else "MV42", "KV42", "MV64", "KV64".
SensorRule ClassifyModuleNo(std::string_view moduleNo);
/// Default resolution index of a sensor type.
int32_t DefaultResolutionIndex(int32_t deviceType);

// ---- The settings record ----------------------------------------------------------------------

enum eWORKMODE : uint8_t { CONTINUE_MODE = 0, EXT_TRIGGER_MODE = 1 };
enum eBinMode : int32_t {
    Normalmode = 0,
    OFourSkipMode = 3,
    OTwoBinMode = 0x81,
    OThreeBinMode = 0x82,
    OFourBinMode = 0x83,
};

// The record crosses the library boundary; every field keeps its place.
static_assert(sizeof(TImageControl) == 76);
static_assert(offsetof(TImageControl, DeviceType) == 4);
static_assert(offsetof(TImageControl, Reserved1) == 5);
static_assert(offsetof(TImageControl, Row) == 13);
static_assert(offsetof(TImageControl, Column) == 17);
static_assert(offsetof(TImageControl, WorkMode) == 21);
static_assert(offsetof(TImageControl, Resolution) == 22);
static_assert(offsetof(TImageControl, ExposureTime) == 26);
static_assert(offsetof(TImageControl, FrameTime) == 30);
static_assert(offsetof(TImageControl, BinMode) == 34);
static_assert(offsetof(TImageControl, XStart) == 38);
static_assert(offsetof(TImageControl, YStart) == 42);
static_assert(offsetof(TImageControl, RedGain) == 46);
static_assert(offsetof(TImageControl, GreenGain) == 50);
static_assert(offsetof(TImageControl, BlueGain) == 54);
static_assert(offsetof(TImageControl, BufferCnt) == 58);
static_assert(offsetof(TImageControl, BufferOption) == 62);
static_assert(offsetof(TImageControl, RedGainRatio) == 66);
static_assert(offsetof(TImageControl, BlueGainRatio) == 70);
static_assert(offsetof(TImageControl, GpioConfigByte) == 74);
static_assert(offsetof(TImageControl, GpioCurrentSet) == 75);

/// The record of a camera before QueryDevice.
TImageControl DefaultImageControl();

// ---- The manager ------------------------------------------------------------------------------

/// The parts of the engine the manager drives; set once they exist.
struct EngineLinks {
    std::array<TCommandQueue *, kMaxCameras> queues{}; ///< by DeviceID - 1
    cvp::AutoResetEvent *commandQueueEvent = nullptr;
    TRawImageQueue *rawPool = nullptr;
    int32_t bitDepth = 8; ///< 8 or 10, sent with CMD_SET_WORK_MODE
};

/// Settings of the engine's cameras. Builders, setters and record access run on the host's
/// thread; Snapshot() may be called from any thread.
///
/// Every builder answers 1 when its command was queued and -1 when the camera's queue was
/// full (or DeviceID is outside 1..8): the command and its field changes are then dropped.
class TImageCtlManager
{
public:
    TImageCtlManager();
    TImageCtlManager(const TImageCtlManager &) = delete;
    TImageCtlManager &operator=(const TImageCtlManager &) = delete;

    void Connect(const EngineLinks &links);

    /// Reads identity and firmware of camera `deviceId`, sets its type and the type's
    /// defaults and raises `maxResolutionIndex` to its candidate.
    void QueryDevice(int32_t deviceId, bool inWorkingSet, int32_t &maxResolutionIndex);
    /// Queues every setting of the camera and applies the global image settings; 1 when all
    /// went out, -1 when a queue slot ran out (the later commands are lost).
    int32_t SendAllSettings(int32_t deviceId);

    int32_t SetWorkMode(int32_t deviceId, int32_t mode);
    /// -2 for a size that is not positive or, once the engine runs, does not fit its raw pool:
    /// the conversion must never be handed a frame larger than its buffers.
    int32_t SetResolution(int32_t deviceId, int32_t column, int32_t row, int32_t binMode,
                          int32_t bufferCnt, int32_t bufferOption);
    int32_t SetXYStart(int32_t deviceId, int32_t xStart, int32_t yStart);
    int32_t SetGains(int32_t deviceId, int32_t red, int32_t green, int32_t blue);
    int32_t SetExposureTime(int32_t deviceId, int32_t time);
    /// Keeps the whole value; the camera receives its low 16 bits.
    int32_t SetFrameTime(int32_t deviceId, int32_t time);
    int32_t SoftTrigger(int32_t deviceId);
    int32_t SetCCDFrequency(int32_t deviceId, int32_t code);
    int32_t SetUserMark(int32_t deviceId, int32_t mark);
    int32_t SendGPIOConfig(int32_t deviceId);
    int32_t SendGPIOOutput(int32_t deviceId);
    int32_t RequestGPIOInput(int32_t deviceId);
    int32_t SetSHPSHDDOUT(int32_t deviceId, int32_t shp, int32_t shd, int32_t dout);
    int32_t SetRGH1H3(int32_t deviceId, int32_t rg, int32_t h1, int32_t h3);

    /// Scales the white-balance ratios by the percentages; calls compound.
    int32_t SetGainRatios(int32_t deviceId, int32_t redPercent, int32_t bluePercent);
    /// Global image settings, acting on every camera's processed frames.
    void SetGamma(int32_t gamma, int32_t contrast, int32_t brightness, int32_t sharpLevel);
    void SetBWMode(int32_t bwMode, int32_t hMirror, int32_t vFlip);

    /// The camera's record; false for a DeviceID outside 1..8.
    bool GetSettings(int32_t deviceId, TImageControl &out) const;
    /// Stores a whole record; a size SetResolution would refuse leaves the resolution fields
    /// as they were.
    bool ReplaceSettings(int32_t deviceId, const TImageControl &record);
    bool SetGpioConfigByte(int32_t deviceId, uint8_t config);
    bool SetGpioCurrentSet(int32_t deviceId, uint8_t output);

    /// What a frame's conversion needs of its camera, consistent as a whole. Thread-safe.
    TCameraProcessing Snapshot(int32_t deviceId) const;

    /// Identity texts read by QueryDevice (14 characters at most, zero-terminated).
    std::string_view CameraModuleNo(int32_t deviceId) const;
    std::string_view CameraSerialNo(int32_t deviceId) const;

    int32_t Gamma() const { return gamma_; }
    int32_t Contrast() const { return contrast_; }
    int32_t Brightness() const { return brightness_; }
    int32_t SharpLevel() const { return sharpLevel_; }
    int32_t BWMode() const { return bwMode_; }
    int32_t HMirror() const { return hMirror_; }
    int32_t VFlip() const { return vFlip_; }

private:
    static bool validId(int32_t deviceId) { return deviceId >= 1 && deviceId <= kMaxCameras; }
    TImageControl &record(int32_t deviceId) { return settings_[deviceId - 1]; }
    bool resolutionFits(int32_t column, int32_t row) const;
    /// Queues `command` for the camera; on success runs `store` (the field changes) first.
    template <class Store> int32_t queue(int32_t deviceId, const TUSBCommand &command, Store store);
    void publish(int32_t deviceId);
    void applyTypeDefaults(TImageControl &record);

    EngineLinks links_;
    std::array<TImageControl, kMaxCameras> settings_;
    std::array<std::array<char, 16>, kMaxCameras> moduleNo_{};
    std::array<std::array<char, 16>, kMaxCameras> serialNo_{};

    int32_t gamma_ = 10;
    int32_t contrast_ = 50;
    int32_t brightness_ = 50;
    int32_t sharpLevel_ = 0;
    int32_t bwMode_ = 0;
    int32_t hMirror_ = 0;
    int32_t vFlip_ = 0;

    mutable std::mutex snapshotMutex_; ///< guards snapshots_
    std::array<TCameraProcessing, kMaxCameras> snapshots_;
};

} // namespace camera
