// Minimum-frame-delay mode with four cameras running free in real time at a 1 ms frame period
// and a host slower than they are, as the spectrometer is: its frame callback takes 30 ms. On
// the simulated bus and over libusb: the cameras take turns, every frame delivered is its
// camera's newest as far as the host can tell, a grab of a set number is whole and fresh to
// its end and keeps its count when the mode changes during it, and a stop leaves no frame in
// the pools.

#include "CCDCameraProtocol.h"
#include "CameraEngine.h"
#include "EngineInit.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <BackendTransportTest.h>
#include <SceneFile.h>
#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace camera
{
namespace
{

using cvtest::Backend;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCameras = 4;
constexpr auto kHostTime = std::chrono::milliseconds(30);
/// What a frame's age may have beyond the grabber's pace: the conversion and the delivery.
constexpr double kSlackMs = 10;
/// A grabber that runs puts a packet on the bus far more often than this.
constexpr auto kSilence = std::chrono::milliseconds(2);
/// The grabber's pause when a camera holds no frame.
constexpr auto kNoFramePause = std::chrono::milliseconds(10);

double millisecondsOf(Clock::duration time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

/// The `fraction` quantile of `values` (nearest rank); 0 when there are none.
double quantileOf(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

/// A frame as the host saw it: its camera, its age (the simulated clock when the callback began
/// less the frame's time stamp, in milliseconds) and when the callback began.
struct Delivery {
    int32_t camera;
    int ageMs;
    Clock::time_point at;
};

/// A span with no packet on the bus at all.
struct Silence {
    Clock::time_point from, to;
};

class EngineSlowHost : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        bus().clear();
        bus().setPacketDataLimit(16);
        for (int k = 0; k < kCameras; ++k)
            scene_.addDevice({{"ModuleNo", "CV-MV31PL"}, {"SerialNo", "SN-" + std::to_string(k)}});
        ASSERT_TRUE(scene_.save());
        if (GetParam() == Backend::Simulated)
            ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1);
        else
            cvtest::presentOnUsbfs(scene_, umockdev_);
        if (HasFatalFailure()) return;
        current_ = this;
        ASSERT_EQ(initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice), kCameras);
        // Started once the cameras are on the bus, so that their clocks, which start when
        // they come onto it, read the bus's own time.
        bus().setFreeRunning(true);
    }

    void TearDown() override
    {
        ZAPCCDUSB_StopCameraEngine();
        ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
        ZAPCCDUSB_UnInitDevice();
        current_ = nullptr;
        bus().setFreeRunning(false);
        umockdev_.reset();
        bus().clear();
        bus().setPacketDataLimit(4096);
        ::unsetenv("CVUSB_SIMULATOR");
    }

    static cvsim::SimulatedBus &bus() { return cvsim::SimulatedBus::instance(); }
    static TCameraEngine &engine() { return TCameraEngine::instance(); }

    /// Every camera at `rows` rows of two-byte pixels and an exposure of 1 ms with no frame
    /// time, the mode as given, grabbing until each camera has delivered a frame (their settings
    /// go out one camera after another); then grabbing stops.
    void startCameras(bool minimumFrameDelay, int32_t rows = 8)
    {
        for (int32_t id = 1; id <= kCameras; ++id)
            ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(id), 1);
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 10), 1);
        ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(minimumFrameDelay ? 1 : 0), 1);
        for (int32_t id = 1; id <= kCameras; ++id) {
            ASSERT_EQ(ZAPCCDUSB_SetExposureTime(id, 20), 1);
            ASSERT_EQ(ZAPCCDUSB_SetCustomizedResolution(id, 0, rows, 0, 4), 1);
            ASSERT_EQ(ZAPCCDUSB_SetFrameTime(id, 0), 1);
        }
        ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineSlowHost::onFrame), 1);
        const auto hostTime = std::exchange(hostTime_, std::chrono::milliseconds(0));
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        ASSERT_TRUE(pumpUntil([&] { return leastFrames() > 0; }, 20000))
            << "a camera delivered no frame";
        const auto since = Clock::now();
        pumpFor(400);
        grabberPaceMs_ = readIntervalMs(since);
        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        hostTime_ = hostTime;
        seen_.clear();
    }

    /// How long the grabber takes to come back to a camera with a request for its frames: the
    /// median time between two requests to one camera logged since `since`.
    static double readIntervalMs(Clock::time_point since)
    {
        std::array<Clock::time_point, kCameras> last{};
        std::vector<double> intervals;
        for (const cvsim::Packet &p : bus().packetLog()) {
            if (p.at < since || p.kind != cvsim::PacketKind::Write ||
                p.endpoint != cvsim::kCommandEndpoint || p.data.empty() ||
                p.data[0] != CMD_TRANSFER_FRAMES || p.device < 0 || p.device >= kCameras)
                continue;
            Clock::time_point &previous = last[static_cast<size_t>(p.device)];
            if (previous != Clock::time_point{})
                intervals.push_back(millisecondsOf(p.at - previous));
            previous = p.at;
        }
        return quantileOf(intervals, 0.5);
    }

    /// Pumps the host's loop until `done` holds; false after `timeoutMs`.
    static bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() > end) return false;
            cvp::MessageLoop::current().dispatch(1);
        }
        return true;
    }
    static void pumpFor(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }

    /// Frames of each camera, DeviceID 1 first.
    std::array<int, kCameras> framesPerCamera() const
    {
        std::array<int, kCameras> counts{};
        for (const Delivery &d : seen_)
            if (d.camera >= 1 && d.camera <= kCameras) ++counts[static_cast<size_t>(d.camera - 1)];
        return counts;
    }
    int leastFrames() const
    {
        const auto counts = framesPerCamera();
        return *std::min_element(counts.begin(), counts.end());
    }

    /// The cameras took turns: none got more than two frames beyond another. (In turn, one frame
    /// at most; on a busy machine a camera whose frame is not there yet at its turn waits for
    /// the next.)
    void expectTurns(std::string_view what) const
    {
        const auto counts = framesPerCamera();
        const auto [least, most] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_LE(*most - *least, 2)
            << what << ": frames per camera " << testing::PrintToString(counts);
    }

    /// Each frame was its camera's newest, give or take one pass of the grabber over the
    /// cameras, as fast as it goes on this machine with a host that keeps up: a frame read while
    /// the host held the one before. The median age is within two such passes, and nine frames
    /// in ten are no older than the host's own time and three passes: room for a busy machine,
    /// where a pass takes longer at times than it did when measured.
    void expectFresh(std::span<const Delivery> frames, std::string_view what) const
    {
        const std::vector<Silence> starved = starvedSpans();
        std::vector<double> ages;
        std::ostringstream all;
        for (const Delivery &d : frames) ages.push_back(engineAgeMs(d, starved, all));
        const double median = quantileOf(ages, 0.5);
        const double slowestTenth = quantileOf(ages, 0.9);
        EXPECT_TRUE(median <= 2 * grabberPaceMs_ + kSlackMs &&
                    slowestTenth <= millisecondsOf(kHostTime) + 3 * grabberPaceMs_ + kSlackMs)
            << what << ": ages of " << median << " ms at the median and " << slowestTenth
            << " ms where the slowest tenth begins; the grabber came back to a camera every "
            << grabberPaceMs_ << " ms. camera:age-starved (ms)" << all.str();
    }

    /// The last frame of each camera was as fresh as the rest: half of them no older than the
    /// host's own time and one pass. (Counted when read, a grab leaves its last frames waiting
    /// while the host takes the others, its own time for each.)
    void expectFreshToTheEnd() const
    {
        const std::vector<Silence> starved = starvedSpans();
        const size_t last = std::min<size_t>(kCameras, seen_.size());
        std::vector<double> ages;
        std::ostringstream all;
        for (size_t k = seen_.size() - last; k < seen_.size(); ++k)
            ages.push_back(engineAgeMs(seen_[k], starved, all));
        EXPECT_LE(quantileOf(ages, 0.5), millisecondsOf(kHostTime) + grabberPaceMs_ + kSlackMs)
            << "the last frames of the grab were old; camera:age-starved (ms)" << all.str()
            << "; the grabber came back to a camera every " << grabberPaceMs_ << " ms";
    }

    /// Spans longer than kSilence with no packet on the bus at all, beyond a pause the grabber
    /// chose, that ended before the grab stopped: the grabber had frames to read and came back
    /// to them by itself, as one kept from the processor on a busy machine does. (A grabber
    /// that stopped reading because its grab was counted whole stays silent until the stop.)
    std::vector<Silence> starvedSpans() const
    {
        std::vector<Silence> spans;
        const std::vector<cvsim::Packet> log = bus().packetLog();
        for (size_t k = 1; k < log.size() && log[k].at <= grabStopped_; ++k) {
            const cvsim::Packet &before = log[k - 1];
            const Clock::time_point from =
                before.at + (showsNoFrame(before) ? kNoFramePause : Clock::duration{});
            if (log[k].at - from > kSilence) spans.push_back({from, log[k].at});
        }
        return spans;
    }

    /// A frame status that shows the camera holds no frame: the grabber pauses after it.
    static bool showsNoFrame(const cvsim::Packet &p)
    {
        return p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kReplyEndpoint &&
               p.data.size() >= 3 && p.data[0] == CMD_GET_FRAME_STATUS && p.data[2] == 0;
    }

    /// The age of frame `d` less the time within its life that the grabber was kept from
    /// running, which no choice of the engine's could shorten; written to `all` as
    /// camera:age-starved.
    static double engineAgeMs(const Delivery &d, std::span<const Silence> starved,
                              std::ostream &all)
    {
        const Clock::time_point born = d.at - std::chrono::milliseconds(d.ageMs);
        Clock::duration lost{};
        for (const Silence &s : starved)
            if (s.to > born && s.from < d.at) lost += std::min(s.to, d.at) - std::max(s.from, born);
        const double lostMs = millisecondsOf(lost);
        all << " " << d.camera << ":" << d.ageMs << "-" << static_cast<int>(lostMs);
        return std::max(0.0, d.ageMs - lostMs);
    }

    /// Stops the grab, noting when.
    int32_t stopGrab()
    {
        grabStopped_ = Clock::now();
        return ZAPCCDUSB_StopFrameGrab();
    }

    static void onFrame(TProcessedDataProperty *property, unsigned char *)
    {
        const auto nowMs = static_cast<uint16_t>(bus().now() / 1000);
        const auto age = static_cast<uint16_t>(nowMs - property->TimeStamp); // stamps wrap
        current_->seen_.push_back({property->CameraID, age, Clock::now()});
        std::this_thread::sleep_for(current_->hostTime_);
    }

    cvsim::SceneFile scene_;
    std::unique_ptr<cvtest::UmockdevBus> umockdev_;
    std::vector<Delivery> seen_;
    std::chrono::milliseconds hostTime_ = kHostTime;
    double grabberPaceMs_ = 0;
    Clock::time_point grabStopped_ = Clock::time_point::max();
    static inline EngineSlowHost *current_ = nullptr;
};

