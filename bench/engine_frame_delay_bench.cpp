// The camera engine on the simulated bus with free-running cameras whose clocks follow real
// time, with the minimum frame delay on and off. Two-byte pixels and 8 rows, so that a transfer
// takes little of a frame period and the grabber's own pace shows.
//
// FreeRunningCamera: one camera at exposures of 1, 5 and 20 ms. Counters: fps (frame callbacks
// per second of real time), and per second of real time the grabber's requests for frames
// (reads_per_s) and for discards in the camera (discards_per_s), from the simulated camera's
// log of commands.
//
// TwoCamerasGrabbing: two cameras, grabs of 6 frames one after another (an iteration each) at
// exposures of 1 and 5 ms. Counters: whole_grabs (grabs that delivered all 6 frames) and
// frames_per_grab.
//
// TwoCamerasFreeRunning: two cameras grabbing until stopped at an exposure of 5 ms. Counters:
// fps, and read_fps (frames the grabber read per second of real time).
//
// A host slower than its cameras: its frame callback takes 30 ms, as the spectrometer's own
// frame path does at the full size, and the cameras run free at an exposure of 1 ms. A frame's
// age is the simulated clock when the callback starts less the frame's time stamp, in ms.
// SlowHost: 1, 2, 4 or 8 cameras grabbing until stopped for 3 s. Counters: least and most frames
// of one camera, age_median_ms and age_p90_ms (the slowest tenth begins there), fps.
// SlowHostGrabs: four cameras, grabs of 20 one after another (an iteration each). Counters:
// whole_grabs, least and most frames of one camera in a grab, age_median_ms, and of the last
// four frames of each grab end_age_median_ms and end_age_max_ms.
// SlowHostFullSize: four cameras at 1392 x 1040 for 3 s. Counters: cpu_pct (the process's CPU
// time per real time: the engine's threads and the simulated cameras, which render every frame
// read), read_fps and converted_fps (delivered or dropped after conversion), fps, age_median_ms.

#include "CameraEngine.h"
#include "FreeRunningCamera.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <span>
#include <thread>
#include <vector>

namespace
{

constexpr int64_t kFramesPerGrab = 6;

/// Puts `cameras` cameras on the simulated bus for the lifetime of the object.
class SimulatedCameras
{
public:
    explicit SimulatedCameras(int cameras)
    {
        bench::sceneOfCameras(scene_, cameras);
        ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1);
    }
    ~SimulatedCameras()
    {
        cvsim::SimulatedBus::instance().clear();
        ::unsetenv("CVUSB_SIMULATOR");
    }
    SimulatedCameras(const SimulatedCameras &) = delete;
    SimulatedCameras &operator=(const SimulatedCameras &) = delete;

private:
    cvsim::SceneFile scene_;
};

/// Two-byte pixels at the exposure and mode of the benchmark's arguments.
bench::CameraRun runOf(const benchmark::State &state, int32_t cameras)
{
    bench::CameraRun run;
    run.cameras = cameras;
    run.bitOption = 10;
    run.exposureMs = static_cast<int32_t>(state.range(0));
    run.minimumFrameDelay = state.range(1) != 0;
    return run;
}

void FreeRunningCamera(benchmark::State &state)
{
    const SimulatedCameras cameras(1);
    const bench::CameraRate rate = bench::countFrames(state, runOf(state, 1));
    state.counters["fps"] = rate.framesPerSecond;
    state.counters["reads_per_s"] = rate.requestsPerSecond;
    state.counters["discards_per_s"] = rate.discardsPerSecond;
}

