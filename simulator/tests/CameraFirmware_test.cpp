// The camera firmware driven through its seam: packets in, replies and frame bytes out, with
// a hand-stepped clock.

#include "CameraFirmware.h"

#include <cvplatform/IniFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace cvsim
{
namespace
{

/// Records what the firmware queues on the device's endpoints.
class RecordingIo final : public DeviceIo
{
public:
    // Replies are kept whole and in arrival order, so tests can count them or inspect the last
    // one.
    void queueReply(Bytes reply) override { replies.push_back(std::move(reply)); }
    void queueFrameData(Bytes data, bool endOfTransfer) override
    {
        // Each chunk keeps its end-of-transfer flag. The tests read an empty chunk with the flag
        // set as a zero-length end packet.
        frames.push_back({std::move(data), endOfTransfer});
    }
    // The firmware reads the time through this. Tests set clock directly, so a command sees a
    // moved clock even without onClock.
    Micros now() const override { return clock; }

    struct FrameData {
        Bytes bytes;
        bool endOfTransfer;
    };
    std::vector<Bytes> replies;
    std::vector<FrameData> frames;
    Micros clock = 0;
};

/// A scene file in a folder of its own.
class SceneDir
{
public:
    SceneDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "cvsim-fw-XXXXXX").string();
        // mkdtemp replaces the XXXXXX suffix in place, so the template must be a writable buffer
        // that outlives the call.
        dir_ = mkdtemp(templ.data());
    }
    // Deletes the folder together with every file written into it.
    ~SceneDir() { std::filesystem::remove_all(dir_); }
    // Copies are deleted because two copies would remove the same folder twice.
    SceneDir(const SceneDir &) = delete;
    SceneDir &operator=(const SceneDir &) = delete;

    cvp::IniFile write(const std::string &name, const std::string &text) const
    {
        std::string path = (std::filesystem::path(dir_) / name).string();
        // The temporary ofstream is flushed and closed at the end of this statement, before
        // IniFile opens the path.
        std::ofstream(path) << text;
        return cvp::IniFile(path);
    }

private:
    std::string dir_;
};

CameraScene sceneOf(const SceneDir &dir, const std::string &body,
                    const std::string &file = "scene.ini")
{
    // Puts body under a [Device1] section and reads that section. Another file name gives a scene
    // in a separate file, as FlashBelongsToOneDevice uses.
    return readCameraScene(dir.write(file, "[Device1]\n" + body), "Device1");
}

/// 12-bit value of pixel k of a two-byte frame.
int value12(const Bytes &frame, size_t k)
{
    // Pixel k occupies bytes 2k and 2k+1: the first holds the high eight bits, and the low nibble
    // of the second holds the low four. Example: 0x0F, 0x06 give 0xF6 = 246.
    return (frame[2 * k] << 4) | (frame[2 * k + 1] & 0xF);
}

class CameraFirmwareTest : public ::testing::Test
{
protected:
    void create(const std::string &body = "")
    {
        // Each call builds new firmware from a freshly written scene file. The tests use this as
        // unplugging and plugging in the same camera.
        fw_ = std::make_unique<CameraFirmware>(sceneOf(dir_, body));
        io_.clock = 0; // the device's clock starts when it is plugged in
    }

    void send(std::vector<uint8_t> packet) { fw_->onCommand(packet, io_); }

    /// Sends a command with a reply and answers the reply.
    Bytes ask(std::vector<uint8_t> packet)
    {
        // Replies are counted before sending, so a command that queues none fails the check and
        // returns empty instead of an older reply.
        size_t before = io_.replies.size();
        send(std::move(packet));
        EXPECT_EQ(io_.replies.size(), before + 1) << "no reply";
        return io_.replies.size() > before ? io_.replies.back() : Bytes{};
    }

    void stepTo(Micros t)
    {
        // The clock is set before onClock because the firmware reads time through io_.now().
        // Frames due up to t are produced by that call.
        io_.clock = t;
        fw_->onClock(io_);
    }

    struct Status {
        int waiting, columns, rows, bin;
    };
    Status frameStatus()
    {
        Bytes r = ask({0x33, 1, 0});
        // Byte 2 is frames held, bytes 3-4 and 5-6 are columns and rows big-endian, and byte 7 is
        // bin.
        return {r[2], (r[3] << 8) | r[4], (r[5] << 8) | r[6], r[7]};
    }

    void setResolution(int columns, int rows, uint8_t bin, uint8_t bufferCnt)
    {
        // Columns and rows are big-endian 16-bit values, followed by the bin byte, the
        // buffer-count byte and a trailing zero.
        send({0x60, 7, static_cast<uint8_t>(columns >> 8), static_cast<uint8_t>(columns),
              static_cast<uint8_t>(rows >> 8), static_cast<uint8_t>(rows), bin, bufferCnt, 0});
    }

    void setExposure(uint32_t units)
    {
        // Exposure is a big-endian 32-bit count of 50 µs units as these tests use them, so 400
        // units are 20 ms.
        send({0x63, 4, static_cast<uint8_t>(units >> 24), static_cast<uint8_t>(units >> 16),
              static_cast<uint8_t>(units >> 8), static_cast<uint8_t>(units)});
    }

    /// Transfers n frames and answers the frame data queued.
    std::vector<RecordingIo::FrameData> transfer(uint8_t n)
    {
        // Earlier frame data is cleared so the result holds only what this one transfer command
        // queues.
        io_.frames.clear();
        send({0x34, 1, n});
        return io_.frames;
    }

    /// One frame of `columns` x `rows` 8-bit pixels, taken after one frame period.
    Bytes takeFrame8(int columns, int rows)
    {
        setResolution(columns, rows, 0, 4);
        // One second of clock is far longer than a frame period, so the buffer is full, and the
        // one-frame transfer sends the oldest frame held.
        stepTo(io_.clock + 1000000);
        auto frames = transfer(1);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? Bytes{} : frames[0].bytes;
    }

    static std::string text(const Bytes &reply, size_t offset)
    {
        // Takes the 14-byte field at offset and stops at the first NUL. If there is none, all 14
        // bytes are kept.
        std::string s(reply.begin() + static_cast<long>(offset),
                      reply.begin() + static_cast<long>(offset) + 14);
        return s.substr(0, s.find('\0'));
    }

    // Members are destroyed in reverse order, so the firmware goes first and the folder holding
    // its scene file is removed last.
    SceneDir dir_;
    RecordingIo io_;
    std::unique_ptr<CameraFirmware> fw_;
};

