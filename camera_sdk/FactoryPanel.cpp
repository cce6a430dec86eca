/*
 * Turns each action of the factory panel's form into direct commands to one camera and into calls
 * on the running engine through PanelEngine. Every command goes through exchange, which opens a
 * fresh session on panelDeviceId_ for that one packet, so until Open runs, commands go to device
 * id 0. Identity texts travel as fixed-size, nul-padded fields. Phase moves are held in phases_
 * and reach the engine's settings only when PhaseTick runs. The firmware download first overwrites
 * the EEPROM header, then writes and verifies the image chunk by chunk, and finally writes a
 * header holding the image length.
 */
#include "FactoryPanel.h"

#include "CameraExchange.h"
#include "ImageCtlManager.h"

#include <cvplatform/Paths.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>
#include <vector>

namespace camera
{

namespace
{

constexpr uint8_t kIdentityFlag = 1;
// Selectors sent with the store-to-flash command: StoreIdentity passes 0 and StoreCCDPhases passes
// 1.
constexpr int32_t kStoreIdentity = 0;
constexpr int32_t kStorePhases = 1;
constexpr uint8_t kHeaderMark[2] = {0x88, 0x66};

// The EEPROM needs this long after a write.
constexpr auto kAfterHeaderInvalidated = std::chrono::milliseconds(20);
constexpr auto kAfterChunkWritten = std::chrono::milliseconds(25);
constexpr auto kBeforeHeaderWritten = std::chrono::milliseconds(20);

const std::string kErrorTitle = "Error";

// Reads up to the first nul, so a field filled to its full width still ends at the extra last
// byte, which putField never writes.
std::string text(const std::array<char, kIdentityFieldSize + 1> &field)
{
    return field.data();
}

void putField(const std::string &from, std::array<char, kIdentityFieldSize + 1> &field)
{
    // Clears the whole array first, so shorter text leaves nul padding. Longer text is cut to
    // kIdentityFieldSize bytes, which keeps the last byte nul.
    field.fill('\0');
    std::copy_n(from.begin(), std::min(from.size(), kIdentityFieldSize), field.begin());
}

PanelMessage notAnInteger(const std::string &value)
{
    return {"'" + value + "' is not a valid integer value", kErrorTitle};
}

/// The firmware file, or nothing when it cannot be read or exceeds the image area. Only a
/// regular file is read, so a FIFO or a device never holds up the panel's window.
enum class FileRead { Ok, OpenError, TooLarge };
FileRead readFirmwareFile(const std::string &path, std::vector<uint8_t> &image)
{
    std::string contents;
    // An EFBIG errno left by the failed read counts as an oversized file; any other failure is an
    // open error.
    if (!cvp::readFile(path, contents))
        return errno == EFBIG ? FileRead::TooLarge : FileRead::OpenError;
    if (contents.size() > kMaxFirmwareBytes) return FileRead::TooLarge;
    image.assign(contents.begin(), contents.end());
    return FileRead::Ok;
}

} // namespace

std::optional<int32_t> PanelInteger(const std::string &text)
{
    std::string_view digits = text;
    int base = 10;
    if (digits.starts_with("$")) {
        digits.remove_prefix(1);
        base = 16;
    } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    // from_chars accepts a minus sign in any base for a signed type, so without this check '$-1'
    // would parse as -1. An empty remainder, such as '0x' alone, is refused too.
    if (digits.empty() || (base == 16 && digits.front() == '-')) return std::nullopt;
    int32_t value = 0;
    // '$1F' and '0x1F' both give 31, and '-12' gives -12. A leading '+', trailing characters as in
    // '12ab', or a value beyond int32_t makes from_chars fail or stop early, and then nothing is
    // returned.
    const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value, base);
    if (error != std::errc() || end != digits.end()) return std::nullopt;
    return value;
}

std::string VersionText(const std::array<uint8_t, 3> &version)
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
           std::to_string(version[2]);
}

bool ReportsCCDParameters(const std::array<uint8_t, 3> &controllerVersion)
{
    return controllerVersion[0] > 1 || controllerVersion[1] > 0 || controllerVersion[2] >= 7;
}

void FactoryPanel::Open(int32_t deviceId, bool factoryMode)
{
    panelDeviceId_ = deviceId;
    factoryMode_ = factoryMode;
}

Reply FactoryPanel::exchange(const Packet &packet, size_t replyLength)
{
    auto session = CameraExchange::instance().open(panelDeviceId_);
    return session.exchange(packet, replyLength);
}

PanelIdentity FactoryPanel::readIdentity()
{
    const IdentityBlock block = decodeDeviceInfo(exchange(makeGetDeviceInfo(), kIdentityBlockSize));
    return {text(block.moduleNo), text(block.serialNo), text(block.userSerialNo)};
}