TEST_P(EngineSlowHost, CamerasTakeTurnsAndEachFrameIsItsCamerasNewest)
{
    startCameras(true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    pumpFor(1500);
    ASSERT_EQ(stopGrab(), 1);
    ASSERT_GE(seen_.size(), 20u);
    expectTurns("grabbing until stopped");
    expectFresh(seen_, "grabbing until stopped");
}

TEST_P(EngineSlowHost, AGrabOfASetNumberIsWholeServesEachCameraAndIsFreshToItsEnd)
{
    constexpr int32_t kFrames = 20;
    startCameras(true);
    if (HasFatalFailure()) return;
    for (int grab = 1; grab <= 3; ++grab) {
        SCOPED_TRACE(testing::Message() << "grab " << grab);
        seen_.clear();
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(kFrames), 1);
        EXPECT_TRUE(pumpUntil([&] { return seen_.size() >= kFrames; }, 10000))
            << "the grab stopped at " << seen_.size() << " frames";
        pumpFor(200); // a frame beyond the grab would come now
        ASSERT_EQ(stopGrab(), 1);
        EXPECT_EQ(seen_.size(), static_cast<size_t>(kFrames));
        expectTurns("a grab of 20");
        expectFresh(seen_, "a grab of 20");
        expectFreshToTheEnd();
    }
}

