// The factory control panel's work against the simulated camera firmware.

#include "FactoryPanel.h"

#include "FactoryPanelFixture.h"
#include "LateFifoWriter.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace camera
{
namespace
{

using FactoryPanelTest = FactoryPanelFixture;

// ---- showing the panel --------------------------------------------------------------------------

TEST_F(FactoryPanelTest, FormShowPrefillsTheCamerasOwnIdentityAndSendsNothingForThePhases)
{
    // The minimum-frame-delay flag is set on the engine before FormShow, so the state reported at
    // 193 must be read from the engine.
    engine_.minimumFrameDelay = true;
    // A phase move made before FormShow; FormShow must discard it along with the phases it resets.
    panel_.MovePhase(PhaseGroup::RgH1H3, 1, 9);
    const PanelShowState state = panel_.FormShow();

    // The status text is the module number followed directly by the serial number, with no
    // separator.
    EXPECT_EQ(state.statusText, "MV31-PLSN-PANEL-1");
    EXPECT_EQ(state.identity.moduleNo, "MV31-PL");
    EXPECT_EQ(state.identity.serialNo, "SN-PANEL-1");
    EXPECT_EQ(state.identity.userSerialNo, "NOX-1");
    EXPECT_TRUE(state.factoryMode);
    EXPECT_EQ(state.phases, kDefaultPhases);
    EXPECT_TRUE(state.minimumFrameDelay);
    // The whole packet log after FormShow is this one packet, so neither FormShow nor the earlier
    // move sent anything for the phases.
    EXPECT_EQ(commandsTo(0), (std::vector<Bytes>{{0x21, 1, 0}}));

    // Selecting camera 1 gives PhaseTick a queue to use, so an empty queue at 198 shows the move
    // was dropped, not merely unroutable.
    engine_.selected = 1;
    EXPECT_FALSE(panel_.PhaseTick()); // the earlier move was reset with the phases
    EXPECT_EQ(engine_.queue(1).UsedCount(), 0);
}

TEST_F(FactoryPanelTest, CommandsReachThePanelsCameraWhateverWasOpenedLast)
{
    // The panel is on camera 3, bus device 2; the block below opens camera 2 through the shared
    // exchange and closes it again.
    panel_.Open(3, false);
    {
        auto session = CameraExchange::instance().open(2);
    }                                      // the grabber served camera 2
    // The state is a decimal string; 18 differs from the writable state 2 only in the value 16,
    // which the tests tie to EEPROM protection.
    EXPECT_EQ(panel_.CameraState(), "18"); // exposing, EEPROM protected
    // The query reached camera 3 even though camera 2 was the last opened, and camera 2 got no
    // packet at all.
    EXPECT_EQ(commandsTo(2), (std::vector<Bytes>{{0x51, 1, 0}}));
    EXPECT_TRUE(commandsTo(1).empty());
}

TEST_F(FactoryPanelTest, CommandsStayWholeWhileAnotherThreadTalksToAnotherCamera)
{
    // done stops the grabber loop; grabberErrors counts frame-status replies that came back as
    // errors while the panel worked.
    std::atomic<bool> done{false};
    std::atomic<int> grabberErrors{0};
    std::thread grabber([&] {
        while (!done) {
            auto session = CameraExchange::instance().open(2);
            if (session.sendQueued(makeGetFrameStatus()).frameStatus.isError()) ++grabberErrors;
        }
    });
    for (int k = 0; k < 100; ++k) {
        // k * 97 peaks at 9603 for k = 99, so every value fits the four hex digits read back; for
        // k = 2 it is 194, read back as "00C2".
        const std::string value = std::to_string(k * 97);
        ASSERT_FALSE(panel_.RegWrite(std::to_string(k), value));
        // Five chars hold four hex digits and the terminator.
        char expected[5];
        std::snprintf(expected, sizeof expected, "%04X", k * 97);
        ASSERT_EQ(panel_.RegRead(std::to_string(k)).content, expected);
    }
    done = true;
    grabber.join();
    EXPECT_EQ(grabberErrors, 0);
    // Device 0 is the panel's camera 1 and device 1 is the grabber's camera 2; no command crossed
    // to the other camera.
    for (const Bytes &c : commandsTo(0)) EXPECT_NE(c[0], CMD_GET_FRAME_STATUS);
    for (const Bytes &c : commandsTo(1)) EXPECT_EQ(c[0], CMD_GET_FRAME_STATUS);
}

// ---- versions ---------------------------------------------------------------------------------

TEST_F(FactoryPanelTest, VersionsAndTheCCDParametersOfNewerControllers)
{
    // Each case gives a camera's two version strings from the fixture and whether GetVersion also
    // asks for its CCD parameters.
    const struct {
        int32_t deviceId;
        const char *controller, *dsp;
        bool ccd;
    } cases[] = {
        {1, "1.0.7", "2.1.0", true},
        {2, "1.0.6", "2.0.1", false},
        {3, "0.1.0", "3.0.0", true},
        {4, "2.0.0", "1.1.1", true},
    };
    for (const auto &c : cases) {
        panel_.Open(c.deviceId, true);
        // Open itself may send packets, so the log is cleared to see only what GetVersion sends.
        bus().clearPacketLog();
        const FirmwareVersions versions = panel_.GetVersion();
        EXPECT_EQ(versions.controller, c.controller);
        EXPECT_EQ(versions.dsp, c.dsp);
        EXPECT_EQ(versions.ccdParameters.has_value(), c.ccd) << c.controller;
        // Controller and DSP versions are two 0x01 reads with selector 1 and 2; 0x23 follows only
        // for cameras with CCD parameters.
        std::vector<Bytes> expected{{0x01, 1, 1}, {0x01, 1, 2}};
        if (c.ccd) expected.push_back({0x23, 1, 0});
        // Bus devices count from 0, camera ids from 1.
        EXPECT_EQ(commandsTo(c.deviceId - 1), expected) << c.controller;
    }
    panel_.Open(1, true);
    // The six CCD bytes are shown as a parenthesised comma list; CCDParameters gives the same
    // bytes raw.
    EXPECT_EQ(panel_.GetVersion().ccdParameters, "(26,6,34,0,4,4)");
    EXPECT_EQ(panel_.CCDParameters(), (std::array<uint8_t, 6>{26, 6, 34, 0, 4, 4}));
}

// ---- identity ---------------------------------------------------------------------------------

TEST_F(FactoryPanelTest, IdentitySetIsPaddedCutAndKeptOnlyWhenStored)
{
    panel_.SetToDevice({"MV31-RT", "SN-NEW", "USER-SERIAL-0123456789"});
    const Bytes packet = commandsTo(0).at(0);
    // 45 bytes: opcode, a length of 43 counting the bytes after the first two, the identity flag,
    // then the fields.
    ASSERT_EQ(packet.size(), 45u);
    EXPECT_EQ(packet[0], 0x20);
    EXPECT_EQ(packet[1], 43);
    EXPECT_EQ(packet[2], 1); // identity flag
    // The 22-character user serial is cut to its first 13 characters, and byte 44 is a zero after
    // it.
    EXPECT_EQ(std::string(packet.begin() + 31, packet.begin() + 44), "USER-SERIAL-0");
    EXPECT_EQ(packet[44], 0);

    auto [identity, status] = panel_.GetFromDevice();
    // Fields read back are padded with spaces to 13 characters: "MV31-RT" has 7, so 6 spaces
    // follow.
    EXPECT_EQ(identity.moduleNo, "MV31-RT      ");
    EXPECT_EQ(identity.serialNo, "SN-NEW       ");
    EXPECT_EQ(identity.userSerialNo, "USER-SERIAL-0");
    // The status joins the three padded fields with colons.
    EXPECT_EQ(status, "MV31-RT      :SN-NEW       :USER-SERIAL-0");

    // Not stored: a power cycle brings the old identity back.
    powerCycle(0);
    // The fixture's serial comes back unpadded, so the read after the cycle is the stored value,
    // not a stale copy.
    EXPECT_EQ(panel_.GetFromDevice().first.serialNo, "SN-PANEL-1");

    panel_.SetToDevice({"MV31-RT", "SN-STORED", "U"});
    panel_.StoreIdentity();
    // Storing the identity is opcode 0x24 with selector 0; StoreCCDPhases uses selector 1.
    EXPECT_EQ(commandsTo(0).back(), (Bytes{0x24, 1, 0}));
    powerCycle(0);
    EXPECT_EQ(panel_.GetFromDevice().first.serialNo, "SN-STORED    ");
}

// ---- registers, resets, trigger, state ----------------------------------------------------------

TEST_F(FactoryPanelTest, RegisterWriteAndReadBack)
{
    // RegWrite returns nothing on success; decimal 10 is written and read back as "000A".
    EXPECT_FALSE(panel_.RegWrite("5", "10"));
    EXPECT_EQ(panel_.RegRead("5").content, "000A");
    EXPECT_FALSE(panel_.RegWrite("$1FF", "0x12345")); // low byte 0xFF, low 16 bits 0x2345
    EXPECT_EQ(panel_.RegRead("255").content, "2345");
    // A write is 0x11, the address byte, then the value high byte first; a read is 0x10 and the
    // address.
    EXPECT_EQ(
        commandsTo(0),
        (std::vector<Bytes>{
            {0x11, 1, 5, 0x00, 0x0A}, {0x10, 1, 5}, {0x11, 1, 0xFF, 0x23, 0x45}, {0x10, 1, 0xFF}}));
}

TEST_F(FactoryPanelTest, TextThatIsNoIntegerIsRefusedAndNothingIsSent)
{
    const auto refusal = panel_.RegWrite("5", "ten");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->text, "'ten' is not a valid integer value");
    EXPECT_EQ(refusal->title, "Error");
    // Empty text, trailing characters, a bare prefix, a negative after $ and a leading space are
    // all refused for both address and value.
    for (const char *text : {"", "5x", "0x", "$-1", " 5"}) {
        EXPECT_TRUE(panel_.RegWrite(text, "1")) << text;
        EXPECT_TRUE(panel_.RegRead(text).refusal) << text;
    }
    // Refusals are decided before sending: not one packet reached the camera.
    EXPECT_TRUE(commandsTo(0).empty());
}

TEST_F(FactoryPanelTest, ResetsTriggerAndState)
{
    // Reset(n) sends 0x50 with n + 1, as the log at 333 shows.
    panel_.Reset(0);
    panel_.Reset(1);
    panel_.Reset(2);
    panel_.SoftTrigger();
    // Allowing flash writes sends 0x27 with 0 and forbidding them 0x27 with 1; each CameraState
    // sends its own 0x51.
    panel_.SetFlashWriteAllowed(true);
    EXPECT_EQ(panel_.CameraState(), "2"); // exposing, EEPROM writable
    panel_.SetFlashWriteAllowed(false);
    EXPECT_EQ(panel_.CameraState(), "18");
    EXPECT_EQ(commandsTo(0), (std::vector<Bytes>{{0x50, 1, 1},
                                                 {0x50, 1, 2},
                                                 {0x50, 1, 3},
                                                 {0x36, 1, 0},
                                                 {0x27, 1, 0},
                                                 {0x51, 1, 0},
                                                 {0x27, 1, 1},
                                                 {0x51, 1, 0}}));
}

// ---- phases -----------------------------------------------------------------------------------

/// Sends camera 1's queued commands to it, as the grabber would.
std::vector<Bytes> sendQueued(TCommandQueue &queue)
{
    std::vector<Bytes> sent;
    auto session = CameraExchange::instance().open(1);
    // Each command's bytes are copied before it is sent and handed back to the free list, since
    // PostFree lets the queue reuse the buffer.
    while (TUSBCommand *command = queue.TakeUsed()) {
        const Packet packet(*command);
        sent.emplace_back(packet.bytes().begin(), packet.bytes().end());
        session.sendQueued(*command);
        queue.PostFree(command);
    }
    return sent;
}

TEST_F(FactoryPanelTest, MovesWithinOneTickCoalesceIntoTheGroupMovedLast)
{
    engine_.selected = 1;
    panel_.FormShow();
    // Moves only change the panel's values; the tick sends the group moved last, here RgH1H3.
    panel_.MovePhase(PhaseGroup::ShpShdDout, 0, 30);
    panel_.MovePhase(PhaseGroup::ShpShdDout, 0, 31);
    panel_.MovePhase(PhaseGroup::RgH1H3, 2, 12);
    const auto update = panel_.PhaseTick();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->group, PhaseGroup::RgH1H3);
    // The RgH1H3 defaults are the last three CCD bytes 0, 4, 4, with index 2 moved to 12.
    EXPECT_EQ(update->values, (std::array<int32_t, 3>{0, 4, 12}));
    EXPECT_FALSE(panel_.PhaseTick());
    // One packet per tick: the two ShpShdDout moves sent nothing, yet their value 31 is kept, as
    // 375 shows.
    EXPECT_EQ(sendQueued(engine_.queue(1)), (std::vector<Bytes>{{0x71, 3, 0, 4, 12}}));

    panel_.MovePhase(PhaseGroup::ShpShdDout, 2, 40);
    ASSERT_TRUE(panel_.PhaseTick());
    EXPECT_EQ(sendQueued(engine_.queue(1)), (std::vector<Bytes>{{0x70, 3, 31, 6, 40}}));
    // The camera's CCD bytes now hold both groups: 31, 6, 40 from ShpShdDout and 0, 4, 12 from
    // RgH1H3.
    EXPECT_EQ(panel_.GetVersion().ccdParameters, "(31,6,40,0,4,12)");

    panel_.StoreCCDPhases();
    EXPECT_EQ(commandsTo(0).back(), (Bytes{0x24, 1, 1}));
    powerCycle(0);
    // After StoreCCDPhases the phases survive a power cycle.
    EXPECT_EQ(panel_.GetVersion().ccdParameters, "(31,6,40,0,4,12)");
}

