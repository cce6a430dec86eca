// The spectrometer engine through its exports over the real camera engine and the simulated
// bus: spectra of a mercury-argon lamp at the true wavelengths, a tungsten lamp's counts
// through exposure, gain and the detector's response, one-result grabs, averaging, dark and
// reference processing, camera mode, a camera plugged in again. The simulated clock moves only
// when a test steps it; every callback arrives while the test pumps its own message loop.

#include "CV_VELDA_SDK.h"

#include "CameraControls.h"
#include "EngineInit.h"
#include "EngineTestSupport.h"
#include "UnitGlobalVar.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace cvvelda
{
namespace
{

constexpr int32_t Width = 1392; // the "PL" spectrometer: 1392 x 1040
constexpr int32_t Height = 1040;
// The optics: nm at column x is 340 + 0.36 x + 2e-5 x^2 - 4e-9 x^3.
constexpr double TrueCubic[4] = {340.0, 0.36, 2e-5, -4e-9};

double trueWavelength(double x)
{
    return TrueCubic[0] + x * (TrueCubic[1] + x * (TrueCubic[2] + x * TrueCubic[3]));
}

// What the host's callbacks received, copied during the call.
struct Result {
    TOutputDataProperty summary{};
    std::vector<TOutputData> slices;
    std::thread::id thread;
};
std::vector<Result> results;
std::vector<TProcessedDataProperty> images;

void onSpectra(TOutputDataProperty *summary, TOutputData *const *data, int32_t high)
{
    Result r{*summary, {}, std::this_thread::get_id()};
    EXPECT_EQ(high, 31);
    for (int32_t i = 0; i < summary->SpectrometerCnt; ++i) r.slices.push_back(*data[i]);
    results.push_back(std::move(r));
}

void onImage(TProcessedDataProperty *frame, unsigned char *)
{
    images.push_back(*frame);
}

const cvsim::SceneFile::Keys kSpectrometer = {
    {"ModuleNo", "CV-MV31PL"},     {"SerialNo", "SN-E2E"},
    {"UserSerialNo", "NOX-E2E"},   {"Source", "hgar"},
    {"Slices", "100-119,300-319"}, {"WavelengthCoeffs", "340,0.36,0.00002,-0.000000004"},
    {"DarkLevel", "64"},           {"ReadNoise", "2"},
};

class SpectrometerEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        bus().clear();
        results.clear();
        images.clear();
        scene_.addDevice(kSpectrometer);
        ASSERT_TRUE(scene_.save());
        ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1);
        SetCameraCtrl(std::make_unique<TCamerasCtrl>(data_.path(), '.'));
    }

    void TearDown() override
    {
        CVVELDA_UnInitDevice(); // stops a running engine first
        SetCameraCtrl(nullptr);
        bus().clear();
        ::unsetenv("CVUSB_SIMULATOR");
    }

    static cvsim::SimulatedBus &bus() { return cvsim::SimulatedBus::instance(); }

    static int32_t initDevice() { return initWhenTheEngineIsFree(CVVELDA_InitDevice); }

    /// The spectrometer with two slices on the lit bands, calibrated with the true cubic, its
    /// engine running at 12 bits in spectrometer mode with `exposureUs`. Slice 2 is first
    /// offered the bands `refusedFirst`, each of which it refuses.
    void start(int32_t exposureUs, const std::vector<tSLICERect> &refusedFirst = {})
    {
        ASSERT_EQ(initDevice(), 1);
        ASSERT_EQ(CVVELDA_SetDevicesBitOption(12), 1);
        ASSERT_EQ(CVVELDA_AddDeviceToWorkingSet(1), 1);
        ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 2), 1);
        const tSLICERect first{100, 0, 20, Width}, second{300, 0, 20, Width};
        for (const tSLICERect &refused : refusedFirst)
            EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 2, &refused), -1);
        ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &first), 1);
        ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 2, &second), 1);
        const double calibration[8] = {
            TrueCubic[0], TrueCubic[1], TrueCubic[2], TrueCubic[3], 0, 0, 0, 0};
        ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, calibration), 1);
        ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1);
        ASSERT_EQ(CVVELDA_SetDeviceOperationMode(1, NOXOM_MULCHANL), 1);
        ASSERT_EQ(CVVELDA_InstallSpectrometerFrameHooker(1, &onSpectra), 1);
        ASSERT_EQ(CVVELDA_SetDeviceExposureTime(1, exposureUs), exposureUs);
        exposureUs_ = exposureUs;
    }

    /// Pumps the message loop, stepping the simulated clock by one frame period per round,
    /// until `done` holds; false after `timeoutMs` of real time.
    bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            bus().advance(exposureUs_);
            cvp::MessageLoop::current().dispatch(2);
        }
        return true;
    }
    void pumpFor(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }

    /// One averaged result of a one-result grab.
    const Result &grabOne()
    {
        const size_t before = results.size();
        EXPECT_EQ(CVVELDA_StartFrameGrab(1), 1);
        EXPECT_TRUE(pumpUntil([&] { return results.size() > before; }));
        pumpFor(300);
        EXPECT_EQ(results.size(), before + 1);
        return results.back();
    }

    /// One result taken at the exposure set last: frames the camera took before a new
    /// exposure reached it may still come first.
    Result grabCurrent()
    {
        Result r = grabOne();
        for (int tries = 0; tries < 5 && r.summary.ExposureTime != exposureUs_; ++tries)
            r = grabOne();
        EXPECT_EQ(r.summary.ExposureTime, exposureUs_);
        return r;
    }

    /// Switches what the sensor sees, as an operator swaps lamps.
    void lookAt(const std::string &source)
    {
        scene_.set(0, "Source", source);
        ASSERT_TRUE(scene_.save());
        bus().refreshScene();
        // Frames the camera holds keep the light they were taken in: let new ones replace them.
        bus().advance(8 * std::max<int64_t>(exposureUs_, 1000));
    }

    test::TempDataFolder data_;
    cvsim::SceneFile scene_;
    int32_t exposureUs_ = 1000;
};