// --- identity, versions, registers, flash ------------------------------------------------

TEST_F(CameraFirmwareTest, DeviceInfoReplyIsTheIdentityBlock)
{
    create("ModuleNo=XY-MV31PL-7\nSerialNo=S123\nUserSerialNo=NOX-42\n");
    Bytes r = ask({0x21, 1, 0});
    ASSERT_EQ(r.size(), 45u);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(text(r, 3), "XY-MV31PL-7");
    EXPECT_EQ(text(r, 17), "S123");
    EXPECT_EQ(text(r, 31), "NOX-42");
    // Bytes 16, 30 and 44 close the three 14-byte fields at 3, 17 and 31 and stay zero.
    EXPECT_EQ(r[16], 0);
    EXPECT_EQ(r[30], 0);
    EXPECT_EQ(r[44], 0);
}

TEST_F(CameraFirmwareTest, AnswersLeaveAtTheFirstClockStepAfterTheReplyLatency)
{
    create("ReplyLatency=500\nSerialNo=S-LATE\n");
    stepTo(40000); // two frames held
    send({0x21, 1, 0});
    send({0x34, 1, 1});
    send({0x33, 1, 0});
    // The latency runs 500 µs from 40000, so at 40499 nothing has left yet.
    stepTo(40499);
    EXPECT_TRUE(io_.replies.empty());
    EXPECT_TRUE(io_.frames.empty());
    // The transfer counts among the answers in flight, alongside the two replies.
    EXPECT_EQ(fw_->answersOnTheirWay(), 3u);
    stepTo(40500);
    EXPECT_EQ(fw_->answersOnTheirWay(), 0u);
    ASSERT_EQ(io_.replies.size(), 2u); // in the order of their commands
    EXPECT_EQ(text(io_.replies[0], 17), "S-LATE");
    EXPECT_EQ(io_.replies[1][0], 0x33);
    EXPECT_EQ(io_.replies[1][2], 1); // the frame sent had left the buffer at its command
    ASSERT_EQ(io_.frames.size(), 1u);
    // 1392 x 1040 one-byte pixels are rounded up to whole 512-byte blocks, then the 512-byte
    // trailer follows.
    EXPECT_EQ(io_.frames[0].bytes.size(), size_t{(1392 * 1040 + 511) / 512 * 512 + 512});
}

TEST_F(CameraFirmwareTest, APowerCycleDropsTheAnswersOnTheirWay)
{
    create("ReplyLatency=1\n");
    send({0x21, 1, 0});
    // The plug-in comes before the 1 µs latency expires, so the queued reply is dropped rather
    // than delivered later.
    fw_->onPlugIn(io_);
    stepTo(1000);
    EXPECT_TRUE(io_.replies.empty());
}

TEST_F(CameraFirmwareTest, DefaultIdentityIsAMonochromeSpectrometerCamera)
{
    create();
    Bytes r = ask({0x21, 1, 0});
    EXPECT_NE(text(r, 3).find("MV31"), std::string::npos);
    EXPECT_NE(text(r, 31).find("NOX"), std::string::npos);
    EXPECT_EQ(fw_->sensor().type, 4);
    EXPECT_FALSE(fw_->sensor().colour);
    EXPECT_FALSE(fw_->sensor().rotated);
    // With no resolution command, the status reports the sensor's full 1392 x 1040.
    EXPECT_EQ(frameStatus().columns, 1392);
    EXPECT_EQ(frameStatus().rows, 1040);
}

TEST_F(CameraFirmwareTest, IdentityTextsAreCutToThirteenCharacters)
{
    create("ModuleNo=ABCDEFGHIJKLMNOPQ\n");
    Bytes r = ask({0x21, 1, 0});
    // Seventeen letters are cut to 13, so the 14th byte of the field remains a terminator.
    EXPECT_EQ(text(r, 3), "ABCDEFGHIJKLM");
}

TEST(CameraSensorRule, SensorTypeFollowsTheModuleTags)
{
    struct Case {
        const char *module;
        int type, columns, rows;
        bool colour, rotated;
        int buffers;
    };
    // Unmatched names fall back to type 4, 1392 x 1040 with 8 buffer frames. Matching is
    // case-sensitive: lowercase "mv31-rw" gets the fallback, just like "XX".
    const Case cases[] = {
        {"KV31-RT", 3, 1280, 960, true, false, 24},
        {"KV31-RW", 7, 1392, 1040, true, true, 8},
        {"KV31", 5, 1392, 1040, true, false, 8},
        {"MV31-RT", 2, 1280, 960, false, false, 24},
        {"MV31-RT-RW", 6, 1392, 1040, false, true, 24},
        {"MV31PL", 4, 1392, 1040, false, false, 8},
        {"MV42", 8, 1616, 1232, false, false, 8},
        {"MV42-KV64", 11, 2448, 2048, true, false, 8},
        {"XX", 4, 1392, 1040, false, false, 8},
        {"mv31-rw", 4, 1392, 1040, false, false, 8},
    };
    for (const auto &c : cases) {
        SensorInfo s = sensorForModule(c.module);
        EXPECT_EQ(s.type, c.type) << c.module;
        EXPECT_EQ(s.columns, c.columns) << c.module;
        EXPECT_EQ(s.rows, c.rows) << c.module;
        EXPECT_EQ(s.colour, c.colour) << c.module;
        EXPECT_EQ(s.rotated, c.rotated) << c.module;
        EXPECT_EQ(s.bufferFrames, c.buffers) << c.module;
    }
}

TEST_F(CameraFirmwareTest, FirmwareVersionsPerSelector)
{
    create("FirmwareVersion=1.2.3,4.5.6\n");
    // FirmwareVersion holds two dotted triples, answered for selectors 1 and 2. Selector 9 gets
    // zeros.
    EXPECT_EQ(ask({0x01, 1, 1}), (Bytes{0x01, 0, 1, 2, 3}));
    EXPECT_EQ(ask({0x01, 1, 2}), (Bytes{0x01, 0, 4, 5, 6}));
    EXPECT_EQ(ask({0x01, 1, 9}), (Bytes{0x01, 0, 0, 0, 0}));
}

