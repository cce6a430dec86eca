// The transport through its exported functions, on the simulated bus: what the packet log of
// the simulated backend shows. The edge cases common to both backends are in
// TransportBackends_test.

#include <ZapCameraUsbLib.h>

#include "CountingBytes.h"
#include "SimulatedTransportTest.h"

#include <SceneFile.h>
#include <ScriptedFirmware.h>
#include <SimulatedBus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <future>
#include <string>

namespace
{

using cvsim::Bytes;
using cvsim::Packet;
using cvsim::PacketKind;

constexpr int32_t kVid = 0x04B4;
constexpr int32_t kPid = 0x0528;
constexpr int kShortTimeoutMs = 50;

cvsim::SimulatedBus &bus()
{
    return cvsim::SimulatedBus::instance();
}

using cvtest::countingBytes;

/// Answers 0x34 0x01 n with n frames of kFrameSize bytes, the last one ending the transfer;
/// answers every other command with its own bytes.
constexpr int32_t kFrameSize = 1024;
void cameraLike(std::span<const uint8_t> packet, cvsim::DeviceIo &io)
{
    if (packet.size() == 3 && packet[0] == 0x34 && packet[1] == 0x01) {
        for (uint8_t k = 0; k < packet[2]; ++k)
            io.queueFrameData(countingBytes(kFrameSize, k), k + 1 == packet[2]);
        return;
    }
    io.queueReply(Bytes(packet.begin(), packet.end()));
}

class TransportTest : public cvsim::SimulatedTransportTest
{
protected:
    /// A scene of cameras with these manufacturer strings; every device runs a scripted
    /// firmware that behaves like cameraLike().
    void startWith(const std::vector<std::string> &manufacturers)
    {
        for (const auto &m : manufacturers) scene_.addDevice({{"Manufacturer", m}});
        useScene();
    }

    void useScene()
    {
        startTransport();
        for (size_t i = 0; i < bus().deviceCount(); ++i) {
            auto firmware = std::make_unique<cvsim::ScriptedFirmware>(cameraLike);
            firmwares_.push_back(firmware.get());
            bus().device(i).setFirmware(std::move(firmware));
        }
        bus().clearPacketLog();
    }

    /// Which devices of the scene the host holds open, by scene index.
    static std::vector<bool> openDevices()
    {
        std::vector<bool> open;
        for (size_t i = 0; i < bus().deviceCount(); ++i) open.push_back(bus().device(i).isOpen());
        return open;
    }

    /// Counts and opens the n-th camera.
    void open(int n)
    {
        ASSERT_GT(CVOurDevices(kVid, kPid), 0);
        ASSERT_EQ(CVOpenDevice(kVid, kPid, n), 1);
        bus().clearPacketLog();
    }

    static std::vector<Packet> packets(PacketKind kind)
    {
        std::vector<Packet> out;
        for (const Packet &p : bus().packetLog())
            if (p.kind == kind) out.push_back(p);
        return out;
    }

    /// Puts frame bytes on device `index`'s endpoint 0x82, as its firmware would.
    static void queueFrames(size_t index, Bytes data, bool endOfTransfer)
    {
        bus().device(index).withFirmware([&](cvsim::Firmware &, cvsim::DeviceIo &io) {
            io.queueFrameData(std::move(data), endOfTransfer);
        });
    }

    /// The scene index of the device that takes a command now.
    static int deviceTakingCommands()
    {
        bus().clearPacketLog();
        uint8_t probe[] = {0x01};
        if (CVBulkOutEP1_SendData(probe, 1) != 1) return -1;
        return packets(PacketKind::Write).at(0).device;
    }

    std::vector<cvsim::ScriptedFirmware *> firmwares_;
};

// ---- finding and opening cameras ----

struct IdentityCase {
    const char *name;
    cvsim::SceneFile::Keys keys;
    bool accepted;
};

class IdentityTest : public TransportTest, public ::testing::WithParamInterface<IdentityCase>
{
};

TEST_P(IdentityTest, AcceptsExactlyTheCameras)
{
    scene_.addDevice(GetParam().keys);
    useScene();
    EXPECT_EQ(CVOurDevices(kVid, kPid), GetParam().accepted ? 1 : 0);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), GetParam().accepted ? 1 : 0);
}