// Columns that stand out of their neighbourhood, strongest first.
std::vector<int32_t> peaks(const double *spectrum, int32_t n, size_t most)
{
    std::vector<int32_t> found;
    for (int32_t x = 3; x < n - 3; ++x) {
        const double v = spectrum[x];
        bool isPeak = v > 400.0;
        for (int32_t d = -3; d <= 3 && isPeak; ++d) isPeak = d == 0 || v >= spectrum[x + d];
        if (isPeak) found.push_back(x);
    }
    std::sort(found.begin(), found.end(),
              [&](int32_t a, int32_t b) { return spectrum[a] > spectrum[b]; });
    if (found.size() > most) found.resize(most);
    return found;
}

TEST_F(SpectrometerEndToEnd, LampLinesSitAtTheirWavelengths)
{
    start(100000); // 100 ms: the strongest line well up the 12-bit scale
    const std::thread::id host = std::this_thread::get_id();
    const Result r = grabCurrent();
    EXPECT_EQ(r.thread, host);
    ASSERT_EQ(r.slices.size(), 2u);
    EXPECT_EQ(r.summary.CameraID, 1);
    EXPECT_EQ(r.summary.ExposureTime, 100000);
    EXPECT_EQ(r.summary.TotalPixelCnt, Width);

    // The brightest lines of the lamp, in order: 435.83, 546.07, 763.51 nm.
    const std::vector<int32_t> top = peaks(r.slices[0].CCDData, Width, 3);
    ASSERT_EQ(top.size(), 3u);
    const double expected[3] = {435.83, 546.07, 763.51};
    for (size_t k = 0; k < 3; ++k) {
        const int32_t thousandths = CVVELDA_GetDeviceSpectrometerWavValue(1, 1, top[k]);
        EXPECT_NEAR(thousandths / 1000.0, expected[k], 0.4) << "peak " << k;
        EXPECT_NEAR(trueWavelength(top[k]), expected[k], 0.4);
    }
    // The second channel sees the same lines on the same columns.
    EXPECT_EQ(peaks(r.slices[1].CCDData, Width, 3), top);
    // UdpA/Udp9: the centre column of slice 1 over its rows, on the 12-bit scale.
    EXPECT_GE(r.summary.Udp9, r.summary.UdpA);
    EXPECT_GT(r.summary.UdpA, 0);
}

// Bands refused before a slice had one leave nothing behind: the band given afterwards makes
// a slice that takes frames like any other.
TEST_F(SpectrometerEndToEnd, ASliceThatRefusedBandsTakesFramesOnceItHasOne)
{
    start(100000, {{-1, 0, 20, Width}, {300, 0, -1, Width}, {INT32_MIN, 0, 20, Width}});
    const Result r = grabCurrent();
    ASSERT_EQ(r.slices.size(), 2u);
    const std::vector<int32_t> top = peaks(r.slices[0].CCDData, Width, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(peaks(r.slices[1].CCDData, Width, 3), top);
}

TEST_F(SpectrometerEndToEnd, AOneResultGrabDeliversExactlyOneAveragedResult)
{
    start(1000);
    ASSERT_EQ(CVVELDA_SetDeviceAverageFrameNum(1, 4), 1);
    const Result r = grabCurrent();
    EXPECT_EQ(r.summary.AvgFrameCnt, 4);
    const size_t delivered = results.size();
    pumpFor(300);
    EXPECT_EQ(results.size(), delivered); // the grab stopped itself
    TOutputData *shown = nullptr;
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerDisplayData(1, 2, 0, &shown), 1);
    EXPECT_EQ(shown->CCDData[700], results.back().slices[1].CCDData[700]);

    // Continuous results go on until stopped.
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([] { return results.size() >= 4; }));
    ASSERT_EQ(CVVELDA_StopFrameGrab(), 1);
    const size_t atStop = results.size();
    pumpFor(300);
    EXPECT_EQ(results.size(), atStop);
}

