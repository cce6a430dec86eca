// The spectrometer path of one camera at the largest sensor (2448 x 2048, 12 bits): every frame
// is unpacked into the averaging buffer, and every completed average divides the buffer and
// runs 32 slices through the pipeline. Reported per frame delivered, with the averaged spectra
// per second and the share of one core the path takes at the USB-limited frame rate.

#include "CameraControls.h"
#include "FakeCameraSdk.h"
#include "UnitGlobalVar.h"
#include "UnitLibMain.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace cvvelda;

constexpr int32_t Rows = 2048;
constexpr int32_t Columns = 2448;
constexpr double UsbBytesPerSecond = 40e6; // what USB 2.0 bulk reads sustain

void noHost(TOutputDataProperty *, TOutputData *const *, int32_t) {}

// A running engine with one "MV64" spectrometer of 32 slices, averaging `frames` frames.
class Engine
{
public:
    explicit Engine(int32_t frames)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cvbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        test::resetFakeSdk();
        test::fakeSdk().cameras = {{"CV-MV31MV64", "SN-1", "NOX-1"}};
        SetCameraCtrl(std::make_unique<TCamerasCtrl>(folder_ + "/", '.'));
        CameraCtrl->InitDevices();
        CameraCtrl->AddCameraToWorkingSet(1);
        TCamera &camera = *CameraCtrl->CameraOf(1);
        camera.SetCameraSlicNum(MaxSliceCount);
        for (int32_t k = 1; k <= MaxSliceCount; ++k)
            camera.SetCameraSliceRect(k, {(k - 1) * (Rows / MaxSliceCount), 0, 16, Columns});
        CameraCtrl->StartDevices(0);
        camera.SetOperationMode(NOXOM_MULCHANL);
        camera.SetFrameHooker(reinterpret_cast<void *>(&noHost));
        camera.SetTotalAvgFrameNum(frames);
        CameraCtrl->StartGrabbing();
    }
    ~Engine()
    {
        SetCameraCtrl(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
};

void FramePath(benchmark::State &state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    const Engine engine(frames);
    std::vector<unsigned char> pixels(size_t{Rows} * Columns * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7919);
    TProcessedDataProperty frame{};
    frame.CameraID = 1;
    frame.Row = Rows;
    frame.Column = Columns;
    frame.ExposureTime = 20;
    for (auto _ : state) {
        FrameCallBack(&frame, pixels.data());
        benchmark::ClobberMemory();
    }
    const double framesPerSecond = UsbBytesPerSecond / static_cast<double>(pixels.size());
    state.counters["spectra_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / frames, benchmark::Counter::kIsRate);
    // Seconds per frame times frames per second: inverting a rate of iterations / fps.
    state.counters["core_share_at_usb_rate"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / framesPerSecond,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FramePath)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
