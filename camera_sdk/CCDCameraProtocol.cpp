/*
 * Builds the byte images of the camera's commands and reads values out of its fixed-length
 * replies, with no transfers of its own. Queued commands come out as TUSBCommand slots through
 * command(); direct ones come out as Packet objects through packet() or the Packet constructor,
 * which puts the code and length header in front of the payload. Numbers are split big-endian with
 * lowByte and highByte16, and the decoders read them back from reply byte 2 onward with
 * bigEndian16. The identity block is the one layout used both ways: putText writes its three text
 * fields and copyText reads them at the same offsets.
 */
#include "CCDCameraProtocol.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace camera
{

namespace
{

uint8_t lowByte(int32_t value)
{
    // Keeps bits 0..7 only: 0x1234 gives 0x34, and -1 gives 0xFF.
    return static_cast<uint8_t>(value & 0xFF);
}
// Bits 8..15 only, so together with lowByte a value goes out as a 16-bit big-endian pair: 1392
// (0x0570) gives 05 then 70. Bits above 15 are dropped.
uint8_t highByte16(int32_t value)
{
    return static_cast<uint8_t>((value >> 8) & 0xFF);
}

TUSBCommand command(CommandCode code, std::initializer_list<uint8_t> payload)
{
    // The payload must fit in cmd.Payload, because the copy writes as many bytes as the list
    // holds; Length is set to the list's size.
    TUSBCommand cmd;
    cmd.Code = code;
    cmd.Length = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), std::begin(cmd.Payload));
    return cmd;
}

Packet packet(CommandCode code, std::initializer_list<uint8_t> payload)
{
    // A list longer than 43 bytes gives an empty packet, through the constructor's capacity check.
    return Packet(code, static_cast<uint8_t>(payload.size()), {payload.begin(), payload.size()});
}

uint16_t bigEndian16(const Reply &reply, size_t offset)
{
    // The byte at offset is the high byte: 0x04 then 0x10 read as 0x0410 = 1040. offset + 1 must
    // lie inside the reply's array.
    return static_cast<uint16_t>(reply.bytes[offset] << 8 | reply.bytes[offset + 1]);
}

void copyText(const Reply &reply, size_t offset, std::array<char, kIdentityFieldSize + 1> &text)
{
    // All 14 raw bytes are copied and index 14 is then set to zero, so a field with no zero of its
    // own still ends. A zero earlier in the field cuts the text there.
    std::memcpy(text.data(), reply.bytes.data() + offset, kIdentityFieldSize);
    text[kIdentityFieldSize] = '\0';
}

/// A written text field: at most 13 characters, `filler` up to the closing zero at byte 14.
void putText(const std::array<char, kIdentityFieldSize + 1> &text, char filler, uint8_t *field)
{
    // Filler goes into all 14 bytes first, so every byte after the text is filler. strnlen stops
    // at 13 even when the text has no zero, and the last store overwrites index 13. For example,
    // "AB" with ' ' becomes A, B, eleven spaces, then 0.
    std::memset(field, static_cast<unsigned char>(filler), kIdentityFieldSize);
    const size_t n = strnlen(text.data(), kIdentityFieldSize - 1);
    std::memcpy(field, text.data(), n);
    field[kIdentityFieldSize - 1] = 0;
}

} // namespace

// The Length byte is kept as given, but only min(Length, size of Payload) bytes are copied, so a
// Length larger than the slot never reads past it.
Packet::Packet(const TUSBCommand &command)
    : Packet(command.Code, command.Length,
             std::span<const uint8_t>(command.Payload)
                 .first(std::min<size_t>(command.Length, std::size(command.Payload))))
{
}

Packet::Packet(uint8_t code, uint8_t length, std::span<const uint8_t> payload)
{
    // At most 43 payload bytes, which is exactly what the identity block needs.
    if (payload.size() + 2 > kCapacity) return; // stays empty: nothing that long exists
    bytes_[0] = code;
    bytes_[1] = length;
    std::copy(payload.begin(), payload.end(), bytes_.begin() + 2);
    // size_ includes the two header bytes. The Length byte written above is the caller's value and
    // can differ from payload.size().
    size_ = payload.size() + 2;
}

size_t replyLength(uint8_t code)
{
    // Each length includes the two header bytes. Codes not listed here, CMD_EEPROM_READ among
    // them, return 0.
    switch (code) {
    case CMD_GET_FIRMWARE_VERSION:
        return 5;
    case CMD_READ_SENSOR_REGISTER:
        return 4;
    case CMD_WRITE_SENSOR_REGISTER:
        return 3;
    case CMD_GET_DEVICE_INFO:
        return kIdentityBlockSize;
    case CMD_GET_CCD_PARAMETERS:
        return 33;
    case CMD_EEPROM_WRITE:
        return 3;
    case CMD_GET_FRAME_STATUS:
        return 8;
    case CMD_GET_GPIO_INPUT:
        return 3;
    case CMD_GET_CAMERA_STATE:
        return 3;
    default:
        return 0;
    }
}

