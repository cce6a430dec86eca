/*
 * Checks the camera protocol's byte layer in both directions: each make* builder is compared with
 * the exact bytes it must put on the wire, and each decode* reads fields out of a Reply built the
 * way a camera would send it. bytesOf turns both a Packet and a queued TUSBCommand into a plain
 * byte vector, so queued and direct commands share one parameterised check. Outgoing packets start
 * with a command code and a length byte. replyOf puts two header bytes before the data, so every
 * decoder offset in these tests is the data index plus two.
 */
#include "CCDCameraProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace camera
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Copies the bytes into a vector so that EXPECT_EQ compares contents and prints both sides when
// they differ.
Bytes bytesOf(const Packet &packet)
{
    return {packet.bytes().begin(), packet.bytes().end()};
}
Bytes bytesOf(const TUSBCommand &command)
{
    // A queue slot goes out through Packet's conversion, which writes only Length plus two bytes,
    // as QueueSlotGoesOutAsLengthPlusTwoBytes shows.
    return bytesOf(Packet(command));
}

/// A reply as the camera would send it: two header bytes, then `data`.
Reply replyOf(size_t length, const Bytes &data)
{
    // Marked complete so that decoders accept it. `data` is copied from index 2, and the caller
    // must keep it within the reply's buffer.
    Reply reply;
    reply.length = length;
    reply.complete = true;
    reply.bytes[0] = 0xA5; // header bytes nobody reads
    reply.bytes[1] = 0x5A;
    std::copy(data.begin(), data.end(), reply.bytes.begin() + 2);
    return reply;
}

// One parameterised case: its name becomes the test name, `packet` is what a builder produced, and
// `expected` is the wire image.
struct EncodingCase {
    const char *name;
    Bytes packet;
    Bytes expected;
};

