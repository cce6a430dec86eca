// The frame stream as the grabber reads it: frame sizes, the pixel layouts, the trailer, reads
// that come back short or empty, and the newest frame of a camera that outpaces the grabber.

#include "FrameGrabber.h"

#include "CCDCameraProtocol.h"
#include "EngineTest.h"

#include <Firmware.h>
#include <FrameStream.h>
#include <ScriptedFirmware.h>

#include <cvplatform/IniFile.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace camera
{
namespace
{

TEST(FrameSize, RoundsTheImageUpTo512AndAddsTheTrailer)
{
    EXPECT_EQ(FrameSizeOf(int64_t{1392} * 1040 * 2), 2895872);
    EXPECT_EQ(FrameSizeOf(int64_t{1616} * 308), 498688);
    EXPECT_EQ(FrameSizeOf(int64_t{2448} * 2048 * 2), 10027520);
    EXPECT_EQ(FrameSizeOf(512), 1024);
}

struct Planes {
    std::vector<uint8_t> plane0, plane1;
    TRawElement raw;
    Planes(size_t pixels) : plane0(pixels), plane1(pixels)
    {
        raw.Plane0 = plane0.data();
        raw.Plane1 = plane1.data();
    }
};

TEST(UnpackFrame, OneBytePixelsUprightAndTurned)
{
    std::vector<uint8_t> wire(6);
    std::iota(wire.begin(), wire.end(), 1);
    Planes upright(6), turned(6);
    UnpackFrame(wire, 2, 3, 8, false, upright.raw);
    UnpackFrame(wire, 2, 3, 8, true, turned.raw);
    EXPECT_EQ(upright.plane0, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // The first wire pixel belongs to the last column of the last row.
    EXPECT_EQ(turned.plane0, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(turned.raw.Rows, 2);
    EXPECT_EQ(turned.raw.Columns, 3);
}

TEST(UnpackFrame, TwelveBitPixelsSplitIntoHighAndLowPlanes)
{
    const std::vector<uint8_t> wire{0xAB, 0x0C, 0x12, 0x03, 0xFF, 0x0F, 0x00, 0x01};
    Planes upright(4), turned(4);
    UnpackFrame(wire, 2, 2, 10, false, upright.raw);
    UnpackFrame(wire, 2, 2, 10, true, turned.raw);
    EXPECT_EQ(upright.plane0, (std::vector<uint8_t>{0xAB, 0x12, 0xFF, 0x00}));
    EXPECT_EQ(upright.plane1, (std::vector<uint8_t>{0x0C, 0x03, 0x0F, 0x01}));
    EXPECT_EQ(turned.plane0, (std::vector<uint8_t>{0x00, 0xFF, 0x12, 0xAB}));
    EXPECT_EQ(turned.plane1, (std::vector<uint8_t>{0x01, 0x0F, 0x03, 0x0C}));
}

TEST(HeaderFromTrailer, EveryFieldFromItsOffsetWidenedWithoutSign)
{
    cvsim::FrameTrailer t;
    t.column = 1392;
    t.row = 1040;
    t.bin = 3;
    t.xStart = 4;
    t.yStart = 8;
    t.redGain = 11;
    t.greenGain = 12;
    t.blueGain = 13;
    t.timeStamp = 0xFFFE;
    t.triggerOccurred = 1;
    t.triggerEventCount = 77;
    t.userMark = 200;
    t.frameTime = 0x8000;
    t.ccdFrequency = 2;
    t.exposureTime = 123456;
    const std::vector<uint16_t> pixels(16, 0);
    const cvsim::Bytes frame = cvsim::encodeFrame(pixels, 8, false, t);
    const auto trailer = std::span<const uint8_t>(frame).subspan(frame.size() - 512);
    const TRawFrameHeader h = HeaderFromTrailer(trailer, 5);
    const TRawFrameHeader expected{5,  1040, 1392,   3, 4,  8,   123456, 11,
                                   12, 13,   0xFFFE, 1, 77, 200, 0x8000, 2};
    EXPECT_EQ(std::memcmp(&h, &expected, sizeof h), 0);
}

/// The grabber hands frames of 4 x 4 one-byte pixels to a raw pool of two buffers.
class QueueingFrames : public ::testing::Test
{
protected:
    static constexpr int32_t kSide = 4;

    QueueingFrames()
        : raw_(kSide, kSide, 2, 8), processed_(kSide, kSide, 4),
          shared_(workingSet_, settings_, raw_, processed_, 8)
    {
        camera_.Rows = kSide;
        camera_.Columns = kSide;
        shared_.Grab = 3;
        shared_.FramesToGrab = FOREVER_TARGET_FRAMES;
    }

    /// Queues one frame of camera `cameraId` whose pixels and time stamp hold `value`.
    void queueFrame(int32_t cameraId, uint8_t value)
    {
        cvsim::FrameTrailer trailer;
        trailer.timeStamp = value;
        const std::vector<uint16_t> pixels(kSide * kSide, static_cast<uint16_t>(value << 4));
        const cvsim::Bytes frame = cvsim::encodeFrame(pixels, 8, false, trailer);
        QueueFrames(shared_, camera_, cameraId,
                    {frame, 1, static_cast<int64_t>(frame.size()), kSide * kSide, 3});
    }

    /// Camera and time stamp of each frame waiting, oldest first; their buffers go back free.
    std::vector<std::pair<int32_t, int32_t>> takeWaiting()
    {
        std::vector<std::pair<int32_t, int32_t>> frames;
        while (TRawElement *e = raw_.TakeUsed()) {
            frames.emplace_back(e->Header.CameraID, e->Header.TimeStamp);
            raw_.PostFree(e);
        }
        return frames;
    }

    TWorkingSet workingSet_;
    TImageCtlManager settings_;
    TRawImageQueue raw_;
    TProcessedDataQueue processed_;
    TEngineShared shared_;
    FrameGrabber::Camera camera_;
};

// In minimum-frame-delay mode a full pool does not hold the grabber back from a camera's newer
// frame: it takes the place of the camera's frame waiting there. Out of the mode, and for a
// camera with nothing waiting, the new frame finds no buffer, so the grabber has no room to read
// it into: a frame read would be lost with no drop counted.
TEST_F(QueueingFrames, ANewerFrameReplacesItsCamerasWaitingOneWhenThePoolIsFull)
{
    using Frames = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        bool mode;
        int32_t thirdCamera;
        int32_t room;
        Frames waiting;
        int64_t dropped;
    } cases[] = {
        {true, 1, 1, Frames{{2, 2}, {1, 3}}, 1},
        {true, 3, 0, Frames{{1, 1}, {2, 2}}, 0},
        {false, 1, 0, Frames{{1, 1}, {2, 2}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", camera " << c.thirdCamera);
        raw_.RawDropCount = 0;
        shared_.MinimumFrameDelay = c.mode;
        queueFrame(1, 1);
        queueFrame(2, 2);
        EXPECT_EQ(shared_.RawRoomFor(c.thirdCamera), c.room);
        queueFrame(c.thirdCamera, 3);
        EXPECT_EQ(raw_.RawDropCount, c.dropped);
        EXPECT_EQ(takeWaiting(), c.waiting);
    }
}

// A stop that comes as the grabber takes the grab to read frames for: the grab it gets was on,
// never one the stop ended, whose frames would wait in the raw pool with nothing to deliver them.
TEST_F(QueueingFrames, TheGrabToReadIsOneThatIsOnWhateverStopComes)
{
    // Grabs the grabber's side meets, however the two threads are scheduled.
    constexpr int64_t kGrabsMet = 2000;
    // Starts and stops alternate from grab 0: a start numbers its grab odd, a stop even.
    shared_.Grab = 0;
    std::atomic<bool> enough = false;
    std::thread startsAndStops([&] {
        while (!enough) {
            shared_.BeginGrab(FOREVER_TARGET_FRAMES);
            shared_.EndGrab();
        }
    });
    uint64_t last = 0;
    int64_t met = 0, ended = 0;
    while (met < kGrabsMet) {
        const std::optional<uint64_t> grab = shared_.GrabToRead();
        if (grab) {
            ended += *grab % 2 == 0;
            met += *grab != std::exchange(last, *grab);
        }
        // The rest of a pass, which leaves the starts and stops their turn at the grab's lock.
        for (int k = 0; k < 4 && !enough; ++k) {
        }
    }
    enough = true;
    startsAndStops.join();
    EXPECT_EQ(ended, 0) << "grabs taken to read for that a stop had ended";
}

/// The first camera runs a firmware that reports one waiting frame of the size it was set to
/// and then sends nothing but empty packets.
class EmptyReads : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
        bus().device(0).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(
            [](std::span<const uint8_t> packet, cvsim::DeviceIo &io) {
                if (packet[0] == CMD_GET_FRAME_STATUS)
                    io.queueReply({CMD_GET_FRAME_STATUS, 0, 1, 1392 >> 8, 1392 & 0xFF, 1040 >> 8,
                                   1040 & 0xFF, 0});
                if (packet[0] == CMD_TRANSFER_FRAMES)
                    for (int k = 0; k < 40; ++k) io.queueFrameData({}, true);
            }));
        bus().clearPacketLog();
    }

    static size_t frameReads()
    {
        size_t count = 0;
        for (const cvsim::Packet &p : bus().packetLog())
            count += p.kind == cvsim::PacketKind::ReadQueued && p.endpoint == cvsim::kFrameEndpoint;
        return count;
    }
};

TEST_F(EmptyReads, AreBoundedAndThenCountAsAUsbFailure)
{
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([] { return ZAPCCDUSB_GetDevicesErrorState() == 1; }, 5000));
    EXPECT_EQ(frameReads(), static_cast<size_t>(FrameGrabber::kMaxEmptyReads));
}

