// Cost of one averaged frame in spectrometer mode: each of 32 slices takes the column means
// of its band of rows and runs the whole pipeline on 2448 pixels. In the same run, for
// comparison, the pipeline's formulas one pixel at a time and, where OpenCV is found, the same
// chain of corrections made of OpenCV's array operations.

#include "ObjectCCDSlice.h"
#include "ReferencePipeline.h"

#include <benchmark/benchmark.h>
#ifdef CV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

#include <cmath>
#include <memory>
#include <numbers>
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
// absolute irradiance. The same for every slice.
struct Calibration {
    Calibration()
    {
        etc.Existed = 1;
        etc.slope = 1.01;
        etc.PolyDegree = 4;
        etc.PolyCoeff[1] = 1.0;
        etc.PolyCoeff[2] = 1e-6;
        etc.PolyCoeff[3] = -1e-10;
        for (int32_t i = 0; i < Columns; ++i) {
            rrc[i] = 1.0 + i * 1e-4;
            aic[i] = 0.5 + i * 1e-5;
            dark[i] = 60.0 + i % 5;
            ref[i] = 3000.0 + i % 11;
        }
    }
    cvvelda::reference::SliceCalibration formulas() const
    {
        return {Columns, &etc, rrc.data(), aic.data(), ref.data(), dark.data()};
    }

    TETCCalibPara etc{};
    std::vector<double> rrc = std::vector<double>(Columns);
    std::vector<double> aic = std::vector<double>(Columns);
    std::vector<double> dark = std::vector<double>(Columns);
    std::vector<double> ref = std::vector<double>(Columns);
};

const Calibration &calibration()
{
    static const Calibration c;
    return c;
}

void calibrate(TCCDSlice &slice)
{
    const Calibration &c = calibration();
    slice.SetMaxPixelNum(Columns);
    slice.SetSpectrometerETCProperty(c.etc);
    slice.SetETCStatus(1);
    auto rrc = std::make_unique<TRRCCalibPara>();
    auto aic = std::make_unique<TAICCalibPara>();
    rrc->Existed = aic->Existed = 1;
    std::copy(c.rrc.begin(), c.rrc.end(), rrc->CalibData);
    std::copy(c.aic.begin(), c.aic.end(), aic->CalibData);
    slice.SetSpectrometerRRCProperty(*rrc);
    slice.SetRRCStatus(1);
    slice.SetSpectrometerAICProperty(*aic);
    slice.SetDarkData(c.dark.data());
    slice.SetRefData(c.ref.data());
}

// The averaged raw spectra of the 32 slices.
std::vector<std::vector<double>> rawSpectra()
{
    std::vector<std::vector<double>> spectra(SliceCount, std::vector<double>(Columns));
    for (int32_t k = 0; k < SliceCount; ++k)
        for (int32_t i = 0; i < Columns; ++i) spectra[k][i] = 100.0 + (i * 31 + k * 7) % 3900;
    return spectra;
}

void countSpectra(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * SliceCount); // spectra
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
    countSpectra(state);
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

// The pipeline of one frame, every correction on: 32 spectra of 2448 pixels, without cutting
// them out of the frame.
void BM_Pipeline32Spectra(benchmark::State &state)
{
    const auto slices = makeSlices(1, true);
    const auto spectra = rawSpectra();
    for (auto _ : state) {
        for (int32_t k = 0; k < SliceCount; ++k)
            slices[k]->SetCCDData(20000, 6, spectra[k].data(), 0);
        benchmark::DoNotOptimize(slices.back()->OutputData().AbsIntenData[Columns - 1]);
    }
    countSpectra(state);
}

// The same 32 spectra through the formulas one pixel at a time, with the scalar logarithm.
void BM_Formulas32Spectra(benchmark::State &state)
{
    const auto spectra = rawSpectra();
    const auto formulas = calibration().formulas();
    std::vector<TOutputData> out(SliceCount);
    for (auto _ : state) {
        for (int32_t k = 0; k < SliceCount; ++k)
            cvvelda::reference::runPipeline(formulas, 20000, 6, spectra[k].data(), out[k]);
        benchmark::DoNotOptimize(out.back().AbsIntenData[Columns - 1]);
    }
    countSpectra(state);
}

#ifdef CV_BENCH_OPENCV
// The same chain of corrections made of OpenCV's array operations on each spectrum (floors by
// cv::max, so without the pipeline's handling of values that are not finite).
class OpenCvChain
{
public:
    OpenCvChain()
    {
        const Calibration &c = calibration();
        etc_ = c.etc;
        rrc_ = row(c.rrc);
        span_ = cv::max(row(c.ref) - row(c.dark), Floor);
        dark_ = row(c.dark);
        aic_ = row(c.aic);
    }

    void run(const std::vector<double> &raw)
    {
        const cv::Mat ccd = cv::max(row(raw), Floor);
        calib_ = cv::Mat::zeros(ccd.size(), CV_64F);
        power_ = cv::Mat::ones(ccd.size(), CV_64F);
        for (int j = 0; j < etc_.PolyDegree; ++j) {
            cv::scaleAdd(power_, etc_.PolyCoeff[j], calib_, calib_);
            cv::multiply(power_, ccd, power_);
        }
        calib_ = cv::max(calib_ * etc_.slope, Floor);
        calib_ = cv::max(calib_.mul(rrc_), Floor);
        cv::subtract(calib_, dark_, darkSub_);
        cv::divide(darkSub_, span_, transmission_);
        cv::divide(span_, darkSub_, absorb_);
        cv::log(absorb_, absorb_);
        absorb_ *= 1.0 / std::numbers::ln10;
        cv::divide(darkSub_ * 1e6, aic_ * (std::pow(10.0, Gain / 20.0) * ExpTime), irradiance_);
    }
    double last() const { return irradiance_.at<double>(0, Columns - 1); }

private:
    static constexpr double Floor = 0.01;
    static constexpr int32_t ExpTime = 20000, Gain = 6;
    static cv::Mat row(const std::vector<double> &values)
    {
        return cv::Mat(1, Columns, CV_64F, const_cast<double *>(values.data())).clone();
    }

    TETCCalibPara etc_{};
    cv::Mat rrc_, span_, dark_, aic_;
    cv::Mat calib_, power_, darkSub_, transmission_, absorb_, irradiance_;
};

void BM_OpenCvChain32Spectra(benchmark::State &state)
{
    const auto spectra = rawSpectra();
    std::vector<OpenCvChain> chains(SliceCount);
    for (auto _ : state) {
        for (int32_t k = 0; k < SliceCount; ++k) chains[k].run(spectra[k]);
        benchmark::DoNotOptimize(chains.back().last());
    }
    countSpectra(state);
}
BENCHMARK(BM_OpenCvChain32Spectra)->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK(BM_Pipeline32Spectra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Formulas32Spectra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAllCorrections)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameNoCorrections)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipelineOneSpectrum)->Unit(benchmark::kMicrosecond);

} // namespace