TEST_F(CameraFirmwareTest, SensorRegisterWriteIsFiveBytesWithLengthOne)
{
    create();
    // The write packet has length byte 1 though it carries register 7 and two value bytes. The
    // reply echoes the register.
    EXPECT_EQ(ask({0x11, 1, 7, 0x12, 0x34}), (Bytes{0x11, 0, 7}));
    EXPECT_EQ(ask({0x10, 1, 7}), (Bytes{0x10, 0, 0x12, 0x34}));
    // A register never written reads as zero.
    EXPECT_EQ(ask({0x10, 1, 8}), (Bytes{0x10, 0, 0, 0}));
    // Announcing the three bytes it carries is not the camera's format.
    send({0x11, 3, 7, 0xAB, 0xCD});
    // The write with length byte 3 was ignored, so register 7 still holds 0x1234.
    EXPECT_EQ(ask({0x10, 1, 7}), (Bytes{0x10, 0, 0x12, 0x34}));
}

TEST_F(CameraFirmwareTest, MalformedPacketsGetNoReply)
{
    create();
    // Empty and truncated packets, packets with an unexpected length byte or extra bytes, an
    // unknown command, and a short EEPROM write are all dropped without a reply.
    const std::vector<std::vector<uint8_t>> packets = {
        {},           {0x21},          {0x21, 1},    {0x21, 2, 0, 0}, {0x21, 1, 0, 0},
        {0x99, 1, 0}, {0x26, 3, 0, 0}, {0x25, 1, 0}, {0x33, 0},
    };
    for (const auto &p : packets) send(p);
    EXPECT_TRUE(io_.replies.empty());
}

std::vector<uint8_t> setDeviceInfo(const std::string &module, const std::string &serial,
                                   const std::string &user)
{
    // Each text starts 14 bytes after the previous one. A text longer than 14 bytes would run into
    // the next field.
    std::vector<uint8_t> packet(45, 0);
    packet[0] = 0x20;
    packet[1] = 43;
    packet[2] = 1;
    size_t offset = 3;
    for (const auto *t : {&module, &serial, &user}) {
        std::copy(t->begin(), t->end(), packet.begin() + static_cast<long>(offset));
        offset += 14;
    }
    return packet;
}

TEST_F(CameraFirmwareTest, IdentityStoredToFlashSurvivesRecreation)
{
    create();
    send(setDeviceInfo("MV31-NEW", "SER-2", "NOX-USER"));
    EXPECT_EQ(text(ask({0x21, 1, 0}), 31), "NOX-USER");
    // 0x24 with argument 0 stores the live identity to flash, so the next create() finds it.
    send({0x24, 1, 0});
    create(); // unplug and replug: the same scene
    Bytes r = ask({0x21, 1, 0});
    EXPECT_EQ(text(r, 3), "MV31-NEW");
    EXPECT_EQ(text(r, 17), "SER-2");
    EXPECT_EQ(text(r, 31), "NOX-USER");
}

TEST_F(CameraFirmwareTest, IdentityNotStoredIsLostAtRecreation)
{
    create();
    send(setDeviceInfo("MV31-NEW", "SER-2", "NOX-USER"));
    create();
    // The identity was never stored, so recreation brings back the default user serial.
    EXPECT_EQ(text(ask({0x21, 1, 0}), 31), "NOX-000001");
}

TEST_F(CameraFirmwareTest, FlashBelongsToOneDevice)
{
    create();
    send(setDeviceInfo("MV31-NEW", "SER-2", "NOX-USER"));
    send({0x24, 1, 0});
    // sceneOf rewrites scene.ini with another serial. That device, and a default one in
    // other-scene.ini, both see the default identity rather than the stored one.
    CameraFirmware other(sceneOf(dir_, "SerialNo=OTHER\n"));
    other.onCommand(std::vector<uint8_t>{0x21, 1, 0}, io_);
    EXPECT_EQ(text(io_.replies.back(), 31), "NOX-000001");
    CameraFirmware elsewhere(sceneOf(dir_, "", "other-scene.ini"));
    elsewhere.onCommand(std::vector<uint8_t>{0x21, 1, 0}, io_);
    EXPECT_EQ(text(io_.replies.back(), 31), "NOX-000001");
}

