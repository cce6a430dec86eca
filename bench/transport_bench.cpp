// The transport's frame path beside bare libusb: a request for two frames and the reads that
// take them, as the transport's hosts make them, on the simulated bus and on libusb with the
// camera answered through umockdev's usbfs (the program runs itself again under umockdev's
// preload library). Bare libusb makes the engine's transfers (frame status, its reply, the
// request, the frames) with libusb_bulk_transfer on the same device: what the transport adds.
// Frames of the smallest region the engine reads (8 rows of 1392 one-byte pixels) and of the
// largest sensor (2448 x 2048 two-byte pixels); cameras that end the transfer of the frames
// silently or with a zero-length packet. Time per request; counter requests_per_s.
//
// A polling host asks for one frame at a time and never for the frame status, against the
// simulated camera's own firmware running free with real time at its shortest frame period
// (1 ms) and the smallest frame: counter frames_per_s, the requests that got a frame.

#include "SceneOfCameras.h"
#include "UnderUmockdev.h"

#include <ScriptedFirmware.h>
#include <SimulatedBus.h>
#include <ZapCameraUsbLib.h>

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace
{

using cvsim::Bytes;

constexpr uint8_t kFramesPerRequest = 2;
constexpr int32_t kSdkTransferSize = 0x200000;

enum class Backend { Simulated, Libusb, BareLibusb };
/// How the host reads: the camera engine (frame status, then each batch read whole), one
/// whole read per request without a status, or a read per frame.
enum class Host { Engine, WholeRead, FrameByFrame };

struct Frame {
    uint16_t columns;
    uint16_t rows;
    size_t bytesPerPixel;
    size_t bytes() const
    {
        const size_t image = size_t{columns} * rows * bytesPerPixel;
        return (image + 511) / 512 * 512 + 512;
    }
};

constexpr Frame kFrames[] = {{1392, 8, 1}, {2448, 2048, 2}};

/// Answers the frame status with four frames waiting and a request with its frames, ending the
/// transfer with a zero-length packet when `zeroLengthPacket`.
class Camera
{
public:
    Camera(const Frame &frame, bool zeroLengthPacket)
        : frame_(frame), bytes_(frame.bytes(), 0x5A), zeroLengthPacket_(zeroLengthPacket)
    {
    }

    void answer(std::span<const uint8_t> packet, cvsim::DeviceIo &io) const
    {
        if (!packet.empty() && packet[0] == 0x33)
            io.queueReply({0x33, 0x06, 4, static_cast<uint8_t>(frame_.columns >> 8),
                           static_cast<uint8_t>(frame_.columns),
                           static_cast<uint8_t>(frame_.rows >> 8),
                           static_cast<uint8_t>(frame_.rows), 0});
        if (packet.size() != 3 || packet[0] != 0x34) return;
        for (uint8_t k = 0; k < packet[2]; ++k) io.queueFrameData(bytes_, false);
        if (zeroLengthPacket_) io.queueFrameData({}, true);
    }

private:
    const Frame frame_;
    const Bytes bytes_;
    const bool zeroLengthPacket_;
};

/// Commands that set the camera's firmware to its shortest frame period (an exposure of 1 ms
/// and no longer frame time) and the region of `frame`.
std::vector<Bytes> shortestFramePeriod(const Frame &frame)
{
    constexpr uint8_t kExposure = 20; // units of 50 us
    constexpr uint8_t kBufferedFrames = 4;
    const auto high = [](uint16_t value) { return static_cast<uint8_t>(value >> 8); };
    const auto low = [](uint16_t value) { return static_cast<uint8_t>(value); };
    return {{0x60, 7, high(frame.columns), low(frame.columns), high(frame.rows), low(frame.rows), 0,
             kBufferedFrames, 0},
            {0x63, 4, 0, 0, 0, kExposure},
            {0x64, 2, 0, 0}};
}

/// The camera on the bus answers as `camera` says, which outlives the bench.
void script(const Camera &camera)
{
    cvsim::SimulatedBus::instance().device(0).setFirmware(std::make_unique<cvsim::ScriptedFirmware>(
        [&camera](std::span<const uint8_t> packet, cvsim::DeviceIo &io) {
            camera.answer(packet, io);
        }));
}

/// The camera's own firmware, reached through the open transport, runs free with real time at
/// its shortest frame period with frames of `frame`; false when a command did not reach it.
bool runFreeAtTheShortestPeriod(const Frame &frame)
{
    for (Bytes command : shortestFramePeriod(frame)) {
        const auto length = static_cast<int32_t>(command.size());
        if (CVBulkOutEP1_SendData(command.data(), length) != length) return false;
    }
    cvsim::SimulatedBus::instance().setFreeRunning(true);
    return true;
}

/// One camera on the bus, presented to the backend, with the transport (or bare libusb) open
/// on it. The camera runs its own firmware until a script replaces it.
class Bench
{
public:
    Bench(Backend backend, bool zeroLengthPacket)
        : backend_(backend), zeroLengthPacket_(zeroLengthPacket)
    {
        cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
        bench::sceneOfCameras(scene_, 1);
        scene_.set(0, "ZeroLengthPacket", zeroLengthPacket ? "1" : "0");
        scene_.save();
        if (backend == Backend::Simulated) {
            ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1);
        } else {
            ::unsetenv("CVUSB_SIMULATOR");
            bus.useScene(scene_.path());
            umockdev_ = std::make_unique<cvtest::UmockdevBus>();
            umockdev_->mirror(bus);
        }
        if (backend == Backend::BareLibusb)
            openBare();
        else
            openTransport();
    }

    ~Bench()
    {
        if (handle_ != nullptr) {
            libusb_release_interface(handle_, 0);
            libusb_close(handle_);
        }
        if (context_ != nullptr) libusb_exit(context_);
        CVUSBUnInit();
        umockdev_.reset();
        cvsim::SimulatedBus::instance().clear();
        ::unsetenv("CVUSB_SIMULATOR");
    }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    bool ready() const { return ready_; }

    /// A request for one frame read whole: the bytes it got, or -1.
    int32_t pollFrame(size_t frameBytes)
    {
        frames_.resize(frameBytes);
        int32_t count = -1;
        CVBulkInEP2_GetRawData2(frames_.data(), static_cast<int32_t>(frameBytes), &count, 1);
        return count;
    }

    /// One request and its frames; false when a transfer failed.
    bool request(Host host, size_t frameBytes)
    {
        frames_.resize(kFramesPerRequest * frameBytes);
        if (backend_ == Backend::BareLibusb) return bareRequest(frameBytes);
        if (host == Host::Engine && !frameStatus()) return false;
        if (host != Host::FrameByFrame) return readFrames(frames_.size());
        for (uint8_t k = 0; k < kFramesPerRequest; ++k)
            if (!readFrames(frameBytes, k == 0)) return false;
        return true;
    }

private:
    void openTransport()
    {
        ready_ = CVUSBInit(0) == 1 && CVOurDevices(0x04B4, 0x0528) == 1 &&
                 CVOpenDevice(0x04B4, 0x0528, 1) == 1 &&
                 CVSetEPParameters(0x82, 10000, kSdkTransferSize) == 1;
    }

    void openBare()
    {
        ready_ = libusb_init(&context_) == 0 &&
                 (handle_ = libusb_open_device_with_vid_pid(context_, 0x04B4, 0x0528)) != nullptr &&
                 libusb_claim_interface(handle_, 0) == 0;
    }

    static bool frameStatus()
    {
        uint8_t status[] = {0x33, 0x01, 0x00};
        uint8_t reply[64];
        return CVBulkOutEP1_SendData(status, 3) == 3 && CVBulkInEP1_GetData(reply, 64) == 8;
    }

    /// Reads `bytes` as the engine reads a batch: the first read asks for the frames when
    /// `asks`, further reads take the rest.
    bool readFrames(size_t bytes, bool asks = true)
    {
        size_t received = 0;
        for (bool first = true; received < bytes; first = false) {
            int32_t count = -1;
            CVBulkInEP2_GetRawData2(frames_.data() + received,
                                    static_cast<int32_t>(bytes - received), &count,
                                    first && asks ? kFramesPerRequest : 0);
            if (count <= 0) return false;
            received += static_cast<size_t>(count);
        }
        return true;
    }

    bool bareTransfer(uint8_t endpoint, uint8_t *data, size_t length, int &done)
    {
        return libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &done,
                                    10000) == 0;
    }

    bool bareRequest(size_t frameBytes)
    {
        uint8_t status[] = {0x33, 0x01, 0x00};
        uint8_t reply[512];
        uint8_t request[] = {0x34, 0x01, kFramesPerRequest};
        int done = 0;
        if (!bareTransfer(0x01, status, 3, done) || !bareTransfer(0x81, reply, 512, done) ||
            !bareTransfer(0x01, request, 3, done))
            return false;
        for (size_t received = 0; received < kFramesPerRequest * frameBytes;) {
            const size_t piece =
                std::min<size_t>(kSdkTransferSize, kFramesPerRequest * frameBytes - received);
            if (!bareTransfer(0x82, frames_.data() + received, piece, done) || done <= 0)
                return false;
            received += static_cast<size_t>(done);
        }
        // A camera that ends its transfers with a zero-length packet: take it.
        return !zeroLengthPacket_ || bareTransfer(0x82, reply, 512, done);
    }

    const Backend backend_;
    const bool zeroLengthPacket_;
    cvsim::SceneFile scene_;
    std::unique_ptr<cvtest::UmockdevBus> umockdev_;
    libusb_context *context_ = nullptr;
    libusb_device_handle *handle_ = nullptr;
    Bytes frames_;
    bool ready_ = false;
};