const std::string kPadding(121, 'x'); // 121 + 7 = 128 bytes: the word just fits
const std::string kShortPadding(119, 'x');
const std::string kEAcute = "\xC3\xA9";             // two bytes in UTF-8
const std::string kSurrogateAlone = "\xED\xA0\x80"; // U+D800 with no partner

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityTest,
    ::testing::Values(
        IdentityCase{"Defaults", {}, true},
        IdentityCase{"WordAlone", {{"Manufacturer", "Corvane"}}, true},
        IdentityCase{"WordInside", {{"Manufacturer", "Made by Corvane Ltd"}}, true},
        IdentityCase{"UpperCase", {{"Manufacturer", "CORVANE"}}, false},
        IdentityCase{"LowerCase", {{"Manufacturer", "corvane imaging"}}, false},
        IdentityCase{"Broken", {{"Manufacturer", "Corvan e"}}, false},
        IdentityCase{"Empty", {{"Manufacturer", ""}}, false},
        IdentityCase{"WordEndsAtByte128", {{"Manufacturer", kPadding + "Corvane"}}, true},
        IdentityCase{"WordPastByte128", {{"Manufacturer", kPadding + "xCorvane"}}, false},
        IdentityCase{"AccentBeforeTheWord",
                     {{"Manufacturer", "Soci" + kEAcute + "t" + kEAcute + " Corvane"}},
                     true},
        IdentityCase{
            "CameraSignBeforeTheWord", {{"Manufacturer", "\xF0\x9F\x93\xB7 Corvane"}}, true},
        IdentityCase{
            "SurrogateAloneBeforeTheWord", {{"Manufacturer", kSurrogateAlone + "Corvane"}}, true},
        IdentityCase{"AccentAndWordEndAtByte128",
                     {{"Manufacturer", kShortPadding + kEAcute + "Corvane"}},
                     true},
        IdentityCase{"AccentAndWordPastByte128",
                     {{"Manufacturer", kShortPadding + "x" + kEAcute + "Corvane"}},
                     false},
        IdentityCase{"AccentInTheWord", {{"Manufacturer", "Corv" + kEAcute + "ne"}}, false},
        IdentityCase{"OtherVendor", {{"VendorID", "0x04B5"}}, false},
        IdentityCase{"OtherProduct", {{"ProductID", "0x0529"}}, false}),
    [](const auto &p) { return std::string(p.param.name); });

// The host's locale must not decide which cameras are found.
TEST_F(TransportTest, AcceptanceDoesNotDependOnTheLocale)
{
    startWith(
        {"Corvane", "Soci" + kEAcute + "t" + kEAcute + " Corvane", kSurrogateAlone + "Corvane"});
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char *locale : {"C", "C.UTF-8", "POSIX"}) {
        SCOPED_TRACE(locale);
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        EXPECT_EQ(CVOurDevices(kVid, kPid), 3);
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST_F(TransportTest, OnlyTheFirst31IndicesCanBeAccepted)
{
    for (int i = 0; i < 33; ++i) scene_.addDevice();
    useScene();
    EXPECT_EQ(CVCypressDevices(), 33);
    EXPECT_EQ(CVOurDevices(kVid, kPid), 31);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 31), 1);
    EXPECT_EQ(deviceTakingCommands(), 30);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 32), 0);
}

// The grabber reopens on every camera switch: opening uses what the count read.
TEST_F(TransportTest, OpeningReadsNoDescriptorAgain)
{
    startWith({"Corvane", "Corvane"});
    EXPECT_EQ(CVOurDevices(kVid, kPid), 2);
    const int reads[] = {bus().device(0).descriptorReads(), bus().device(1).descriptorReads()};
    EXPECT_EQ(reads[0], 2); // the count read each camera's maker and serial number once
    EXPECT_EQ(reads[1], 2);
    for (int n : {1, 2, 1, 2}) EXPECT_EQ(CVOpenDevice(kVid, kPid, n), 1);
    EXPECT_EQ(bus().device(0).descriptorReads(), reads[0]);
    EXPECT_EQ(bus().device(1).descriptorReads(), reads[1]);
    EXPECT_EQ(deviceTakingCommands(), 1);
}