// Standard deviation over the columns of a flat, dark spectrum.
double spread(const double *spectrum)
{
    const double mean = std::accumulate(spectrum + 1, spectrum + Width, 0.0) / (Width - 1);
    double sum = 0.0;
    for (int32_t x = 1; x < Width; ++x) sum += (spectrum[x] - mean) * (spectrum[x] - mean);
    return std::sqrt(sum / (Width - 2));
}

TEST_F(SpectrometerEndToEnd, AveragingNFramesDividesTheNoiseByRootN)
{
    scene_.set(0, "ReadNoise", "12");
    lookAt("dark");
    start(1000);
    const double single = spread(grabCurrent().slices[0].CCDData);
    ASSERT_EQ(CVVELDA_SetDeviceAverageFrameNum(1, 16), 1);
    const Result averaged = grabCurrent();
    EXPECT_EQ(averaged.summary.AvgFrameCnt, 16);
    const double ratio = single / spread(averaged.slices[0].CCDData);
    // 20 rows of noise 12 per column: about 2.7 per frame, a quarter of it after 16 frames.
    EXPECT_NEAR(single, 12.0 / std::sqrt(20.0), 0.4);
    EXPECT_NEAR(ratio, 4.0, 0.6);
}

TEST_F(SpectrometerEndToEnd, DarkReferenceTransmissionAndAbsorbance)
{
    lookAt("dark");
    start(20000);
    const Result dark = grabCurrent();
    ASSERT_EQ(CVVELDA_SetDeviceSpectrometerDarkData(1, 1, dark.slices[0].CCDData), 1);
    lookAt("flat");
    const Result reference = grabCurrent();
    ASSERT_EQ(CVVELDA_SetDeviceSpectrometerRefData(1, 1, reference.slices[0].CCDData), 1);
    // Half the exposure: half the light through the "sample".
    ASSERT_EQ(CVVELDA_SetDeviceExposureTime(1, 10000), 10000);
    exposureUs_ = 10000;
    const Result sample = grabCurrent();

    const TOutputData &out = sample.slices[0];
    for (int32_t x : {1, 17, 500, 1391}) {
        const double darkSub = out.CalibData[x] - dark.slices[0].CCDData[x];
        const double span = reference.slices[0].CCDData[x] - dark.slices[0].CCDData[x];
        EXPECT_DOUBLE_EQ(out.DarkSubData[x], darkSub) << x;
        EXPECT_DOUBLE_EQ(out.ToverRData[x], darkSub / span) << x;
        EXPECT_DOUBLE_EQ(out.AbsorbData[x], std::log10(span / darkSub)) << x;
        EXPECT_NEAR(out.ToverRData[x], 0.5, 0.01) << x;
        EXPECT_NEAR(out.AbsorbData[x], std::log10(2.0), 0.01) << x;
    }
    // Both spectra are in the device's files and come back.
    std::vector<double> back(Width);
    ASSERT_EQ(CVVELDA_LoadDeviceSpectrometerDrkData(1, 1, back.data()), 1);
    EXPECT_EQ(back[500], dark.slices[0].CCDData[500]);
}

// The counts as the simulator's README forms them for a lamp seen through the bell response:
// DarkLevel 64 + Gain 20 x ms x 10^((G - 14) / 20) x lamp x response, rounded, at most 4095.
double simulatedLampCounts(int32_t x, int32_t exposureUs, int32_t gain)
{
    const auto planck = [](double nm) {
        const double metres = nm * 1e-9;
        return 1.0 / (std::pow(metres, 5) * std::expm1(0.01438776877 / (metres * 2856.0)));
    };
    double brightest = 0.0;
    for (int32_t column = 0; column < Width; ++column)
        brightest = std::max(brightest, planck(trueWavelength(column)));
    const double nm = trueWavelength(x);
    const double response = std::exp(-4.0 * std::log(2.0) * std::pow((nm - 590.0) / 400.0, 2));
    const double signal = 20.0 * exposureUs / 1000.0 * std::pow(10.0, (gain - 14) / 20.0) *
                          planck(nm) / brightest * response;
    return std::min(std::nearbyint(64.0 + signal), 4095.0);
}