PanelShowState FactoryPanel::FormShow()
{
    PanelShowState state;
    const TImageCtlManager &settings = engine_.Settings();
    // statusText comes from the engine's stored settings while identity is read from the camera
    // itself, so the two can differ.
    state.statusText = std::string(settings.CameraModuleNo(panelDeviceId_)) +
                       std::string(settings.CameraSerialNo(panelDeviceId_));
    // The camera's own identity, so that "Set..." never writes texts it did not hold.
    state.identity = readIdentity();
    moduleNoText_ = state.identity.moduleNo;
    serialNoText_ = state.identity.serialNo;
    state.factoryMode = factoryMode_;
    // Phases restart from the defaults with nothing pending, so a move left over from an earlier
    // showing is not sent by the next tick.
    phases_.dirty = false;
    phases_.values = kDefaultPhases;
    state.phases = phases_.values;
    state.minimumFrameDelay = engine_.MinimumFrameDelay();
    return state;
}

FirmwareVersions FactoryPanel::GetVersion()
{
    FirmwareVersions versions;
    const auto controller = decodeFirmwareVersion(exchange(
        makeGetFirmwareVersion(kUsbControllerFirmware), replyLength(CMD_GET_FIRMWARE_VERSION)));
    versions.controller = VersionText(controller);
    versions.dsp = VersionText(decodeFirmwareVersion(
        exchange(makeGetFirmwareVersion(kDspFirmware), replyLength(CMD_GET_FIRMWARE_VERSION))));
    // When the controller does not qualify, ccdParameters_ keeps its value: zeros, or the values
    // from an earlier call.
    if (ReportsCCDParameters(controller)) {
        ccdParameters_ = decodeCCDParameters(
            exchange(makeGetCCDParameters(), replyLength(CMD_GET_CCD_PARAMETERS)));
        std::string label = "(";
        for (size_t k = 0; k < ccdParameters_.size(); ++k)
            label += (k ? "," : "") + std::to_string(ccdParameters_[k]);
        versions.ccdParameters = label + ")";
    }
    return versions;
}

std::pair<PanelIdentity, std::string> FactoryPanel::GetFromDevice()
{
    PanelIdentity identity = readIdentity();
    std::string status = identity.moduleNo + ":" + identity.serialNo + ":" + identity.userSerialNo;
    return {std::move(identity), std::move(status)};
}

void FactoryPanel::SetToDevice(const PanelIdentity &identity)
{
    IdentityBlock block;
    block.flag = kIdentityFlag;
    putField(identity.moduleNo, block.moduleNo);
    putField(identity.serialNo, block.serialNo);
    putField(identity.userSerialNo, block.userSerialNo);
    exchange(makeSetDeviceInfo(block, ' '), 0);
}

void FactoryPanel::StoreIdentity()
{
    exchange(makeStoreToFlash(kStoreIdentity), 0);
}

void FactoryPanel::Reset(int32_t item)
{
    // The form numbers items from 0 and the reset command receives them from 1, so item 2 (sensor)
    // goes out as 3.
    exchange(makeReset(item + 1), 0);
}

void FactoryPanel::SoftTrigger()
{
    exchange(Packet(makeSoftTrigger()), 0);
}

std::string FactoryPanel::CameraState()
{
    return std::to_string(
        decodeCameraState(exchange(makeGetCameraState(), replyLength(CMD_GET_CAMERA_STATE))));
}

std::optional<PanelMessage> FactoryPanel::RegWrite(const std::string &reg, const std::string &value)
{
    const std::optional<int32_t> regNo = PanelInteger(reg);
    if (!regNo) return notAnInteger(reg);
    const std::optional<int32_t> content = PanelInteger(value);
    if (!content) return notAnInteger(value);
    exchange(makeWriteSensorRegister(*regNo, *content), replyLength(CMD_WRITE_SENSOR_REGISTER));
    return std::nullopt;
}

RegisterRead FactoryPanel::RegRead(const std::string &reg)
{
    const std::optional<int32_t> regNo = PanelInteger(reg);
    if (!regNo) return {{}, notAnInteger(reg)};
    const uint16_t value = decodeSensorRegister(
        exchange(makeReadSensorRegister(*regNo), replyLength(CMD_READ_SENSOR_REGISTER)));
    char digits[5];
    // A uint16_t has at most four hexadecimal digits, so five bytes hold the text and its nul:
    // 0x2A becomes '002A'.
    std::snprintf(digits, sizeof digits, "%04X", value);
    return {digits, std::nullopt};
}

void FactoryPanel::MovePhase(PhaseGroup group, int32_t tag, int32_t position)
{
    // A tag outside 0..2 is ignored. ShpShdDout uses values[0..2] and RgH1H3 uses values[3..5], so
    // tag 1 of RgH1H3 sets values[4], H1.
    if (tag < 0 || tag > 2) return;
    const size_t first = group == PhaseGroup::ShpShdDout ? 0 : 3;
    phases_.values[first + static_cast<size_t>(tag)] = position;
    // Only the group moved last is remembered. If both groups move within one tick, both are
    // stored, but only the later group is sent.
    phases_.group = group;
    phases_.dirty = true;
}

