// The camera engine on the simulated bus with one free-running camera whose clock follows real
// time: frames per second reaching the frame callback with the minimum frame delay on and off,
// at exposures of 1, 5 and 20 ms. Two-byte pixels and 8 rows, so that a transfer takes little
// of a frame period and the grabber's own pace shows.
//
// Counters: fps (frame callbacks per second of real time), and per second of real time the
// grabber's requests for frames (reads_per_s) and for discards in the camera (discards_per_s),
// from the simulated camera's log of commands.

#include "CCDCameraProtocol.h"
#include "EngineInit.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int32_t kExposureUnitsPerMs = 20; // units of 50 us
constexpr int32_t kRows = 8;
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

/// Commands with this code the camera was sent, as far as the bus log reaches back.
double commandsSent(uint8_t code)
{
    size_t count = 0;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        count += p.kind == cvsim::PacketKind::Write && p.endpoint == cvsim::kCommandEndpoint &&
                 !p.data.empty() && p.data[0] == code;
    return static_cast<double>(count);
}

void FreeRunningCamera(benchmark::State &state)
{
    const auto exposureMs = static_cast<int32_t>(state.range(0));
    const bool minimumFrameDelay = state.range(1) != 0;
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.clear();
    bus.setPacketDataLimit(16);
    cvsim::SceneFile scene;
    scene.addDevice({{"ModuleNo", "CV-MV31PL"}, {"Source", "pattern"}});
    scene.save();
    ::setenv("CVUSB_SIMULATOR", scene.path().c_str(), 1);
    bus.setFreeRunning(true);
    if (initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice) != 1) {
        state.SkipWithError("no simulated camera");
        return;
    }
    ZAPCCDUSB_AddDeviceToWorkingSet(1);
    ZAPCCDUSB_StartCameraEngine(0, 10);
    ZAPCCDUSB_SetMinimumFrameDelay(minimumFrameDelay ? 1 : 0);
    ZAPCCDUSB_SetExposureTime(1, exposureMs * kExposureUnitsPerMs);
    ZAPCCDUSB_SetFrameTime(1, 0); // the exposure alone sets the pace
    if (ZAPCCDUSB_SetCustomizedResolution(1, 0, kRows, 0, 4) != 1)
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
    const double reads = commandsSent(camera::CMD_TRANSFER_FRAMES);
    const double discards = commandsSent(camera::CMD_DISCARD_FRAMES);
    ZAPCCDUSB_StopCameraEngine();
    ZAPCCDUSB_UnInitDevice();
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
    bus.setFreeRunning(false);
    bus.clear();
    ::unsetenv("CVUSB_SIMULATOR");

    state.counters["fps"] = frames / seconds;
    state.counters["reads_per_s"] = reads / seconds;
    state.counters["discards_per_s"] = discards / seconds;
}

BENCHMARK(FreeRunningCamera)
    ->ArgNames({"exposure_ms", "min_delay"})
    ->ArgsProduct({{1, 5, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