TUSBCommand makeSetWorkMode(int32_t workMode, int32_t bitDepth)
{
    // Any nonzero work mode is sent as 1. bitDepth is the 8 or 10 that BitDepthOf gives.
    return command(CMD_SET_WORK_MODE, {uint8_t{workMode != 0}, lowByte(bitDepth)});
}

TUSBCommand makeSetCCDFrequency(int32_t code)
{
    return command(CMD_SET_CCD_FREQUENCY, {lowByte(code)});
}

TUSBCommand makeGetFrameStatus()
{
    return command(CMD_GET_FRAME_STATUS, {0});
}

TUSBCommand makeTransferFrames(int32_t count)
{
    return command(CMD_TRANSFER_FRAMES, {lowByte(count)});
}

TUSBCommand makeDiscardFrames(int32_t count)
{
    return command(CMD_DISCARD_FRAMES, {lowByte(count)});
}

TUSBCommand makeSoftTrigger()
{
    return command(CMD_SOFT_TRIGGER, {0});
}

TUSBCommand makeSetUserMark(int32_t mark)
{
    return command(CMD_SET_USER_MARK, {lowByte(mark)});
}

TUSBCommand makeSetGpio(uint8_t selector, int32_t value)
{
    return command(CMD_SET_GPIO, {selector, lowByte(value)});
}

TUSBCommand makeGetGpioInput()
{
    return command(CMD_GET_GPIO_INPUT, {0});
}

TUSBCommand makeSetResolution(int32_t columns, int32_t rows, int32_t binMode, int32_t bufferCnt,
                              int32_t bufferOption)
{
    // Columns and rows go out as big-endian 16-bit numbers and the other three fields as one byte
    // each, seven bytes in all. For example, 1392 by 1040 starts 05 70 04 10.
    return command(CMD_SET_RESOLUTION,
                   {highByte16(columns), lowByte(columns), highByte16(rows), lowByte(rows),
                    lowByte(binMode), lowByte(bufferCnt), lowByte(bufferOption)});
}

TUSBCommand makeSetXYStart(int32_t xStart, int32_t yStart)
{
    return command(CMD_SET_XY_START,
                   {highByte16(xStart), lowByte(xStart), highByte16(yStart), lowByte(yStart)});
}

TUSBCommand makeSetGains(int32_t red, int32_t green, int32_t blue)
{
    return command(CMD_SET_GAINS, {lowByte(red), lowByte(green), lowByte(blue)});
}