std::optional<PhaseUpdate> FactoryPanel::PhaseTick()
{
    if (!phases_.dirty) return std::nullopt;
    // Cleared before sending, so moves made after this point mark the values dirty again for the
    // next tick.
    phases_.dirty = false;
    const PhaseValues &v = phases_.values;
    PhaseUpdate update{phases_.group, {}};
    const size_t first = update.group == PhaseGroup::ShpShdDout ? 0 : 3;
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(first), 3, update.values.begin());
    const int32_t camera = engine_.SelectedCamera();
    // With no selected camera, the update is still returned for the form, but no settings are
    // written.
    if (camera != 0) {
        TImageCtlManager &settings = engine_.Settings();
        const auto &[a, b, c] = update.values;
        if (update.group == PhaseGroup::ShpShdDout)
            settings.SetSHPSHDDOUT(camera, a, b, c);
        else
            settings.SetRGH1H3(camera, a, b, c);
    }
    return update;
}

void FactoryPanel::StoreCCDPhases()
{
    exchange(makeStoreToFlash(kStorePhases), 0);
}

void FactoryPanel::SetFlashWriteAllowed(bool allowed)
{
    // The command takes the protect state, which is the inverse of the form's 'allowed'.
    exchange(makeSetFlashWriteProtect(allowed ? 0 : 1), 0);
}

void FactoryPanel::SetMinimumFrameDelay(bool on)
{
    engine_.SetMinimumFrameDelay(on);
}

PoolCounters FactoryPanel::Counters() const
{
    return engine_.Counters();
}

bool FactoryPanel::writeVerified(uint16_t address, std::span<const uint8_t> chunk)
{
    exchange(makeEepromWrite(address, chunk), replyLength(CMD_EEPROM_WRITE));
    std::this_thread::sleep_for(kAfterChunkWritten);
    const auto count = static_cast<uint8_t>(chunk.size());
    const Reply reply = exchange(makeEepromRead(address, count), eepromReadReplyLength(count));
    // Bytes that never arrived prove nothing: only a whole reply can verify.
    return reply.complete && std::ranges::equal(eepromReadData(reply), chunk);
}

bool FactoryPanel::writeHeader(std::span<const uint8_t, 4> header)
{
    return eepromWriteSucceeded(
        exchange(makeEepromWrite(kFirmwareHeaderAddress, header), replyLength(CMD_EEPROM_WRITE)));
}

PanelMessage FactoryPanel::DownloadFirmware(const std::string &path,
                                            const std::function<void(int32_t)> &progress)
{
    progress(0);
    std::vector<uint8_t> image;
    switch (readFirmwareFile(path, image)) {
    case FileRead::OpenError:
        return {path + " Open Error!", kErrorTitle};
    case FileRead::TooLarge:
        return {"Firmware File Larger Than " + std::to_string(kMaxFirmwareBytes) + " Bytes!",
                kErrorTitle};
    case FileRead::Ok:
        break;
    }
    const PanelMessage writeError{"Eeprom Write Error!", kErrorTitle};
    // The all-0xFF header goes first, so until the final header write succeeds the header does not
    // carry kHeaderMark over a partly written image.
    const std::array<uint8_t, 4> invalid{0xFF, 0xFF, 0xFF, 0xFF};
    if (!writeHeader(invalid)) return writeError;
    std::this_thread::sleep_for(kAfterHeaderInvalidated);

    // Rounds up: with a chunk size of 64, a 150-byte image makes three chunks of 64, 64 and 22
    // bytes. An empty image makes none, and the header then records length 0.
    const size_t chunks = (image.size() + kMaxEepromWrite - 1) / kMaxEepromWrite;
    for (size_t k = 0; k < chunks; ++k) {
        const size_t offset = k * kMaxEepromWrite;
        const auto chunk = std::span<const uint8_t>(image).subspan(
            offset, std::min(kMaxEepromWrite, image.size() - offset));
        // The size check against kMaxFirmwareBytes keeps kFirmwareImageAddress + offset below
        // 0x10000, so the 16-bit address cannot wrap.
        if (!writeVerified(static_cast<uint16_t>(kFirmwareImageAddress + offset), chunk))
            return {"Eeprom Verify Fail!", kErrorTitle};
        // Integer percentage after each verified chunk: chunk 2 of 3 reports 66, and the last
        // chunk reports 100.
        progress(static_cast<int32_t>(std::min<size_t>(100, (k + 1) * 100 / chunks)));
    }

    std::this_thread::sleep_for(kBeforeHeaderWritten);
    // The file size check keeps the length within uint16_t. The length follows the mark high byte
    // first, so 0x1234 bytes gives 0x12 then 0x34.
    const auto length = static_cast<uint16_t>(image.size());
    const std::array<uint8_t, 4> header{kHeaderMark[0], kHeaderMark[1],
                                        static_cast<uint8_t>(length >> 8),
                                        static_cast<uint8_t>(length & 0xFF)};
    if (!writeHeader(header)) return writeError;
    return {"Firmware Download Complete!", ""};
}

} // namespace camera
