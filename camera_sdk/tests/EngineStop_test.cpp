// Stopping the engine while the cameras stall, on both backends: the transfer the grabber
// waits in is cut short, so the stop does not wait out the endpoint's time-out; and what the
// cut transfer leaves to come later is never taken for the answer to a later request, nor
// for the start of a frame, however many stops and new starts follow one another. Cameras
// that end each transfer with a zero-length packet leave that packet after every batch: it is
// no frame left over either.

#include "EngineTest.h"

#include <BackendTransportTest.h>
#include <CameraFirmware.h>
#include <Firmware.h>

#include <cvplatform/IniFile.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

namespace camera
{
namespace
{

using cvtest::Backend;

constexpr int kStalls = 1000;

/// A camera that reports its frames but never sends them: the frame read queued before the
/// request waits for nothing.
class FramesNeverSent final : public cvsim::Firmware
{
public:
    /// Requests for frames that any such camera left unanswered.
    static inline std::atomic<int> unanswered{0};

    explicit FramesNeverSent(std::unique_ptr<cvsim::Firmware> camera) : camera_(std::move(camera))
    {
    }

    void onCommand(std::span<const uint8_t> packet, cvsim::DeviceIo &io) override
    {
        if (!packet.empty() && packet[0] == CMD_TRANSFER_FRAMES) ++unanswered;
        Withheld withheld(io);
        camera_->onCommand(packet, withheld);
    }
    void onClock(cvsim::DeviceIo &io) override
    {
        Withheld withheld(io);
        camera_->onClock(withheld);
    }

private:
    class Withheld final : public cvsim::DeviceIo
    {
    public:
        explicit Withheld(cvsim::DeviceIo &io) : io_(io) {}
        void queueReply(cvsim::Bytes reply) override { io_.queueReply(std::move(reply)); }
        void queueFrameData(cvsim::Bytes, bool) override {}
        cvsim::Micros now() const override { return io_.now(); }

    private:
        cvsim::DeviceIo &io_;
    };

    std::unique_ptr<cvsim::Firmware> camera_;
};

/// How the cameras stall, and the transfer the grabber is then left waiting in.
struct Stall {
    const char *name;
    void (*begin)(cvsim::SimulatedDevice &device, const std::string &scene);
    /// The grabber waits in a stalled transfer: the camera has taken it and holds it.
    bool (*met)(cvsim::SimulatedDevice &device);
    /// A transfer of the kind that stalls, ended.
    bool (*stalled)(const cvsim::Packet &packet);
};

void PrintTo(const Stall &stall, std::ostream *out)
{
    *out << stall.name;
}

bool holdsAnyTransfer(const cvsim::SimulatedDevice &d)
{
    return d.holdsTransfer(cvsim::kCommandEndpoint) || d.holdsTransfer(cvsim::kReplyEndpoint) ||
           d.holdsTransfer(cvsim::kFrameEndpoint);
}

const Stall kStallsOf[] = {
    {"EveryTransfer",
     [](cvsim::SimulatedDevice &d, const std::string &) {
         d.injectFault(cvsim::Fault::Timeout, kStalls);
     },
     [](cvsim::SimulatedDevice &d) {
         return d.faultsLeft(cvsim::Fault::Timeout) < kStalls && holdsAnyTransfer(d);
     },
     [](const cvsim::Packet &p) { return p.kind != cvsim::PacketKind::ReadQueued; }},
    {"ReplyRead",
     [](cvsim::SimulatedDevice &d, const std::string &) {
         d.injectFault(cvsim::Fault::NoReply, kStalls);
     },
     // The reply was dropped, and the read that waits for it is on the device: a stop
     // before it is there (libusb may still be handing it over) would cut nothing.
     [](cvsim::SimulatedDevice &d) {
         return d.faultsLeft(cvsim::Fault::NoReply) < kStalls &&
                d.holdsTransfer(cvsim::kReplyEndpoint);
     },
     [](const cvsim::Packet &p) {
         return p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kReplyEndpoint;
     }},
    {"FrameRead",
     [](cvsim::SimulatedDevice &d, const std::string &scene) {
         FramesNeverSent::unanswered = 0;
         d.setFirmware(std::make_unique<FramesNeverSent>(
             cvsim::makeCameraFirmware(cvp::IniFile(scene), d.section())));
     },
     [](cvsim::SimulatedDevice &d) {
         return FramesNeverSent::unanswered > 0 && d.holdsTransfer(cvsim::kFrameEndpoint);
     },
     [](const cvsim::Packet &p) {
         return p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kFrameEndpoint;
     }},
};

/// The engine against the two cameras, on the backend the test names.
class EngineOnBackend : public EngineTest
{
protected:
    virtual Backend backend() const = 0;

