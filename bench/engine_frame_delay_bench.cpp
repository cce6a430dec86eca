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

#include "FreeRunningCamera.h"

#include <cstdlib>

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

} // namespace