// Lets gtest print a failing case by its name rather than dumping the byte vectors.
void PrintTo(const EncodingCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandEncoding : public testing::TestWithParam<EncodingCase>
{
};

TEST_P(CommandEncoding, GoesOutByteForByte)
{
    EXPECT_EQ(GetParam().packet, GetParam().expected);
}

const uint8_t kEepromData[3] = {0xDE, 0xAD, 0xBE};

// Worked values: 1392 is 0x0570 and 1040 is 0x0410, sent high byte first. 70000 is 0x11170, so
// XYStart and FrameTime keep 0x1170. Gains keep only the low byte, so 271 gives 15, -1 gives 0xFF
// and 300 gives 44. 200000000/50 is 4000000, which is 0x003D0900 across four bytes. RGH1H3 turns
// 0x106 into 6. Any nonzero work mode, negative ones included, becomes 0x01. WriteRegister's
// length byte says 1 although five bytes go out.
INSTANTIATE_TEST_SUITE_P(
    QueuedAndDirect, CommandEncoding,
    testing::Values(
        // Queued commands.
        EncodingCase{
            "WorkModeFreeRunning8Bit", bytesOf(makeSetWorkMode(0, 8)), {0x30, 0x02, 0x00, 0x08}},
        EncodingCase{"WorkModeAnyNonzeroIsTriggered",
                     bytesOf(makeSetWorkMode(7, 10)),
                     {0x30, 0x02, 0x01, 0x0A}},
        EncodingCase{"WorkModeNegativeIsTriggered",
                     bytesOf(makeSetWorkMode(-1, 8)),
                     {0x30, 0x02, 0x01, 0x08}},
        EncodingCase{
            "CCDFrequencyUnchecked", bytesOf(makeSetCCDFrequency(0x1FE)), {0x32, 0x01, 0xFE}},
        EncodingCase{"FrameStatus", bytesOf(makeGetFrameStatus()), {0x33, 0x01, 0x00}},
        EncodingCase{"TransferFrames", bytesOf(makeTransferFrames(3)), {0x34, 0x01, 0x03}},
        EncodingCase{"DiscardFrames", bytesOf(makeDiscardFrames(4)), {0x35, 0x01, 0x04}},
        EncodingCase{"SoftTrigger", bytesOf(makeSoftTrigger()), {0x36, 0x01, 0x00}},
        EncodingCase{"UserMarkLowByte", bytesOf(makeSetUserMark(0x1234)), {0x37, 0x01, 0x34}},
        EncodingCase{"GpioConfig",
                     bytesOf(makeSetGpio(kGpioConfigSelector, 0xFF)),
                     {0x40, 0x02, 0x03, 0xFF}},
        EncodingCase{"GpioOutput",
                     bytesOf(makeSetGpio(kGpioOutputSelector, 0x05)),
                     {0x40, 0x02, 0x01, 0x05}},
        EncodingCase{"GpioInput", bytesOf(makeGetGpioInput()), {0x41, 0x01, 0x00}},
        EncodingCase{"Resolution1392x1040Bin2",
                     bytesOf(makeSetResolution(1392, 1040, 0x81, 4, 0)),
                     {0x60, 0x07, 0x05, 0x70, 0x04, 0x10, 0x81, 0x04, 0x00}},
        EncodingCase{"Resolution2448x2048",
                     bytesOf(makeSetResolution(2448, 2048, 0, 2, 1)),
                     {0x60, 0x07, 0x09, 0x90, 0x08, 0x00, 0x00, 0x02, 0x01}},
        EncodingCase{
            "XYStart", bytesOf(makeSetXYStart(0, 0x1F8)), {0x61, 0x04, 0x00, 0x00, 0x01, 0xF8}},
        EncodingCase{"XYStartWrapsTo16Bits",
                     bytesOf(makeSetXYStart(70000, 0)),
                     {0x61, 0x04, 0x11, 0x70, 0x00, 0x00}},
        EncodingCase{"Gains", bytesOf(makeSetGains(17, 14, 9)), {0x62, 0x03, 17, 14, 9}},
        EncodingCase{"GainsKeepLowByte",
                     bytesOf(makeSetGains(256 + 15, -1, 300)),
                     {0x62, 0x03, 15, 0xFF, 44}},
        EncodingCase{
            "Exposure400", bytesOf(makeSetExposureTime(400)), {0x63, 0x04, 0x00, 0x00, 0x01, 0x90}},
        EncodingCase{"ExposureFull32Bits",
                     bytesOf(makeSetExposureTime(200000000 / 50)),
                     {0x63, 0x04, 0x00, 0x3D, 0x09, 0x00}},
        EncodingCase{"FrameTime70000Wraps",
                     bytesOf(makeSetFrameTime(70000)),
                     {0x64, 0x02, 0x11, 0x70}}, // 4464
        EncodingCase{"SHPSHDDOUT", bytesOf(makeSetSHPSHDDOUT(1, 2, 3)), {0x70, 0x03, 1, 2, 3}},
        EncodingCase{"RGH1H3", bytesOf(makeSetRGH1H3(4, 5, 0x106)), {0x71, 0x03, 4, 5, 6}},
        // Direct commands.
        EncodingCase{"FirmwareController",
                     bytesOf(makeGetFirmwareVersion(kUsbControllerFirmware)),
                     {0x01, 0x01, 0x01}},
        EncodingCase{
            "FirmwareDsp", bytesOf(makeGetFirmwareVersion(kDspFirmware)), {0x01, 0x01, 0x02}},
        EncodingCase{"ReadRegister", bytesOf(makeReadSensorRegister(0x2C)), {0x10, 0x01, 0x2C}},
        EncodingCase{"WriteRegisterIsFiveBytesWithLengthOne",
                     bytesOf(makeWriteSensorRegister(0x2C, 0xABCD)),
                     {0x11, 0x01, 0x2C, 0xAB, 0xCD}},
        EncodingCase{"GetDeviceInfo", bytesOf(makeGetDeviceInfo()), {0x21, 0x01, 0x00}},
        EncodingCase{"GetCCDParameters", bytesOf(makeGetCCDParameters()), {0x23, 0x01, 0x00}},
        EncodingCase{"StoreIdentity", bytesOf(makeStoreToFlash(0)), {0x24, 0x01, 0x00}},
        EncodingCase{"StorePhases", bytesOf(makeStoreToFlash(1)), {0x24, 0x01, 0x01}},
        EncodingCase{"EepromWrite",
                     bytesOf(makeEepromWrite(0x1234, kEepromData)),
                     {0x25, 0x05, 0x12, 0x34, 0xDE, 0xAD, 0xBE}},
        EncodingCase{
            "EepromRead", bytesOf(makeEepromRead(0xABCD, 32)), {0x26, 0x03, 0xAB, 0xCD, 0x20}},
        EncodingCase{"FlashProtect", bytesOf(makeSetFlashWriteProtect(1)), {0x27, 0x01, 0x01}},
        EncodingCase{"ResetSensor", bytesOf(makeReset(3)), {0x50, 0x01, 0x03}},
        EncodingCase{"CameraState", bytesOf(makeGetCameraState()), {0x51, 0x01, 0x00}}),
    [](const testing::TestParamInfo<EncodingCase> &c) { return std::string(c.param.name); });

// BitDepthOf gives depth 10 only for pixel options 10 and 12. Every other option tried here,
// including 0, 11, 16 and -12, gives 8.
TEST(CommandEncoding, WorkModeCarriesTenForBothTwoBytePixelOptions)
{
    const struct {
        int32_t option;
        uint8_t depth;
    } cases[] = {{10, 10}, {12, 10}, {8, 8}, {0, 8}, {11, 8}, {16, 8}, {-12, 8}};
    for (const auto &c : cases) {
        EXPECT_EQ(bytesOf(makeSetWorkMode(1, BitDepthOf(c.option))),
                  (Bytes{0x30, 0x02, 0x01, c.depth}))
            << c.option;
    }
}

TEST(CommandEncoding, EepromWriteTakesUpTo32BytesAndRefusesMore)
{
    // A full write is 36 bytes: code, length, two address bytes and 32 data bytes. The length byte
    // 34 counts the address bytes plus the data.
    std::vector<uint8_t> data(kMaxEepromWrite, 0x42);
    const Packet full = makeEepromWrite(0x0100, data);
    ASSERT_EQ(full.size(), 36u);
    EXPECT_EQ(full.bytes()[1], 34);
    EXPECT_EQ(full.bytes()[35], 0x42);

    data.push_back(0x43);
    // One byte over the limit yields an empty packet rather than a truncated one.
    EXPECT_TRUE(makeEepromWrite(0x0100, data).empty());
}

TEST(CommandEncoding, QueueSlotGoesOutAsLengthPlusTwoBytes)
{
    TUSBCommand slot = makeSetGains(1, 2, 3);
    // A byte set past Length must not leak onto the wire.
    slot.Payload[3] = 0x77; // beyond Length: never written
    EXPECT_EQ(bytesOf(slot), (Bytes{0x62, 0x03, 1, 2, 3}));
}

// string_view::copy writes at most kIdentityFieldSize characters and no terminator. The rest of
// each field keeps IdentityBlock's default contents.
IdentityBlock identityOf(uint8_t flag, const char *module, const char *serial, const char *user)
{
    IdentityBlock identity;
    identity.flag = flag;
    std::string_view(module).copy(identity.moduleNo.data(), kIdentityFieldSize);
    std::string_view(serial).copy(identity.serialNo.data(), kIdentityFieldSize);
    std::string_view(user).copy(identity.userSerialNo.data(), kIdentityFieldSize);
    return identity;
}

TEST(CommandEncoding, SetDeviceInfoIsTheGoldenIdentityBlock)
{
    const Packet packet = makeSetDeviceInfo(identityOf(1, "MV31-RT", "SN0042", "LAB-A"));
    // 0x2B is 43 payload bytes: the flag plus three 14-byte fields. Each field holds a text padded
    // with spaces to 13 characters and then a zero, for 45 bytes in all.
    Bytes expected{0x20, 0x2B, 0x01};
    const auto field = [&](std::string text) {
        text.resize(13, ' ');
        expected.insert(expected.end(), text.begin(), text.end());
        expected.push_back(0);
    };
    field("MV31-RT");
    field("SN0042");
    field("LAB-A");
    ASSERT_EQ(expected.size(), kIdentityBlockSize);
    EXPECT_EQ(bytesOf(packet), expected);
}

TEST(CommandEncoding, SetDeviceInfoKeepsThirteenCharactersOfEachText)
{
    // Texts longer than 13 characters are cut to 13. The fields start at bytes 3, 17 and 31, each
    // followed by a zero at 16, 30 and 44. The empty serial is filled with zeros, not spaces, as
    // byte 17 shows.
    const Packet packet =
        makeSetDeviceInfo(identityOf(0, "ABCDEFGHIJKLMN", "", "12345678901234"), 0);
    const auto bytes = packet.bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[3])), "ABCDEFGHIJKLM");
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[17], 0); // empty text, zero filler
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[31])), "1234567890123");
    EXPECT_EQ(bytes[44], 0);
}