TEST_F(FactoryPanelTest, WithoutASelectedCameraTheTickQueuesNothing)
{
    panel_.FormShow();
    panel_.MovePhase(PhaseGroup::ShpShdDout, 1, 7);
    const auto update = panel_.PhaseTick();
    ASSERT_TRUE(update);
    // The tick still reports the moved values, the defaults 26, 6, 34 with index 1 set to 7,
    // though selected is 0.
    EXPECT_EQ(update->values, (std::array<int32_t, 3>{26, 7, 34}));
    for (int32_t id = 1; id <= kMaxCameras; ++id) EXPECT_EQ(engine_.queue(id).UsedCount(), 0);
}

// ---- firmware download ------------------------------------------------------------------------

TEST_F(FactoryPanelTest, FirmwareIsWrittenInChunksVerifiedAndHeaderedLast)
{
    const struct {
        size_t size;
        std::vector<std::pair<int, size_t>> chunks;
        std::vector<int32_t> progress;
    } cases[] = {
        {100, {{0x4080, 32}, {0x40A0, 32}, {0x40C0, 32}, {0x40E0, 4}}, {0, 25, 50, 75, 100}},
        {64, {{0x4080, 32}, {0x40A0, 32}}, {0, 50, 100}},
        {0, {}, {0}},
    };
    panel_.SetFlashWriteAllowed(true);
    for (const auto &c : cases) {
        bus().clearPacketLog();
        std::vector<int32_t> progress;
        const PanelMessage outcome = download(firmwareFile("image.ldr", c.size), progress);
        EXPECT_EQ(outcome.text, "Firmware Download Complete!");
        EXPECT_EQ(outcome.title, "");
        EXPECT_EQ(progress, c.progress);

        std::vector<std::pair<int, size_t>> expected{{0x4000, 4}};
        expected.insert(expected.end(), c.chunks.begin(), c.chunks.end());
        expected.emplace_back(0x4000, 4);
        EXPECT_EQ(eepromWrites(), expected) << c.size;
        // The final header is 0x88, 0x66 and the size high byte first: 100 gives 0x00, 0x64.
        EXPECT_EQ(eeprom(0x4000, 4), (Bytes{0x88, 0x66, static_cast<uint8_t>(c.size >> 8),
                                            static_cast<uint8_t>(c.size)}));
        EXPECT_EQ(eeprom(0x4080, c.size), fileBytes(c.size));
    }
}

