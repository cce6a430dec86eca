#pragma once
// The command language of the camera firmware: packets written to the command endpoint and
// the fixed-length replies read from the reply endpoint. Pure encoding and decoding; the
// transfers themselves go through CameraExchange.
//
// On the wire a command is Code, Length and Length payload bytes. Numbers are big-endian.
// Bytes 0 and 1 of every reply are a header nobody interprets; data starts at byte 2.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "USBCommandQueue.h"

namespace camera
{

enum CommandCode : uint8_t {
    CMD_GET_FIRMWARE_VERSION = 0x01,
    CMD_READ_SENSOR_REGISTER = 0x10,
    CMD_WRITE_SENSOR_REGISTER = 0x11,
    CMD_SET_DEVICE_INFO = 0x20,
    CMD_GET_DEVICE_INFO = 0x21,
    CMD_GET_CCD_PARAMETERS = 0x23,
    CMD_STORE_TO_FLASH = 0x24,
    CMD_EEPROM_WRITE = 0x25,
    CMD_EEPROM_READ = 0x26,
    CMD_SET_FLASH_WRITE_PROTECT = 0x27,
    CMD_SET_WORK_MODE = 0x30,
    CMD_SET_CCD_FREQUENCY = 0x32,
    CMD_GET_FRAME_STATUS = 0x33,
    CMD_TRANSFER_FRAMES = 0x34,
    CMD_DISCARD_FRAMES = 0x35,
    CMD_SOFT_TRIGGER = 0x36,
    CMD_SET_USER_MARK = 0x37,
    CMD_SET_GPIO = 0x40,
    CMD_GET_GPIO_INPUT = 0x41,
    CMD_RESET = 0x50,
    CMD_GET_CAMERA_STATE = 0x51,
    CMD_SET_RESOLUTION = 0x60,
    CMD_SET_XY_START = 0x61,
    CMD_SET_GAINS = 0x62,
    CMD_SET_EXPOSURE_TIME = 0x63,
    CMD_SET_FRAME_TIME = 0x64,
    CMD_SET_SHP_SHD_DOUT = 0x70,
    CMD_SET_RG_H1_H3 = 0x71,
};

/// GPIO selectors of CMD_SET_GPIO.
inline constexpr uint8_t kGpioOutputSelector = 1;
inline constexpr uint8_t kGpioConfigSelector = 3;
/// Firmware selectors of CMD_GET_FIRMWARE_VERSION.
inline constexpr uint8_t kUsbControllerFirmware = 1;
inline constexpr uint8_t kDspFirmware = 2;
/// Largest data block of one EEPROM write.
inline constexpr size_t kMaxEepromWrite = 32;
/// Reply byte 2 of a successful EEPROM write.
inline constexpr uint8_t kEepromWriteDone = 8;

/// The identity block: reply of CMD_GET_DEVICE_INFO, packet of CMD_SET_DEVICE_INFO.
inline constexpr size_t kIdentityBlockSize = 45;
inline constexpr size_t kIdentityFieldSize = 14;
inline constexpr size_t kModuleNoOffset = 3;
inline constexpr size_t kSerialNoOffset = 17;
inline constexpr size_t kUserSerialNoOffset = 31;

/// A packet for the command endpoint: a queue slot's bytes or a longer direct command.
class Packet
{
public:
    static constexpr size_t kCapacity = kIdentityBlockSize;

    Packet() = default;
    explicit Packet(const TUSBCommand &command);
    Packet(uint8_t code, uint8_t length, std::span<const uint8_t> payload);

    std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t size_ = 0;
};

/// Fixed reply length of a command code; 0 when it has none. CMD_EEPROM_READ's length depends
/// on its byte count: use eepromReadReplyLength.
size_t replyLength(uint8_t code);
inline constexpr size_t eepromReadReplyLength(uint8_t count)
{
    return size_t{count} + 2;
}
inline constexpr size_t kMaxReplyLength = eepromReadReplyLength(0xFF);

/// What one read from the reply endpoint delivered. Bytes the camera did not send are zero;
/// `complete` says whether the full fixed length arrived.
struct Reply {
    std::array<uint8_t, kMaxReplyLength> bytes{};
    size_t length = 0; ///< the length asked for
    bool complete = false;