TEST_F(CameraFirmwareTest, CcdPhasesAreReportedAndStored)
{
    create();
    Bytes r = ask({0x23, 1, 0});
    ASSERT_EQ(r.size(), 33u);
    // The last six bytes of the 33-byte reply are the two three-byte sets written by 0x70 and
    // 0x71, with defaults 26,6,34 and 0,4,4.
    EXPECT_EQ(Bytes(r.begin() + 27, r.end()), (Bytes{26, 6, 34, 0, 4, 4}));
    send({0x70, 3, 1, 2, 3});
    send({0x71, 3, 4, 5, 6});
    r = ask({0x23, 1, 0});
    EXPECT_EQ(Bytes(r.begin() + 27, r.end()), (Bytes{1, 2, 3, 4, 5, 6}));
    // 0x24 with argument 1 stores the phases. The later 0x70 write is not stored and is gone after
    // recreation.
    send({0x24, 1, 1});
    send({0x70, 3, 9, 9, 9});
    create();
    r = ask({0x23, 1, 0});
    EXPECT_EQ(Bytes(r.begin() + 27, r.end()), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(CameraFirmwareTest, EepromRefusesWritesWhileProtected)
{
    create();
    EXPECT_EQ(ask({0x25, 6, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})[2], 0x10);
    send({0x25, 4, 0x40, 0x80, 0x12, 0x34}); // refused as well
    io_.replies.clear();
    // The refused writes left 0xFF at 0x4080.
    EXPECT_EQ(ask({0x26, 3, 0x40, 0x80, 2}), (Bytes{0x26, 0, 0xFF, 0xFF}));

    send({0x27, 1, 0});
    EXPECT_EQ(ask({0x25, 6, 0x40, 0x00, 0x88, 0x66, 0x01, 0x00}), (Bytes{0x25, 0, 8}));
    EXPECT_EQ(ask({0x26, 3, 0x40, 0x00, 4}), (Bytes{0x26, 0, 0x88, 0x66, 0x01, 0x00}));

    // 0x27 with argument 1 protects again. The next write is refused, and the byte written earlier
    // stays.
    send({0x27, 1, 1});
    EXPECT_EQ(ask({0x25, 3, 0x40, 0x00, 0})[2], 0x10);
    EXPECT_EQ(ask({0x26, 3, 0x40, 0x00, 1}), (Bytes{0x26, 0, 0x88}));
}

TEST_F(CameraFirmwareTest, EepromWriteOfMoreThanThirtyTwoBytesIsRefused)
{
    create();
    send({0x27, 1, 0});
    // Length 35 is two address bytes plus 33 data bytes, one over the 32-byte limit, and is
    // answered 0x11. Length 34 carries exactly 32 bytes and is accepted.
    std::vector<uint8_t> packet{0x25, 35, 0x10, 0x00};
    packet.resize(37, 0x55);
    EXPECT_EQ(ask(packet)[2], 0x11);
    packet[1] = 34;
    packet.pop_back();
    EXPECT_EQ(ask(packet)[2], 8);
    // The 33-byte read returns the 32 written bytes (r[2..33]), then 0xFF at r[34], since the
    // refused 33-byte write stored nothing.
    Bytes r = ask({0x26, 3, 0x10, 0x00, 33});
    EXPECT_EQ(r.size(), 35u);
    EXPECT_EQ(r[33], 0x55);
    EXPECT_EQ(r[34], 0xFF);
}

TEST_F(CameraFirmwareTest, EepromAndProtectionAfterReplug)
{
    create();
    send({0x27, 1, 0});
    send({0x25, 3, 0x00, 0x10, 0x5A});
    create();
    // EEPROM data written before recreation is still there, but protection is back on.
    EXPECT_EQ(ask({0x26, 3, 0x00, 0x10, 1}), (Bytes{0x26, 0, 0x5A}));
    EXPECT_EQ(ask({0x25, 3, 0x00, 0x10, 0})[2], 0x10); // protected again at power-on
}

TEST_F(CameraFirmwareTest, StuckEepromCellKeepsItsValueThoughTheWriteIsAnswered)
{
    create();
    send({0x27, 1, 0});
    // Byte 0x2001 is held at 0x3C. The write over 0x2000..0x2002 still answers 8, but the
    // read-back shows the held value in the middle.
    fw_->flash().setStuckByte(0x2001, 0x3C);
    EXPECT_EQ(ask({0x25, 5, 0x20, 0x00, 0x11, 0x22, 0x33})[2], 8);
    EXPECT_EQ(ask({0x26, 3, 0x20, 0x00, 3}), (Bytes{0x26, 0, 0x11, 0x3C, 0x33}));
}

TEST_F(CameraFirmwareTest, GpioInputsArePulledHighAndOutputsReadBack)
{
    create();
    EXPECT_EQ(ask({0x41, 1, 0}), (Bytes{0x41, 0, 0xFF}));
    send({0x40, 2, 3, 0x0F});
    send({0x40, 2, 1, 0xA5});
    // The read combines the two writes: high nibble 0xA from the second value, low nibble all
    // ones.
    EXPECT_EQ(ask({0x41, 1, 0}), (Bytes{0x41, 0, 0xAF}));
}

// --- frames on the clock -------------------------------------------------------------------

TEST_F(CameraFirmwareTest, FrameStatusCountsFramesOnTheClock)
{
    create(); // exposure 400 x 50 us = 20 ms, frame time 10 x 100 us: a frame every 20 ms
    stepTo(19999);
    EXPECT_EQ(frameStatus().waiting, 0);
    // At 19.999 ms no frame has finished. At exactly 20 ms the first is held.
    stepTo(20000);
    EXPECT_EQ(frameStatus().waiting, 1);
    stepTo(60000);
    Status s = frameStatus();
    EXPECT_EQ(s.waiting, 3);
    EXPECT_EQ(s.columns, 1392);
    EXPECT_EQ(s.rows, 1040);
    EXPECT_EQ(s.bin, 0);
    stepTo(10000000); // the on-board buffer holds BufferCnt (4) frames
    EXPECT_EQ(frameStatus().waiting, 4);
}

TEST_F(CameraFirmwareTest, CommandsSeeTheClockWithoutAClockStep)
{
    create();
    // Moving io_.clock without onClock still shows two frames at 40 ms, because commands read
    // now() themselves.
    io_.clock = 40000;
    EXPECT_EQ(frameStatus().waiting, 2);
}

TEST_F(CameraFirmwareTest, FramePeriodIsTheLongerOfExposureAndFrameTime)
{
    create();
    setExposure(20);        // 1 ms
    // The frame time of 50 x 100 µs = 5 ms outlasts the 1 ms exposure, so the first frame ends at
    // 5 ms, not at 1 ms.
    send({0x64, 2, 0, 50}); // 5 ms
    stepTo(io_.clock + 4999);
    EXPECT_EQ(frameStatus().waiting, 0);
    stepTo(io_.clock + 1);
    EXPECT_EQ(frameStatus().waiting, 1);
}

TEST_F(CameraFirmwareTest, BufferSizeIsBufferCntUpToTheSensorsMemory)
{
    struct Case {
        const char *module;
        uint8_t bufferCnt;
        int held;
    };
    // Frames held are BufferCnt, capped at 8 for MV31 and 24 for MV31-RT. A count of 0 still holds
    // one frame.
    const Case cases[] = {{"MV31", 2, 2}, {"MV31", 30, 8}, {"MV31-RT", 30, 24}, {"MV31", 0, 1}};
    for (const auto &c : cases) {
        create(std::string("ModuleNo=") + c.module + "\n");
        setResolution(64, 8, 0, c.bufferCnt);
        stepTo(io_.clock + 10000000);
        EXPECT_EQ(frameStatus().waiting, c.held) << c.module << " " << int(c.bufferCnt);
    }
}

TEST_F(CameraFirmwareTest, ResolutionIsReportedWithoutBit7AndFlushesTheBuffer)
{
    create();
    stepTo(100000);
    ASSERT_GT(frameStatus().waiting, 0);
    // Bin 0x81 is reported as 1, with bit 7 cleared. Changing the resolution empties the buffer of
    // frames already held.
    setResolution(696, 520, 0x81, 4);
    Status s = frameStatus();
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(s.columns, 696);
    EXPECT_EQ(s.rows, 520);
    EXPECT_EQ(s.bin, 1);
}

TEST_F(CameraFirmwareTest, ImpossibleResolutionsAreRefused)
{
    create();
    for (auto [c, r] : {std::pair{0, 100}, {100, 0}, {4000, 3000}}) {
        // Zero columns, zero rows, or a size beyond the sensor each leave the default 1392 columns
        // in place.
        setResolution(c, r, 0, 4);
        EXPECT_EQ(frameStatus().columns, 1392);
    }
}

TEST_F(CameraFirmwareTest, TransferSendsPixelsAndTrailerWithTheSettings)
{
    create();
    setResolution(64, 8, 0, 4);
    setExposure(100); // 5 ms
    // Start position: x = 3 and y = 5, each sent as a big-endian 16-bit value.
    send({0x61, 4, 0, 3, 0, 5});
    send({0x62, 3, 10, 11, 12});
    send({0x64, 2, 0x01, 0x2C}); // 300 x 100 us = 30 ms
    send({0x37, 1, 0x5C});
    // 0x32 with 2 sets the value the trailer reports as ccdFrequency.
    send({0x32, 1, 2});
    // The 30 ms frame time outlasts the 5 ms exposure, so 65 ms gives frames at 30 and 60 ms.
    stepTo(io_.clock + 65000);
    ASSERT_EQ(frameStatus().waiting, 2);

    auto frames = transfer(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frameStatus().waiting, 0);
    for (const auto &f : frames) {
        // 64 x 8 = 512 pixel bytes is already one whole block, followed by the 512-byte trailer.
        ASSERT_EQ(f.bytes.size(), frameSize(64, 8, 8));
        ASSERT_EQ(f.bytes.size(), 1024u);
        // Asking for exactly the frames held ends without a short-packet marker.
        EXPECT_FALSE(f.endOfTransfer);
        FrameTrailer t = decodeTrailer(std::span(f.bytes).subspan(512));
        EXPECT_EQ(t.column, 64);
        EXPECT_EQ(t.row, 8);
        EXPECT_EQ(t.bin, 0);
        EXPECT_EQ(t.xStart, 3);
        EXPECT_EQ(t.yStart, 5);
        EXPECT_EQ(t.redGain, 10);
        EXPECT_EQ(t.greenGain, 11);
        EXPECT_EQ(t.blueGain, 12);
        EXPECT_EQ(t.userMark, 0x5C);
        EXPECT_EQ(t.frameTime, 300);
        EXPECT_EQ(t.ccdFrequency, 2);
        EXPECT_EQ(t.exposureTime, 100u);
        EXPECT_EQ(t.triggerOccurred, 0);
        // Test pattern: the diagonal count in the top eight bits.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 64; ++j) ASSERT_EQ(f.bytes[i * 64 + j], (i + j) & 0xFF);
    }
    FrameTrailer first = decodeTrailer(std::span(frames[0].bytes).subspan(512));
    FrameTrailer second = decodeTrailer(std::span(frames[1].bytes).subspan(512));
    // Consecutive time stamps differ by the 30 ms frame period.
    EXPECT_EQ(second.timeStamp - first.timeStamp, 30);
}

TEST_F(CameraFirmwareTest, TrailerIsLittleEndianAtItsOffsets)
{
    create();
    // Each field byte is distinct, so the trailer's byte order shows: columns 0x102 little-endian
    // at 0-1, rows at 2, bin at 4 with bit 7 kept, and exposure at 28-31.
    setResolution(0x102, 2, 0x83, 4);
    setExposure(0x01020304);
    // The clock moves on by one whole exposure, 50 µs per unit, so one frame is held.
    stepTo(io_.clock + 0x01020304LL * 50);
    Bytes f = transfer(1).at(0).bytes;
    const uint8_t *t = f.data() + f.size() - 512;
    EXPECT_EQ(t[0], 0x02);
    EXPECT_EQ(t[1], 0x01);
    EXPECT_EQ(t[2], 2);
    EXPECT_EQ(t[4], 0x83);
    EXPECT_EQ(t[26], 0);
    EXPECT_EQ(Bytes(t + 28, t + 32), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(t[32], 0);
}

TEST_F(CameraFirmwareTest, TwelveBitPixelsAreTwoBytesHighBitsFirst)
{
    create();
    send({0x30, 2, 0, 10});
    setResolution(40, 8, 0, 4);
    stepTo(io_.clock + 1000000);
    auto frames = transfer(1);
    ASSERT_EQ(frames.size(), 1u);
    const Bytes &f = frames[0].bytes;
    ASSERT_EQ(f.size(), frameSize(40, 8, 10));
    // 40 x 8 x 2 = 640 pixel bytes are rounded up to 1024, plus the trailer.
    ASSERT_EQ(f.size(), 1024u + 512u);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 40; ++j) {
            const uint8_t *px = &f[2 * (i * 40 + j)];
            EXPECT_EQ(px[0], (i + j) & 0xFF);
            // The second byte's low four bits carry column j & 0xF of the pattern.
            EXPECT_EQ(px[1], j & 0xF);
        }
    }
    send({0x30, 2, 0, 12}); // not a bit depth of the camera: two-byte pixels stay
    EXPECT_EQ(transfer(1).at(0).bytes.size(), 1024u + 512u);
    send({0x30, 2, 0, 8}); // held frames leave at the depth the host now reads
    EXPECT_EQ(transfer(1).at(0).bytes.size(), 512u + 512u);
}

TEST_F(CameraFirmwareTest, RotatedSensorSendsLastPixelFirst)
{
    create("ModuleNo=MV31RW\n");
    ASSERT_TRUE(fw_->sensor().rotated);
    Bytes f = takeFrame8(32, 4);
    // Wire pixel k is upright pixel (rows x columns - 1 - k).
    for (int k = 0; k < 32 * 4; ++k) {
        // k = 0 maps to upright pixel 127, which is row 3, column 31.
        int upright = 32 * 4 - 1 - k;
        int i = upright / 32, j = upright % 32;
        ASSERT_EQ(f[k], (i + j) & 0xFF) << k;
    }
}

TEST_F(CameraFirmwareTest, TransferOfMoreFramesThanHeldEndsWithAShortPacket)
{
    create();
    setResolution(64, 8, 0, 4);
    stepTo(io_.clock + 20000);
    // Three are asked for with one held, so that frame alone is sent, marked as the end.
    auto frames = transfer(3);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].endOfTransfer);
    frames = transfer(2);
    ASSERT_EQ(frames.size(), 1u);
    // With nothing held, a request for two sends a single empty end packet.
    EXPECT_TRUE(frames[0].bytes.empty());
    EXPECT_TRUE(frames[0].endOfTransfer);
    // A request for zero frames queues nothing at all.
    EXPECT_TRUE(transfer(0).empty());
}