TEST_F(EngineTest, ShortReadsAreContinuedUntilTheBatchIsWhole)
{
    startBoth();
    bus().device(0).injectFault(cvsim::Fault::ShortFrameRead, 6);
    bus().device(1).injectFault(cvsim::Fault::ShortFrameRead, 6);
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(6), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 6; }, 10000, 10000));
    for (const SeenFrame &f : seen_) EXPECT_TRUE(f.patternIntact);
    EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 0);
}

/// A camera that takes its frames faster than the grabber asks for them: its clock moves two
/// frame periods (of the engine's exposure, 20 ms) at every frame-status request, whatever the
/// bus's clock does, so that every request finds the frame kept at the last one and two newer.
class OutpacingCamera final : public cvsim::Firmware
{
public:
    static constexpr cvsim::Micros kStepUs = 40000;

    /// What the grabber saw of the camera.
    struct Seen {
        /// The trailer's time stamp (ms) of a frame that ends at a frame-status request, and
        /// so of the newest frame that request found.
        std::set<int32_t> newestStamps;
        int64_t framesDiscarded = 0;
    };

    explicit OutpacingCamera(std::unique_ptr<cvsim::Firmware> camera) : camera_(std::move(camera))
    {
    }

    void onCommand(std::span<const uint8_t> packet, cvsim::DeviceIo &io) override
    {
        if (packet.size() > 2 && packet[0] == CMD_GET_FRAME_STATUS) {
            now_ += kStepUs;
            seen_.newestStamps.insert(static_cast<uint16_t>(now_ / 1000));
        }
        if (packet.size() > 2 && packet[0] == CMD_DISCARD_FRAMES)
            seen_.framesDiscarded += packet[2];
        Clocked clocked(io, now_);
        camera_->onCommand(packet, clocked);
    }
    void onClock(cvsim::DeviceIo &) override {}

