// The camera engine over the libusb backend, its camera presented through Linux's usbfs as
// umockdev emulates it (as the transport's tests run it): frames per second at the smallest
// region of interest (8 rows) and at the full sensor, one byte per pixel, the camera's clock
// following real time at an exposure of 1 ms. At 8 rows the transfers of a batch of frames are
// most of the time between frames, so this is where a cost added to the frame path shows.
//
// The program runs itself again under umockdev's preload library when it was started without.
// Counters: fps (frame callbacks per second of real time) and frames_per_batch (frames the
// grabber took per request, from the simulated camera's log of commands).

#include "FreeRunningCamera.h"
#include "UnderUmockdev.h"

#include <memory>

namespace
{

void EngineOverLibusb(benchmark::State &state)
{
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    cvsim::SceneFile scene;
    bench::sceneOfCameras(scene, 1);
    bus.useScene(scene.path());
    auto umockdev = std::make_unique<cvtest::UmockdevBus>();
    umockdev->mirror(bus);
    bench::CameraRun run;
    run.rows = static_cast<int32_t>(state.range(0));
    const bench::CameraRate rate = bench::countFrames(state, run);
    umockdev.reset();
    bus.clear();

    state.counters["fps"] = rate.framesPerSecond;
    state.counters["frames_per_batch"] =
        rate.requestsPerSecond > 0 ? rate.framesPerSecond / rate.requestsPerSecond : 0;
}

BENCHMARK(EngineOverLibusb)
    ->Arg(8)
    ->Arg(1040)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runUnderUmockdev(argc, argv);
}