// A camera that ends its transfers with a zero-length packet does so after every frame asked
// for; with fewer frames than asked its short end stays the only one.
TEST_F(CameraFirmwareTest, ZeroLengthPacketEndsTheTransferOfTheFramesAskedFor)
{
    for (const bool zeroLength : {false, true}) {
        SCOPED_TRACE(zeroLength);
        create(zeroLength ? "ZeroLengthPacket=1\n" : "");
        setResolution(64, 8, 0, 4);
        stepTo(io_.clock + 100000);
        auto frames = transfer(2);
        // Two frames asked for with more held: without the key no end marker is sent, and with it
        // one empty end packet follows.
        ASSERT_EQ(frames.size(), zeroLength ? 3u : 2u);
        EXPECT_FALSE(frames[1].endOfTransfer);
        if (zeroLength) {
            EXPECT_TRUE(frames[2].bytes.empty());
            EXPECT_TRUE(frames[2].endOfTransfer);
        }
        stepTo(io_.clock + 20000);
        frames = transfer(8);
        ASSERT_FALSE(frames.empty());
        EXPECT_FALSE(frames.back().bytes.empty());
        // Eight asked with fewer held ends on the last real frame in both modes, never on an extra
        // empty packet.
        EXPECT_TRUE(frames.back().endOfTransfer);
    }
}

