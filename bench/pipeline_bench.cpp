// Cost of one averaged frame in spectrometer mode: each of 32 slices takes the column means
// of its band of rows and runs the whole pipeline on 2448 pixels.

#include "ObjectCCDSlice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

using cvvelda::TCCDSlice;

constexpr int32_t Rows = 2048;
constexpr int32_t Columns = MAX_CCD_POINTS;
constexpr int32_t SliceCount = 32;

// An averaged frame on the 12-bit scale.
std::vector<double> makeFrame()
{
    std::vector<double> frame(static_cast<size_t>(Rows) * Columns);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<double>((i * 7919) % 4096);
    return frame;
}

// Every correction on: exposure-time polynomial of four terms, response, dark, reference,
// absolute irradiance.
void calibrate(TCCDSlice &slice)
{
    slice.SetMaxPixelNum(Columns);
    TETCCalibPara etc{};
    etc.Existed = 1;
    etc.slope = 1.01;
    etc.PolyDegree = 4;
    etc.PolyCoeff[1] = 1.0;
    etc.PolyCoeff[2] = 1e-6;
    etc.PolyCoeff[3] = -1e-10;
    slice.SetSpectrometerETCProperty(etc);
    slice.SetETCStatus(1);
    auto rrc = std::make_unique<TRRCCalibPara>();
    auto aic = std::make_unique<TAICCalibPara>();
    rrc->Existed = aic->Existed = 1;
    std::vector<double> dark(Columns), ref(Columns);
    for (int32_t i = 0; i < Columns; ++i) {
        rrc->CalibData[i] = 1.0 + i * 1e-4;
        aic->CalibData[i] = 0.5 + i * 1e-5;
        dark[i] = 60.0 + i % 5;
        ref[i] = 3000.0 + i % 11;
    }
    slice.SetSpectrometerRRCProperty(*rrc);
    slice.SetRRCStatus(1);
    slice.SetSpectrometerAICProperty(*aic);
    slice.SetDarkData(dark.data());
    slice.SetRefData(ref.data());
}

std::vector<std::unique_ptr<TCCDSlice>> makeSlices(int32_t rowsPerSlice, bool corrections)
{
    std::vector<std::unique_ptr<TCCDSlice>> slices;
    const int32_t spacing = Rows / SliceCount;
    for (int32_t k = 0; k < SliceCount; ++k) {
        const tSLICERect rect{k * spacing, 0, rowsPerSlice, Columns};
        auto slice = std::make_unique<TCCDSlice>(rect, k + 1, '.');
        if (corrections) {
            calibrate(*slice);
        } else {
            slice->SetMaxPixelNum(Columns);
        }
        slices.push_back(std::move(slice));
    }
    return slices;
}

void runFrame(benchmark::State &state, bool corrections)
{
    const std::vector<double> frame = makeFrame();
    const auto slices = makeSlices(static_cast<int32_t>(state.range(0)), corrections);
    const cvvelda::TFrameRows rows{frame.data(), Rows, Columns};
    for (auto _ : state) {
        for (const auto &slice : slices) slice->UpdateData(20000, 6, rows, 0);
        benchmark::DoNotOptimize(slices.back()->OutputData().AbsIntenData[Columns - 1]);
    }
    state.SetItemsProcessed(state.iterations() * SliceCount); // spectra
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameAllCorrections(benchmark::State &state)
{
    runFrame(state, true);
}
void BM_FrameNoCorrections(benchmark::State &state)
{
    runFrame(state, false);
}

// The pipeline alone, on one slice's averaged raw spectrum.
void BM_PipelineOneSpectrum(benchmark::State &state)
{
    auto slices = makeSlices(1, true);
    std::vector<double> raw(Columns);
    for (int32_t i = 0; i < Columns; ++i) raw[i] = 100.0 + (i * 31) % 3900;
    for (auto _ : state) {
        slices[0]->SetCCDData(20000, 6, raw.data(), 0);
        benchmark::DoNotOptimize(slices[0]->OutputData().AbsorbData[Columns - 1]);
    }
    state.SetItemsProcessed(state.iterations() * Columns); // pixels
}

BENCHMARK(BM_FrameAllCorrections)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameNoCorrections)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipelineOneSpectrum)->Unit(benchmark::kMicrosecond);

} // namespace
