/*
 * Mirrors the single device for the rest of the program. Each setter forwards its value to the
 * engine's CVVELDA_ calls and keeps only what the engine accepted. SetCameraProperty rebuilds the
 * slices and then fills their rows and calibrations from the engine. LoadCameraWorkPara reads
 * Para.Ini and ApplyCameraSettings sends those values. SetDevice must run before SetDataPath, and
 * SetCameraProperty before LoadCameraWorkPara, because the ini path and frame-time default come
 * from those calls. Slice-count changes go to up to 20 registered observers, which this class does
 * not own.
 */
#include "ObjectCamera.h"

#include "dataoperator.h"

#include <cvplatform/IniFile.h>
#include <cvplatform/Paths.h>

#include <algorithm>

namespace nox
{

namespace
{

constexpr const char *ParaSection = "COMMON";

// A setter's answer: the field takes `value` only when the engine accepted it.
template <typename T> int32_t keepIf(bool accepted, T &field, T value)
{
    if (!accepted) return -1;
    field = value;
    return 1;
}

} // namespace

TCamera::TCamera(int32_t DeviceID) : deviceID_(DeviceID) {}

TCamera::~TCamera() = default;

void TCamera::SetDevice(const TDevice &device)
{
    moduleNo_ = device.ModuleNo;
    serialNo_ = device.SerialNo;
}

void TCamera::SetDataPath(const std::string &base)
{
    const auto folder = cvp::deviceFolderName(moduleNo_, serialNo_);
    if (!folder) {
        dataPath_.clear();
        return;
    }
    dataPath_ = base;
    // A slash is added only to a non-empty base. For example, base "/data" becomes "/data/" +
    // folder + "/", while an empty base yields a path relative to the folder.
    if (!dataPath_.empty() && dataPath_.back() != '/') dataPath_ += '/';
    dataPath_ += *folder + "/";
}

void TCamera::SetCameraProperty(const TCameraProperty &property)
{
    deviceType_ = static_cast<uint8_t>(property.DeviceType);
    minExpTime_ = property.MinExpTime;
    maxExpTime_ = property.MaxExpTime;
    minFrameTime_ = property.MinFrameTime;
    columnNum_ = property.MaxCCDSize.ColumnNum;
    rowNum_ = property.MaxCCDSize.RowNum;
    maxBufferSize_ = property.MaxBufferSize;
    // Runs after columnNum_ is set, because the new slices take the CCD width from it. If the
    // count is refused, the old slices stay and are refreshed below.
    SetCameraSlicNum(property.SliceNum);
    UpdateSliceRects();
    UpdateSpectrometerProperties();
}

int32_t TCamera::SetCameraSlicNum(int32_t count)
{
    if (count < 0 || count > MaxSlices) return -1;
    sliceCount_ = count;
    // Every slot is cleared, including those above the new count, so no slice from an earlier
    // layout survives.
    for (auto &slot : slices_) slot.reset();
    for (int32_t k = 1; k <= count; ++k)
        slices_[k] = std::make_unique<TCCDSlice>(tSLICERect{0, 0, 0, columnNum_}, deviceID_, k);
    // Observers are told even when the count has not changed.
    tellObservers();
    return 1;
}

int32_t TCamera::SetCameraSliceRect(int32_t k, const tSLICERect &rect)
{
    TCCDSlice *slice = Slice(k);
    if (slice == nullptr) return -1;
    slice->SetSliceRect(rect);
    return 1;
}

int32_t TCamera::SaveCameraSlicNum()
{
    return CVVELDA_SaveDeviceSpectrometerNum(deviceID_, sliceCount_);
}

int32_t TCamera::SaveCameraSlice(int32_t k)
{
    const TCCDSlice *slice = Slice(k);
    if (slice == nullptr) return -1;
    return CVVELDA_SaveDeviceSpectrometerSliceRect(deviceID_, k, &slice->SliceRect());
}

void TCamera::UpdateSliceRects()
{
    for (int32_t k = 1; k <= sliceCount_; ++k) {
        tSLICERect rect{};
        // On success, only the start column is reset; the engine's rows are kept. For example,
        // engine rows from 100 with 20 rows on a 1024-wide CCD become StartColNum 0, ColNum 1024,
        // with the same rows.
        if (CVVELDA_GetDeviceSpectrometerSliceRect(deviceID_, k, &rect) == 1)
            rect.StartColNum = 0;
        else
            rect = tSLICERect{};
        rect.ColNum = columnNum_;
        // slices_[k] exists for each k up to sliceCount_, because SetCameraSlicNum created them.
        slices_[k]->SetSliceRect(rect);
    }
}

void TCamera::UpdateSpectrometerProperties()
{
    // 39 KB: kept off the stack.
    auto property = std::make_unique<TSpectrometerProperty>();
    for (int32_t k = 1; k <= sliceCount_; ++k) {
        *property = TSpectrometerProperty{};
        if (CVVELDA_GetDeviceSpectrometerProperty(deviceID_, k, property.get()) != -1)
            slices_[k]->SetSpectrometerProperty(*property);
        // Runs after the property is set, because SetETCStatus refuses a slice without an
        // exposure-time calibration; that refusal is ignored here.
        slices_[k]->SetETCStatus(CVVELDA_GetDeviceSpectrometerETCStatus(deviceID_, k) == 1 ? 1 : 0);
    }
}

void TCamera::AddSliceObserver(ISliceObserver *observer)
{
    if (observer == nullptr) return;
    // Adding the same observer twice takes two places and tells it twice; RemoveSliceObserver
    // clears every copy.
    const auto free = std::find(observers_.begin(), observers_.end(), nullptr);
    if (free == observers_.end()) return;
    *free = observer;
    observer->SliceCountChanged(sliceCount_);
}

void TCamera::RemoveSliceObserver(ISliceObserver *observer)
{
    std::replace(observers_.begin(), observers_.end(), observer,
                 static_cast<ISliceObserver *>(nullptr));
}

void TCamera::tellObservers()
{
    for (ISliceObserver *observer : observers_)
        if (observer != nullptr) observer->SliceCountChanged(sliceCount_);
}

void TCamera::LoadCameraWorkPara()
{
    // Without a folder name there is no file to read: the defaults stand.
    const cvp::IniFile ini(dataPath_.empty() ? std::string() : dataPath_ + "Para.Ini");
    const auto read = [&](const char *key, int32_t fallback) {
        return ReadIniInteger(ini, ParaSection, key, fallback);
    };
    const auto lowByte = [&](const char *key, int32_t fallback) {
        // Only the low 8 bits are kept; for example, an ini value of 262 becomes 6.
        return static_cast<uint8_t>(read(key, fallback) & 0xFF);
    };
    workMode_ = lowByte("WorkMode", 0);
    exposureTime_ = read("ExpTime", 1000);
    bufferCount_ = read("BUFFERCNT", 4);
    ccdFreq_ = read("CCDFreq", 0);
    // The default comes from the device description, so SetCameraProperty must have run first.
    frameTime_ = read("FrameTime", minFrameTime_);
    redGain_ = lowByte("RedGain", 6);
    greenGain_ = lowByte("GreenGain", 6);
    blueGain_ = lowByte("BlueGain", 6);
    opticBlack_ = read("OpticBlack", 1);
    averageFrameNum_ = read("AvgNum", 1);
    // With no slices, OperationMode is not read and stays 0.
    operationMode_ = sliceCount_ <= 0 ? 0 : lowByte("OperationMode", 1);
}

void TCamera::ApplyCameraSettings()
{
    SetWorkMode(workMode_);
    SetExposureTime(exposureTime_);
    SetOperationMode(operationMode_);
    SetFrameTime(frameTime_);
    // Only the green gain is sent; once accepted, red and blue take the same value, so the ini's
    // RedGain and BlueGain are overwritten.
    SetGains(greenGain_);
    setOpticalBlackLevel(opticBlack_);
    SetTotalAvgFrameNum(averageFrameNum_);
}

int32_t TCamera::SetFrameHooker(TDeviceFrameCallBack callback)
{
    return CVVELDA_InstallDeviceCCDFrameHooker(deviceID_, callback);
}

int32_t TCamera::SetFrameHooker(TDeviceSpectroFrameCallBack callback)
{
    return CVVELDA_InstallSpectrometerFrameHooker(deviceID_, callback);
}

int32_t TCamera::SetWorkMode(uint8_t mode)
{
    // Any answer other than -1 counts as acceptance, and the requested mode is kept.
    return keepIf(CVVELDA_SetDeviceWorkMode(deviceID_, mode) != -1, workMode_, mode);
}

int32_t TCamera::SetExposureTime(int32_t us)
{
    const int32_t set = CVVELDA_SetDeviceExposureTime(deviceID_, us);
    // The field keeps the engine's returned value, which may differ from `us`.
    return keepIf(set != -1, exposureTime_, set);
}

int32_t TCamera::SetOperationMode(uint8_t mode)
{
    // Only an answer of exactly 1 counts as acceptance here, unlike work mode.
    return keepIf(CVVELDA_SetDeviceOperationMode(deviceID_, mode) == 1, operationMode_, mode);
}

int32_t TCamera::SetFrameTime(int32_t value)
{
    const int32_t set = CVVELDA_SetDeviceFrameTime(deviceID_, value);
    return keepIf(set != -1, frameTime_, set);
}

int32_t TCamera::SetGains(uint8_t gain)
{
    if (CVVELDA_SetDeviceCCDTotalGain(deviceID_, gain) != 1) return -1;
    redGain_ = greenGain_ = blueGain_ = gain;
    return 1;
}

int32_t TCamera::setOpticalBlackLevel(int32_t value)
{
    return keepIf(CVVELDA_SetDeviceCCDOpticBlack(deviceID_, value) == 1, opticBlack_, value);
}

int32_t TCamera::SetTotalAvgFrameNum(int32_t n)
{
    return keepIf(CVVELDA_SetDeviceAverageFrameNum(deviceID_, n) == 1, averageFrameNum_, n);
}

TCCDSlice *TCamera::Slice(int32_t k) const
{
    // Slot 0 exists but is never handed out; k = 0 gives null.
    if (k < 1 || k > sliceCount_) return nullptr;
    return slices_[static_cast<std::size_t>(k)].get();
}

} // namespace nox