    void presentCameras() override
    {
        if (backend() == Backend::Simulated)
            EngineTest::presentCameras();
        else
            cvtest::presentOnUsbfs(scene_, umockdev_);
    }
    void withdrawCameras() override { umockdev_.reset(); }

    /// Both cameras answer each command `latency` simulated microseconds late.
    void answerAfter(cvsim::Micros latency) { setOnBoth("ReplyLatency", std::to_string(latency)); }

    void setOnBoth(const std::string &key, const std::string &value)
    {
        for (size_t i = 0; i < 2; ++i) scene_.set(i, key, value);
        ASSERT_TRUE(scene_.save());
        bus().refreshScene();
    }

    std::unique_ptr<cvtest::UmockdevBus> umockdev_;
};

class EngineStop : public EngineOnBackend,
                   public ::testing::WithParamInterface<std::tuple<Backend, Stall>>
{
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }

    /// A stalled transfer ended as cancelled.
    static bool cutShort(const Stall &stall)
    {
        for (const cvsim::Packet &p : bus().packetLog())
            if (stall.stalled(p) && p.status == cvsim::Status::Aborted) return true;
        return false;
    }
};

TEST_P(EngineStop, AStalledTransferIsCutShortAndTheEngineStopsInTime)
{
    const Stall &stall = std::get<1>(GetParam());
    startBoth();
    configure();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 2; }, 20000, kFramePeriodUs));
    for (size_t i = 0; i < 2; ++i) stall.begin(bus().device(i), scene_.path());
    bus().clearPacketLog();
    ASSERT_TRUE(pumpUntil([&] { return stall.met(bus().device(0)) || stall.met(bus().device(1)); },
                          10000, kFramePeriodUs));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_FALSE(engine().EngineRunning());
    EXPECT_TRUE(cutShort(stall));
}

INSTANTIATE_TEST_SUITE_P(BothBackends, EngineStop,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Libusb),
                                            ::testing::ValuesIn(kStallsOf)),
                         [](const auto &p) {
                             std::ostringstream name;
                             name << std::get<0>(p.param) << "_" << std::get<1>(p.param).name;
                             return name.str();
                         });

// ---- a stop never leaves a camera one answer behind ----

/// Cameras that answer a command only at a later step of their clock, as a camera busy with
/// its sensor does: a stop that cuts the wait for an answer leaves the answer to come after it.
class EngineStopInStep : public EngineOnBackend, public ::testing::WithParamInterface<Backend>
{
protected:
    static constexpr cvsim::Micros kNextStep = 1;
    static constexpr cvsim::Micros kAMinute = 60000000;
    static constexpr const char *kSerials[] = {"SN-UP-1", "SN-TURN-2"};
    static constexpr const char *kModules[] = {kUprightModule, kTurnedModule};

    Backend backend() const override { return GetParam(); }

    static size_t answersOnTheirWay(int device)
    {
        size_t answers = 0;
        bus()
            .device(static_cast<size_t>(device))
            .withFirmware([&](cvsim::Firmware &firmware, cvsim::DeviceIo &) {
                answers = dynamic_cast<cvsim::CameraFirmware &>(firmware).answersOnTheirWay();
            });
        return answers;
    }

    /// Runs a call of the host's thread that waits for the cameras' answers, the clock
    /// following real time meanwhile.
    template <class F> static auto withTheClockRunning(F &&call)
    {
        bus().setFreeRunning(true);
        auto result = call();
        bus().setFreeRunning(false);
        return result;
    }

