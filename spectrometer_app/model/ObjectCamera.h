#pragma once
// The program's picture of the one device it works with: identity, description, work
// settings, data folder and slices. Every setter asks the spectrometer engine first and keeps
// what the engine answers; Para.Ini supplies the settings sent at start.

#include "CameraIntf.h"
#include "ObjectCCDSlice.h"

#include "CV_VELDA_SDK.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace nox
{

/// One entry of the device list: what the device dialog shows.
struct TDevice {
    std::string ModuleNo;
    std::string SerialNo;
};

class TCamera
{
public:
    static constexpr int32_t MaxSlices = 32;
    static constexpr int32_t MaxObservers = 20;

    /// `DeviceID` is the engine's device number (1-based) used in every call.
    explicit TCamera(int32_t DeviceID);
    ~TCamera();
    TCamera(const TCamera &) = delete;
    TCamera &operator=(const TCamera &) = delete;

    void SetDevice(const TDevice &device);
    /// DataPath := base + ModuleNo + "_" + SerialNo + "/" (base gets a trailing "/" when it
    /// has none). Identity strings that are not a plain name leave DataPath empty: Para.Ini is
    /// then not read. The folder is not created.
    void SetDataPath(const std::string &base);
    /// Takes the description, then rebuilds the slices and fetches their rows and calibrations.
    void SetCameraProperty(const TCameraProperty &property);

    /// Frees every slice and makes `count` new ones (0..32) with rows 0 and the CCD's width,
    /// then tells the observers. -1, nothing changed, for any other count; else 1.
    int32_t SetCameraSlicNum(int32_t count);
    /// Slice k's rectangle := rect for 1 <= k <= SliceCount (1); -1 otherwise.
    int32_t SetCameraSliceRect(int32_t k, const tSLICERect &rect);
    /// Store the slice count and slice k's rectangle with the engine; its answer (-1 for a
    /// slice number out of range).
    int32_t SaveCameraSlicNum();
    int32_t SaveCameraSlice(int32_t k);
    /// The engine's rows of every slice, from column 0 over the CCD's width (rows 0 when the
    /// engine has none).
    void UpdateSliceRects();
    /// The engine's calibration of every slice, and its exposure-time correction switch.
    void UpdateSpectrometerProperties();

    /// Registers an observer in the first free of 20 places and tells it the slice count at
    /// once; with no place free it is neither registered nor told. Observers are told again
    /// whenever the slice count is set. An observer must be removed before it is destroyed.
    void AddSliceObserver(ISliceObserver *observer);
    void RemoveSliceObserver(ISliceObserver *observer);

    /// Reads section COMMON of DataPath's Para.Ini into the settings; defaults for whatever is
    /// missing or unreadable. Nothing is sent to the engine.
    void LoadCameraWorkPara();
    /// Sends every setting through its setter, in a fixed order; refusals are not reported.
    void ApplyCameraSettings();

    /// Installs the callback of camera mode or of spectrometer mode; the engine's answer.
    int32_t SetFrameHooker(TDeviceFrameCallBack callback);
    int32_t SetFrameHooker(TDeviceSpectroFrameCallBack callback);

    /// Setters: 1 when the engine accepts, and the field holds the value the engine set (for
    /// exposure and frame time the one it answers); -1 and the field unchanged otherwise.
    int32_t SetWorkMode(uint8_t mode);
    int32_t SetExposureTime(int32_t us);
    int32_t SetOperationMode(uint8_t mode);
    int32_t SetFrameTime(int32_t value);
    int32_t SetGains(uint8_t gain);
    int32_t setOpticalBlackLevel(int32_t value);
    int32_t SetTotalAvgFrameNum(int32_t n);

    /// Slice k (1..SliceCount), or null.
    TCCDSlice *Slice(int32_t k) const;

    const std::string &ModuleNo() const { return moduleNo_; }
    const std::string &SerialNo() const { return serialNo_; }
    int32_t DeviceID() const { return deviceID_; }
    uint8_t OperationMode() const { return operationMode_; }
    uint8_t DeviceType() const { return deviceType_; }
    int32_t MinExpTime() const { return minExpTime_; }
    int32_t MaxExpTime() const { return maxExpTime_; }
    int32_t MinFrameTime() const { return minFrameTime_; }
    int32_t ColumnNum() const { return columnNum_; }
    int32_t RowNum() const { return rowNum_; }
    int32_t MaxBufferSize() const { return maxBufferSize_; }
    int32_t SliceCount() const { return sliceCount_; }
    const std::string &DataPath() const { return dataPath_; }
    int32_t ExposureTime() const { return exposureTime_; }
    uint8_t WorkMode() const { return workMode_; }
    int32_t BufferCount() const { return bufferCount_; }
    int32_t CCDFreq() const { return ccdFreq_; }
    int32_t FrameTime() const { return frameTime_; }
    uint8_t RedGain() const { return redGain_; }
    uint8_t GreenGain() const { return greenGain_; }
    uint8_t BlueGain() const { return blueGain_; }
    int32_t OpticBlack() const { return opticBlack_; }
    int32_t AverageFrameNum() const { return averageFrameNum_; }

private:
    void tellObservers();

    std::string moduleNo_;
    std::string serialNo_;
    int32_t deviceID_;
    uint8_t operationMode_ = 0;
    uint8_t deviceType_ = 0;
    int32_t minExpTime_ = 0;
    int32_t maxExpTime_ = 0;
    int32_t minFrameTime_ = 0;
    int32_t columnNum_ = 0;
    int32_t rowNum_ = 0;
    int32_t maxBufferSize_ = 0;
    int32_t sliceCount_ = 0;
    std::string dataPath_;
    int32_t exposureTime_ = 0;
    uint8_t workMode_ = 0;
    int32_t bufferCount_ = 0;
    int32_t ccdFreq_ = 0;
    int32_t frameTime_ = 0;
    uint8_t redGain_ = 0;
    uint8_t greenGain_ = 0;
    uint8_t blueGain_ = 0;
    int32_t opticBlack_ = 0;
    int32_t averageFrameNum_ = 1;
    std::array<ISliceObserver *, MaxObservers> observers_{};       // not owned
    std::array<std::unique_ptr<TCCDSlice>, MaxSlices + 1> slices_; // [k] is slice k; [0] unused
};

} // namespace nox