// A grab counts its frames by the rule of the mode it started in, whatever the mode becomes
// before it ends: it delivers what it asked for, no more and no less.
TEST_P(EngineSlowHost, AGrabKeepsItsCountWhenTheModeChangesDuringIt)
{
    constexpr int32_t kFrames = 16;
    for (const bool startsInTheMode : {true, false}) {
        SCOPED_TRACE(startsInTheMode ? "the mode turned off" : "the mode turned on");
        startCameras(startsInTheMode);
        if (HasFatalFailure()) return;
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(kFrames), 1);
        ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= kFrames / 2; }, 10000));
        ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(startsInTheMode ? 0 : 1), 1);
        EXPECT_TRUE(pumpUntil([&] { return seen_.size() >= kFrames; }, 10000))
            << "the grab stopped at " << seen_.size() << " frames";
        pumpFor(300);
        EXPECT_EQ(seen_.size(), static_cast<size_t>(kFrames));
        ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    }
}

// Frames in flight while grabbing stops, read or being converted, go back to the pools' free
// lists, not into a used list where nothing would deliver them. The full size keeps the
// conversions long enough for stops to meet them.
TEST_P(EngineSlowHost, AStopLeavesNoFrameInThePools)
{
    hostTime_ = std::chrono::milliseconds(0); // frames flow at the cameras' own pace
    const struct {
        bool mode;
        int32_t rows;
    } cases[] = {{true, 8}, {false, 8}, {true, 1040}, {false, 1040}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.mode ? "in" : "out of") << " the mode, " << c.rows << " rows");
        startCameras(c.mode, c.rows);
        if (HasFatalFailure()) return;
        for (int stop = 0; stop < 20; ++stop) {
            ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
            pumpFor(5 + stop % 7);
            ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
            // A read or a conversion under way at the stop ends within a few milliseconds; what
            // it leaves must then reach a free list.
            pumpFor(20);
            if (!pumpUntil([] { return engine().PoolsWhole(); }, 2000)) {
                const TCameraEngine::WaitingFrames left = engine().Waiting();
                ADD_FAILURE() << "stop " << stop << ": " << left.raw << " raw, " << left.converted
                              << " converted left waiting";
            }
        }
        ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackends, EngineSlowHost,
                         ::testing::Values(Backend::Simulated, Backend::Libusb), [](const auto &p) {
                             std::ostringstream name;
                             name << p.param;
                             return name.str();
                         });

} // namespace
} // namespace camera
