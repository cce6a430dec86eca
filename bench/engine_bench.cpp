// The camera engine end to end on the simulated bus: frames per second and the latency from
// the last byte of a frame on the bus to the host's frame callback, beside the rate the USB 2.0
// bulk limit allows for the same frame. The camera makes one frame per step of its clock and
// the next step waits for that frame's callback, so every frame is timed alone.
//
// A second pair of benchmarks times the engine's own work on one frame (unpacking the wire
// image into planes on the grabber, the conversion on the processing thread) without the
// simulated camera, which is the rate the engine could sustain.
//
// Counters: stop_ms and uninit_ms (what ZAPCCDUSB_StopCameraEngine while frames come, then
// ZAPCCDUSB_UnInitDevice, take on the thread that started the engine), fps (frames delivered
// per second), usb_fps (frames per second at 53 MB/s of payload), fps_over_usb,
// latency_median_ms and latency_p99_ms, and core_share_at_usb_rate: the process's processor
// time per frame (engine and simulated camera together, so an upper bound for the engine)
// times usb_fps.

#include "EngineInit.h"
#include "FrameGrabber.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double kUsbPayloadBytesPerSecond = 53e6;
constexpr int64_t kFramePeriodUs = 1000; // exposure 20 x 50 us

std::vector<Clock::time_point> callbackTimes;

void onFrame(TProcessedDataProperty *, unsigned char *)
{
    callbackTimes.push_back(Clock::now());
}

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Pumps the loop, stepping the camera's clock once, until one more callback came.
bool nextFrame()
{
    const size_t before = callbackTimes.size();
    cvsim::SimulatedBus::instance().advance(kFramePeriodUs);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (callbackTimes.size() == before && Clock::now() < end)
        cvp::MessageLoop::current().dispatch(1);
    return callbackTimes.size() > before;
}

/// End times of the frame reads on the bus, oldest first.
std::vector<Clock::time_point> frameReadEnds()
{
    std::vector<Clock::time_point> ends;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        if (p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kFrameEndpoint &&
            p.length > 0)
            ends.push_back(p.at);
    return ends;
}

double percentileMs(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void EngineOnSimulatedBus(benchmark::State &state, const char *module, int32_t bitOption,
                          int32_t frameType, int64_t frameBytes)
{
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.clear();
    cvsim::SceneFile scene;
    scene.addDevice({{"ModuleNo", module}, {"Source", "pattern"}});
    scene.save();
    ::setenv("CVUSB_SIMULATOR", scene.path().c_str(), 1);
    if (initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice) != 1) {
        state.SkipWithError("no simulated camera");
        return;
    }
    ZAPCCDUSB_AddDeviceToWorkingSet(1);
    ZAPCCDUSB_StartCameraEngine(0, bitOption);
    ZAPCCDUSB_SetMinimumFrameDelay(1); // no processing pause: the engine's fastest path
    ZAPCCDUSB_SetExposureTime(1, 20);
    ZAPCCDUSB_InstallFrameHooker(frameType, &onFrame);
    ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES);
    callbackTimes.clear();
    while (callbackTimes.size() < 3)
        if (!nextFrame() && callbackTimes.empty()) break;

    callbackTimes.clear();
    bus.clearPacketLog();
    const double cpuBefore = processSeconds();
    for (auto _ : state)
        if (!nextFrame()) state.SkipWithError("no frame within 5 s");
    const double cpu = processSeconds() - cpuBefore;

    const std::vector<Clock::time_point> ends = frameReadEnds();
    std::vector<double> latencies;
    for (size_t k = 0; k < std::min(ends.size(), callbackTimes.size()); ++k)
        latencies.push_back(
            std::chrono::duration<double, std::milli>(callbackTimes[k] - ends[k]).count());
    const auto stopBegins = Clock::now();
    ZAPCCDUSB_StopCameraEngine();
    const auto uninitBegins = Clock::now();
    ZAPCCDUSB_UnInitDevice();
    const auto uninitEnds = Clock::now();
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
    bus.clear();

    const double frames = static_cast<double>(state.iterations());
    const double usbFps = kUsbPayloadBytesPerSecond / static_cast<double>(frameBytes);
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["usb_fps"] = usbFps;
    state.counters["latency_median_ms"] = percentileMs(latencies, 0.5);
    state.counters["latency_p99_ms"] = percentileMs(latencies, 0.99);
    state.counters["cpu_ms_per_frame"] = 1000 * cpu / frames;
    state.counters["core_share_at_usb_rate"] = cpu / frames * usbFps;
    state.counters["stop_ms"] =
        std::chrono::duration<double, std::milli>(uninitBegins - stopBegins).count();
    state.counters["uninit_ms"] =
        std::chrono::duration<double, std::milli>(uninitEnds - uninitBegins).count();
    state.counters["read_matches"] = ends.size() == callbackTimes.size() ? 1 : 0;
}

// 2448 x 2048 colour, one byte per pixel, converted to BGR.
BENCHMARK_CAPTURE(EngineOnSimulatedBus, colour_2448x2048_converted, "CV-KV64", 8, FT_BMP,
                  int64_t{2448} * 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(60);
// 1392 x 1040 grey, 12-bit pixels in two bytes, raw.
BENCHMARK_CAPTURE(EngineOnSimulatedBus, grey_1392x1040_12bit, "CV-MV31PL", 12, FT_RAW,
                  int64_t{1392} * 1040 * 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

void EnginePerFrameWork(benchmark::State &state, int32_t deviceType, int32_t bitDepth,
                        int32_t frameType, int32_t columns, int32_t rows)
{
    using namespace camera;
    TRawImageQueue raw(rows, columns, 1, bitDepth);
    TProcessedDataQueue processed(rows, columns, 1);
    const int64_t imageBytes = int64_t{rows} * columns * (bitDepth == 10 ? 2 : 1);
    std::vector<uint8_t> wire(static_cast<size_t>(FrameSizeOf(imageBytes)));
    for (size_t k = 0; k < wire.size(); ++k) wire[k] = static_cast<uint8_t>(k * 7);
    TRawElement *element = raw.TakeFree();
    TProcessedElement *out = processed.TakeFree();
    TFrameSettings frame;
    frame.FrameType = frameType;
    frame.Camera.DeviceType = deviceType;
    TImageWorkspace work;
    const double cpuBefore = processSeconds();
    for (auto _ : state) {
        UnpackFrame(wire, rows, columns, bitDepth, false, *element);
        element->Header.Row = rows;
        element->Header.Column = columns;
        benchmark::DoNotOptimize(raw.ConvertFrame(*element, *out, processed, frame, work));
    }
    const double cpuPerFrame =
        (processSeconds() - cpuBefore) / static_cast<double>(state.iterations());
    const double usbFps = kUsbPayloadBytesPerSecond / static_cast<double>(imageBytes);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["usb_fps"] = usbFps;
    state.counters["core_share_at_usb_rate"] = cpuPerFrame * usbFps;
}

BENCHMARK_CAPTURE(EnginePerFrameWork, colour_2448x2048_converted, 11, 8, FT_BMP, 2448, 2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(EnginePerFrameWork, grey_1392x1040_12bit, 4, 10, FT_RAW, 1392, 1040)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
