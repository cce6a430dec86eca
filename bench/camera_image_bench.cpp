// One camera-mode frame of 2448 x 2048 pixels in the operator program's image window: the
// engine's two-byte samples to the 8-bit bitmap, the shown slice's rows brightened, the copy
// into the window's picture and the paint of the window (1280 x 1024, offscreen). OpenCV's
// extraction of the same high bytes is the reference. Over USB 2.0 (about 40 MB/s) such a
// frame of 10 MB arrives every 250 ms; "interval_%" is the share one frame takes of that.

#include "FakeSpectrometerSdk.h"
#include "GlobalVars.h"
#include "ShowForm.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <QApplication>

#include <chrono>
#include <memory>
#include <vector>

namespace nox
{
namespace
{

constexpr int Columns = 2448;
constexpr int Rows = 2048;
constexpr double FrameIntervalSeconds = 0.25;

std::vector<unsigned char> samples()
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(Columns) * Rows * 2);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const std::size_t at = (static_cast<std::size_t>(r) * Columns + c) * 2;
            bytes[at] = static_cast<unsigned char>((r / 8 + c / 8) % 200);
            bytes[at + 1] = static_cast<unsigned char>(c % 16);
        }
    return bytes;
}

TProcessedDataProperty frameRecord(int stamp)
{
    TProcessedDataProperty p{};
    p.CameraID = 1;
    p.Column = Columns;
    p.Row = Rows;
    p.ExposureTime = 200;
    p.TimeStamp = stamp & 0xFFFF;
    return p;
}

void openDevice()
{
    test::resetFakeSdk();
    test::fakeSdk().property.MaxCCDSize = {Columns, Rows};
    test::fakeSdk().property.SliceNum = 1;
    CurrentCamera = std::make_unique<TCamera>(1);
    CurrentCamera->SetCameraProperty(test::fakeSdk().property);
    CurrentCamera->SetCameraSliceRect(1, {1000, 0, 40, Columns});
    CurrentCamera->Slice(1)->SetShowRect(true);
}

// Runs `frame` once per iteration; "interval_%" is its mean time over the frame interval.
template <class Frame> void runFrames(benchmark::State &state, Frame frame)
{
    double seconds = 0.0;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame(n++);
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["interval_%"] = 100.0 * perFrame / FrameIntervalSeconds;
}

void ImageWindowFrameToScreen(benchmark::State &state)
{
    openDevice();
    const std::vector<unsigned char> bytes = samples();
    Gray8Frame bitmap;
    TImageForm view(nullptr);
    view.SetDeviceRef(CurrentCamera.get());
    view.resize(1280, 1024);
    view.show();
    QApplication::processEvents();
    runFrames(state, [&](int n) {
        const TProcessedDataProperty p = frameRecord(100 * n);
        ConvertCCDFrame(p, bytes.data(), Columns, Rows, bitmap);
        view.SetPictureSize(p.Column, p.Row);
        view.UpdateCaption(p);
        view.DrawFrame(bitmap);
        view.viewport()->repaint();
    });
}

void ImageWindowConvertOnly(benchmark::State &state)
{
    const std::vector<unsigned char> bytes = samples();
    Gray8Frame bitmap;
    const TProcessedDataProperty p = frameRecord(0);
    runFrames(state, [&](int) { ConvertCCDFrame(p, bytes.data(), Columns, Rows, bitmap); });
}

void OpenCvHighBytes(benchmark::State &state)
{
    std::vector<unsigned char> bytes = samples();
    const cv::Mat frame(Rows, Columns, CV_8UC2, bytes.data());
    cv::Mat gray;
    runFrames(state, [&](int) { cv::extractChannel(frame, gray, 0); });
}

BENCHMARK(ImageWindowFrameToScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImageWindowConvertOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCvHighBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace nox

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