TEST_F(CameraFirmwareTest, DiscardDropsTheOldestFrames)
{
    create();
    setResolution(64, 8, 0, 4);
    stepTo(io_.clock + 60000); // frames at 20, 40, 60 ms
    // Discarding 2 of the frames at 20, 40 and 60 ms leaves only the newest, stamped 60.
    send({0x35, 1, 2});
    EXPECT_EQ(frameStatus().waiting, 1);
    auto frames = transfer(1);
    EXPECT_EQ(decodeTrailer(std::span(frames.at(0).bytes).subspan(512)).timeStamp, 60);
    // Discarding more frames than are held just empties the buffer.
    send({0x35, 1, 9});
    EXPECT_EQ(frameStatus().waiting, 0);
}

TEST_F(CameraFirmwareTest, FullBufferKeepsTheNewestFrames)
{
    create();
    setResolution(64, 8, 0, 2);
    // With two buffers and five frames, the oldest three are dropped, and 80 then 100 leave oldest
    // first.
    stepTo(io_.clock + 100000); // frames at 20..100 ms, two held
    auto frames = transfer(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(decodeTrailer(std::span(frames[0].bytes).subspan(512)).timeStamp, 80);
    EXPECT_EQ(decodeTrailer(std::span(frames[1].bytes).subspan(512)).timeStamp, 100);
}

TEST_F(CameraFirmwareTest, TriggerModeExposesOnSoftTriggers)
{
    create();
    setResolution(64, 8, 0, 4);
    stepTo(io_.clock + 50000);
    send({0x30, 2, 1, 8});
    // Entering trigger mode drops the frames exposed while free-running.
    EXPECT_EQ(frameStatus().waiting, 0); // the free-running frames are gone
    stepTo(io_.clock + 1000000);
    EXPECT_EQ(frameStatus().waiting, 0);

    const Micros triggeredAt = io_.clock;
    send({0x36, 1, 0});
    send({0x36, 1, 0}); // during the exposure: counted, no second frame
    stepTo(triggeredAt + 19999);
    EXPECT_EQ(frameStatus().waiting, 0);
    stepTo(triggeredAt + 20000);
    EXPECT_EQ(frameStatus().waiting, 1);
    stepTo(triggeredAt + 1000000);
    // No further frame follows without another trigger.
    EXPECT_EQ(frameStatus().waiting, 1);

    FrameTrailer t = decodeTrailer(std::span(transfer(1).at(0).bytes).subspan(512));
    EXPECT_EQ(t.triggerOccurred, 1);
    // Both triggers are counted, though only one frame was exposed.
    EXPECT_EQ(t.triggerEventCount, 2);

    send({0x30, 2, 0, 8}); // free running again
    stepTo(io_.clock + 20000);
    EXPECT_EQ(frameStatus().waiting, 1);
}

TEST_F(CameraFirmwareTest, SoftTriggerWhileFreeRunningOnlyCounts)
{
    create();
    setResolution(64, 8, 0, 4);
    send({0x36, 1, 0});
    stepTo(io_.clock + 20000);
    EXPECT_EQ(frameStatus().waiting, 1);
    FrameTrailer t = decodeTrailer(std::span(transfer(1).at(0).bytes).subspan(512));
    // While free-running, the trigger only raises triggerEventCount. triggerOccurred stays 0.
    EXPECT_EQ(t.triggerOccurred, 0);
    EXPECT_EQ(t.triggerEventCount, 1);
}

TEST_F(CameraFirmwareTest, CameraStateReportsModeFramesAndLosses)
{
    create();
    EXPECT_EQ(ask({0x51, 1, 0}), (Bytes{0x51, 0, 0x12})); // exposing, EEPROM protected
    stepTo(200000);                                       // more frames than the buffer holds
    // After more frames than the buffer holds, 0x08 is set alongside 0x04. The next read clears
    // 0x08.
    EXPECT_EQ(ask({0x51, 1, 0})[2], 0x12 | 0x04 | 0x08);
    EXPECT_EQ(ask({0x51, 1, 0})[2], 0x12 | 0x04); // the loss is reported once
    send({0x30, 2, 1, 10});
    send({0x27, 1, 0});
    EXPECT_EQ(ask({0x51, 1, 0})[2], 0x01 | 0x20);
}

TEST_F(CameraFirmwareTest, ResetRestoresPowerOnSettings)
{
    create();
    send(setDeviceInfo("MV31-NEW", "SER-2", "NOX-USER"));
    setResolution(64, 8, 0, 4);
    send({0x11, 1, 1, 0, 9});
    send({0x50, 1, 3}); // sensor reset keeps the settings
    EXPECT_EQ(frameStatus().columns, 64);
    // 0x50 with argument 1 restores the power-on resolution, clears the registers and drops the
    // identity that was never stored.
    send({0x50, 1, 1});
    EXPECT_EQ(frameStatus().columns, 1392);
    EXPECT_EQ(ask({0x10, 1, 1}), (Bytes{0x10, 0, 0, 0}));
    EXPECT_EQ(text(ask({0x21, 1, 0}), 31), "NOX-000001"); // not stored: the old identity
}

TEST_F(CameraFirmwareTest, PlugInIsAPowerCycle)
{
    create();
    send(setDeviceInfo("MV31-NEW", "SER-2", "NOX-USER"));
    send({0x24, 1, 0});
    send({0x27, 1, 0});
    send({0x25, 3, 0x00, 0x10, 0x5A});
    setResolution(64, 8, 0, 4);
    stepTo(500000);
    ASSERT_EQ(frameStatus().waiting, 4);
    io_.clock = 0; // unplugged and plugged in again
    fw_->onPlugIn(io_);
    Status s = frameStatus();
    EXPECT_EQ(s.waiting, 0);
    EXPECT_EQ(s.columns, 1392);
    // The stored identity and the EEPROM byte survive the plug-in, while the buffer and resolution
    // return to power-on values.
    EXPECT_EQ(text(ask({0x21, 1, 0}), 31), "NOX-USER");
    EXPECT_EQ(ask({0x26, 3, 0x00, 0x10, 1}), (Bytes{0x26, 0, 0x5A}));
    // The clock restarted at 0, so the first default 20 ms frame is held by 21 ms.
    stepTo(21000);
    EXPECT_EQ(frameStatus().waiting, 1);
}

TEST_F(CameraFirmwareTest, SceneChangeSwitchesTheLightAndKeepsTheSettings)
{
    create("Source=dark\nDarkLevel=100\nReadNoise=0\nGain=10\n");
    send({0x30, 2, 0, 10});
    setResolution(64, 8, 0, 4);
    setExposure(200);
    send(setDeviceInfo("MV31-NEW", "SER-2", "NOX-USER"));
    fw_->onSceneChanged(dir_.write("scene.ini", "[Device1]\nSource=flat\nDarkLevel=100\n"
                                                "ReadNoise=0\nGain=10\nModuleNo=KV31\n"),
                        "Device1");
    // The new ModuleNo does not change the sensor, which stays monochrome, and the live identity
    // is kept.
    EXPECT_FALSE(fw_->sensor().colour);
    EXPECT_EQ(text(ask({0x21, 1, 0}), 31), "NOX-USER");
    stepTo(io_.clock + 10000);
    auto frames = transfer(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes.size(), 1024u + 512u);
    // 200 units are 10 ms. At 10 counts per ms the light adds 100 to the dark level 100, giving
    // 200. The 12-bit depth and 64 x 8 resolution also survived.
    EXPECT_EQ(value12(frames[0].bytes, 0), 200);
}

// --- picture and detector model -----------------------------------------------------------

TEST_F(CameraFirmwareTest, DarkFrameSitsAtTheDarkLevel)
{
    create("Source=dark\nDarkLevel=320\nReadNoise=0\n");
    send({0x30, 2, 0, 10});
    setResolution(64, 8, 0, 4);
    stepTo(io_.clock + 20000);
    Bytes f = transfer(1).at(0).bytes;
    // With ReadNoise 0, every pixel reads exactly the dark level.
    for (size_t k = 0; k < 64 * 8; ++k) ASSERT_EQ(value12(f, k), 320);
}

TEST_F(CameraFirmwareTest, FlatCountsGrowWithExposureAndSaturate)
{
    create("Source=FLAT\nDarkLevel=100\nReadNoise=0\nGain=10\n");
    send({0x30, 2, 0, 10});
    setResolution(64, 8, 0, 4);
    auto level = [&](uint32_t units) {
        setExposure(units);
        stepTo(io_.clock + static_cast<Micros>(units) * 50);
        return value12(transfer(1).at(0).bytes, 5);
    };
    EXPECT_EQ(level(200), 100 + 100); // 10 ms
    EXPECT_EQ(level(400), 100 + 200); // 20 ms
    // 20000 units are 1 s, which would be 10000 counts, so the value is clipped to kFullScale.
    EXPECT_EQ(level(20000), kFullScale);
    // Gain byte 34 multiplies the light by ten, so the 200 counts of light become 2000 over the
    // dark level.
    send({0x62, 3, 34, 34, 34}); // 20 gain steps: x10
    EXPECT_EQ(level(400), 100 + 2000);
}

TEST_F(CameraFirmwareTest, NonlinearityBendsTheResponse)
{
    create("Source=flat\nDarkLevel=10\nReadNoise=0\nGain=100\nNonlinearity=0.5\n");
    send({0x30, 2, 0, 10});
    setResolution(64, 8, 0, 4);
    stepTo(io_.clock + 20000); // 2000 counts of light lose 0.5 x 2000 / 4095 of themselves
    // 2000 x 0.5 x 2000 / 4095 ≈ 488 counts lost, leaving 1512, plus the dark level 10.
    EXPECT_EQ(value12(transfer(1).at(0).bytes, 0), 10 + 1512);
}

TEST_F(CameraFirmwareTest, StartPositionMovesTheWindowOverTheSensor)
{
    create("Source=hgar\nWavelengthCoeffs=400,0.5,0,0\nDarkLevel=0\nReadNoise=0\n");
    send({0x30, 2, 0, 10});
    setResolution(200, 1, 0, 4);
    // 0x61 puts the window's first column at sensor column 50, so sensor column 72 appears at
    // window column 22.
    send({0x61, 4, 0, 50, 0, 0});
    stepTo(io_.clock + 20000);
    Bytes f = transfer(1).at(0).bytes;
    std::vector<int> row(200);
    for (size_t j = 0; j < row.size(); ++j) row[j] = value12(f, j);
    // The 435.83 nm line sits at sensor column 72: window column 22.
    EXPECT_EQ(std::max_element(row.begin(), row.end()) - row.begin(), 22);
}

TEST_F(CameraFirmwareTest, BinningSumsTheSensorPixels)
{
    create("Source=flat\nDarkLevel=0\nReadNoise=0\nGain=10\n");
    send({0x30, 2, 0, 10});
    setExposure(200);
    // With bit 7 set, bin n sums (n+1) x (n+1) sensor pixels, so 0x81 gives 4. 0x03 without bit 7
    // gives factor 1. 10 ms at 10 counts per ms is 100 per pixel.
    for (auto [bin, factor] : {std::pair{0x00, 1}, {0x81, 4}, {0x82, 9}, {0x83, 16}, {0x03, 1}}) {
        setResolution(64, 8, static_cast<uint8_t>(bin), 4);
        stepTo(io_.clock + 10000);
        EXPECT_EQ(value12(transfer(1).at(0).bytes, 0), 100 * factor) << bin;
    }
}

TEST_F(CameraFirmwareTest, NoiseFollowsTheSeed)
{
    auto frame = [&](const std::string &body) {
        create("Source=dark\nDarkLevel=500\nReadNoise=8\n" + body);
        send({0x30, 2, 0, 10});
        setResolution(128, 64, 0, 4);
        stepTo(io_.clock + 20000);
        return transfer(1).at(0).bytes;
    };
    Bytes a = frame("Seed=7\n"), b = frame("Seed=7\n"), c = frame("Seed=8\n");
    // The same seed gives byte-identical frames, and a different seed gives a different frame.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    double sum = 0, squares = 0, withinSigma = 0;
    const size_t n = 128 * 64;
    for (size_t k = 0; k < n; ++k) {
        double v = value12(a, k) - 500.0;
        sum += v;
        squares += v * v;
        withinSigma += std::abs(v) <= 8.0 ? 1 : 0;
    }
    // Over 8192 pixels the mean stays within 0.5 of the dark level 500, and the spread comes close
    // to the ReadNoise of 8.
    EXPECT_NEAR(sum / n, 0.0, 0.5);
    // Gaussian: |X| < 8.5 (after rounding to whole counts) holds with probability 0.712.
    EXPECT_NEAR(withinSigma / n, 0.712, 0.02);
    EXPECT_NEAR(std::sqrt(squares / n), 8.0, 0.25);
}

TEST_F(CameraFirmwareTest, ColourPatternIsSeenThroughTheBayerMosaic)
{
    create("ModuleNo=KV31\n");
    ASSERT_TRUE(fw_->sensor().colour);
    Bytes f = takeFrame8(64, 4); // eight bars of eight columns
    auto px = [&](int i, int j) { return f[i * 64 + j]; };
    // Lit and unlit sites read 0xC0 and 0x04 in the high byte.
    const uint8_t on = 0xC0, off = 0x04;
    // Bar 0 white: every site lit.
    EXPECT_EQ(px(0, 0), on);
    EXPECT_EQ(px(0, 1), on);
    EXPECT_EQ(px(1, 0), on);
    // Bar 5 red (columns 40..47): only red sites (even row, odd column).
    EXPECT_EQ(px(0, 41), on);
    EXPECT_EQ(px(0, 40), off);
    EXPECT_EQ(px(1, 40), off);
    EXPECT_EQ(px(1, 41), off);
    // Bar 6 blue (columns 48..55): only blue sites (odd row, even column).
    EXPECT_EQ(px(1, 48), on);
    EXPECT_EQ(px(0, 49), off);
    // Bar 7 black.
    EXPECT_EQ(px(0, 63), off);
}

TEST_F(CameraFirmwareTest, EmissionLinesLandWhereTheWavelengthCubicPutsThem)
{
    // 400 + 0.5 x nm per column: 435.83 nm at column 71.66, 546.07 nm at column 292.14.
    create("Source=hgar\nWavelengthCoeffs=400,0.5,0,0\nSlices=2-3\nDarkLevel=0\nReadNoise=0\n"
           "Gain=40\n");
    send({0x30, 2, 0, 10});
    setResolution(400, 6, 0, 4);
    stepTo(io_.clock + 20000);
    Bytes f = transfer(1).at(0).bytes;
    auto row = [&](int i) {
        std::vector<int> r(400);
        for (int j = 0; j < 400; ++j) r[j] = value12(f, static_cast<size_t>(i) * 400 + j);
        return r;
    };
    auto lit = row(2);
    int brightest = static_cast<int>(std::max_element(lit.begin(), lit.end()) - lit.begin());
    // The brightest column lies within one of 72, and the 546 nm line at column 292 stands well
    // above column 250.
    EXPECT_NEAR(brightest, 72, 1);
    EXPECT_GT(lit[292], lit[250] + 100);
    // Only rows 2 and 3, inside Slices=2-3, receive light. All other rows stay at zero.
    for (int i : {0, 1, 4, 5}) {
        auto dark = row(i);
        EXPECT_EQ(*std::max_element(dark.begin(), dark.end()), 0) << i;
    }
}

TEST_F(CameraFirmwareTest, LampFollowsPlancksLaw)
{
    create("Source=lamp\nLampTemperature=2856\nDarkLevel=0\nReadNoise=0\nGain=100\n");
    send({0x30, 2, 0, 10});
    setResolution(1392, 1, 0, 4);
    stepTo(io_.clock + 20000);
    Bytes f = transfer(1).at(0).bytes;
    // 340..841 nm lies below the 1015 nm peak of 2856 K: the light rises along the row.
    EXPECT_LT(value12(f, 100), value12(f, 700));
    EXPECT_LT(value12(f, 700), value12(f, 1391));
    // The last column reads 100 x 20 = 2000, the value a flat source gives at this gain and
    // exposure.
    EXPECT_EQ(value12(f, 1391), 2000);
}

TEST(CameraSceneKeys, BadValuesKeepTheDefaults)
{
    SceneDir dir;
    // Each bad value keeps its default: a two-part version, an unknown source, a reversed slice
    // range, three coefficients, negative noise, and nonlinearity 3.
    CameraScene s = sceneOf(dir, "FirmwareVersion=1.2\nSource=laser\nSlices=5-2\n"
                                 "WavelengthCoeffs=1,2,3\nReadNoise=-4\nNonlinearity=3\n");
    CameraScene defaults;
    EXPECT_EQ(s.controllerVersion, defaults.controllerVersion);
    EXPECT_EQ(s.source, SceneSource::Pattern);
    EXPECT_TRUE(s.slices.empty());
    EXPECT_EQ(s.wavelengthCoeffs, defaults.wavelengthCoeffs);
    EXPECT_EQ(s.detector.readNoise, 0.0);
    EXPECT_EQ(s.detector.nonlinearity, 1.0);
}

TEST(CameraSceneKeys, ValuesAreRead)
{
    SceneDir dir;
    // Source names match regardless of case, Slices lists comma-separated ranges, and coefficients
    // accept exponent notation.
    CameraScene s = sceneOf(dir, "FirmwareVersion=0.1.0\nSource=Lamp\nSlices=100-120,300-320\n"
                                 "WavelengthCoeffs=350.5,0.4,-1e-5,2e-9\nSeed=99\n"
                                 "LampTemperature=3200\n");
    EXPECT_EQ(s.controllerVersion, (std::array<uint8_t, 3>{0, 1, 0}));
    EXPECT_EQ(s.source, SceneSource::Lamp);
    EXPECT_EQ(s.slices, (std::vector<std::pair<int, int>>{{100, 120}, {300, 320}}));
    EXPECT_EQ(s.wavelengthCoeffs, (std::array<double, 4>{350.5, 0.4, -1e-5, 2e-9}));
    EXPECT_EQ(s.detector.seed, 99u);
    EXPECT_EQ(s.lampTemperature, 3200.0);
}

} // namespace
} // namespace cvsim
