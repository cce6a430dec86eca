// The engine's frame flow under sequences that nobody picked: the grabber's reads, the
// processing thread's passes and the frame timer's deliveries of one to eight cameras, a host
// that holds its frames for a while or not at all, grabs started and stopped, and the
// minimum-frame-delay mode switched, in orders drawn from a seed. The steps run one at a time
// on the test's thread, through the same units the engine's threads run. After every step:
// the pools are whole, no frame is delivered twice, out of its camera's order or for another
// grab than the one in progress, a grab never delivers more than it asked for, and in the mode
// each camera waits with its newest frame alone and the camera delivered longest ago goes
// first. At the end, a grab of a set number still in progress delivers what it asked for once
// the host keeps up.
//
// A failing sequence prints its seed and its steps. CV_FRAME_FLOW_SEED=<seed> with
// CV_FRAME_FLOWS=1 replays it; a larger CV_FRAME_FLOWS searches further.

#include "FrameGrabber.h"
#include "ProcessedDataThread.h"

#include <FrameStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace camera
{
namespace
{

constexpr int32_t kSide = 4;
constexpr uint64_t kDefaultSequences = 20000;
constexpr int kStepsPerSequence = 300;

uint64_t fromEnvironment(const char *name, uint64_t fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

/// One sequence: the engine's shared state and its units, a model of what the host saw, and
/// the checks.
class FlowRun
{
public:
    explicit FlowRun(uint64_t seed)
        : seed_(seed), random_(seed), cameras_(draw(1, kMaxCameras)),
          maxResolutionIndex_(std::array{1, 8, 16}[static_cast<size_t>(draw(0, 2))]),
          raw_(kSide, kSide, TRawImageQueue::CapacityFor(maxResolutionIndex_, cameras_), 8),
          processed_(kSide, kSide, TProcessedDataQueue::CapacityFor(maxResolutionIndex_)),
          shared_(workingSet_, settings_, raw_, processed_, 8), processing_(shared_)
    {
        shared_.HasActiveCamera = true;
        shared_.CurrentResolutionIndex = draw(1, maxResolutionIndex_);
        shared_.MinimumFrameDelay = draw(0, 1) == 1;
        hostHolds_ = draw(0, 2) == 0 ? 0 : draw(1, 12); // a host that keeps up, or a slow one
        camera_.Rows = kSide;
        camera_.Columns = kSide;
        log_ << cameras_ << " cameras, pools of " << raw_.Capacity() << " raw and "
             << processed_.Capacity() << " converted (index " << shared_.CurrentResolutionIndex
             << "), host holds each frame " << hostHolds_ << " steps\n";
    }

    /// Runs the drawn steps, then lets a grab of a set number finish; false on the first
    /// failed check.
    bool run()
    {
        for (int step = 0; step < kStepsPerSequence && failure_.empty(); ++step) {
            const int what = draw(0, 99);
            if (what < 30)
                read(nextCamera());
            else if (what < 55)
                process();
            else if (what < 80)
                deliver();
            else if (what < 85)
                beginGrab();
            else if (what < 88)
                endGrab();
            else if (what < 91)
                switchMode();
            else
                hold();
        }
        if (failure_.empty()) finishGrab();
        return failure_.empty();
    }

    std::string report() const
    {
        std::ostringstream out;
        out << "sequence " << seed_ << " (replay: CV_FRAME_FLOW_SEED=" << seed_
            << " CV_FRAME_FLOWS=1): " << failure_ << "\n"
            << log_.str();
        return out.str();
    }

private:
    int32_t draw(int32_t low, int32_t high)
    {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }

    int32_t nextCamera()
    {
        turn_ = turn_ % cameras_ + 1;
        return turn_;
    }

    // ---- the steps, as the engine's threads take them ----

    /// The grabber's pass with a camera that holds frames: as many as it may read, each newer
    /// than every frame before it. Each goes to a buffer of its own or takes the place of its
    /// camera's frame waiting, counted as dropped; none is lost uncounted.
    void read(int32_t cameraId)
    {
        const std::optional<uint64_t> grab = shared_.GrabToRead();
        if (!grab) return;
        int64_t frames = std::min<int64_t>(draw(1, 3), shared_.RawRoomFor(cameraId));
        if (shared_.FramesToGrab != FOREVER_FRAMES)
            frames = std::min<int64_t>(frames, shared_.FramesToGrab - shared_.FramesGrabbed);
        if (frames <= 0) return;
        cvsim::Bytes batch;
        for (int64_t k = 0; k < frames; ++k) {
            cvsim::FrameTrailer trailer;
            trailer.column = kSide;
            trailer.row = kSide;
            trailer.timeStamp = ++clock_;
            const std::vector<uint16_t> pixels(kSide * kSide, 0);
            const cvsim::Bytes frame = cvsim::encodeFrame(pixels, 8, false, trailer);
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        log_ << "read " << frames << " of camera " << cameraId << " up to " << clock_ << "\n";
        const int64_t waiting = raw_.UsedCount();
        const int64_t dropped = raw_.RawDropCount;
        QueueFrames(shared_, camera_, cameraId,
                    {batch, static_cast<int32_t>(frames),
                     static_cast<int64_t>(batch.size()) / frames, kSide * kSide, *grab});
        if (raw_.UsedCount() - waiting + raw_.RawDropCount - dropped != frames)
            fail("a frame read found no buffer and was lost uncounted");
        check("after a read");
    }

    void process()
    {
        const bool converted = processing_.ConvertOne();
        log_ << "process: " << (converted ? "a pass" : "nothing") << "\n";
        if (shared_.MinimumFrameDelay)
            expectOneFrameOfEachCamera(
                raw_, [](const TRawElement &e) { return e.Header.CameraID; }, "raw");
        check("after a pass of the processing thread");
    }

    void deliver()
    {
        if (held_ != nullptr) return; // the host is still in its callback
        const uint32_t waiting = processed_.CamerasWaiting();
        const bool newest = shared_.MinimumFrameDelay;
        const TEngineShared::TDelivery next = shared_.NextDelivery();
        if (next.frame == nullptr) return;
        const TProcessedDataProperty &p = next.frame->Property;
        log_ << "timer: camera " << p.CameraID << " frame " << p.TimeStamp
             << (next.deliver ? " delivered" : " dropped") << "\n";
        if (newest)
            expectOneFrameOfEachCamera(
                processed_, [](const TProcessedElement &e) { return e.Property.CameraID; },
                "converted");
        if (next.deliver) seen(*next.frame, waiting, newest);
        if (next.deliver && hostHolds_ > 0) {
            held_ = next.frame;
            heldFor_ = hostHolds_;
            shared_.Delivering = true;
        } else {
            shared_.Delivered(*next.frame);
        }
        check("after a tick of the frame timer");
    }

    /// The host's callback goes on, and returns once it has held the frame long enough.
    void hold()
    {
        if (held_ == nullptr || --heldFor_ > 0) return;
        log_ << "the host returns\n";
        shared_.Delivering = false;
        shared_.Delivered(*std::exchange(held_, nullptr));
        check("after the host returned");
    }

    void beginGrab()
    {
        const int32_t frames = draw(0, 3) == 0 ? FOREVER_FRAMES : draw(1, 12);
        shared_.BeginGrab(frames);
        grab_ = {shared_.Grab, frames, 0};
        log_ << "grab of " << frames << " ("
             << (shared_.CountAtDelivery ? "counted delivered" : "counted read") << ")\n";
        check("after a grab began");
    }

    void endGrab()
    {
        shared_.EndGrab();
        log_ << "stop\n";
        if (raw_.UsedCount() + processed_.UsedCount() != 0)
            fail("a frame was left waiting in the pools after a stop");
        check("after a stop");
    }

    void switchMode()
    {
        shared_.MinimumFrameDelay = !shared_.MinimumFrameDelay;
        log_ << "mode " << (shared_.MinimumFrameDelay ? "on" : "off") << "\n";
    }

    /// The host keeps up from here on: a grab of a set number in progress delivers what it
    /// asked for, and nothing more.
    void finishGrab()
    {
        if (held_ != nullptr) {
            heldFor_ = 1;
            hold();
        }
        hostHolds_ = 0;
        if (grab_.id != shared_.Grab || grab_.frames == FOREVER_FRAMES || !shared_.Grabbing) return;
        log_ << "the host keeps up\n";
        for (int round = 0; round < 200 && failure_.empty(); ++round) {
            for (int32_t k = 0; k < cameras_; ++k) read(nextCamera());
            while (processing_.ConvertOne()) {
            }
            for (int k = 0; k < 4; ++k) deliver();
        }
        if (failure_.empty() && grab_.delivered != grab_.frames)
            fail("a grab of " + std::to_string(grab_.frames) + " delivered " +
                 std::to_string(grab_.delivered));
    }

    // ---- the checks ----

    /// A frame reaches the host: of the grab in progress, newer than every frame of its camera
    /// before it, within what the grab asked for; in the mode, the newest of its camera and of
    /// the camera delivered longest ago among those `waiting`.
    void seen(const TProcessedElement &frame, uint32_t waiting, bool newest)
    {
        const int32_t id = frame.Property.CameraID;
        if (frame.Grab != grab_.id) fail("a frame of another grab was delivered");
        if (frame.Property.TimeStamp <= lastSeen_[id])
            fail("camera " + std::to_string(id) + " delivered frame " +
                 std::to_string(frame.Property.TimeStamp) + " after frame " +
                 std::to_string(lastSeen_[id]));
        lastSeen_[id] = frame.Property.TimeStamp;
        if (grab_.frames != FOREVER_FRAMES && ++grab_.delivered > grab_.frames)
            fail("a grab of " + std::to_string(grab_.frames) + " delivered more");
        if (!newest) return;
        uint64_t first = UINT64_MAX;
        for (int32_t other = 1; other <= kMaxCameras; ++other)
            if ((waiting >> other & 1u) != 0 && other != id)
                first = std::min(first, shared_.Turns.LastServed(other));
        // Served just now: before, it was served no later than any other camera waiting.
        if (lastServed_[id] > first) fail("camera " + std::to_string(id) + " went out of turn");
        lastServed_[id] = shared_.Turns.LastServed(id);
    }

    /// No camera has more than one frame waiting in `pool`. The used list goes round once,
    /// each element back at its end, so its order stays.
    template <class Pool, class CameraOf>
    void expectOneFrameOfEachCamera(Pool &pool, CameraOf cameraOf, const char *what)
    {
        std::map<int32_t, int> perCamera;
        pool.Lock();
        for (int32_t k = pool.UsedCount(); k > 0; --k) {
            auto *element = pool.GetUsed();
            if (element == nullptr) break;
            ++perCamera[cameraOf(*element)];
            pool.PutUsed(element);
        }
        pool.Unlock();
        for (const auto &[id, frames] : perCamera)
            if (frames > 1)
                fail(std::to_string(frames) + " " + what + " frames of camera " +
                     std::to_string(id) + " wait in the mode");
    }

    void check(const char *when)
    {
        const int32_t held = held_ != nullptr ? 1 : 0;
        if (raw_.UsedCount() + raw_.FreeCount() != raw_.Capacity() ||
            processed_.UsedCount() + processed_.FreeCount() + held != processed_.Capacity())
            fail(std::string("a pool lost a buffer ") + when);
        if (shared_.FramesToGrab != FOREVER_FRAMES && shared_.FramesGrabbed > shared_.FramesToGrab)
            fail(std::string("the grab counted more than it asked for ") + when);
    }

    void fail(const std::string &what)
    {
        if (failure_.empty()) failure_ = what;
    }

    struct Grab {
        uint64_t id = 0;
        int32_t frames = 0;
        int32_t delivered = 0;
    };

    const uint64_t seed_;
    std::mt19937_64 random_;
    const int32_t cameras_;
    const int32_t maxResolutionIndex_;
    TWorkingSet workingSet_;
    TImageCtlManager settings_;
    TRawImageQueue raw_;
    TProcessedDataQueue processed_;
    TEngineShared shared_;
    ProcessedDataThread processing_;
    FrameGrabber::Camera camera_;
    int32_t hostHolds_ = 0;
    int32_t turn_ = 0;
    int32_t clock_ = 0;
    TProcessedElement *held_ = nullptr;
    int32_t heldFor_ = 0;
    Grab grab_;
    std::array<int32_t, kMaxCameras + 1> lastSeen_{};
    std::array<uint64_t, kMaxCameras + 1> lastServed_{};
    std::ostringstream log_;
    std::string failure_;
};

TEST(FrameFlowSequences, EveryStepKeepsThePoolsWholeAndEachCamerasFramesInTurnAndInOrder)
{
    const uint64_t sequences = fromEnvironment("CV_FRAME_FLOWS", kDefaultSequences);
    const uint64_t first = fromEnvironment("CV_FRAME_FLOW_SEED", 1);
    int failures = 0;
    for (uint64_t seed = first; seed < first + sequences; ++seed) {
        FlowRun run(seed);
        if (run.run()) continue;
        if (++failures <= 3) ADD_FAILURE() << run.report();
    }
    EXPECT_EQ(failures, 0) << "of " << sequences << " sequences from seed " << first;
}

} // namespace
} // namespace camera