TEST(ReplyLength, EveryCommandWithAReplyHasItsFixedLength)
{
    const struct {
        uint8_t code;
        size_t length;
    } cases[] = {
        {CMD_GET_FIRMWARE_VERSION, 5},
        {CMD_READ_SENSOR_REGISTER, 4},
        {CMD_WRITE_SENSOR_REGISTER, 3},
        {CMD_SET_DEVICE_INFO, 0},
        {CMD_GET_DEVICE_INFO, 45},
        {CMD_GET_CCD_PARAMETERS, 33},
        {CMD_STORE_TO_FLASH, 0},
        {CMD_EEPROM_WRITE, 3},
        {CMD_SET_FLASH_WRITE_PROTECT, 0},
        {CMD_SET_WORK_MODE, 0},
        {CMD_SET_CCD_FREQUENCY, 0},
        {CMD_GET_FRAME_STATUS, 8},
        {CMD_TRANSFER_FRAMES, 0},
        {CMD_DISCARD_FRAMES, 0},
        {CMD_SOFT_TRIGGER, 0},
        {CMD_SET_USER_MARK, 0},
        {CMD_SET_GPIO, 0},
        {CMD_GET_GPIO_INPUT, 3},
        {CMD_RESET, 0},
        {CMD_GET_CAMERA_STATE, 3},
        {CMD_SET_RESOLUTION, 0},
        {CMD_SET_XY_START, 0},
        {CMD_SET_GAINS, 0},
        {CMD_SET_EXPOSURE_TIME, 0},
        {CMD_SET_FRAME_TIME, 0},
        {CMD_SET_SHP_SHD_DOUT, 0},
        {CMD_SET_RG_H1_H3, 0},
    };
    // A length of zero marks a command with no reply. An EEPROM read replies with its data plus
    // two header bytes, so 32 gives 34.
    for (const auto &c : cases) EXPECT_EQ(replyLength(c.code), c.length) << int(c.code);
    EXPECT_EQ(eepromReadReplyLength(32), 34u);
}

