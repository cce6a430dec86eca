// One colour frame through the engine's conversion (white balance, gradient demosaic, tone
// table, sharpening level 3), single-threaded, beside OpenCV's nearest operations on the
// same mosaic. Counters are megapixels per second.
#include "RawImageQueue.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace camera
{
namespace
{

// Smooth scene with fine detail, sampled through the sensor's Bayer phase.
cv::Mat mosaic(int rows, int columns)
{
    cv::Mat plane(rows, columns, CV_8UC1);
    // A fixed seed gives every benchmark and every run the same mosaic.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // The ramps add 0 to 96 down and 0 to 130 across, and the 16-pixel checker adds 0 or
            // 60; at the far corner of a white block 40 + 96 + 130 + 60 exceeds 255 and saturates,
            // and at the origin the value is 40 plus the noise.
            const int scene = (i * 97 / rows + j * 131 / columns + ((i / 16 + j / 16) % 2) * 60);
            plane.at<uint8_t>(i, j) = cv::saturate_cast<uint8_t>(40 + scene + noise(rng));
        }
    return plane;
}

void setPixelRate(benchmark::State &state, int rows, int columns)
{
    // kIsRate divides by the elapsed time, so 20 iterations of 2048 x 2448 (5.01 MPix) in one
    // second report about 100 MPix/s.
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rows * columns / 1e6,
                           benchmark::Counter::kIsRate);
}

void ConvertFrameColour(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    const cv::Mat scene = mosaic(rows, columns);
    TRawImageQueue raw(rows, columns, 1, 8);
    TProcessedDataQueue processed(rows, columns, 1);
    raw.BuildLookUpTable(0.8f, 0.6f, 0.55f);
    raw.SetSharpenLevel(3);
    TFrameSettings frame;
    frame.FrameType = FT_BMP;
    frame.BayerFilterType = 1;
    frame.Camera = {11, 0, 146, 158};
    TRawElement *in = raw.TakeFree();
    TProcessedElement *out = processed.TakeFree();
    // The check catches a pool that hands out no element before the element is dereferenced.
    if (!in || !out) throw std::logic_error("fresh pools have free elements");
    // Size is set on both the element and its header, and the copy below fills rows x columns
    // bytes, one byte per pixel.
    in->Rows = in->Header.Row = rows;
    in->Columns = in->Header.Column = columns;
    TImageWorkspace work;
    for (auto _ : state) {
        state.PauseTiming(); // white balance works in place: every pass starts from the mosaic
        std::memcpy(in->Plane0, scene.data, static_cast<size_t>(rows) * columns);
        state.ResumeTiming();
        benchmark::DoNotOptimize(raw.ConvertFrame(*in, *out, processed, frame, work));
        benchmark::ClobberMemory();
    }
    setPixelRate(state, rows, columns);
}

// Templated on the demosaic function, so gradient and bilinear share the same scene, tone table
// and workspace.
template <void (*Demosaic)(const TPlane &, uint8_t *, const TImageSettings &, TImageWorkspace &)>
void OurDemosaic(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    const cv::Mat scene = mosaic(rows, columns);
    std::vector<uint8_t> out(static_cast<size_t>(rows) * columns * 3);
    TImageSettings settings;
    // Same tone-table arguments as ConvertFrameColour, so the demosaic includes the same table
    // pass.
    settings.LookUpTable = BuildToneTable(0.8, 0.6, 0.55);
    TImageWorkspace work;
    for (auto _ : state) {
        Demosaic(TPlane{scene.data, rows, columns}, out.data(), settings, work);
        benchmark::ClobberMemory();
    }
    setPixelRate(state, rows, columns);
}

void OurSharpen(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    cv::Mat colour;
    // The colour input is made once by OpenCV outside the loop, so only Sharpen is timed on
    // three-channel data.
    cv::cvtColor(mosaic(rows, columns), colour, cv::COLOR_BayerGB2BGR);
    std::vector<uint8_t> out(colour.total() * 3);
    TImageSettings settings;
    settings.SharpLevel = 3;
    for (auto _ : state) {
        Sharpen(colour.data, out.data(), rows, columns, 3, settings);
        benchmark::ClobberMemory();
    }
    setPixelRate(state, rows, columns);
}

template <int Code> void OpenCVDemosaic(benchmark::State &state)
{
    // A global OpenCV setting that keeps it single-threaded, matching the engine's conversion
    // here.
    cv::setNumThreads(1);
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    const cv::Mat scene = mosaic(rows, columns);
    cv::Mat out;
    for (auto _ : state) {
        cv::cvtColor(scene, out, Code);
        benchmark::ClobberMemory();
    }
    setPixelRate(state, rows, columns);
}

void OpenCVLookUpTable(benchmark::State &state)
{
    cv::setNumThreads(1);
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    cv::Mat colour, out;
    cv::cvtColor(mosaic(rows, columns), colour, cv::COLOR_BayerGB2BGR);
    const auto table = BuildToneTable(0.8, 0.6, 0.55);
    // The Mat views the table's bytes as one row of 256 without copying; const_cast only suits the
    // constructor, since LUT reads it.
    const cv::Mat lut(1, 256, CV_8UC1, const_cast<uint8_t *>(table.data()));
    for (auto _ : state) {
        cv::LUT(colour, lut, out);
        benchmark::ClobberMemory();
    }
    setPixelRate(state, rows, columns);
}

void OpenCVFilter2D(benchmark::State &state)
{
    cv::setNumThreads(1);
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    cv::Mat colour, out;
    cv::cvtColor(mosaic(rows, columns), colour, cv::COLOR_BayerGB2BGR);
    // Centre 5 less the four neighbours sums to 1, so flat areas come out unchanged.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    for (auto _ : state) {
        // A depth of -1 keeps the output 8-bit like the input.
        cv::filter2D(colour, out, -1, kernel);
        benchmark::ClobberMemory();
    }
    setPixelRate(state, rows, columns);
}

void Sizes(benchmark::internal::Benchmark *b)
{
    // Arguments are rows then columns, read back as range(0) and range(1).
    b->Args({2048, 2448})->Args({1040, 1392})->Unit(benchmark::kMillisecond);
}

BENCHMARK(ConvertFrameColour)->Apply(Sizes);
BENCHMARK(OurDemosaic<DemosaicGradient>)->Apply(Sizes);
BENCHMARK(OurDemosaic<DemosaicBilinear>)->Apply(Sizes);
BENCHMARK(OurSharpen)->Apply(Sizes);
BENCHMARK(OpenCVDemosaic<cv::COLOR_BayerGB2BGR>)->Apply(Sizes);
// The _EA code is OpenCV's edge-aware demosaic, the nearer match to a gradient method.
BENCHMARK(OpenCVDemosaic<cv::COLOR_BayerGB2BGR_EA>)->Apply(Sizes);
BENCHMARK(OpenCVLookUpTable)->Apply(Sizes);
BENCHMARK(OpenCVFilter2D)->Apply(Sizes);

} // namespace
} // namespace camera