TEST_F(TransportTest, SecondInitReplacesTheFirst)
{
    startWith({"Corvane"});
    open(1);
    EXPECT_EQ(CVUSBInit(0), 1);
    EXPECT_EQ(deviceTakingCommands(), -1);
    open(1);
    EXPECT_EQ(deviceTakingCommands(), 0);
}

// ---- transfers ----

TEST_F(TransportTest, RawDataReadsTheFrameEndpoint)
{
    startWith({"Corvane"});
    open(1);
    queueFrames(0, countingBytes(512, 3), true);
    Bytes buffer(2048);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), 2048), 512);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 512), countingBytes(512, 3));
}

// ---- endpoint parameters ----

struct EndpointCase {
    uint8_t address;
    int32_t size;
    int32_t answer;
    size_t transferSize; // on the device afterwards; 0x10000 is the size every opening gives
};

class EndpointParametersTest : public TransportTest,
                               public ::testing::WithParamInterface<EndpointCase>
{
};

TEST_P(EndpointParametersTest, RoundsToWholePackets)
{
    startWith({"Corvane"});
    open(1);
    const EndpointCase &c = GetParam();
    EXPECT_EQ(CVSetEPParameters(c.address, 1000, c.size), c.answer);
    for (uint8_t address : {0x01, 0x81, 0x82}) {
        const bool changed = c.answer == 1 && address == c.address;
        EXPECT_EQ(bus().device(0).transferSize(address), changed ? c.transferSize : 0x10000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointParametersTest,
    ::testing::Values(EndpointCase{0x82, 1000, 1, 1024}, EndpointCase{0x82, 0x200000, 1, 0x200000},
                      EndpointCase{0x82, 513, 1, 1024}, EndpointCase{0x01, 1, 1, 512},
                      EndpointCase{0x81, 512, 1, 512}, EndpointCase{0x02, 1000, 0, 0},
                      EndpointCase{0x00, 1000, 0, 0}, EndpointCase{0x82, -1, 0, 0}));

TEST_F(TransportTest, EveryOpeningSetsTheTimeOutsBackTo10000)
{
    startWith({"Corvane", "Corvane"});
    ASSERT_EQ(CVOurDevices(kVid, kPid), 2);
    uint8_t command[] = {0x10};
    uint8_t reply[8];
    // Opening the same camera again, then another one.
    for (int n : {1, 1, 2}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(CVOpenDevice(kVid, kPid, n), 1);
        EXPECT_EQ(bus().device(static_cast<size_t>(n - 1)).transferSize(0x01), 0x10000u);
        bus().clearPacketLog();
        CVBulkOutEP1_SendData(command, 1);
        CVBulkInEP1_GetData(reply, sizeof reply);
        EXPECT_EQ(bus().packetLog().at(0).timeoutMs, 10000);
        EXPECT_EQ(bus().packetLog().at(1).timeoutMs, 10000);

        ASSERT_EQ(CVSetEPParameters(0x01, 700, 512), 1);
        ASSERT_EQ(CVSetEPParameters(0x81, 800, 512), 1);
        bus().clearPacketLog();
        CVBulkOutEP1_SendData(command, 1);
        CVBulkInEP1_GetData(reply, sizeof reply);
        EXPECT_EQ(bus().packetLog().at(0).timeoutMs, 700);
        EXPECT_EQ(bus().packetLog().at(1).timeoutMs, 800);
    }
}

// ---- refusals and states ----

TEST_F(TransportTest, NullBufferIsRefusedAndTouchesNothing)
{
    startWith({"Corvane"});
    open(1);
    int32_t count = 0;
    EXPECT_EQ(CVBulkOutEP1_SendData(nullptr, 3), -1);
    EXPECT_EQ(CVBulkInEP1_GetData(nullptr, 3), -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData(nullptr, 512), -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData2(nullptr, 512, &count, 1), 1);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData2(nullptr, 512, nullptr, 1), 1);
    EXPECT_TRUE(bus().packetLog().empty());
}

TEST_F(TransportTest, NegativeLengthIsRefused)
{
    startWith({"Corvane"});
    open(1);
    uint8_t buffer[16] = {};
    EXPECT_EQ(CVBulkOutEP1_SendData(buffer, -1), -1);
    EXPECT_EQ(CVBulkInEP1_GetData(buffer, -1), -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer, -5), -1);
    EXPECT_TRUE(bus().packetLog().empty());
    int32_t count = 7;
    EXPECT_EQ(CVBulkInEP2_GetRawData2(buffer, -5, &count, 1), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(packets(PacketKind::Write).size(), 1u); // the request still goes out
    EXPECT_TRUE(packets(PacketKind::ReadQueued).empty());
}

/// Every export with no device object (before init, after uninit) and with no bound
/// endpoint (after init, after a count).
void expectNothingBound(bool deviceObject)
{
    uint8_t buffer[16] = {};
    int32_t count = 0;
    EXPECT_EQ(CVBulkOutEP1_SendData(buffer, 3), -1);
    EXPECT_EQ(CVBulkInEP1_GetData(buffer, 3), -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer, 16), -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData2(buffer, 16, &count, 0), 1);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(CVBulkInEP2_GetRawData2(buffer, 0, &count, 0), 1);
    EXPECT_EQ(count, 0);
    for (uint8_t address : {0x01, 0x81, 0x82}) EXPECT_EQ(CVSetEPParameters(address, 1, 1), 0);
    EXPECT_EQ(CVResetDevice(), 1);
    EXPECT_EQ(CVReConnectDevice(), 1);
    if (!deviceObject) {
        EXPECT_EQ(CVCypressDevices(), 0);
        EXPECT_EQ(CVOurDevices(kVid, kPid), 0);
        EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 0);
    }
}

