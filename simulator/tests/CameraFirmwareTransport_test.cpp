// The camera firmware on the simulated bus, driven through the USB transport's exports as the
// camera SDK drives a camera.

#include "CameraScene.h"
#include "FrameStream.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <SimulatedTransportTest.h>
#include <ZapCameraUsbLib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvsim
{
namespace
{

// Vendor and product ID pair given to CVOurDevices and CVOpenDevice in open(). Both calls are
// expected to report exactly one matching device.
constexpr int32_t kVid = 0x04B4;
constexpr int32_t kPid = 0x0528;

// Shorthand for the process-wide bus. Tests use it to read device state, unplug and replug, and
// advance the simulated clock.
SimulatedBus &bus()
{
    return SimulatedBus::instance();
}

class CameraOnTheBusTest : public SimulatedTransportTest
{
protected:
    // Adds the device to the scene first, then starts the transport, and only then opens the
    // camera. open() asserts that exactly one device with kVid/kPid is listed.
    void start(const SceneFile::Keys &keys = {})
    {
        scene_.addDevice(keys);
        startTransport();
        open();
    }

    // ASSERT_ in a void helper returns only from the helper, so a failed open does not stop the
    // calling test by itself.
    static void open()
    {
        ASSERT_EQ(CVOurDevices(kVid, kPid), 1);
        ASSERT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    }

    static void send(std::vector<uint8_t> packet)
    {
        // The OUT write returns the count of bytes taken, which must equal the whole packet.
        ASSERT_EQ(CVBulkOutEP1_SendData(packet.data(), static_cast<int32_t>(packet.size())),
                  static_cast<int32_t>(packet.size()));
    }

    /// Writes a command and reads its reply of `length` bytes, as a direct command does.
    static Bytes ask(std::vector<uint8_t> packet, int32_t length)
    {
        send(std::move(packet));
        // The buffer is sized to the expected reply. A short read is flagged by EXPECT_EQ, and the
        // buffer is trimmed so callers see only the bytes received.
        Bytes reply(static_cast<size_t>(length), 0);
        int32_t got = CVBulkInEP1_GetData(reply.data(), length);
        EXPECT_EQ(got, length);
        // A negative count from the read is clamped to an empty reply instead of being passed to
        // resize as a huge size_t.
        reply.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return reply;
    }

    static int framesWaiting()
    {
        // Byte 2 of the 8-byte frame-status reply is the number of frames held. A short reply
        // yields -1, so a failed read never looks like zero frames.
        Bytes r = ask({0x33, 1, 0}, 8);
        return r.size() == 8 ? r[2] : -1;
    }

    static void setResolution(int columns, int rows)
    {
        // Columns and rows are sent as big-endian 16-bit values, followed by bin byte 0,
        // buffer-count byte 4 and a zero. Example: 256 becomes 0x01, 0x00.
        send({0x60, 7, static_cast<uint8_t>(columns >> 8), static_cast<uint8_t>(columns),
              static_cast<uint8_t>(rows >> 8), static_cast<uint8_t>(rows), 0, 4, 0});
    }

    /// Reads n frames of `frameBytes` each the way the grabber does: one queued read that
    /// asks the camera for n frames.
    static Bytes readFrames(uint8_t n, size_t frameBytes)
    {
        // n * frameBytes is the exact size of n frames. The single EP2 read passes n, so the
        // camera is asked for all of them in one transfer, and the count must equal the whole
        // buffer.
        Bytes data(n * frameBytes, 0);
        int32_t count = 0;
        EXPECT_EQ(
            CVBulkInEP2_GetRawData2(data.data(), static_cast<int32_t>(data.size()), &count, n), 1);
        EXPECT_EQ(count, static_cast<int32_t>(data.size()));
        return data;
    }

    static std::string text(const Bytes &reply, size_t offset)
    {
        // Takes a 14-byte identity field at offset and cuts it at the first NUL. Without a NUL,
        // find returns npos and all 14 bytes are kept. The reply must hold offset + 14 bytes.
        std::string s(reply.begin() + static_cast<long>(offset),
                      reply.begin() + static_cast<long>(offset) + 14);
        return s.substr(0, s.find('\0'));
    }
};

TEST_F(CameraOnTheBusTest, EveryReplyHasItsLength)
{
    start();
    struct Case {
        std::vector<uint8_t> packet;
        int32_t length;
    };
    const Case cases[] = {
        {{0x01, 1, 1}, 5},
        {{0x10, 1, 3}, 4},
        {{0x11, 1, 3, 0x01, 0x02}, 3},
        {{0x21, 1, 0}, 45},
        {{0x23, 1, 0}, 33},
        {{0x25, 3, 0x40, 0x00, 0xFF}, 3},
        {{0x26, 3, 0x40, 0x00, 4}, 6},
        {{0x33, 1, 0}, 8},
        {{0x41, 1, 0}, 3},
        {{0x51, 1, 0}, 3},
    };
    for (const auto &c : cases) {
        Bytes r = ask(c.packet, c.length);
        ASSERT_EQ(r.size(), static_cast<size_t>(c.length)) << int(c.packet[0]);
        EXPECT_EQ(r[0], c.packet[0]);
        // Each reply must be taken whole, with nothing left queued on the device for the next
        // command to pick up.
        EXPECT_EQ(bus().device(0).queuedReplies(), 0u) << int(c.packet[0]);
    }
    // Register 3 was written with 0x01, 0x02 by the 0x11 case above, so reading it back returns
    // those two bytes.
    EXPECT_EQ(ask({0x10, 1, 3}, 4), (Bytes{0x10, 0, 0x01, 0x02}));
}

TEST_F(CameraOnTheBusTest, CommandsWithoutReplyQueueNone)
{
    start();
    const std::vector<std::vector<uint8_t>> packets = {
        {0x27, 1, 1},
        {0x30, 2, 0, 8},
        {0x32, 1, 1},
        {0x35, 1, 1},
        {0x36, 1, 0},
        {0x37, 1, 7},
        {0x40, 2, 3, 0xFF},
        {0x40, 2, 1, 0},
        {0x60, 7, 0x05, 0x70, 0x04, 0x10, 0x81, 0x04, 0x00},
        {0x61, 4, 0, 0, 0, 0},
        {0x62, 3, 14, 14, 14},
        {0x63, 4, 0x00, 0x00, 0x01, 0x90},
        {0x64, 2, 0, 10},
        {0x70, 3, 26, 6, 34},
        {0x71, 3, 0, 4, 4},
        {0x24, 1, 1},
        {0x50, 1, 3},
    };
    for (const auto &p : packets) send(p);
    // Setting-only commands queue neither a reply nor frame data, and the clock is never advanced
    // here.
    EXPECT_EQ(bus().device(0).queuedReplies(), 0u);
    EXPECT_EQ(bus().device(0).queuedFrameBytes(), 0u);
}

TEST_F(CameraOnTheBusTest, DefaultCameraIsAMonochromeSpectrometer)
{
    start();
    Bytes r = ask({0x21, 1, 0}, 45);
    EXPECT_NE(text(r, 3).find("MV31"), std::string::npos);
    EXPECT_NE(text(r, 31).find("NOX"), std::string::npos);
    EXPECT_EQ(sensorForModule(text(r, 3)).type, 4);
    Bytes status = ask({0x33, 1, 0}, 8);
    // Bytes 3..7 of the status are columns 0x0570 = 1392 and rows 0x0410 = 1040, both big-endian,
    // then bin 0.
    EXPECT_EQ(Bytes(status.begin() + 3, status.end()), (Bytes{0x05, 0x70, 0x04, 0x10, 0}));
}

std::vector<uint8_t> deviceInfoPacket(const std::string &user)
{
    // Byte 0 is 0x20 and byte 1 is 43, which is 45 minus the two header bytes. The module, serial
    // and user texts go at offsets 3, 17 and 31 in 14-byte zero-filled fields.
    std::vector<uint8_t> packet(45, 0);
    packet[0] = 0x20;
    packet[1] = 43;
    packet[2] = 1;
    const std::string module = "CV-MV31PL", serial = "SN-000001";
    std::copy(module.begin(), module.end(), packet.begin() + 3);
    std::copy(serial.begin(), serial.end(), packet.begin() + 17);
    std::copy(user.begin(), user.end(), packet.begin() + 31);
    return packet;
}

TEST_F(CameraOnTheBusTest, StoredIdentitySurvivesUnplugAndReplug)
{
    start();
    send(deviceInfoPacket("NOX-STORED"));
    // Stores the identity present now. The packet sent after it changes only the live copy, which
    // a replug discards.
    send({0x24, 1, 0});
    send(deviceInfoPacket("NOX-VOLATILE"));
    EXPECT_EQ(text(ask({0x21, 1, 0}, 45), 31), "NOX-VOLATILE");
    bus().unplug(0);
    bus().replug(0);
    // The device is opened again after the replug before any command is sent.
    open();
    EXPECT_EQ(text(ask({0x21, 1, 0}, 45), 31), "NOX-STORED");
}

TEST_F(CameraOnTheBusTest, EepromRefusesWritesUntilUnprotected)
{
    start();
    // While protected, the write reply carries 0x10 in byte 2. After 0x27 with argument 0, the
    // same kind of write is answered with 8 and reads back as written.
    EXPECT_EQ(ask({0x25, 6, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 3)[2], 0x10);
    send({0x27, 1, 0});
    EXPECT_EQ(ask({0x25, 6, 0x40, 0x00, 0x88, 0x66, 0x00, 0x20}, 3)[2], 8);
    EXPECT_EQ(ask({0x26, 3, 0x40, 0x00, 4}, 6), (Bytes{0x26, 0, 0x88, 0x66, 0x00, 0x20}));
}

TEST_F(CameraOnTheBusTest, FrameStatusCountsFramesAsTheClockRuns)
{
    start();
    EXPECT_EQ(framesWaiting(), 0);
    // At default settings a frame finishes every 20 ms of simulated clock, so 20 ms gives 1 frame
    // and 60 ms in total gives 3.
    bus().advance(20000);
    EXPECT_EQ(framesWaiting(), 1);
    bus().advance(40000);
    EXPECT_EQ(framesWaiting(), 3);
}

TEST_F(CameraOnTheBusTest, TransferSendsPixelsAndTrailers)
{
    start();
    setResolution(256, 4);
    send({0x63, 4, 0, 0, 0, 200}); // 10 ms
    send({0x37, 1, 0x42});
    send({0x62, 3, 9, 10, 11});
    // The frame period is 10 ms here, so 25 ms yields two held frames.
    bus().advance(25000);
    ASSERT_EQ(framesWaiting(), 2);
    // 256 x 4 = 1024 one-byte pixels, plus the 512-byte trailer, gives 1536.
    const size_t size = frameSize(256, 4, 8);
    ASSERT_EQ(size, 1536u);
    Bytes data = readFrames(2, size);
    for (size_t k = 0; k < 2; ++k) {
        const uint8_t *frame = data.data() + k * size;
        EXPECT_EQ(frame[0], 0);
        // The test pattern value is row plus column: 1 + 5 = 6.
        EXPECT_EQ(frame[256 + 5], 6); // row 1, column 5
        FrameTrailer t = decodeTrailer(std::span(frame + size - 512, 512));
        EXPECT_EQ(t.column, 256);
        EXPECT_EQ(t.row, 4);
        EXPECT_EQ(t.userMark, 0x42);
        EXPECT_EQ(t.redGain, 9);
        EXPECT_EQ(t.blueGain, 11);
        EXPECT_EQ(t.exposureTime, 200u);
        // Time stamps are in milliseconds at each frame's end: 10 ms for the first frame and 20 ms
        // for the second.
        EXPECT_EQ(t.timeStamp, 10 * (k + 1));
    }
    EXPECT_EQ(framesWaiting(), 0);
}

TEST_F(CameraOnTheBusTest, TwelveBitFramesCarryHighBitsFirst)
{
    start({{"Source", "flat"}, {"DarkLevel", "0"}, {"ReadNoise", "0"}, {"Gain", "12.3"}});
    // Switches the host read to 10-bit depth, which makes each pixel two bytes.
    send({0x30, 2, 0, 10});
    setResolution(16, 16);
    bus().advance(20000); // 20 ms at 12.3 counts per ms: 246 = 0x0F6
    const size_t size = frameSize(16, 16, 10);
    ASSERT_EQ(size, 1024u);
    Bytes data = readFrames(1, size);
    // 246 = 0x0F6: the high eight bits 0x0F come first, and the low four bits 0x6 follow in the
    // second byte.
    EXPECT_EQ(data[0], 0x0F);
    EXPECT_EQ(data[1], 0x06);
}

// The scene file is watched while the transport runs: a frame exposed before an edit keeps its
// light, the next exposure sees the new one.
TEST_F(CameraOnTheBusTest, EditedSceneLightsTheNextExposure)
{
    start({{"Source", "dark"}, {"DarkLevel", "100"}, {"ReadNoise", "0"}, {"Gain", "10"}});
    setResolution(16, 4);
    bus().advance(20000);
    ASSERT_EQ(framesWaiting(), 1);
    scene_.set(0, "Source", "flat");
    scene_.set(0, "Manufacturer", "Corvane edited"); // tells when the edit was applied
    ASSERT_TRUE(scene_.save());
    // Waits until the device reports the edited manufacturer, which shows the watched file has
    // been applied.
    ASSERT_TRUE(eventually([] { return bus().device(0).manufacturer() == "Corvane edited"; }));

    const size_t size = frameSize(16, 4, 10);
    // Ten-bit reading is chosen only now. The frame already held is still sent at the depth in
    // force at transfer time.
    send({0x30, 2, 0, 10});
    // The held frame was exposed in the dark, so it reads the dark level 100, whose high byte is
    // 100 >> 4 = 6.
    EXPECT_EQ(readFrames(1, size)[0], 100 >> 4); // dark: the dark level alone
    bus().advance(20000);
    EXPECT_EQ(readFrames(1, size)[0], 300 >> 4); // 100 + 10 counts per ms over 20 ms
}

TEST_F(CameraOnTheBusTest, TriggeredCameraWaitsForTheSoftTrigger)
{
    start();
    setResolution(64, 8);
    // 0x30 with first argument 1 selects trigger mode. Without a trigger, no frame appears however
    // long the clock runs.
    send({0x30, 2, 1, 8});
    bus().advance(100000);
    EXPECT_EQ(framesWaiting(), 0);
    // The soft trigger starts one exposure, so a single frame is held one 20 ms step later.
    send({0x36, 1, 0});
    bus().advance(20000);
    ASSERT_EQ(framesWaiting(), 1);
    Bytes data = readFrames(1, frameSize(64, 8, 8));
    FrameTrailer t = decodeTrailer(std::span(data.data() + data.size() - 512, 512));
    EXPECT_EQ(t.triggerOccurred, 1);
    EXPECT_EQ(t.triggerEventCount, 1);
}

TEST_F(CameraOnTheBusTest, RotatedCameraSendsItsLastPixelFirst)
{
    start({{"ModuleNo", "CV-MV31RW"}});
    setResolution(32, 2);
    bus().advance(20000);
    Bytes data = readFrames(1, frameSize(32, 2, 8));
    // The rotated sensor sends its pixels in reverse order. Wire pixel 0 is upright row 1, column
    // 31, whose pattern value is 1 + 31 = 32.
    EXPECT_EQ(data[0], (1 + 31) & 0xFF); // row 1, column 31
    EXPECT_EQ(data[63], 0);              // row 0, column 0
}

} // namespace
} // namespace cvsim