void TwoCamerasGrabbing(benchmark::State &state)
{
    const SimulatedCameras cameras(2);
    if (!bench::startCameras(state, runOf(state, 2))) return;
    ZAPCCDUSB_StopFrameGrab();
    int64_t wholeGrabs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        bench::framesSeen = 0;
        ZAPCCDUSB_StartFrameGrab(kFramesPerGrab);
        // A grab left short counts itself done all the same: nothing more comes.
        bench::pumpUntilSeen(kFramesPerGrab, std::chrono::seconds(1));
        ZAPCCDUSB_StopFrameGrab();
        wholeGrabs += bench::framesSeen == kFramesPerGrab;
        frames += bench::framesSeen;
    }
    bench::stopCameras();
    state.counters["whole_grabs"] = static_cast<double>(wholeGrabs);
    state.counters["frames_per_grab"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void TwoCamerasFreeRunning(benchmark::State &state)
{
    const SimulatedCameras cameras(2);
    const bench::CameraRate rate = bench::countFrames(state, runOf(state, 2));
    state.counters["fps"] = rate.framesPerSecond;
    state.counters["read_fps"] = rate.framesReadPerSecond;
}

constexpr auto kHostTime = std::chrono::milliseconds(30);
constexpr auto kSlowHostRun = std::chrono::seconds(3);
constexpr int64_t kFramesPerSlowGrab = 20;

/// A frame as the slow host saw it.
struct SeenFrame {
    int32_t camera;
    double ageMs;
};
std::vector<SeenFrame> seenBySlowHost;

void onFrameOfSlowHost(TProcessedDataProperty *property, unsigned char *)
{
    const auto nowMs = static_cast<uint16_t>(cvsim::SimulatedBus::instance().now() / 1000);
    const auto age = static_cast<uint16_t>(nowMs - property->TimeStamp); // stamps wrap
    seenBySlowHost.push_back({property->CameraID, static_cast<double>(age)});
    std::this_thread::sleep_for(kHostTime);
}

/// The slow host's cameras: free running at 1 ms, two-byte pixels, the mode of the arguments.
bench::CameraRun slowHostRun(const benchmark::State &state, int32_t cameras, int32_t rows)
{
    bench::CameraRun run;
    run.cameras = cameras;
    run.bitOption = 10;
    run.exposureMs = 1;
    run.rows = rows;
    run.minimumFrameDelay = state.range(1) != 0;
    run.onFrame = &onFrameOfSlowHost;
    return run;
}

/// The `fraction` quantile of `values` (nearest rank); 0 when there are none.
double quantile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

std::vector<double> agesOf(std::span<const SeenFrame> frames)
{
    std::vector<double> ages;
    for (const SeenFrame &f : frames) ages.push_back(f.ageMs);
    return ages;
}

/// The fewest and the most frames one of `cameras` cameras got.
std::pair<double, double> sharesOf(std::span<const SeenFrame> frames, int32_t cameras)
{
    std::array<int64_t, 9> counts{};
    for (const SeenFrame &f : frames)
        if (f.camera >= 1 && f.camera <= cameras) ++counts[static_cast<size_t>(f.camera)];
    const auto begin = counts.begin() + 1;
    const auto [least, most] = std::minmax_element(begin, begin + cameras);
    return {static_cast<double>(*least), static_cast<double>(*most)};
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// What the slow host got in one run of kSlowHostRun, grabbing until stopped.
struct SlowHostRun {
    double seconds = 0;
    double cpuSeconds = 0;
    double framesRead = 0;
    /// Delivered, or dropped once converted.
    double framesConverted = 0;
};

/// Starts the slow host's cameras and grabs until every camera has delivered a frame: their
/// settings go out one camera after another, with the pauses some commands take.
bool startSlowHost(benchmark::State &state, int32_t cameras, int32_t rows)
{
    seenBySlowHost.clear();
    if (!bench::startCameras(state, slowHostRun(state, cameras, rows))) return false;
    const auto end = bench::Clock::now() + std::chrono::seconds(20);
    while (sharesOf(seenBySlowHost, cameras).first == 0) {
        if (bench::Clock::now() > end) {
            state.SkipWithError("a camera delivered nothing");
            bench::stopCameras();
            return false;
        }
        cvp::MessageLoop::current().dispatch(1);
    }
    return true;
}

SlowHostRun runSlowHost(benchmark::State &state)
{
    seenBySlowHost.clear();
    cvsim::SimulatedBus::instance().clearPacketLog();
    const int64_t droppedBefore = camera::TCameraEngine::instance().Drops().processed;
    const double cpuBefore = processCpuSeconds();
    const auto begins = bench::Clock::now();
    for (auto _ : state) bench::pumpFor(kSlowHostRun);
    SlowHostRun run;
    run.seconds = std::chrono::duration<double>(bench::Clock::now() - begins).count();
    run.cpuSeconds = processCpuSeconds() - cpuBefore;
    run.framesRead = bench::commandsSent(camera::CMD_TRANSFER_FRAMES).firstBytes;
    ZAPCCDUSB_StopFrameGrab();
    const int64_t dropped = camera::TCameraEngine::instance().Drops().processed - droppedBefore;
    run.framesConverted = static_cast<double>(seenBySlowHost.size() + static_cast<size_t>(dropped));
    return run;
}

void SlowHost(benchmark::State &state)
{
    const auto cameras = static_cast<int32_t>(state.range(0));
    const SimulatedCameras simulated(cameras);
    if (!startSlowHost(state, cameras, 8)) return;
    const SlowHostRun run = runSlowHost(state);
    const auto [least, most] = sharesOf(seenBySlowHost, cameras);
    const std::vector<double> ages = agesOf(seenBySlowHost);
    bench::stopCameras();
    state.counters["least"] = least;
    state.counters["most"] = most;
    state.counters["age_median_ms"] = quantile(ages, 0.5);
    state.counters["age_p90_ms"] = quantile(ages, 0.9);
    state.counters["fps"] = static_cast<double>(seenBySlowHost.size()) / run.seconds;
    state.counters["read_fps"] = run.framesRead / run.seconds;
    state.counters["converted_fps"] = run.framesConverted / run.seconds;
}

void SlowHostGrabs(benchmark::State &state)
{
    constexpr int32_t kCameras = 4;
    const SimulatedCameras simulated(kCameras);
    if (!startSlowHost(state, kCameras, 8)) return;
    ZAPCCDUSB_StopFrameGrab();
    int64_t wholeGrabs = 0;
    double least = kFramesPerSlowGrab, most = 0;
    std::vector<double> ages, endAges;
    for (auto _ : state) {
        seenBySlowHost.clear();
        ZAPCCDUSB_StartFrameGrab(kFramesPerSlowGrab);
        const auto end = bench::Clock::now() + kSlowHostRun;
        while (static_cast<int64_t>(seenBySlowHost.size()) < kFramesPerSlowGrab &&
               bench::Clock::now() < end)
            cvp::MessageLoop::current().dispatch(1);
        bench::pumpFor(std::chrono::milliseconds(100)); // a frame too many would show
        ZAPCCDUSB_StopFrameGrab();
        wholeGrabs += static_cast<int64_t>(seenBySlowHost.size()) == kFramesPerSlowGrab;
        const auto [fewest, mostOfGrab] = sharesOf(seenBySlowHost, kCameras);
        least = std::min(least, fewest);
        most = std::max(most, mostOfGrab);
        const std::vector<double> grabAges = agesOf(seenBySlowHost);
        ages.insert(ages.end(), grabAges.begin(), grabAges.end());
        const size_t last = std::min<size_t>(kCameras, grabAges.size());
        endAges.insert(endAges.end(), grabAges.end() - static_cast<ptrdiff_t>(last),
                       grabAges.end());
    }
    bench::stopCameras();
    state.counters["whole_grabs"] = static_cast<double>(wholeGrabs);
    state.counters["least"] = least;
    state.counters["most"] = most;
    state.counters["age_median_ms"] = quantile(ages, 0.5);
    state.counters["end_age_median_ms"] = quantile(endAges, 0.5);
    state.counters["end_age_max_ms"] = quantile(endAges, 1.0);
}

void SlowHostFullSize(benchmark::State &state)
{
    constexpr int32_t kCameras = 4;
    const SimulatedCameras simulated(kCameras);
    if (!startSlowHost(state, kCameras, 1040)) return;
    const SlowHostRun run = runSlowHost(state);
    bench::stopCameras();
    state.counters["cpu_pct"] = 100 * run.cpuSeconds / run.seconds;
    state.counters["read_fps"] = run.framesRead / run.seconds;
    state.counters["converted_fps"] = run.framesConverted / run.seconds;
    state.counters["fps"] = static_cast<double>(seenBySlowHost.size()) / run.seconds;
    state.counters["age_median_ms"] = quantile(agesOf(seenBySlowHost), 0.5);
}

BENCHMARK(FreeRunningCamera)
    ->ArgNames({"exposure_ms", "min_delay"})
    ->ArgsProduct({{1, 5, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(TwoCamerasGrabbing)
    ->ArgNames({"exposure_ms", "min_delay"})
    ->ArgsProduct({{1, 5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

BENCHMARK(TwoCamerasFreeRunning)
    ->ArgNames({"exposure_ms", "min_delay"})
    ->ArgsProduct({{5}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(SlowHost)
    ->ArgNames({"cameras", "min_delay"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK(SlowHostGrabs)
    ->ArgNames({"cameras", "min_delay"})
    ->ArgsProduct({{4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

BENCHMARK(SlowHostFullSize)
    ->ArgNames({"cameras", "min_delay"})
    ->ArgsProduct({{4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