/// A count over the benchmark's time, per second.
benchmark::Counter perSecond(int64_t count)
{
    return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

void Requests(benchmark::State &state)
{
    const auto backend = static_cast<Backend>(state.range(0));
    const auto host = static_cast<Host>(state.range(1));
    const Frame &frame = kFrames[state.range(2)];
    const bool zeroLengthPacket = state.range(3) != 0;
    const Camera camera(frame, zeroLengthPacket);
    Bench bench(backend, zeroLengthPacket);
    if (!bench.ready()) {
        state.SkipWithError("the camera cannot be opened");
        return;
    }
    script(camera);
    for (auto _ : state)
        if (!bench.request(host, frame.bytes())) {
            state.SkipWithError("a transfer failed");
            break;
        }
    state.counters["requests_per_s"] = perSecond(state.iterations());
}

void Hosts(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"backend", "host", "frame", "zlp"});
    for (int64_t frame : {0, 1})
        for (int64_t zlp : {0, 1}) {
            for (int64_t backend : {0, 1})
                for (int64_t host : {0, 1, 2}) b->Args({backend, host, frame, zlp});
            b->Args({2, 0, frame, zlp});
        }
}

BENCHMARK(Requests)->Apply(Hosts)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

/// Polls for a while before the count, so that neither the frames the camera held before nor
/// the wait the transport makes once to learn how the camera ends its transfers count; false
/// when a request failed.
bool pollBeforeTheCount(Bench &bench, size_t frameBytes)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < end)
        if (bench.pollFrame(frameBytes) < 0) return false;
    return true;
}

void PollingHost(benchmark::State &state)
{
    const auto backend = static_cast<Backend>(state.range(0));
    const bool zeroLengthPacket = state.range(1) != 0;
    const Frame &frame = kFrames[0];
    Bench bench(backend, zeroLengthPacket);
    if (!bench.ready() || !runFreeAtTheShortestPeriod(frame) ||
        !pollBeforeTheCount(bench, frame.bytes())) {
        state.SkipWithError("the camera cannot be set to run free");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        const int32_t count = bench.pollFrame(frame.bytes());
        if (count < 0) {
            state.SkipWithError("a transfer failed");
            break;
        }
        if (count > 0) ++frames;
    }
    state.counters["frames_per_s"] = perSecond(frames);
    state.counters["requests_per_s"] = perSecond(state.iterations());
}

BENCHMARK(PollingHost)
    ->ArgNames({"backend", "zlp"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    return bench::runUnderUmockdev(argc, argv);
}