    void startGrabbing(int32_t bitOption)
    {
        ASSERT_EQ(withTheClockRunning([&] { return ZAPCCDUSB_StartCameraEngine(0, bitOption); }),
                  1);
        ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineTest::onFrame), 1);
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        seen_.clear();
        // In minimum-frame-delay mode (12 bits) too: a clock stepped on every round of the
        // loop can end a frame between any two passes, and the newest frame is still read.
        ASSERT_TRUE(
            pumpUntil([&] { return framesOf(1) > 1 && framesOf(2) > 1; }, 30000, kFramePeriodUs));
    }

    /// The command of the last write, and its camera (scene index), when its answer has not
    /// been read.
    struct Awaited {
        uint8_t code;
        int device;
    };
    static std::optional<Awaited> awaitedAnswer()
    {
        const std::vector<cvsim::Packet> log = bus().packetLog();
        for (size_t k = log.size(); k-- > 0;) {
            const cvsim::Packet &p = log[k];
            if (p.kind != cvsim::PacketKind::Write || p.data.empty()) continue;
            const uint8_t answeredOn =
                p.data[0] == CMD_TRANSFER_FRAMES ? cvsim::kFrameEndpoint : cvsim::kReplyEndpoint;
            for (size_t later = k + 1; later < log.size(); ++later)
                if (log[later].kind == cvsim::PacketKind::Read && log[later].device == p.device &&
                    log[later].endpoint == answeredOn)
                    return std::nullopt;
            return Awaited{p.data[0], p.device};
        }
        return std::nullopt;
    }

    /// Holds the clock when the grabber waits for the answer to `code`, which the camera
    /// holds back; steps it by `step` while the grabber waits for any other answer. Answers
    /// the camera (scene index).
    int haltWhileTheGrabberAwaits(uint8_t code, cvsim::Micros step)
    {
        bus().clearPacketLog();
        bus().advance(step); // what the grabber waits for now is logged no more
        std::optional<Awaited> awaited;
        const bool halted = pumpUntil(
            [&] {
                awaited = awaitedAnswer();
                if (!awaited) return false;
                if (awaited->code == code && answersOnTheirWay(awaited->device) > 0) return true;
                bus().advance(step);
                return false;
            },
            20000);
        EXPECT_TRUE(halted);
        return halted ? awaited->device : -1;
    }

    void expectIdentityOf(int device)
    {
        char module[15] = {}, serial[15] = {};
        EXPECT_EQ(withTheClockRunning(
                      [&] { return ZAPCCDUSB_GetModuleNoSerialNo(device + 1, module, serial); }),
                  1);
        EXPECT_STREQ(module, kModules[device]);
        EXPECT_STREQ(serial, kSerials[device]);
    }

    /// A new start grabs from both cameras: every frame whole and as its camera was set, its
    /// header read from its trailer at the place the frame size puts it.
    void expectWholeFramesOfBoth(int32_t bitOption)
    {
        startGrabbing(bitOption);
        if (HasFatalFailure()) return;
        for (const SeenFrame &f : seen_) {
            EXPECT_EQ(f.property.Column, 1392) << "camera " << f.property.CameraID;
            EXPECT_EQ(f.property.Row, 1040) << "camera " << f.property.CameraID;
            EXPECT_TRUE(bitOption != 8 || f.patternIntact) << "camera " << f.property.CameraID;
        }
    }

    static void expectNothingLeftOn(int device)
    {
        EXPECT_EQ(bus().device(static_cast<size_t>(device)).queuedReplies(), 0u);
        EXPECT_EQ(bus().device(static_cast<size_t>(device)).queuedFrameBytes(), 0u);
        EXPECT_EQ(answersOnTheirWay(device), 0u);
    }

    /// Grabbing from late cameras, a stop while the grabber waits for the answer to `code`:
    /// answers the camera whose answer comes after the stop.
    int stopWhileTheGrabberAwaits(uint8_t code, cvsim::Micros latency)
    {
        answerAfter(kNextStep);
        for (int32_t id : {1, 2}) EXPECT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(id), 1);
        startGrabbing(8);
        if (HasFatalFailure()) return -1;
        answerAfter(latency);
        const int cut = haltWhileTheGrabberAwaits(code, latency);
        EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
        return cut;
    }
};

TEST_P(EngineStopInStep, AfterAStopDuringAReplyReadEachCameraReadsItsOwnIdentity)
{
    const int cut = stopWhileTheGrabberAwaits(CMD_GET_FRAME_STATUS, kNextStep);
    ASSERT_GE(cut, 0);
    bus().advance(kNextStep);
    EXPECT_EQ(bus().device(static_cast<size_t>(cut)).queuedReplies(), 1u);

    for (int device : {cut, 1 - cut}) expectIdentityOf(device);
    for (int device : {0, 1}) expectNothingLeftOn(device);
}