TEST(ReplyDecoding, FirmwareVersionIsBytesTwoToFour)
{
    // The three data bytes land at reply bytes 2 to 4, which the decoder returns in order.
    const auto version = decodeFirmwareVersion(replyOf(5, {3, 14, 159}));
    EXPECT_EQ(version, (std::array<uint8_t, 3>{3, 14, 159}));
}

TEST(ReplyDecoding, SensorRegisterIsBigEndian)
{
    // Byte 2 is the high byte: 0x12, 0x34 reads as 0x1234.
    EXPECT_EQ(decodeSensorRegister(replyOf(4, {0x12, 0x34})), 0x1234);
}

TEST(ReplyDecoding, IdentityTextsAreCutAtTheirFirstZero)
{
    // Data index plus two gives the reply byte: flag at 2, module at 3, serial at 17, user at 31.
    // The serial has no zero within its 14 bytes, so the decoded arrays must hold at least 15
    // characters to keep all 14.
    Bytes data(43, 0);
    data[0] = 7;
    std::memcpy(&data[1], "KV64-X", 6);
    std::memcpy(&data[15], "ABCDEFGHIJKLMN", 14); // no zero in the field: 14 characters
    std::memcpy(&data[29], "USER\0JUNK", 9);
    const IdentityBlock identity = decodeDeviceInfo(replyOf(45, data));
    EXPECT_EQ(identity.flag, 7);
    EXPECT_STREQ(identity.moduleNo.data(), "KV64-X");
    EXPECT_STREQ(identity.serialNo.data(), "ABCDEFGHIJKLMN");
    EXPECT_STREQ(identity.userSerialNo.data(), "USER");
}