TEST_F(SpectrometerEndToEnd, CountsFollowExposureGainAndTheDetectorResponse)
{
    scene_.set(0, "ReadNoise", "0");
    scene_.set(0, "Response", "bell");
    lookAt("lamp");
    start(20000);
    struct Case {
        int32_t exposureUs;
        int32_t gain;
    };
    // A tenth of the exposure at twenty gain steps more gives the same counts; ten times the
    // exposure at four times the gain clips the bright columns at full scale.
    for (const Case c : {Case{20000, 14}, Case{2000, 34}, Case{40000, 8}, Case{200000, 26}}) {
        ASSERT_EQ(CVVELDA_SetDeviceCCDTotalGain(1, c.gain), 1);
        ASSERT_EQ(CVVELDA_SetDeviceExposureTime(1, c.exposureUs), c.exposureUs);
        exposureUs_ = c.exposureUs;
        Result r = grabCurrent();
        for (int tries = 0; tries < 5 && r.summary.CCDGain != c.gain; ++tries) r = grabCurrent();
        ASSERT_EQ(r.summary.CCDGain, c.gain);
        const double *counts = r.slices[0].CCDData;
        for (int32_t x = 1; x < Width; ++x) {
            ASSERT_NEAR(counts[x], simulatedLampCounts(x, c.exposureUs, c.gain), 1.0)
                << x << " at " << c.exposureUs << " us, gain " << c.gain;
        }
        const auto clipped = std::count(counts + 1, counts + Width, 4095.0);
        EXPECT_EQ(clipped > 100, c.exposureUs == 200000) << clipped;
    }
}

TEST_F(SpectrometerEndToEnd, CameraModeHandsOnImages)
{
    start(1000);
    ASSERT_EQ(CVVELDA_SetDeviceOperationMode(1, NOXOM_NORMALCCD), 1);
    ASSERT_EQ(CVVELDA_InstallDeviceCCDFrameHooker(1, &onImage), 1);
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([] { return images.size() >= 3; }));
    ASSERT_EQ(CVVELDA_StopFrameGrab(), 1);
    for (const TProcessedDataProperty &frame : images) {
        EXPECT_EQ(frame.CameraID, 1);
        EXPECT_EQ(frame.Row, Height);
        EXPECT_EQ(frame.Column, Width);
        EXPECT_EQ(frame.ExposureTime, 20);
    }
    EXPECT_TRUE(results.empty());
}

TEST_F(SpectrometerEndToEnd, StoppingAndRemovingLeaveTheCameraEngineStopped)
{
    start(1000);
    ASSERT_EQ(CVVELDA_RemoveDeviceFromWorkingSet(1), 1); // stops the engine first
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), -1);
    ASSERT_EQ(CVVELDA_AddDeviceToWorkingSet(1), 1);
    ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1); // the camera engine starts again
    ASSERT_EQ(CVVELDA_UnInitDevice(), 1);
    EXPECT_EQ(initDevice(), 1); // and enumerates again
}

TEST_F(SpectrometerEndToEnd, StoppingTheEngineOfAStalledCameraDoesNotWaitOutTheTimeOut)
{
    constexpr int stalls = 1000; // every transfer from now on gets nothing
    start(1000);
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([] { return !results.empty(); }));
    bus().device(0).injectFault(cvsim::Fault::Timeout, stalls);
    ASSERT_TRUE(
        pumpUntil([] { return bus().device(0).faultsLeft(cvsim::Fault::Timeout) < stalls; }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), -1); // stopped
}

// The camera is unplugged while it grabs and plugged in again (the scene file loses its
// section and gets it back, so the bus holds a new device): a stop and a start of the engine
// bring results again, with no new enumeration.
TEST_F(SpectrometerEndToEnd, AStopAndAStartAfterAReplugBringResultsAgain)
{
    start(1000);
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([] { return !results.empty(); }));
    scene_.removeLastDevice();
    ASSERT_TRUE(scene_.save());
    ASSERT_TRUE(pumpUntil([] { return bus().pluggedDevices().empty(); }));
    pumpFor(300);
    scene_.addDevice(kSpectrometer);
    ASSERT_TRUE(scene_.save());
    ASSERT_TRUE(pumpUntil([] { return bus().pluggedDevices().size() == 1; }));

    CVVELDA_StopFrameGrab();
    ASSERT_EQ(CVVELDA_StopDeviceEngine(), 1);
    ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1);
    results.clear();
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    EXPECT_TRUE(pumpUntil([] { return results.size() >= 2; }));
    ASSERT_EQ(CVVELDA_StopFrameGrab(), 1);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().summary.CameraID, 1);
    EXPECT_EQ(results.back().summary.TotalPixelCnt, Width);
    ASSERT_EQ(results.back().slices.size(), 2u);
}

} // namespace
} // namespace cvvelda
