/*
 * Keeps one TImageControl record per camera slot (1..8), fills it from the camera's identity in
 * QueryDevice, and turns setter calls into USB commands pushed onto that camera's command queue.
 * Setters that send a command go through queue(), which changes the record only after the push
 * succeeds, so the record matches what was queued. The conversion fields are copied into a
 * mutex-guarded snapshot by publish(), which lets the processing thread read them through Snapshot
 * while the host's thread edits records. Gamma and black-and-white settings are global and reach
 * the raw pool only once Connect has supplied it.
 */
#include "ImageCtlManager.h"

#include "CameraExchange.h"
#include "RawImageQueue.h"
#include "USBCommandQueue.h"

#include <cvplatform/Event.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace camera
{

namespace
{

constexpr int32_t kFrameEndpointTimeoutMs = 1000;
constexpr int32_t kFrameEndpointTransferSize = 0x200000;
// Resolution candidate reported for a camera outside the working set, whatever its sensor type; it
// still raises maxResolutionIndex to at least 16.
constexpr int32_t kOutsideWorkingSetCandidate = 16;

// A substring test, not a prefix test, so a tag counts anywhere in the module number.
bool contains(std::string_view text, std::string_view tag)
{
    return text.find(tag) != std::string_view::npos;
}

/// Gains and white-balance ratios a sensor type starts with.
struct GainDefaults {
    int32_t gain;
    int32_t redRatio;
    int32_t blueRatio;
};

// Types without a case here, such as ICX205AL, ICX274AL, ICX655AL and the ICX424 types, get the
// same gains and ratios as DefaultImageControl.
GainDefaults gainDefaultsOf(int32_t deviceType)
{
    switch (deviceType) {
    case ICX445AL:
        return {15, 143, 117};
    case ICX445AQ:
        return {17, 146, 158};
    case ICX205AK:
        return {14, 148, 117};
    case ICX285AL:
        return {9, 143, 117};
    case ICX285AQ:
        return {9, 132, 141};
    case ICX274AQ:
        return {14, 153, 121};
    case ICX655AQ:
        return {14, 146, 158};
    default:
        return {14, 143, 117};
    }
}

/// x * percent / 100, truncated toward zero, computed wide and held inside int32.
int32_t scaleByPercent(int32_t value, int32_t percent)
{
    // The product is taken in 64 bits so large values cannot overflow before the division.
    // Example: 143 at 95% is 13585 / 100 = 135. Repeated calls compound: 143 at 50% twice gives
    // 71, then 35.
    const int64_t scaled = int64_t{value} * percent / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void copyIdentityText(const std::array<char, kIdentityFieldSize + 1> &text,
                      std::array<char, 16> &table)
{
    // Zeroing first leaves the bytes past the copied field as terminators, which CameraModuleNo
    // and CameraSerialNo rely on when they read the table as a C string.
    table.fill('\0');
    std::memcpy(table.data(), text.data(), kIdentityFieldSize);
}

} // namespace

int32_t AtResolution(const ResolutionTable &table, int32_t index)
{
    // The clamp makes 0 or a negative index read entry 1, and 25 read entry 20, so no index can
    // leave the array.
    return table[static_cast<size_t>(std::clamp(index, 1, kResolutionCount) - 1)];
}

ResolutionSize SizeOfResolution(int32_t index)
{
    return ResolutionSizes[static_cast<size_t>(std::clamp(index, 1, kResolutionCount) - 1)];
}

int32_t ResIndexOf(int32_t column, int32_t row)
{
    // Computed in 64 bits so a large column times row cannot overflow. A zero or negative product
    // matches index 1.
    const int64_t pixels = int64_t{column} * row;
    // Only entries 1..19 are tested, so any size above entry 19 falls through to 20. Example: 1392
    // x 1040 = 1,447,680 first fits entry 16, and 1300 x 1000 = 1,300,000 also gives 16, since
    // entry 15 holds only 1,253,376.
    for (int32_t k = 1; k < kResolutionCount; ++k)
        if (AtResolution(ResolutionPixels, k) >= pixels) return k;
    return kResolutionCount;
}

SensorRule ClassifyModuleNo(std::string_view moduleNo)
{
    // The 31 families return at once. In the KV31 branch "RT" is tested before "RW", so a number
    // with both tags gets ICX445AQ, while the MV31 branch gives ICX285AL for the same pair.
    if (contains(moduleNo, "KV31")) {
        if (contains(moduleNo, "RT")) return {ICX445AQ, 14};
        if (contains(moduleNo, "RW")) return {ICX285AQ, 16};
        return {ICX205AK, 16};
    }
    if (contains(moduleNo, "MV31")) {
        if (contains(moduleNo, "RW")) return {ICX285AL, 16}; // overrides "RT"
        if (contains(moduleNo, "RT")) return {ICX445AL, 14};
        return {ICX205AL, 16};
    }
    // A later tag overrides an earlier one.
    SensorRule rule{ICX205AL, 16};
    // Example: a number holding both "MV42" and "KV64" ends as {ICX655AQ, 20}, because the KV64
    // test runs last.
    if (contains(moduleNo, "MV42")) rule = {ICX274AL, 18};
    if (contains(moduleNo, "KV42")) rule = {ICX274AQ, 18};
    if (contains(moduleNo, "MV64")) rule = {ICX655AL, 20};
    if (contains(moduleNo, "KV64")) rule = {ICX655AQ, 20};
    return rule;
}

int32_t DefaultResolutionIndex(int32_t deviceType)
{
    // Types without a case, including the ICX655 types, get index 20, the 2448 x 2048 size.
    switch (deviceType) {
    case ICX424M:
    case ICX424C:
        return 4;
    case ICX445AL:
    case ICX445AQ:
        return 14;
    case ICX205AL:
    case ICX205AK:
    case ICX285AL:
    case ICX285AQ:
        return 16;
    case ICX274AL:
    case ICX274AQ:
        return 18;
    default:
        return 20;
    }
}

TImageControl DefaultImageControl()
{
    TImageControl record;
    // Zeroing the whole record first leaves every field not set below, and any padding, at zero.
    // The default size 1392 x 1040 is resolution index 16, matching Resolution.
    std::memset(&record, 0, sizeof record);
    record.Revision = 1;
    record.Row = 1040;
    record.Column = 1392;
    record.Resolution = 16;
    record.ExposureTime = 400;
    record.FrameTime = 10;
    record.RedGain = 14;
    record.GreenGain = 14;
    record.BlueGain = 14;
    record.BufferCnt = 4;
    record.RedGainRatio = 143;
    record.BlueGainRatio = 117;
    record.GpioConfigByte = 255;
    return record;
}

TImageCtlManager::TImageCtlManager()
{
    settings_.fill(DefaultImageControl());
    // Publishing every slot lets Snapshot answer with values derived from the defaults before any
    // camera has been queried.
    for (int32_t id = 1; id <= kMaxCameras; ++id) publish(id);
}

void TImageCtlManager::Connect(const EngineLinks &links)
{
    // Until this runs, the queue pointers are null, so every command builder answers -1. SetGamma
    // and SetBWMode then only store their values, and resolutionFits checks only that the size is
    // positive.
    links_ = links;
}

void TImageCtlManager::QueryDevice(int32_t deviceId, bool inWorkingSet, int32_t &maxResolutionIndex)
{
    if (!validId(deviceId)) return;
    TImageControl &r = record(deviceId);
    {
        // Opened anew: the frame endpoint settings belong to this opening.
        auto session = CameraExchange::instance().reopen(deviceId);
        session.setEndpoint(kFrameEndpoint, kFrameEndpointTimeoutMs, kFrameEndpointTransferSize);

        const IdentityBlock identity =
            decodeDeviceInfo(session.exchange(makeGetDeviceInfo(), kIdentityBlockSize));
        copyIdentityText(identity.moduleNo, moduleNo_[static_cast<size_t>(deviceId - 1)]);
        copyIdentityText(identity.serialNo, serialNo_[static_cast<size_t>(deviceId - 1)]);

        const SensorRule rule = ClassifyModuleNo(identity.moduleNo.data());
        r.DeviceType = rule.deviceType;
        // maxResolutionIndex only ever grows. Example: starting from 0, a KV64 camera (20) and
        // then an MV31 RT camera (14) leave it at 20.
        const int32_t candidate =
            inWorkingSet ? rule.resolutionCandidate : kOutsideWorkingSetCandidate;
        maxResolutionIndex = std::max(maxResolutionIndex, candidate);

        const auto readVersion = [&](uint8_t selector, uint8_t *version) {
            const Reply reply = session.exchange(makeGetFirmwareVersion(selector),
                                                 replyLength(CMD_GET_FIRMWARE_VERSION));
            const auto numbers = decodeFirmwareVersion(reply);
            std::copy(numbers.begin(), numbers.end(), version);
        };
        // The controller version fills Reserved1 from byte 0 and the DSP version from byte 4. The
        // layout asserts give Reserved1 eight bytes, offsets 5 to 12.
        readVersion(kUsbControllerFirmware, r.Reserved1);
        readVersion(kDspFirmware, r.Reserved1 + 4);
    }
    // Runs after the session block closes. It overwrites the size, bin mode and gains with the
    // type's defaults, while exposure, frame time and other fields keep their values. publish then
    // exposes the new DeviceType to the conversion.
    applyTypeDefaults(r);
    publish(deviceId);
}

void TImageCtlManager::applyTypeDefaults(TImageControl &r)
{
    // Example: ICX445AL gives index 14, so 1280 x 960, gains of 15 and ratios 143/117.
    const int32_t index = DefaultResolutionIndex(r.DeviceType);
    const ResolutionSize size = SizeOfResolution(index);
    r.Resolution = index;
    r.Column = size.columns;
    r.Row = size.rows;
    r.BinMode = Normalmode;

    const GainDefaults gains = gainDefaultsOf(r.DeviceType);
    r.RedGain = gains.gain;
    r.GreenGain = gains.gain;
    r.BlueGain = gains.gain;
    r.RedGainRatio = gains.redRatio;
    r.BlueGainRatio = gains.blueRatio;
}

int32_t TImageCtlManager::SendAllSettings(int32_t deviceId)
{
    if (!validId(deviceId)) return -1;
    const TImageControl r = record(deviceId); // the builders rewrite the record as they go
    bool allQueued = true;
    // A -2 from SetResolution also makes the answer -1. Each later command is still attempted
    // after a failure.
    const auto note = [&](int32_t result) { allQueued = allQueued && result == 1; };
    note(SetExposureTime(deviceId, r.ExposureTime));
    note(SetXYStart(deviceId, r.XStart, r.YStart));
    note(SetGains(deviceId, r.RedGain, r.GreenGain, r.BlueGain));
    note(SetFrameTime(deviceId, r.FrameTime));
    note(SetResolution(deviceId, r.Column, r.Row, r.BinMode, r.BufferCnt, r.BufferOption));
    note(SetWorkMode(deviceId, r.WorkMode));
    // These two are not per-camera commands. They reapply the stored global settings to the raw
    // pool and do not count towards the answer.
    SetGamma(gamma_, contrast_, brightness_, sharpLevel_);
    SetBWMode(bwMode_, hMirror_, vFlip_);
    note(SendGPIOConfig(deviceId));
    note(SendGPIOOutput(deviceId));
    return allQueued ? 1 : -1;
}

template <class Store>
int32_t TImageCtlManager::queue(int32_t deviceId, const TUSBCommand &command, Store store)
{
    if (!validId(deviceId)) return -1;
    // A null slot, as before Connect, answers -1 like a full queue. Neither case touches the
    // record.
    TCommandQueue *commands = links_.queues[static_cast<size_t>(deviceId - 1)];
    if (!commands || !commands->Push(command)) return -1;
    store(record(deviceId));
    publish(deviceId);
    // Set only after the record and snapshot are updated, to wake whatever waits for queued
    // commands.
    if (links_.commandQueueEvent) links_.commandQueueEvent->set();
    return 1;
}

int32_t TImageCtlManager::SetWorkMode(int32_t deviceId, int32_t mode)
{
    // The mode is a byte: record and payload both come from its low byte.
    const auto modeByte = static_cast<uint8_t>(mode & 0xFF);
    // Example: a mode of 257 queues and records 1 (EXT_TRIGGER_MODE).
    return queue(deviceId, makeSetWorkMode(modeByte, links_.bitDepth),
                 [&](TImageControl &r) { r.WorkMode = modeByte; });
}

bool TImageCtlManager::resolutionFits(int32_t column, int32_t row) const
{
    // Without a raw pool, as before the engine runs, only the sign of the size is checked.
    return column > 0 && row > 0 && (!links_.rawPool || links_.rawPool->FitsFrame(row, column));
}

int32_t TImageCtlManager::SetResolution(int32_t deviceId, int32_t column, int32_t row,
                                        int32_t binMode, int32_t bufferCnt, int32_t bufferOption)
{
    // Refused before anything is queued, so the record keeps its previous size.
    if (!resolutionFits(column, row)) return -2;
    return queue(deviceId, makeSetResolution(column, row, binMode, bufferCnt, bufferOption),
                 [&](TImageControl &r) {
                     r.Resolution = ResIndexOf(column, row);
                     r.Row = row;
                     r.Column = column;
                     r.BinMode = binMode;
                     r.BufferCnt = bufferCnt;
                     r.BufferOption = bufferOption;
                 });
}

int32_t TImageCtlManager::SetXYStart(int32_t deviceId, int32_t xStart, int32_t yStart)
{
    return queue(deviceId, makeSetXYStart(xStart, yStart), [&](TImageControl &r) {
        r.XStart = xStart;
        r.YStart = yStart;
    });
}

int32_t TImageCtlManager::SetGains(int32_t deviceId, int32_t red, int32_t green, int32_t blue)
{
    return queue(deviceId, makeSetGains(red, green, blue), [&](TImageControl &r) {
        r.RedGain = red;
        r.GreenGain = green;
        r.BlueGain = blue;
    });
}

int32_t TImageCtlManager::SetExposureTime(int32_t deviceId, int32_t time)
{
    return queue(deviceId, makeSetExposureTime(time),
                 [&](TImageControl &r) { r.ExposureTime = time; });
}

int32_t TImageCtlManager::SetFrameTime(int32_t deviceId, int32_t time)
{
    return queue(deviceId, makeSetFrameTime(time), [&](TImageControl &r) { r.FrameTime = time; });
}

int32_t TImageCtlManager::SoftTrigger(int32_t deviceId)
{
    return queue(deviceId, makeSoftTrigger(), [](TImageControl &) {});
}

int32_t TImageCtlManager::SetCCDFrequency(int32_t deviceId, int32_t code)
{
    return queue(deviceId, makeSetCCDFrequency(code), [](TImageControl &) {});
}

int32_t TImageCtlManager::SetUserMark(int32_t deviceId, int32_t mark)
{
    return queue(deviceId, makeSetUserMark(mark), [](TImageControl &) {});
}

int32_t TImageCtlManager::SendGPIOConfig(int32_t deviceId)
{
    if (!validId(deviceId)) return -1;
    // Checked here as well because record() indexes without a check, and it is evaluated before
    // queue() can refuse the id.
    return queue(deviceId, makeSetGpio(kGpioConfigSelector, record(deviceId).GpioConfigByte),
                 [](TImageControl &) {});
}

int32_t TImageCtlManager::SendGPIOOutput(int32_t deviceId)
{
    if (!validId(deviceId)) return -1;
    return queue(deviceId, makeSetGpio(kGpioOutputSelector, record(deviceId).GpioCurrentSet),
                 [](TImageControl &) {});
}

int32_t TImageCtlManager::RequestGPIOInput(int32_t deviceId)
{
    return queue(deviceId, makeGetGpioInput(), [](TImageControl &) {});
}

int32_t TImageCtlManager::SetSHPSHDDOUT(int32_t deviceId, int32_t shp, int32_t shd, int32_t dout)
{
    return queue(deviceId, makeSetSHPSHDDOUT(shp, shd, dout), [](TImageControl &) {});
}

int32_t TImageCtlManager::SetRGH1H3(int32_t deviceId, int32_t rg, int32_t h1, int32_t h3)
{
    return queue(deviceId, makeSetRGH1H3(rg, h1, h3), [](TImageControl &) {});
}

int32_t TImageCtlManager::SetGainRatios(int32_t deviceId, int32_t redPercent, int32_t bluePercent)
{
    if (!validId(deviceId)) return -1;
    TImageControl &r = record(deviceId);
    // Changes the record only: no command is queued. The new ratios reach the camera's frames
    // through the published snapshot.
    r.RedGainRatio = scaleByPercent(r.RedGainRatio, redPercent);
    r.BlueGainRatio = scaleByPercent(r.BlueGainRatio, bluePercent);
    publish(deviceId);
    return 1;
}

void TImageCtlManager::SetGamma(int32_t gamma, int32_t contrast, int32_t brightness,
                                int32_t sharpLevel)
{
    gamma_ = gamma;
    contrast_ = contrast;
    brightness_ = brightness;
    sharpLevel_ = sharpLevel;
    if (!links_.rawPool) return;
    // The stored integers are scaled here: the defaults 10, 50 and 50 become 1.0, 0.5 and 0.5.
    links_.rawPool->BuildLookUpTable(static_cast<float>(gamma) / 10,
                                     static_cast<float>(contrast) / 100,
                                     static_cast<float>(brightness) / 100);
    links_.rawPool->SetSharpenLevel(sharpLevel);
}

void TImageCtlManager::SetBWMode(int32_t bwMode, int32_t hMirror, int32_t vFlip)
{
    bwMode_ = bwMode;
    hMirror_ = hMirror;
    vFlip_ = vFlip;
    // The pool receives true for the mirror and flip flags when hMirror or vFlip is 0.
    if (links_.rawPool) links_.rawPool->SetImageFlags(bwMode != 0, hMirror == 0, vFlip == 0);
}

bool TImageCtlManager::GetSettings(int32_t deviceId, TImageControl &out) const
{
    if (!validId(deviceId)) return false;
    out = settings_[static_cast<size_t>(deviceId - 1)];
    return true;
}

bool TImageCtlManager::ReplaceSettings(int32_t deviceId, const TImageControl &replacement)
{
    if (!validId(deviceId)) return false;
    TImageControl &r = record(deviceId);
    const TImageControl old = r;
    // Every field outside the resolution group, DeviceType included, comes from the replacement
    // even when its size is refused. No command is queued.
    r = replacement;
    // SetResolution refuses such a size; the record keeps the size the camera still has.
    if (!resolutionFits(replacement.Column, replacement.Row)) {
        r.Resolution = old.Resolution;
        r.Row = old.Row;
        r.Column = old.Column;
        r.BinMode = old.BinMode;
        r.BufferCnt = old.BufferCnt;
        r.BufferOption = old.BufferOption;
    }
    publish(deviceId);
    return true;
}

bool TImageCtlManager::SetGpioConfigByte(int32_t deviceId, uint8_t config)
{
    if (!validId(deviceId)) return false;
    // Not published, since the GPIO bytes are not part of the snapshot. The value reaches the
    // camera on the next SendGPIOConfig.
    record(deviceId).GpioConfigByte = config;
    return true;
}

bool TImageCtlManager::SetGpioCurrentSet(int32_t deviceId, uint8_t output)
{
    if (!validId(deviceId)) return false;
    record(deviceId).GpioCurrentSet = output;
    return true;
}

TCameraProcessing TImageCtlManager::Snapshot(int32_t deviceId) const
{
    // An invalid id yields a value-initialized TCameraProcessing without taking the lock.
    if (!validId(deviceId)) return {};
    std::lock_guard lock(snapshotMutex_);
    return snapshots_[static_cast<size_t>(deviceId - 1)];
}

void TImageCtlManager::publish(int32_t deviceId)
{
    // The record is read without the lock, because settings_ is written only on the host's thread.
    // Only the copy into snapshots_ is guarded.
    const TImageControl &r = record(deviceId);
    TCameraProcessing snapshot;
    snapshot.DeviceType = r.DeviceType;
    snapshot.BinMode = r.BinMode;
    snapshot.RedGainRatio = r.RedGainRatio;
    snapshot.BlueGainRatio = r.BlueGainRatio;
    std::lock_guard lock(snapshotMutex_);
    snapshots_[static_cast<size_t>(deviceId - 1)] = snapshot;
}

std::string_view TImageCtlManager::CameraModuleNo(int32_t deviceId) const
{
    if (!validId(deviceId)) return {};
    // The view ends at the first zero byte of the table, so it is empty when QueryDevice has not
    // run for this slot.
    return moduleNo_[static_cast<size_t>(deviceId - 1)].data();
}

std::string_view TImageCtlManager::CameraSerialNo(int32_t deviceId) const
{
    if (!validId(deviceId)) return {};
    return serialNo_[static_cast<size_t>(deviceId - 1)].data();
}

} // namespace camera