    std::span<const uint8_t> data() const { return {bytes.data(), length}; }
};

/// Bits per pixel on the wire for the engine's CameraBitOption: 10 and 12 travel as two bytes
/// (bit depth 10, the value CMD_SET_WORK_MODE carries), anything else as one byte (8).
inline constexpr int32_t BitDepthOf(int32_t cameraBitOption)
{
    return cameraBitOption == 10 || cameraBitOption == 12 ? 10 : 8;
}

// Queued commands (settings builders and the grabber). Multi-byte numbers keep only the
// width the field has on the wire; byte fields keep the low byte.
TUSBCommand makeSetWorkMode(int32_t workMode, int32_t bitDepth);
TUSBCommand makeSetCCDFrequency(int32_t code);
TUSBCommand makeGetFrameStatus();
TUSBCommand makeTransferFrames(int32_t count);
TUSBCommand makeDiscardFrames(int32_t count);
TUSBCommand makeSoftTrigger();
TUSBCommand makeSetUserMark(int32_t mark);
TUSBCommand makeSetGpio(uint8_t selector, int32_t value);
TUSBCommand makeGetGpioInput();
TUSBCommand makeSetResolution(int32_t columns, int32_t rows, int32_t binMode, int32_t bufferCnt,
                              int32_t bufferOption);
TUSBCommand makeSetXYStart(int32_t xStart, int32_t yStart);
TUSBCommand makeSetGains(int32_t red, int32_t green, int32_t blue);
TUSBCommand makeSetExposureTime(int32_t exposureTime);
TUSBCommand makeSetFrameTime(int32_t frameTime);
TUSBCommand makeSetSHPSHDDOUT(int32_t shp, int32_t shd, int32_t dout);
TUSBCommand makeSetRGH1H3(int32_t rg, int32_t h1, int32_t h3);

// Direct commands (identity exports, engine start, factory panel).
Packet makeGetFirmwareVersion(uint8_t selector);
Packet makeReadSensorRegister(int32_t reg);
/// Length 1 on the wire, yet three payload bytes follow: five bytes in all.
Packet makeWriteSensorRegister(int32_t reg, int32_t value);
Packet makeGetDeviceInfo();
Packet makeGetCCDParameters();
Packet makeStoreToFlash(int32_t what);
/// Empty packet when `data` holds more than kMaxEepromWrite bytes.
Packet makeEepromWrite(uint16_t address, std::span<const uint8_t> data);
Packet makeEepromRead(uint16_t address, uint8_t count);
Packet makeSetFlashWriteProtect(int32_t protect);
Packet makeReset(int32_t target);
Packet makeGetCameraState();

/// The identity block's content. Texts are cut at their first zero byte and hold at most
/// 14 characters plus the terminator.
struct IdentityBlock {
    uint8_t flag = 0;
    std::array<char, kIdentityFieldSize + 1> moduleNo{};
    std::array<char, kIdentityFieldSize + 1> serialNo{};
    std::array<char, kIdentityFieldSize + 1> userSerialNo{};
};

/// CMD_SET_DEVICE_INFO: each text keeps at most 13 characters; the gap up to the field's
/// closing zero is `filler` (spaces from the factory panel, for instance).
Packet makeSetDeviceInfo(const IdentityBlock &identity, char filler = ' ');

// Reply decoders. Each reads the data bytes of a reply of its command's fixed length.
std::array<uint8_t, 3> decodeFirmwareVersion(const Reply &reply);
uint16_t decodeSensorRegister(const Reply &reply);
IdentityBlock decodeDeviceInfo(const Reply &reply);
std::array<uint8_t, 6> decodeCCDParameters(const Reply &reply);
bool eepromWriteSucceeded(const Reply &reply);
std::span<const uint8_t> eepromReadData(const Reply &reply);
uint8_t decodeGpioInput(const Reply &reply);
uint8_t decodeCameraState(const Reply &reply);

/// Reply of CMD_GET_FRAME_STATUS.
struct FrameStatus {
    uint8_t framesWaiting = 0xFF;
    uint16_t column = 0xFFFF;
    uint16_t row = 0xFFFF;
    uint8_t bin = 0xFF;

    /// The camera reports an error (a reply that never arrived reads the same way).
    bool isError() const;
    /// The camera's frames have the size and bin code last set (bit 7 of the bin mode
    /// cleared: the reply carries the reduction code only).
    bool matches(int32_t columns, int32_t rows, int32_t binCode) const;
};
/// An incomplete reply gives the error pattern.
FrameStatus decodeFrameStatus(const Reply &reply);

/// The bin code the camera reports for a bin mode: bit 7 cleared.
inline constexpr int32_t binCodeOf(int32_t binMode)
{
    return binMode & 0x7F;
}

} // namespace camera