    const Seen &seen() const { return seen_; }

private:
    class Clocked final : public cvsim::DeviceIo
    {
    public:
        Clocked(cvsim::DeviceIo &io, cvsim::Micros now) : io_(io), now_(now) {}
        void queueReply(cvsim::Bytes reply) override { io_.queueReply(std::move(reply)); }
        void queueFrameData(cvsim::Bytes data, bool endOfTransfer) override
        {
            io_.queueFrameData(std::move(data), endOfTransfer);
        }
        cvsim::Micros now() const override { return now_; }

    private:
        cvsim::DeviceIo &io_;
        const cvsim::Micros now_;
    };

    std::unique_ptr<cvsim::Firmware> camera_;
    cvsim::Micros now_ = 0;
    Seen seen_;
};

/// The engine grabs, in minimum-frame-delay mode, from the first camera, which outpaces it.
class Outpaced : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (HasFatalFailure()) return;
        cvsim::SimulatedDevice &device = bus().device(0);
        device.setFirmware(std::make_unique<OutpacingCamera>(
            cvsim::makeCameraFirmware(cvp::IniFile(scene_.path()), device.section())));
        ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
        ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(1), 1);
        ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineTest::onFrame), 1);
    }

    static OutpacingCamera::Seen seenByCamera()
    {
        OutpacingCamera::Seen seen;
        bus().device(0).withFirmware([&](cvsim::Firmware &firmware, cvsim::DeviceIo &) {
            seen = dynamic_cast<OutpacingCamera &>(firmware).seen();
        });
        return seen;
    }
};

// Every request finds more than one frame: all but the newest are discarded in the camera and
// the newest is read at once, before newer frames come and it is discarded in turn.
TEST_F(Outpaced, MinimumFrameDelayReadsTheNewestFrameInThePassThatDiscards)
{
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 5; }, 15000))
        << "frames delivered: " << seen_.size()
        << ", discarded in the camera: " << seenByCamera().framesDiscarded;
    ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);

    const OutpacingCamera::Seen seen = seenByCamera();
    for (const SeenFrame &f : seen_) {
        EXPECT_TRUE(f.patternIntact) << "frame of " << f.property.TimeStamp << " ms";
        EXPECT_TRUE(seen.newestStamps.contains(f.property.TimeStamp))
            << "frame of " << f.property.TimeStamp << " ms is not the newest of a request";
    }
    // Once the grabber has done with its last pass, it has counted every frame it discarded.
    EXPECT_TRUE(
        pumpUntil([] { return engine().Drops().camera == seenByCamera().framesDiscarded; }, 5000))
        << "counted " << engine().Drops().camera << ", discarded "
        << seenByCamera().framesDiscarded;
}

} // namespace
} // namespace camera