TUSBCommand makeSetExposureTime(int32_t exposureTime)
{
    // The cast keeps the bit pattern, so all 32 bits go out big-endian: 100000 (0x000186A0) gives
    // 00 01 86 A0.
    const auto t = static_cast<uint32_t>(exposureTime);
    return command(CMD_SET_EXPOSURE_TIME,
                   {static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                    static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
}

TUSBCommand makeSetFrameTime(int32_t frameTime)
{
    return command(CMD_SET_FRAME_TIME, {highByte16(frameTime), lowByte(frameTime)});
}

TUSBCommand makeSetSHPSHDDOUT(int32_t shp, int32_t shd, int32_t dout)
{
    return command(CMD_SET_SHP_SHD_DOUT, {lowByte(shp), lowByte(shd), lowByte(dout)});
}

TUSBCommand makeSetRGH1H3(int32_t rg, int32_t h1, int32_t h3)
{
    return command(CMD_SET_RG_H1_H3, {lowByte(rg), lowByte(h1), lowByte(h3)});
}

Packet makeGetFirmwareVersion(uint8_t selector)
{
    return packet(CMD_GET_FIRMWARE_VERSION, {selector});
}

Packet makeReadSensorRegister(int32_t reg)
{
    return packet(CMD_READ_SENSOR_REGISTER, {lowByte(reg)});
}

Packet makeWriteSensorRegister(int32_t reg, int32_t value)
{
    // The register byte comes first, then the 16-bit value in big-endian order.
    const std::array<uint8_t, 3> payload{lowByte(reg), highByte16(value), lowByte(value)};
    return Packet(CMD_WRITE_SENSOR_REGISTER, 1, payload);
}

Packet makeGetDeviceInfo()
{
    return packet(CMD_GET_DEVICE_INFO, {0});
}

Packet makeGetCCDParameters()
{
    return packet(CMD_GET_CCD_PARAMETERS, {0});
}

Packet makeStoreToFlash(int32_t what)
{
    return packet(CMD_STORE_TO_FLASH, {lowByte(what)});
}

Packet makeEepromWrite(uint16_t address, std::span<const uint8_t> data)
{
    // A block of more than 32 bytes yields an empty packet. An empty block still sends the two
    // address bytes, with Length 2.
    if (data.size() > kMaxEepromWrite) return {};
    std::array<uint8_t, kMaxEepromWrite + 2> payload{highByte16(address), lowByte(address)};
    std::copy(data.begin(), data.end(), payload.begin() + 2);
    // Length counts the address bytes too; 32 data bytes make a 36-byte packet.
    return Packet(CMD_EEPROM_WRITE, static_cast<uint8_t>(data.size() + 2),
                  std::span<const uint8_t>(payload).first(data.size() + 2));
}

Packet makeEepromRead(uint16_t address, uint8_t count)
{
    // The reply to this packet has eepromReadReplyLength(count) bytes, because replyLength gives 0
    // for this code.
    return packet(CMD_EEPROM_READ, {highByte16(address), lowByte(address), count});
}

Packet makeSetFlashWriteProtect(int32_t protect)
{
    return packet(CMD_SET_FLASH_WRITE_PROTECT, {lowByte(protect)});
}

Packet makeReset(int32_t target)
{
    return packet(CMD_RESET, {lowByte(target)});
}

Packet makeGetCameraState()
{
    return packet(CMD_GET_CAMERA_STATE, {0});
}

Packet makeSetDeviceInfo(const IdentityBlock &identity, char filler)
{
    // 43 bytes: the identity block without its two header bytes, so each block offset moves down
    // by 2. The flag lands at payload 0 (block byte 2), and the fields land at payload 1, 15 and
    // 29.
    std::array<uint8_t, kIdentityBlockSize - 2> payload{};
    payload[0] = identity.flag;
    putText(identity.moduleNo, filler, &payload[kModuleNoOffset - 2]);
    putText(identity.serialNo, filler, &payload[kSerialNoOffset - 2]);
    putText(identity.userSerialNo, filler, &payload[kUserSerialNoOffset - 2]);
    return Packet(CMD_SET_DEVICE_INFO, static_cast<uint8_t>(payload.size()), payload);
}

std::array<uint8_t, 3> decodeFirmwareVersion(const Reply &reply)
{
    // Bytes 2..4 of the 5-byte reply.
    return {reply.bytes[2], reply.bytes[3], reply.bytes[4]};
}

uint16_t decodeSensorRegister(const Reply &reply)
{
    return bigEndian16(reply, 2);
}

IdentityBlock decodeDeviceInfo(const Reply &reply)
{
    // An incomplete reply still decodes: bytes that were not sent are zero, so they read as flag 0
    // and empty texts.
    IdentityBlock identity;
    identity.flag = reply.bytes[2];
    copyText(reply, kModuleNoOffset, identity.moduleNo);
    copyText(reply, kSerialNoOffset, identity.serialNo);
    copyText(reply, kUserSerialNoOffset, identity.userSerialNo);
    return identity;
}

std::array<uint8_t, 6> decodeCCDParameters(const Reply &reply)
{
    std::array<uint8_t, 6> parameters{};
    // Bytes 27..32, the last six of the 33-byte reply.
    std::copy_n(reply.bytes.begin() + 27, parameters.size(), parameters.begin());
    return parameters;
}

bool eepromWriteSucceeded(const Reply &reply)
{
    // Requires a complete reply, so a zero-filled short reply cannot be taken for success.
    return reply.complete && reply.bytes[2] == kEepromWriteDone;
}

std::span<const uint8_t> eepromReadData(const Reply &reply)
{
    // Skips the two header bytes. The min keeps the start within range, so a length of 0 or 1
    // gives an empty span.
    return reply.data().subspan(std::min<size_t>(2, reply.length));
}

uint8_t decodeGpioInput(const Reply &reply)
{
    return reply.bytes[2];
}

uint8_t decodeCameraState(const Reply &reply)
{
    return reply.bytes[2];
}

bool FrameStatus::isError() const
{
    // Any single field at its all-ones value counts as an error. A default-built FrameStatus has
    // all four, so it always reads as an error.
    return framesWaiting == 0xFF || column == 0xFFFF || row == 0xFFFF || bin == 0xFF;
}

bool FrameStatus::matches(int32_t columns, int32_t rows, int32_t binCode) const
{
    // Bin mode 0x83 matches a reported bin of 3.
    return column == columns && row == rows && bin == binCodeOf(binCode);
}

FrameStatus decodeFrameStatus(const Reply &reply)
{
    // {} holds the all-ones defaults, so isError() is true for it.
    if (!reply.complete) return {};
    // Byte 2 is frames waiting, bytes 3–4 are the column, bytes 5–6 are the row and byte 7 is the
    // bin.
    return {reply.bytes[2], bigEndian16(reply, 3), bigEndian16(reply, 5), reply.bytes[7]};
}

} // namespace camera