TEST_F(FactoryPanelTest, AWornCellFailsTheVerifyAndLeavesTheHeaderInvalid)
{
    panel_.SetFlashWriteAllowed(true);
    bus().device(0).withFirmware([](cvsim::Firmware &firmware, cvsim::DeviceIo &) {
        // 0x40C5 lies in the third chunk, 0x40C0 to 0x40DF, so two chunks pass (progress 50) and
        // the third fails its verify.
        dynamic_cast<cvsim::CameraFirmware &>(firmware).flash().setStuckByte(0x40C5, 0x00);
    });
    std::vector<int32_t> progress;
    const PanelMessage outcome = download(firmwareFile("image.ldr", 100), progress);
    EXPECT_EQ(outcome.text, "Eeprom Verify Fail!");
    EXPECT_EQ(outcome.title, "Error");
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50}));
    // The header stays as the first header write left it, all 0xFF, since the closing header write
    // never happens.
    EXPECT_EQ(eeprom(0x4000, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(eepromWrites().size(), 4u); // header, three chunks: nothing after the failure
}

TEST_F(FactoryPanelTest, AShortVerifyReplyProvesNothing)
{
    // The image ends in zeros, and a worn cell there holds 0x77: only the part of the read-back
    // that never arrives could look right.
    const std::string path = files_.file("padded.ldr");
    // Bytes 47 to 63 are zero, and the stuck cell 0x40B4 is image byte 52, in the second chunk's
    // second half.
    Bytes image = fileBytes(64);
    std::fill(image.begin() + 47, image.end(), 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), 64);
    panel_.SetFlashWriteAllowed(true);
    bus().device(0).withFirmware([](cvsim::Firmware &firmware, cvsim::DeviceIo &) {
        dynamic_cast<cvsim::CameraFirmware &>(firmware).flash().setStuckByte(0x40B4, 0x77);
    });
    std::vector<int32_t> progress;
    const PanelMessage outcome = download(path, progress, [](int32_t percent) {
        // The second chunk's write reply and its read-back arrive cut to half.
        if (percent == 50) bus().device(0).injectFault(cvsim::Fault::ShortReply, 2);
    });
    EXPECT_EQ(outcome.text, "Eeprom Verify Fail!");
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 50}));
    EXPECT_EQ(eeprom(0x4000, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FactoryPanelTest, ARefusedHeaderWriteIsNoCompletedDownload)
{
    panel_.SetFlashWriteAllowed(true);
    std::vector<int32_t> progress;
    const PanelMessage outcome =
        download(firmwareFile("image.ldr", 64), progress, [](int32_t percent) {
            // Written straight to the firmware after the last chunk, so only the closing header
            // write meets protection.
            if (percent == 100) commandFirmware({0x27, 1, 1}); // protected before the header
        });
    EXPECT_EQ(outcome.text, "Eeprom Write Error!");
    EXPECT_EQ(outcome.title, "Error");
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 50, 100}));
    EXPECT_EQ(eeprom(0x4000, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FactoryPanelTest, AWriteProtectedCameraStopsTheDownloadAtTheFirstWrite)
{
    // No SetFlashWriteAllowed(true): the camera is protected from setup, and only the opening
    // header write is tried.
    std::vector<int32_t> progress;
    const PanelMessage outcome = download(firmwareFile("image.ldr", 100), progress);
    EXPECT_EQ(outcome.text, "Eeprom Write Error!");
    EXPECT_EQ(progress, (std::vector<int32_t>{0}));
    EXPECT_EQ(eepromWrites(), (std::vector<std::pair<int, size_t>>{{0x4000, 4}}));
    EXPECT_EQ(eeprom(0x4080, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FactoryPanelTest, AFileTooLargeForTheImageAreaIsRefusedBeforeAnyWrite)
{
    panel_.SetFlashWriteAllowed(true);
    bus().clearPacketLog();
    std::vector<int32_t> progress;
    // One byte past the limit is refused before any packet; the message carries the limit's value,
    // checked at 496.
    const PanelMessage outcome = download(firmwareFile("big.ldr", kMaxFirmwareBytes + 1), progress);
    EXPECT_EQ(outcome.text, "Firmware File Larger Than 49024 Bytes!");
    EXPECT_EQ(outcome.title, "Error");
    EXPECT_TRUE(commandsTo(0).empty());
    EXPECT_EQ(kMaxFirmwareBytes, 49024u);
}

TEST_F(FactoryPanelTest, AFileThatCannotBeOpenedIsNamedInTheMessage)
{
    std::vector<int32_t> progress;
    const std::string path = files_.file("missing.ldr");
    const PanelMessage outcome = download(path, progress);
    // The message names the exact path given.
    EXPECT_EQ(outcome.text, path + " Open Error!");
    EXPECT_EQ(outcome.title, "Error");
    EXPECT_TRUE(commandsTo(0).empty());
}

// Only a regular file of at most the size the system reads is read: a FIFO never blocks the
// panel's window, a device never passes for an image, and nothing reaches the camera.
TEST_F(FactoryPanelTest, WhatIsNoRegularFileIsRefusedBeforeAnyWrite)
{
    const std::string fifo = files_.file("fifo.ldr");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A file truncated to one byte past cvp::MaxReadFileSize; it fails the size check, not the
    // open.
    const std::string big = firmwareFile("huge.ldr", 0);
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(cvp::MaxReadFileSize + 1)), 0);
    const std::string &folder = files_.path();
    const struct {
        std::string path, says;
    } cases[] = {
        {fifo, fifo + " Open Error!"},
        {folder, folder + " Open Error!"},
        {"/dev/zero", "/dev/zero Open Error!"},
        {big, "Firmware File Larger Than 49024 Bytes!"},
    };
    panel_.SetFlashWriteAllowed(true);
    const cvp::test::LateFifoWriter unblock(fifo);
    for (const auto &c : cases) {
        // Failures in the loop name the path being tried.
        SCOPED_TRACE(c.path);
        bus().clearPacketLog();
        std::vector<int32_t> progress;
        const PanelMessage outcome = download(c.path, progress);
        EXPECT_EQ(outcome.text, c.says);
        EXPECT_EQ(outcome.title, "Error");
        EXPECT_TRUE(commandsTo(0).empty());
    }
}

} // namespace
} // namespace camera