TEST_F(TransportTest, EveryExportIsSafeInEveryStateWithoutEndpoints)
{
    {
        SCOPED_TRACE("before init");
        expectNothingBound(false);
    }
    startWith({"Corvane"});
    {
        SCOPED_TRACE("ready");
        expectNothingBound(true);
    }
    EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
    {
        SCOPED_TRACE("counted");
        expectNothingBound(true);
    }
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(CVOurDevices(kVid, kPid), 1);
    {
        SCOPED_TRACE("counted again after open");
        expectNothingBound(true);
    }
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    EXPECT_EQ(CVUSBUnInit(), 1);
    {
        SCOPED_TRACE("after uninit");
        expectNothingBound(false);
    }
    EXPECT_EQ(CVUSBUnInit(), 1);
}

TEST_F(TransportTest, ResetAndReconnectReachTheDevice)
{
    startWith({"Corvane"});
    open(1);
    EXPECT_EQ(CVResetDevice(), 1);
    EXPECT_EQ(bus().device(0).resetCount(), 1);
    EXPECT_EQ(CVReConnectDevice(), 1);
    // The device enumerated again: the old opening is gone, a new one works.
    EXPECT_EQ(deviceTakingCommands(), -1);
    open(1);
    EXPECT_EQ(deviceTakingCommands(), 0);
}

// ---- faults and time-outs (the common ones run on both backends in TransportBackends_test) ----

int32_t sendOne()
{
    uint8_t command[] = {0x10, 0x01, 0x00, 0x00};
    return CVBulkOutEP1_SendData(command, 4);
}

/// A read of two frames' room, asking the camera for `Trigger` frames first (0: none).
template <uint8_t Trigger> int32_t readTwoFrames()
{
    Bytes buffer(2 * kFrameSize);
    int32_t count = -2;
    CVBulkInEP2_GetRawData2(buffer.data(), static_cast<int32_t>(buffer.size()), &count, Trigger);
    return count;
}

TEST_F(TransportTest, StalledFrameReadLeavesItsDataForTheNextRead)
{
    startWith({"Corvane"});
    open(1);
    ASSERT_EQ(CVSetEPParameters(0x82, kShortTimeoutMs, 4096), 1);
    bus().device(0).injectFault(cvsim::Fault::Timeout);
    EXPECT_EQ(readTwoFrames<2>(), -1);
    Bytes buffer(2 * kFrameSize);
    EXPECT_EQ(CVBulkInEP2_GetRawData(buffer.data(), static_cast<int32_t>(buffer.size())),
              static_cast<int32_t>(2 * kFrameSize));
}

