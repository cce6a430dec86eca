// The camera engine on the simulated bus with one free-running camera whose clock follows real
// time: frames per second reaching the frame callback with the minimum frame delay on and off,
// at exposures of 1, 5 and 20 ms. Two-byte pixels and 8 rows, so that a transfer takes little
// of a frame period and the grabber's own pace shows.
//
// Counters: fps (frame callbacks per second of real time), and per second of real time the
// grabber's requests for frames (reads_per_s) and for discards in the camera (discards_per_s),
// from the simulated camera's log of commands.

#include "FreeRunningCamera.h"


#include <cstdlib>

namespace
{

void FreeRunningCamera(benchmark::State &state)
{
    cvsim::SceneFile scene;
    bench::sceneOfOneCamera(scene);
    ::setenv("CVUSB_SIMULATOR", scene.path().c_str(), 1);
    bench::CameraRun run;
    run.bitOption = 10;
    run.exposureMs = static_cast<int32_t>(state.range(0));
    run.minimumFrameDelay = state.range(1) != 0;
    const bench::CameraRate rate = bench::countFrames(state, run);
    cvsim::SimulatedBus::instance().clear();
    ::unsetenv("CVUSB_SIMULATOR");

    state.counters["fps"] = rate.framesPerSecond;
    state.counters["reads_per_s"] = rate.requestsPerSecond;
    state.counters["discards_per_s"] = rate.discardsPerSecond;
}

BENCHMARK(FreeRunningCamera)
    ->ArgNames({"exposure_ms", "min_delay"})
    ->ArgsProduct({{1, 5, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