// A host that opens its device dialog again: the engine's end and a new init start the
// transport anew, and the camera still holds the reply the stop cut.
TEST_P(EngineStopInStep, AfterAStopDuringAReplyReadANewInitReadsEachIdentity)
{
    const int cut = stopWhileTheGrabberAwaits(CMD_GET_FRAME_STATUS, kNextStep);
    ASSERT_GE(cut, 0);
    bus().advance(kNextStep);
    EXPECT_EQ(bus().device(static_cast<size_t>(cut)).queuedReplies(), 1u);

    ASSERT_EQ(ZAPCCDUSB_UnInitDevice(), 0);
    ASSERT_EQ(withTheClockRunning([] { return initDevice(); }), 2);
    for (int device : {cut, 1 - cut}) expectIdentityOf(device);
    for (int device : {0, 1}) expectNothingLeftOn(device);
}

TEST_P(EngineStopInStep, AfterAStopDuringAReplyReadANewStartKnowsItsCameras)
{
    const int cut = stopWhileTheGrabberAwaits(CMD_GET_FRAME_STATUS, kNextStep);
    ASSERT_GE(cut, 0);
    bus().advance(kNextStep);
    EXPECT_EQ(bus().device(static_cast<size_t>(cut)).queuedReplies(), 1u);

    // The turned camera's frames come upright only when the start read its identity.
    expectWholeFramesOfBoth(8);
}

TEST_P(EngineStopInStep, AfterAStopBeforeTheFirstPacketOfAFrameReadANewStartReadsWholeFrames)
{
    const int cut = stopWhileTheGrabberAwaits(CMD_TRANSFER_FRAMES, kNextStep);
    ASSERT_GE(cut, 0);
    bus().advance(kNextStep);
    EXPECT_GT(bus().device(static_cast<size_t>(cut)).queuedFrameBytes(), 0u);

    // Two bytes a pixel now: frames of the earlier size would put every trailer elsewhere.
    expectWholeFramesOfBoth(12);
}

