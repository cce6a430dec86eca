#pragma once
// The camera engine with free-running cameras whose clocks follow real time, their frames
// counted at the callback: what the engine benchmarks share. The caller puts the cameras on the
// bus the engine starts (the simulated bus, or umockdev's usbfs) and takes them off again.

#include "CCDCameraProtocol.h"
#include "EngineInit.h"
#include "SceneOfCameras.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace bench
{

using Clock = std::chrono::steady_clock;

/// How the cameras run.
struct CameraRun {
    int32_t cameras = 1;
    int32_t bitOption = 8;
    int32_t exposureMs = 1;
    int32_t rows = 8;
    /// The engine's own choice for the bit option when none.
    std::optional<bool> minimumFrameDelay;
    /// The host's frame callback.
    TGetFrameCallBack onFrame = nullptr;
};

/// What one benchmark saw, per second of real time.
struct CameraRate {
    double framesPerSecond = 0;
    double requestsPerSecond = 0;
    double discardsPerSecond = 0;
    /// Frames the requests asked for: those the grabber read.
    double framesReadPerSecond = 0;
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

/// Pumps until `frames` frames were seen since `framesSeen` was last cleared, or `time` ended.
inline void pumpUntilSeen(int64_t frames, Clock::duration time)
{
    const auto end = Clock::now() + time;
    while (framesSeen < frames && Clock::now() < end) cvp::MessageLoop::current().dispatch(1);
}

/// Commands with this code the cameras were sent, as far as the bus log reaches back, and the
/// sum of their first payload bytes (the frames asked for, of a request for frames).
struct Sent {
    double commands = 0;
    double firstBytes = 0;
};

inline Sent commandsSent(uint8_t code)
{
    Sent sent;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        if (p.kind == cvsim::PacketKind::Write && p.endpoint == cvsim::kCommandEndpoint &&
            !p.data.empty() && p.data[0] == code) {
            ++sent.commands;
            if (p.data.size() > 2) sent.firstBytes += p.data[2];
        }
    return sent;
}

/// Stops the engine and lets go of the cameras, after a start however far it got.
inline void stopCameras()
{
    ZAPCCDUSB_StopCameraEngine();
    ZAPCCDUSB_UnInitDevice();
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
    cvsim::SimulatedBus::instance().setFreeRunning(false);
}

/// Starts the engine on the run's cameras, their clocks following real time, and grabs until
/// the settings have reached them; false, with the reason given to `state`, when it cannot run.
inline bool startCameras(benchmark::State &state, const CameraRun &run)
{
    constexpr int32_t kExposureUnitsPerMs = 20; // units of 50 us
    if (initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice) != run.cameras) {
        state.SkipWithError("cameras missing");
        stopCameras();
        return false;
    }
    // Started once the cameras are on the bus, so that their clocks, which start when they
    // come onto it, read the bus's own time: a frame's age is the bus's time less its stamp.
    cvsim::SimulatedBus::instance().setFreeRunning(true);
    for (int32_t id = 1; id <= run.cameras; ++id) ZAPCCDUSB_AddDeviceToWorkingSet(id);
    ZAPCCDUSB_StartCameraEngine(0, run.bitOption);
    if (run.minimumFrameDelay) ZAPCCDUSB_SetMinimumFrameDelay(*run.minimumFrameDelay ? 1 : 0);
    for (int32_t id = 1; id <= run.cameras; ++id) {
        ZAPCCDUSB_SetExposureTime(id, run.exposureMs * kExposureUnitsPerMs);
        if (ZAPCCDUSB_SetCustomizedResolution(id, 0, run.rows, 0, 4) != 1) {
            state.SkipWithError("region refused");
            stopCameras();
            return false;
        }
        // The exposure alone sets the pace, at the full size too, where the mode sets a frame time.
        ZAPCCDUSB_SetFrameTime(id, 0);
    }
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, run.onFrame != nullptr ? run.onFrame : &onFrame);
    ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES);
    pumpFor(std::chrono::milliseconds(500)); // the settings reach the cameras; their buffers fill
    return true;
}

/// Starts the engine on the run's cameras, grabbing until it stops, counts their frames for
/// one second an iteration of `state`, and stops it. Skips with the reason when it cannot run.
inline CameraRate countFrames(benchmark::State &state, const CameraRun &run)
{
    if (!startCameras(state, run)) return {};
    framesSeen = 0;
    cvsim::SimulatedBus::instance().clearPacketLog();
    const auto begins = Clock::now();
    for (auto _ : state) pumpFor(std::chrono::seconds(1));
    const double seconds = std::chrono::duration<double>(Clock::now() - begins).count();
    const Sent requests = commandsSent(camera::CMD_TRANSFER_FRAMES);
    const CameraRate rate{static_cast<double>(framesSeen) / seconds, requests.commands / seconds,
                          commandsSent(camera::CMD_DISCARD_FRAMES).commands / seconds,
                          requests.firstBytes / seconds};
    stopCameras();
    return rate;
}

} // namespace bench