TEST(ReplyDecoding, CCDParametersAreBytes27To32)
{
    Bytes data(31, 0xEE);
    // data[25..30] become reply bytes 27 to 32. The surrounding 0xEE filler must not reach the
    // result.
    for (int i = 0; i < 6; ++i) data[25 + static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(decodeCCDParameters(replyOf(33, data)), (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(ReplyDecoding, EepromWriteSucceedsOnlyWithEightInByteTwo)
{
    EXPECT_TRUE(eepromWriteSucceeded(replyOf(3, {8})));
    EXPECT_FALSE(eepromWriteSucceeded(replyOf(3, {9})));
    // A default Reply is not complete, so having the right length alone does not count as success.
    Reply missing;
    missing.length = 3;
    EXPECT_FALSE(eepromWriteSucceeded(missing));
}

TEST(ReplyDecoding, EepromReadDataStartsAtByteTwo)
{
    const Reply reply = replyOf(eepromReadReplyLength(3), {9, 8, 7});
    const auto data = eepromReadData(reply);
    EXPECT_EQ(Bytes(data.begin(), data.end()), (Bytes{9, 8, 7}));
}

TEST(ReplyDecoding, SingleByteReplies)
{
    EXPECT_EQ(decodeGpioInput(replyOf(3, {0x5C})), 0x5C);
    EXPECT_EQ(decodeCameraState(replyOf(3, {0x02})), 0x02);
}

TEST(FrameStatusDecoding, ReadsCountSizeAndBin)
{
    // Frames 2, columns 0x0570 = 1392, rows 0x0410 = 1040, bin 1. With bin 1, matches accepts mode
    // 0x81 at that size and rejects a different row count.
    const FrameStatus status = decodeFrameStatus(replyOf(8, {2, 0x05, 0x70, 0x04, 0x10, 0x01}));
    EXPECT_FALSE(status.isError());
    EXPECT_EQ(status.framesWaiting, 2);
    EXPECT_EQ(status.column, 1392);
    EXPECT_EQ(status.row, 1040);
    EXPECT_EQ(status.bin, 1);
    EXPECT_TRUE(status.matches(1392, 1040, 0x81));
    EXPECT_FALSE(status.matches(1392, 520, 0x81));
}

TEST(FrameStatusDecoding, ErrorPatterns)
{
    // An all-0xFF frame count or bin byte, or 0xFFFF in either size, makes the status an error
    // even when the other fields are valid.
    const Bytes cases[] = {
        {0xFF, 0x05, 0x70, 0x04, 0x10, 0x00}, // frames waiting
        {0x01, 0xFF, 0xFF, 0x04, 0x10, 0x00}, // columns
        {0x01, 0x05, 0x70, 0xFF, 0xFF, 0x00}, // rows
        {0x01, 0x05, 0x70, 0x04, 0x10, 0xFF}, // bin
    };
    for (const Bytes &data : cases) EXPECT_TRUE(decodeFrameStatus(replyOf(8, data)).isError());
}

TEST(FrameStatusDecoding, AMissingOrShortReplyIsAnErrorNotASize)
{
    Reply missing;
    missing.length = 8;
    EXPECT_TRUE(decodeFrameStatus(missing).isError());

    // The same bytes as a good status still give an error once the reply is flagged incomplete.
    Reply shortReply = replyOf(8, {1, 0x05, 0x70, 0x04, 0x10, 0x00});
    shortReply.complete = false;
    EXPECT_TRUE(decodeFrameStatus(shortReply).isError());
}

TEST(FrameStatusDecoding, BinThreeMatchesSkipAndFourBin)
{
    // Rows 0x0100 = 256. Bin 3 matches modes 3 and 0x83 but not 0x82.
    const FrameStatus status = decodeFrameStatus(replyOf(8, {1, 0x05, 0x70, 0x01, 0x00, 0x03}));
    EXPECT_TRUE(status.matches(1392, 256, 3));    // OFourSkipMode
    EXPECT_TRUE(status.matches(1392, 256, 0x83)); // OFourBinMode
    EXPECT_FALSE(status.matches(1392, 256, 0x82));
}

} // namespace
} // namespace camera