// ---- time-outs ----

/// Runs `transfer` on a thread of its own; should it still wait after five seconds, unplugging
/// the camera ends it, so a transfer that waits fails the test instead of hanging it.
int32_t bounded(int32_t (*transfer)())
{
    auto result = std::async(std::launch::async, transfer);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the transfer waited";
        bus().unplug(0);
    }
    return result.get();
}

int32_t readReply()
{
    uint8_t reply[16];
    return CVBulkInEP1_GetData(reply, sizeof reply);
}

int32_t readFrames()
{
    Bytes buffer(2 * kFrameSize);
    return CVBulkInEP2_GetRawData(buffer.data(), static_cast<int32_t>(buffer.size()));
}

struct ZeroTimeoutCase {
    const char *name;
    uint8_t address;
    bool waiting; ///< the device has something to move before the transfer starts
    int32_t (*run)();
    int32_t expected;
};

class ZeroTimeoutTest : public TransportTest, public ::testing::WithParamInterface<ZeroTimeoutCase>
{
};

// A time-out of 0 is one attempt: what the device has is moved, nothing is waited for.
TEST_P(ZeroTimeoutTest, MakesOneAttemptThatDoesNotWait)
{
    startWith({"Corvane"});
    open(1);
    const ZeroTimeoutCase &c = GetParam();
    ASSERT_EQ(CVSetEPParameters(c.address, 0, 0x10000), 1);
    if (c.waiting && c.address == 0x81) sendOne(); // echoed as a reply of 4 bytes
    if (c.waiting && c.address == 0x82) queueFrames(0, countingBytes(2 * kFrameSize, 0), false);
    if (!c.waiting && c.address == 0x01) bus().device(0).injectFault(cvsim::Fault::Timeout);
    EXPECT_EQ(bounded(c.run), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroTimeoutTest,
    ::testing::Values(ZeroTimeoutCase{"CommandTaken", 0x01, true, sendOne, 4},
                      ZeroTimeoutCase{"CommandNotTaken", 0x01, false, sendOne, -1},
                      ZeroTimeoutCase{"ReplyWaiting", 0x81, true, readReply, 4},
                      ZeroTimeoutCase{"NoReply", 0x81, false, readReply, -1},
                      ZeroTimeoutCase{"FramesWaiting", 0x82, true, readFrames, 2 * kFrameSize},
                      ZeroTimeoutCase{"NoFrames", 0x82, false, readFrames, -1},
                      ZeroTimeoutCase{"FramesWaitingNoRequest", 0x82, true, readTwoFrames<0>,
                                      2 * kFrameSize},
                      ZeroTimeoutCase{"NoFramesNoRequest", 0x82, false, readTwoFrames<0>, -1}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(TransportTest, NegativeTimeOutWaitsUntilTheFramesCome)
{
    startWith({"Corvane"});
    open(1);
    ASSERT_EQ(CVSetEPParameters(0x82, -1, 0x10000), 1);
    auto read = std::async(std::launch::async, readFrames);
    // Longer than any time-out a bounded wait could have taken for "no limit".
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    queueFrames(0, countingBytes(2 * kFrameSize, 0), false);
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the frames did not end the read";
        bus().unplug(0);
    }
    EXPECT_EQ(read.get(), 2 * kFrameSize);
}

// ---- threads ----

TEST_F(TransportTest, FreeRunningCameraFillsAFrameReadFromTheClockThread)
{
    startWith({"Corvane"});
    open(1);
    // Every clock step puts the next 512 bytes of one counting stream on endpoint 0x82.
    bus().device(0).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(
        nullptr, [sent = uint8_t{0}](cvsim::DeviceIo &io) mutable {
            io.queueFrameData(countingBytes(512, sent), false);
            sent = static_cast<uint8_t>(sent + 512);
        }));
    bus().setFreeRunning(true);
    Bytes buffer(4096);
    const int32_t got = CVBulkInEP2_GetRawData(buffer.data(), 4096);
    bus().setFreeRunning(false);
    EXPECT_EQ(got, 4096);
    EXPECT_EQ(buffer, countingBytes(4096, 0));
}

} // namespace
