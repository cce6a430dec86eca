// The command protocol end to end: the real USB transport against the simulated bus and its
// simulated camera firmware, checked byte for byte in the bus's packet log.

#include "CameraExchange.h"

#include "ImageCtlManager.h"
#include "SimulatedBus.h"
#include "SimulatedTransportTest.h"
#include "USBCommandQueue.h"
#include "ZapCameraUsbLib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace camera
{
namespace
{

using Bytes = std::vector<uint8_t>;

// Copies a packet's bytes into a plain vector, so a built command such as
// makeSetDeviceInfo(identity) can sit in an expected list and be compared with == against the bus
// log.
Bytes bytesOf(const Packet &packet)
{
    return {packet.bytes().begin(), packet.bytes().end()};
}

// Two simulated cameras. Camera id N is bus device N - 1, so commands for camera 2 show up in
// commandsTo(1).
class SimulatedCameras : public cvsim::SimulatedTransportTest
{
protected:
    void SetUp() override
    {
        SimulatedTransportTest::SetUp();
        // This first device is camera 1 on bus device 0, the one the queued-command and GPIO tests
        // use.
        scene_.addDevice({{"ModuleNo", "MV31-RT"},
                          {"SerialNo", "SN-A1"},
                          {"UserSerialNo", "USER-A1"},
                          {"FirmwareVersion", "1.2.3,4.5.6"}});
        // The 13-character serial number lets a cut-short identity reply show where its bytes
        // stop. The second version triple is what the DSP firmware query and Reserved1 report.
        scene_.addDevice({{"ModuleNo", "KV31-RT"},
                          {"SerialNo", "SN-000042-XYZ"},
                          {"UserSerialNo", "USER-B2"},
                          {"FirmwareVersion", "7.8.9,10.11.12"}});
        // Enumeration must find both devices before anything else runs. A count other than 2 stops
        // the test here.
        startTransport();
        ASSERT_EQ(CVOurDevices(kVendorId, kProductId), 2);
        // Each test begins with no remembered open camera, so openCount changes come only from
        // that test's own sessions.
        exchange().forgetOpenCamera();
        // Enumeration traffic is dropped from the log, so commandsTo lists only the commands the
        // test itself sends.
        bus().clearPacketLog();
    }

    void TearDown() override
    {
        SimulatedTransportTest::TearDown();
        // Clearing again after the base teardown keeps a session from one test from being taken as
        // already open in the next.
        exchange().forgetOpenCamera();
    }

    static cvsim::SimulatedBus &bus() { return cvsim::SimulatedBus::instance(); }
    static CameraExchange &exchange() { return CameraExchange::instance(); }

    /// A short reply time-out, so a missing reply costs little.
    static void shortReplyTimeout(CameraExchange::Session &session)
    {
        // setEndpoint answers 1 on success. The 200 makes each NoReply exchange below end quickly.
        ASSERT_EQ(session.setEndpoint(kReplyEndpoint, 200, 512), 1);
    }
};

TEST_F(SimulatedCameras, QueryDeviceReadsIdentityVersionsAndTheTypeDefaults)
{
    TImageCtlManager manager;
    int32_t maxResolutionIndex = 0;
    // With true, the identity and both firmware versions are read: the three commands expected
    // below.
    manager.QueryDevice(2, true, maxResolutionIndex);

    EXPECT_EQ(commandsTo(1),
              (std::vector<Bytes>{{0x21, 0x01, 0x00}, {0x01, 0x01, 0x01}, {0x01, 0x01, 0x02}}));
    // The query reaches only camera 2's device. Camera 1 sees no command at all.
    EXPECT_TRUE(commandsTo(0).empty());
    // Querying also sets the frame endpoint's transfer size to 0x200000 bytes.
    EXPECT_EQ(bus().device(1).transferSize(kFrameEndpoint), 0x200000u);

    EXPECT_EQ(manager.CameraModuleNo(2), "KV31-RT");
    EXPECT_EQ(manager.CameraSerialNo(2), "SN-000042-XYZ");
    TImageControl r;
    ASSERT_TRUE(manager.GetSettings(2, r));
    // The module number KV31-RT maps to type ICX445AQ. Its defaults follow: 1280 x 960, resolution
    // index 14, gains 17, ratios 146 and 158.
    EXPECT_EQ(r.DeviceType, ICX445AQ);
    EXPECT_EQ(int32_t{r.Column}, 1280);
    EXPECT_EQ(int32_t{r.Row}, 960);
    EXPECT_EQ(int32_t{r.Resolution}, 14);
    EXPECT_EQ(int32_t{r.RedGain}, 17);
    EXPECT_EQ(int32_t{r.GreenGain}, 17);
    EXPECT_EQ(int32_t{r.BlueGain}, 17);
    EXPECT_EQ(int32_t{r.RedGainRatio}, 146);
    EXPECT_EQ(int32_t{r.BlueGainRatio}, 158);
    // Reserved1 holds both firmware triples from "7.8.9,10.11.12", each followed by a zero byte.
    EXPECT_EQ(Bytes(r.Reserved1, r.Reserved1 + 8), (Bytes{7, 8, 9, 0, 10, 11, 12, 0}));
    EXPECT_EQ(maxResolutionIndex, 14);
    // Snapshot gives the same stored settings as GetSettings.
    EXPECT_EQ(manager.Snapshot(2).DeviceType, ICX445AQ);
    EXPECT_EQ(manager.Snapshot(2).RedGainRatio, 146);
}

TEST_F(SimulatedCameras, ACameraOutsideTheWorkingSetRaisesTheMaximumToSixteen)
{
    TImageCtlManager manager;
    int32_t maxResolutionIndex = 0;
    manager.QueryDevice(1, true, maxResolutionIndex); // type 2 in the working set
    EXPECT_EQ(maxResolutionIndex, 14);
    TImageControl r;
    ASSERT_TRUE(manager.GetSettings(1, r));
    // MV31-RT maps to ICX445AL, whose default gain of 15 differs from the other type's 17.
    EXPECT_EQ(r.DeviceType, ICX445AL);
    EXPECT_EQ(int32_t{r.RedGain}, 15);

    // With false the camera counts as outside the working set. The maximum then rises to 16,
    // though the same camera gave 14 with true.
    manager.QueryDevice(2, false, maxResolutionIndex);
    EXPECT_EQ(maxResolutionIndex, 16);
    manager.QueryDevice(1, true, maxResolutionIndex); // never lowered
    EXPECT_EQ(maxResolutionIndex, 16);
}

TEST_F(SimulatedCameras, AShortIdentityReplyLeavesZerosWhereNothingArrived)
{
    TImageCtlManager manager;
    int32_t maxResolutionIndex = 0;
    manager.QueryDevice(2, true, maxResolutionIndex);
    ASSERT_EQ(manager.CameraSerialNo(2), "SN-000042-XYZ");

    // The fault applies to the next reply only; the earlier query at 120 was whole.
    bus().device(1).injectFault(cvsim::Fault::ShortReply); // 22 of 45 bytes arrive
    manager.QueryDevice(2, true, maxResolutionIndex);
    // The module number lies wholly within the first 22 bytes, so it survives the cut.
    EXPECT_EQ(manager.CameraModuleNo(2), "KV31-RT");
    EXPECT_EQ(manager.CameraSerialNo(2), "SN-00"); // bytes 17..21, then zeros
}

TEST_F(SimulatedCameras, AMissingReplyIsZerosAndAFailure)
{
    auto session = exchange().open(2);
    shortReplyTimeout(session);

    // Each fault is injected again before its exchange, since each injection costs one reply.
    bus().device(1).injectFault(cvsim::Fault::NoReply);
    const Reply identity = session.exchange(makeGetDeviceInfo(), kIdentityBlockSize);
    EXPECT_FALSE(identity.complete);
    // A reply that never came keeps its expected size but holds only zeros, with complete false.
    EXPECT_EQ(Bytes(identity.bytes.begin(), identity.bytes.end()), Bytes(identity.bytes.size(), 0));

    bus().device(1).injectFault(cvsim::Fault::NoReply);
    // A lost frame-status reply is reported as an error rather than a valid status.
    EXPECT_TRUE(session.sendQueued(makeGetFrameStatus()).frameStatus.isError());

    bus().device(1).injectFault(cvsim::Fault::NoReply);
    // A lost GPIO reply leaves gpioInput empty rather than holding a zero.
    EXPECT_FALSE(session.sendQueued(makeGetGpioInput()).gpioInput.has_value());

    const Reply next = session.exchange(makeGetDeviceInfo(), kIdentityBlockSize);
    EXPECT_TRUE(next.complete); // the exchanges that lost their replies left nothing behind
    EXPECT_STREQ(decodeDeviceInfo(next).moduleNo.data(), "KV31-RT");
}

TEST_F(SimulatedCameras, DirectCommandsGoOutByteForByteAndTheirRepliesDecode)
{
    auto session = exchange().open(2);
    const uint8_t data[] = {0x11, 0x22, 0x33};

    // Five reply bytes carry the DSP version, which decodes to the second triple in the scene's
    // FirmwareVersion.
    EXPECT_EQ(decodeFirmwareVersion(session.exchange(makeGetFirmwareVersion(kDspFirmware), 5)),
              (std::array<uint8_t, 3>{10, 11, 12}));
    EXPECT_TRUE(session.exchange(makeWriteSensorRegister(0x2C, 0xABCD), 3).complete);
    EXPECT_EQ(decodeSensorRegister(session.exchange(makeReadSensorRegister(0x2C), 4)), 0xABCD);

    IdentityBlock identity = decodeDeviceInfo(session.exchange(makeGetDeviceInfo(), 45));
    EXPECT_STREQ(identity.userSerialNo.data(), "USER-B2");
    std::strcpy(identity.userSerialNo.data(), "NEW-USER");
    identity.flag = 1;
    // The changed block is written back and then stored with makeStoreToFlash. The read at 166
    // shows both took effect on the simulated firmware.
    session.send(makeSetDeviceInfo(identity));
    session.send(makeStoreToFlash(0));
    const IdentityBlock stored = decodeDeviceInfo(session.exchange(makeGetDeviceInfo(), 45));
    // Written texts are padded with spaces to 13 characters before their closing zero.
    EXPECT_STREQ(stored.userSerialNo.data(), "NEW-USER     ");
    EXPECT_STREQ(stored.moduleNo.data(), "KV31-RT      ");
    EXPECT_EQ(stored.flag, 1);

    EXPECT_TRUE(session.exchange(makeGetCCDParameters(), 33).complete);
    session.send(makeSetFlashWriteProtect(0));
    // A write goes through only while write protection is off. After makeSetFlashWriteProtect(1),
    // the same write at 179 reports failure.
    EXPECT_TRUE(eepromWriteSucceeded(session.exchange(makeEepromWrite(0x0100, data), 3)));
    // eepromReadReplyLength(3) sizes the reply for three data bytes. eepromReadData takes them
    // back out of it.
    const Reply read = session.exchange(makeEepromRead(0x0100, 3), eepromReadReplyLength(3));
    const auto readBack = eepromReadData(read);
    EXPECT_EQ(Bytes(readBack.begin(), readBack.end()), Bytes(data, data + 3));
    session.send(makeSetFlashWriteProtect(1));
    EXPECT_FALSE(eepromWriteSucceeded(session.exchange(makeEepromWrite(0x0100, data), 3)));
    session.send(makeReset(3));
    EXPECT_TRUE(session.exchange(makeGetCameraState(), 3).complete);

    const std::vector<Bytes> expected{
        {0x01, 0x01, 0x02},
        {0x11, 0x01, 0x2C, 0xAB, 0xCD},
        {0x10, 0x01, 0x2C},
        {0x21, 0x01, 0x00},
        bytesOf(makeSetDeviceInfo(identity)),
        {0x24, 0x01, 0x00},
        {0x21, 0x01, 0x00},
        {0x23, 0x01, 0x00},
        {0x27, 0x01, 0x00},
        {0x25, 0x05, 0x01, 0x00, 0x11, 0x22, 0x33},
        {0x26, 0x03, 0x01, 0x00, 0x03},
        {0x27, 0x01, 0x01},
        {0x25, 0x05, 0x01, 0x00, 0x11, 0x22, 0x33},
        {0x50, 0x01, 0x03},
        {0x51, 0x01, 0x00},
    };
    EXPECT_EQ(commandsTo(1), expected);
    // The set-device-info command is the whole 45-byte identity block, as large as the block it
    // replaces.
    EXPECT_EQ(commandsTo(1)[4].size(), kIdentityBlockSize);
    EXPECT_TRUE(commandsTo(0).empty());
}

TEST_F(SimulatedCameras, QueuedCommandsGoOutByteForByteWithTheirOutcomes)
{
    // One queue per camera. The manager only posts commands into them, and nothing reaches the bus
    // until the loop at 237 drains camera 1's queue.
    std::array<std::unique_ptr<TCommandQueue>, kMaxCameras> queues;
    EngineLinks links;
    for (size_t i = 0; i < queues.size(); ++i) {
        queues[i] = std::make_unique<TCommandQueue>();
        links.queues[i] = queues[i].get();
    }
    // The work-mode command sent below ends with 0x0A, the same value as this bit depth of 10.
    links.bitDepth = 10;
    TImageCtlManager manager;
    manager.Connect(links);

    ASSERT_EQ(manager.SetWorkMode(1, EXT_TRIGGER_MODE), 1);
    ASSERT_EQ(manager.SetCCDFrequency(1, 2), 1);
    ASSERT_EQ(manager.SetResolution(1, 1280, 480, OTwoBinMode, 4, 0), 1);
    ASSERT_EQ(manager.SetXYStart(1, 0, 8), 1);
    ASSERT_EQ(manager.SetGains(1, 20, 21, 22), 1);
    ASSERT_EQ(manager.SetExposureTime(1, 400), 1);
    ASSERT_EQ(manager.SetFrameTime(1, 70000), 1);
    ASSERT_EQ(manager.SetUserMark(1, 0x5A), 1);
    // SetGpioConfigByte and SetGpioCurrentSet only store a byte. The 14 queued commands come from
    // the other calls, and SendGPIOConfig and SendGPIOOutput carry the stored bytes.
    ASSERT_TRUE(manager.SetGpioConfigByte(1, 0x0F));
    ASSERT_EQ(manager.SendGPIOConfig(1), 1);
    ASSERT_TRUE(manager.SetGpioCurrentSet(1, 0xA5));
    ASSERT_EQ(manager.SendGPIOOutput(1), 1);
    ASSERT_EQ(manager.RequestGPIOInput(1), 1);
    ASSERT_EQ(manager.SetSHPSHDDOUT(1, 1, 2, 3), 1);
    ASSERT_EQ(manager.SetRGH1H3(1, 4, 5, 6), 1);
    ASSERT_EQ(manager.SoftTrigger(1), 1);

    // What the grabber does with the camera's queue.
    auto session = exchange().open(1);
    std::vector<QueuedOutcome> outcomes;
    // TakeUsed hands out the posted commands in posting order, which the expected list confirms.
    // Each slot goes back with PostFree once sent.
    while (TUSBCommand *slot = queues[0]->TakeUsed()) {
        outcomes.push_back(session.sendQueued(*slot));
        queues[0]->PostFree(slot);
    }
    const QueuedOutcome status = session.sendQueued(makeGetFrameStatus());
    session.send(Packet(makeDiscardFrames(2)));
    // Without a buffer nothing is read and the answer is 0, yet the transfer command for three
    // frames still goes out last.
    EXPECT_EQ(session.readFrames(nullptr, 0, 3), 0);

    // In every command here, the second byte counts the bytes after it. In the resolution command,
    // 0x0500 is 1280 columns and 0x01E0 is 480 rows; the XY start is 0 and 8 as two 16-bit values;
    // the exposure is 0x00000190, which is 400.
    const std::vector<Bytes> expected{
        {0x30, 0x02, 0x01, 0x0A},
        {0x32, 0x01, 0x02},
        {0x60, 0x07, 0x05, 0x00, 0x01, 0xE0, 0x81, 0x04, 0x00},
        {0x61, 0x04, 0x00, 0x00, 0x00, 0x08},
        {0x62, 0x03, 20, 21, 22},
        {0x63, 0x04, 0x00, 0x00, 0x01, 0x90},
        {0x64, 0x02, 0x11, 0x70},
        {0x37, 0x01, 0x5A},
        {0x40, 0x02, 0x03, 0x0F},
        {0x40, 0x02, 0x01, 0xA5},
        {0x41, 0x01, 0x00},
        {0x70, 0x03, 1, 2, 3},
        {0x71, 0x03, 4, 5, 6},
        {0x36, 0x01, 0x00},
        {0x33, 0x01, 0x00},
        {0x35, 0x01, 0x02},
        {0x34, 0x01, 0x03},
    };
    EXPECT_EQ(commandsTo(0), expected);

    // Only the 14 queued commands count; the status, discard and transfer sent afterwards are not
    // among the outcomes.
    ASSERT_EQ(outcomes.size(), 14u);
    EXPECT_EQ(outcomes[0].workMode, std::optional<uint8_t>(1));
    EXPECT_EQ(outcomes[0].pauseMs, 100);
    EXPECT_EQ(outcomes[1].pauseMs, 100);
    ASSERT_TRUE(outcomes[2].resolution.has_value());
    EXPECT_EQ(outcomes[2].resolution->columns, 1280);
    EXPECT_EQ(outcomes[2].resolution->rows, 480);
    EXPECT_EQ(outcomes[2].resolution->resolutionIndex, 10);
    EXPECT_EQ(outcomes[2].resolution->binCode, 1);
    EXPECT_EQ(outcomes[2].pauseMs, 100);
    // Work mode, frequency and resolution each ask a 100 ms pause, the XY start 50 ms, and every
    // later command none.
    EXPECT_EQ(outcomes[3].pauseMs, 50);
    for (size_t i = 4; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i].pauseMs, 0) << i;
    // Inputs (config bits set) read high; the output pins read their latch.
    EXPECT_EQ(outcomes[10].gpioInput, std::optional<uint8_t>((0xA5 & ~0x0F) | 0x0F));

    EXPECT_FALSE(status.frameStatus.isError());
    // The status reply reflects the resolution and binning sent earlier in the same queue.
    EXPECT_TRUE(status.frameStatus.matches(1280, 480, OTwoBinMode));

    // The camera keeps the phases it was sent and reports them in bytes 27..32.
    EXPECT_EQ(decodeCCDParameters(
                  session.exchange(makeGetCCDParameters(), replyLength(CMD_GET_CCD_PARAMETERS))),
              (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SimulatedCameras, ASessionOpensOnlyWhenItsCameraIsNotOpen)
{
    const int before0 = bus().device(0).openCount();
    const int before1 = bus().device(1).openCount();
    {
        // open(2) opens bus device 1. The first open(1) opens device 0.
        auto s = exchange().open(2);
    }
    {
        auto s = exchange().open(1);
    }
    {
        // Camera 1 is still the open camera after the previous session ended, so this open does
        // not open the device again.
        auto s = exchange().open(1);
    }
    EXPECT_EQ(bus().device(0).openCount(), before0 + 1);
    EXPECT_EQ(bus().device(1).openCount(), before1 + 1);
    {
        // reopen opens camera 1's device even though it is already the open one.
        auto s = exchange().reopen(1);
        EXPECT_EQ(s.deviceId(), 1);
    }
    EXPECT_EQ(bus().device(0).openCount(), before0 + 2);
    {
        auto s = exchange().open(3); // no third camera
        // A camera id past the two present yields a session with device id 0, and its send answers
        // -1.
        EXPECT_EQ(s.deviceId(), 0);
        EXPECT_EQ(s.send(makeGetDeviceInfo()), -1);
    }
    {
        // After the failed open, no camera is remembered as open.
        auto s = exchange().current();
        EXPECT_EQ(s.deviceId(), 0);
    }
}

TEST_F(SimulatedCameras, ExchangesOnTwoThreadsNeverTakeEachOthersReplies)
{
    constexpr int kRounds = 150;
    int gpioFailures = 0;
    // Camera 1 has no GPIO configuration here, and its pins are expected to read 0xFF every round.
    std::thread grabber([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto session = exchange().open(1);
            if (session.sendQueued(makeGetGpioInput()).gpioInput != std::optional<uint8_t>(0xFF))
                ++gpioFailures;
        }
    });
    int identityFailures = 0;
    for (int i = 0; i < kRounds; ++i) {
        auto session = exchange().open(2);
        const Reply reply = session.exchange(makeGetDeviceInfo(), kIdentityBlockSize);
        if (!reply.complete || std::string(decodeDeviceInfo(reply).moduleNo.data()) != "KV31-RT")
            ++identityFailures;
    }
    grabber.join();
    EXPECT_EQ(gpioFailures, 0);
    EXPECT_EQ(identityFailures, 0);
    // Exactly one command per round on each device: no exchange was retried or sent to the other
    // camera.
    EXPECT_EQ(commandsTo(0).size(), static_cast<size_t>(kRounds));
    EXPECT_EQ(commandsTo(1).size(), static_cast<size_t>(kRounds));
}

} // namespace
} // namespace camera
