#pragma once
// The camera engine with one free-running camera whose clock follows real time, its frames
// counted at the callback: what the engine benchmarks share. The caller puts the camera on the
// bus the engine starts (the simulated bus, or umockdev's usbfs) and takes it off again.

#include "CCDCameraProtocol.h"
#include "EngineInit.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace bench
{

using Clock = std::chrono::steady_clock;

/// How the camera runs.
struct CameraRun {
    int32_t bitOption = 8;
    int32_t exposureMs = 1;
    int32_t rows = 8;
    /// The engine's own choice for the bit option when none.
    std::optional<bool> minimumFrameDelay;
};

/// What one benchmark saw, per second of real time.
struct CameraRate {
    double framesPerSecond = 0;
    double requestsPerSecond = 0;
    double discardsPerSecond = 0;
};

inline int64_t framesSeen = 0;

inline void onFrame(TProcessedDataProperty *, unsigned char *)
{
    ++framesSeen;
}

inline void pumpFor(Clock::duration time)
{
    const auto end = Clock::now() + time;
    while (Clock::now() < end) cvp::MessageLoop::current().dispatch(1);
}

/// Commands with this code the camera was sent, as far as the bus log reaches back.
inline double commandsSent(uint8_t code)
{
    size_t count = 0;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        count += p.kind == cvsim::PacketKind::Write && p.endpoint == cvsim::kCommandEndpoint &&
                 !p.data.empty() && p.data[0] == code;
    return static_cast<double>(count);
}

/// Empties the bus and writes `scene`: one camera of 1392 x 1040 pixels seeing the test pattern.
inline void sceneOfOneCamera(cvsim::SceneFile &scene)
{
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.clear();
    bus.setPacketDataLimit(16);
    scene.addDevice({{"ModuleNo", "CV-MV31PL"}, {"Source", "pattern"}});
    scene.save();
}

/// Starts the engine on the first camera, grabbing until it stops, counts its frames for one
/// second an iteration of `state`, and stops it. Skips with the reason when it cannot run.
inline CameraRate countFrames(benchmark::State &state, const CameraRun &run)
{
    constexpr int32_t kExposureUnitsPerMs = 20; // units of 50 us
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.setFreeRunning(true);
    if (initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice) != 1) {
        state.SkipWithError("no camera");
        return {};
    }
    ZAPCCDUSB_AddDeviceToWorkingSet(1);
    ZAPCCDUSB_StartCameraEngine(0, run.bitOption);
    if (run.minimumFrameDelay) ZAPCCDUSB_SetMinimumFrameDelay(*run.minimumFrameDelay ? 1 : 0);
    ZAPCCDUSB_SetExposureTime(1, run.exposureMs * kExposureUnitsPerMs);
    ZAPCCDUSB_SetFrameTime(1, 0); // the exposure alone sets the pace
    if (ZAPCCDUSB_SetCustomizedResolution(1, 0, run.rows, 0, 4) != 1)
        state.SkipWithError("region refused");
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, &onFrame);
    ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES);
    pumpFor(std::chrono::milliseconds(500)); // the settings reach the camera; its buffer fills

    framesSeen = 0;
    bus.clearPacketLog();
    const auto begins = Clock::now();
    for (auto _ : state) pumpFor(std::chrono::seconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - begins).count();
    const CameraRate rate{static_cast<double>(framesSeen) / seconds,
                          commandsSent(camera::CMD_TRANSFER_FRAMES) / seconds,
                          commandsSent(camera::CMD_DISCARD_FRAMES) / seconds};
    ZAPCCDUSB_StopCameraEngine();
    ZAPCCDUSB_UnInitDevice();
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
    bus.setFreeRunning(false);
    return rate;
}

} // namespace bench
