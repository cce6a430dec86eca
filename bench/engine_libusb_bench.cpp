// The camera engine over the libusb backend, its camera presented through Linux's usbfs as
// umockdev emulates it (as the transport's tests run it): frames per second at the smallest
// region of interest (8 rows) and at the full sensor, one byte per pixel, the camera's clock
// following real time at an exposure of 1 ms. At 8 rows the transfers of a batch of frames are
// most of the time between frames, so this is where a cost added to the frame path shows.
//
// The program runs itself again under umockdev's preload library when it was started without.
// Counters: fps (frame callbacks per second of real time) and frames_per_batch (frames the
// grabber took per request, from the simulated camera's log of reads).

#include "EngineInit.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <UmockdevBus.h>
#include <cvplatform/MessageLoop.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int32_t kExposure1ms = 20; // units of 50 us
constexpr auto kCountingTime = std::chrono::seconds(1);

int64_t framesSeen = 0;

void onFrame(TProcessedDataProperty *, unsigned char *)
{
    ++framesSeen;
}

void pumpFor(Clock::duration time)
{
    const auto end = Clock::now() + time;
    while (Clock::now() < end) cvp::MessageLoop::current().dispatch(1);
}

size_t frameReads()
{
    size_t reads = 0;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        reads += p.kind == cvsim::PacketKind::Write && p.endpoint == cvsim::kCommandEndpoint &&
                 !p.data.empty() && p.data[0] == 0x34;
    return reads;
}

void EngineOverLibusb(benchmark::State &state)
{
    const auto rows = static_cast<int32_t>(state.range(0));
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.clear();
    bus.setPacketDataLimit(16);
    cvsim::SceneFile scene;
    scene.addDevice({{"ModuleNo", "CV-MV31PL"}, {"Source", "pattern"}});
    scene.save();
    bus.useScene(scene.path());
    auto umockdev = std::make_unique<cvtest::UmockdevBus>();
    umockdev->mirror(bus);
    bus.setFreeRunning(true);
    if (initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice) != 1) {
        state.SkipWithError("no camera over libusb");
        return;
    }
    ZAPCCDUSB_AddDeviceToWorkingSet(1);
    ZAPCCDUSB_StartCameraEngine(0, 8);
    ZAPCCDUSB_SetExposureTime(1, kExposure1ms);
    ZAPCCDUSB_SetFrameTime(1, 0); // the exposure alone sets the pace
    if (ZAPCCDUSB_SetCustomizedResolution(1, 0, rows, 0, 4) != 1)
        state.SkipWithError("region refused");
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, &onFrame);
    ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES);
    pumpFor(std::chrono::milliseconds(500)); // the settings reach the camera; its buffer fills

    framesSeen = 0;
    bus.clearPacketLog();
    const auto begins = Clock::now();
    for (auto _ : state) pumpFor(kCountingTime);
    const double seconds = std::chrono::duration<double>(Clock::now() - begins).count();
    const double frames = static_cast<double>(framesSeen);
    const size_t requests = frameReads();
    ZAPCCDUSB_StopCameraEngine();
    ZAPCCDUSB_UnInitDevice();
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
    bus.setFreeRunning(false);
    umockdev.reset();
    bus.clear();

    state.counters["fps"] = frames / seconds;
    state.counters["frames_per_batch"] = requests > 0 ? frames / static_cast<double>(requests) : 0;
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
    // libusb sees the simulated camera only through umockdev's preload library.
    if (!cvtest::UmockdevBus::preloaded() && std::getenv("CV_BENCH_PRELOADED") == nullptr) {
        ::setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
        ::setenv("CV_BENCH_PRELOADED", "1", 1);
        ::execv("/proc/self/exe", argv);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