TEST_P(EngineStopInStep, AfterAStopDuringTheDrainANewStartReadsWholeFrames)
{
    // The frames of the cut read come a minute of the camera's clock later.
    const int cut = stopWhileTheGrabberAwaits(CMD_TRANSFER_FRAMES, kAMinute);
    ASSERT_GE(cut, 0);

    // The cameras answer at once now. The next start's first frame read of that camera
    // waits for quiet on its frame endpoint first, and a stop cuts that wait. The camera
    // keeps ending short transfers there meanwhile, well within the quiet the wait asks for,
    // so the wait lasts seconds (as many transfers as the largest read) for the stop to come.
    answerAfter(0);
    std::atomic<bool> stopped = false;
    std::thread chatter([&] {
        while (!stopped) {
            bus()
                .device(static_cast<size_t>(cut))
                .withFirmware([](cvsim::Firmware &, cvsim::DeviceIo &io) {
                    io.queueFrameData(cvsim::Bytes(512, 0xEE), true);
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bus().clearPacketLog();
    EXPECT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
    EXPECT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    const auto frameEndpointInUse = [&] {
        for (const cvsim::Packet &p : bus().packetLog())
            if (p.kind == cvsim::PacketKind::ReadQueued && p.device == cut) return true;
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!frameEndpointInUse() && std::chrono::steady_clock::now() < end) {
        bus().advance(kFramePeriodUs); // the cameras take new frames
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    stopped = true;
    chatter.join();
    EXPECT_EQ(commandsSent(cut, CMD_TRANSFER_FRAMES), 0u); // the stop came during the wait
    bus().advance(kAMinute);
    EXPECT_GT(bus().device(static_cast<size_t>(cut)).queuedFrameBytes(), 0u);

    expectWholeFramesOfBoth(12);
}

INSTANTIATE_TEST_SUITE_P(BothBackends, EngineStopInStep,
                         ::testing::Values(Backend::Simulated, Backend::Libusb), [](const auto &p) {
                             std::ostringstream name;
                             name << p.param;
                             return name.str();
                         });

// ---- stops and new starts in a row ----

/// The cameras' clock follows real time and they answer at once or a millisecond late, so a
/// stop comes wherever the grabber happens to be, in a frame read among others.
class EngineRestarts : public EngineOnBackend,
                       public ::testing::WithParamInterface<std::tuple<Backend, cvsim::Micros>>
{
protected:
    static constexpr int kStarts = 10;

    Backend backend() const override { return std::get<0>(GetParam()); }
};

TEST_P(EngineRestarts, EveryNewStartGrabsWholeFramesFromBothCameras)
{
    answerAfter(std::get<1>(GetParam()));
    for (int32_t id : {1, 2}) ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(id), 1);
    bus().setFreeRunning(true);
    for (int start = 1; start <= kStarts; ++start) {
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
        ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineTest::onFrame), 1);
        seen_.clear();
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        const bool both = pumpUntil([&] { return framesOf(1) > 0 && framesOf(2) > 0; }, 10000);
        pumpFor(100);
        ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
        ASSERT_TRUE(both) << "start " << start << ": " << framesOf(1) << " frames of camera 1, "
                          << framesOf(2) << " of camera 2";
        for (const SeenFrame &f : seen_)
            EXPECT_TRUE(f.patternIntact) << "start " << start << ", camera " << f.property.CameraID;
    }
    bus().setFreeRunning(false);
}

INSTANTIATE_TEST_SUITE_P(BothBackends, EngineRestarts,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Libusb),
                                            ::testing::Values(cvsim::Micros{0},
                                                              cvsim::Micros{1000})),
                         [](const auto &p) {
                             std::ostringstream name;
                             name << std::get<0>(p.param) << "_Latency" << std::get<1>(p.param)
                                  << "us";
                             return name.str();
                         });

// ---- how the transfers of a batch end ----

/// A camera that ends its transfers with a zero-length packet or not, and the pixels' width.
struct FrameEnds {
    bool zeroLengthPacket;
    int32_t bitOption;
};

void PrintTo(const FrameEnds &ends, std::ostream *out)
{
    *out << (ends.zeroLengthPacket ? "zero-length packet, " : "silent end, ") << ends.bitOption
         << " bits";
}

class EngineBatchEnds : public EngineOnBackend,
                        public ::testing::WithParamInterface<std::tuple<Backend, FrameEnds>>
{
protected:
    Backend backend() const override { return std::get<0>(GetParam()); }
};

// The engine reads each batch whole after the camera's frame status showed it holds every
// frame: once the transport has seen one batch of each camera end, it knows the frames' size
// and needs no look before the next request. Nothing waits for quiet: a look that finds
// nothing is the only read that waits in vain, and a zero-length packet costs none.
TEST_P(EngineBatchEnds, EveryBatchArrivesWholeAndEachCameraIsLookedAtOnce)
{
    const FrameEnds &ends = std::get<1>(GetParam());
    if (ends.zeroLengthPacket) setOnBoth("ZeroLengthPacket", "1");
    startBoth(ends.bitOption);
    ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(0), 1); // every frame taken, as 8 bits do
    configure();
    bus().clearPacketLog();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(20), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 20; }, 30000, kFramePeriodUs));

    EXPECT_GT(framesOf(1), 0u);
    EXPECT_GT(framesOf(2), 0u);
    if (ends.bitOption == 8)
        for (const SeenFrame &frame : seen_) expectSettingsIn(frame);
    EXPECT_LE(cvtest::frameLooks(), 2u);
    EXPECT_EQ(cvtest::frameReadsThatWaitedInVain(),
              ends.zeroLengthPacket ? 0u : cvtest::frameLooks());
}

INSTANTIATE_TEST_SUITE_P(
    BothBackends, EngineBatchEnds,
    ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Libusb),
                       ::testing::Values(FrameEnds{false, 8}, FrameEnds{false, 12},
                                         FrameEnds{true, 8}, FrameEnds{true, 12})),
    [](const auto &p) {
        const FrameEnds &ends = std::get<1>(p.param);
        std::ostringstream name;
        name << std::get<0>(p.param) << (ends.zeroLengthPacket ? "_ZeroLengthPacket" : "_Silent")
             << "_" << ends.bitOption << "bits";
        return name.str();
    });

} // namespace
} // namespace camera
