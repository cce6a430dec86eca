// The frame source renders every pixel inside the 12-bit scale, whatever numbers a scene holds.

#include "FrameSource.h"
#include "SceneCheck.h"
#include "SceneFile.h"

#include <cvplatform/IniFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace cvsim
{
namespace
{

constexpr int kDark = 64;

struct RenderCase {
    const char *name;
    SceneFile::Keys keys;
    bool lightIsFinite;
    int dimmest; ///< the dimmest pixel of the frame
    int brightest;
};

class FrameSourceRenderTest : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P(FrameSourceRenderTest, EveryPixelIsOnTheScale)
{
    SceneFile file;
    SceneFile::Keys keys = GetParam().keys;
    keys.insert(keys.end(), {{"DarkLevel", std::to_string(kDark)}, {"ReadNoise", "0"}});
    file.addDevice(keys);
    ASSERT_TRUE(file.save());
    const cvp::IniFile ini(file.path());
    const CameraScene scene = readCameraScene(ini, "Device1");
    const SensorInfo sensor = sensorForModule(scene.moduleNo);
    const FrameSource source(scene, sensor);
    EXPECT_EQ(source.lightIsFinite(), GetParam().lightIsFinite);

    FrameExposure exposure;
    exposure.exposure = 20000;
    const auto pixels = source.render({sensor.columns, 4, 0, 0, 0}, exposure);
    const auto [dimmest, brightest] = std::minmax_element(pixels.begin(), pixels.end());
    EXPECT_EQ(*dimmest, GetParam().dimmest); // a column without light is never black
    EXPECT_EQ(*brightest, GetParam().brightest);
    const auto findings = checkScene(ini);
    const bool saysSo = std::any_of(findings.begin(), findings.end(), [](const std::string &f) {
        return f.find("[Device1] WavelengthCoeffs=") == 0 &&
               f.find("no light") != std::string::npos;
    });
    EXPECT_EQ(saysSo, !GetParam().lightIsFinite);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSourceRenderTest,
    ::testing::Values(
        // Far between the lines there is no light: a huge gain must not make 0 x inf of it.
        RenderCase{
            "LinesAtHugeGain", {{"Source", "hgar"}, {"Gain", "1e308"}}, true, kDark, kFullScale},
        RenderCase{"LampAtHugeGain",
                   {{"Source", "lamp"}, {"Gain", "1e308"}},
                   true,
                   kFullScale,
                   kFullScale},
        // Wavelengths of infinity and of a denormal: Planck's law gives no number.
        RenderCase{"LampThroughInfiniteWavelengths",
                   {{"Source", "lamp"}, {"WavelengthCoeffs", "0,0,0,1e308"}},
                   false,
                   kDark,
                   kDark},
        RenderCase{"LampThroughTinyWavelengths",
                   {{"Source", "lamp"}, {"WavelengthCoeffs", "1e-300,0,0,0"}},
                   false,
                   kDark,
                   kDark},
        RenderCase{"LinesThroughInfiniteWavelengths",
                   {{"Source", "hgar"}, {"WavelengthCoeffs", "0,0,0,1e308"}},
                   true,
                   kDark,
                   kDark}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(FrameSource, SlicesOffTheSensorLightNothingOutsideIt)
{
    CameraScene scene;
    scene.source = SceneSource::Lamp;
    scene.detector.readNoise = 0;
    scene.detector.darkLevel = kDark;
    scene.slices = {{-5, 0}, {1039, 5000}};
    const SensorInfo sensor = sensorForModule(scene.moduleNo);
    const FrameSource source(scene, sensor);
    FrameExposure exposure;
    exposure.exposure = 1000;
    // The last column is the brightest of the lamp's rising curve.
    const auto pixels = source.render({1, sensor.rows, 0, sensor.columns - 1, 0}, exposure);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(sensor.rows));
    EXPECT_GT(pixels.front(), kDark);
    EXPECT_EQ(pixels[1], kDark);
    EXPECT_EQ(pixels[1038], kDark);
    EXPECT_GT(pixels.back(), kDark);
}

/// A frame source of one device with these keys, no read noise.
FrameSource sourceOf(SceneFile::Keys keys)
{
    SceneFile file;
    keys.insert(keys.end(), {{"ReadNoise", "0"}});
    file.addDevice(keys);
    EXPECT_TRUE(file.save());
    const CameraScene scene = readCameraScene(cvp::IniFile(file.path()), "Device1");
    return FrameSource(scene, sensorForModule(scene.moduleNo));
}

std::vector<uint16_t> firstRow(const FrameSource &source, Micros exposureUs, uint8_t gain)
{
    FrameExposure exposure;
    exposure.exposure = exposureUs;
    exposure.gains = {gain, gain, gain};
    return source.render({1392, 1, 0, 0, 0}, exposure);
}

struct CountCase {
    const char *name;
    Micros exposureUs;
    uint8_t gain;
    int counts; ///< DarkLevel 64 plus 100 counts per ms at gain 14, on the 12-bit scale
};

class DetectorCountsTest : public ::testing::TestWithParam<CountCase>
{
};

// Counts above the dark level grow in proportion to the exposure and to the analog gain
// factor, and stop at full scale.
TEST_P(DetectorCountsTest, FlatLightGivesDarkPlusGainTimesExposureTimesGainFactor)
{
    const FrameSource source = sourceOf({{"Source", "flat"}, {"DarkLevel", "64"}, {"Gain", "100"}});
    const auto row = firstRow(source, GetParam().exposureUs, GetParam().gain);
    EXPECT_EQ(row.front(), GetParam().counts);
    EXPECT_EQ(row.back(), GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectorCountsTest,
    ::testing::Values(CountCase{"TenMs", 10000, 14, 64 + 1000},
                      CountCase{"TwentyMs", 20000, 14, 64 + 2000},
                      CountCase{"FortyMs", 40000, 14, 64 + 4000},
                      CountCase{"FortyOneMsClips", 41000, 14, kFullScale},
                      CountCase{"TwentyGainStepsTimesTen", 1000, 34, 64 + 1000},
                      CountCase{"SixGainStepsNearlyDouble", 10000, 20, 64 + 1995},  // x 1.9953
                      CountCase{"SixGainStepsDownNearlyHalve", 10000, 8, 64 + 501}, // x 0.50119
                      CountCase{"LongExposureAtHighGainClips", 10000, 34, kFullScale},
                      CountCase{"ShortestExposureAtGainZero", 50, 0, 64 + 1}), // 0.998
    [](const auto &p) { return std::string(p.param.name); });

struct ResponseCase {
    double nm;
    double response;
};

class DetectorResponseTest : public ::testing::TestWithParam<ResponseCase>
{
};

// 190 + 0.5 x nm at sensor column x: the bell's points fall on whole columns.
TEST_P(DetectorResponseTest, BellScalesTheLightAtEachWavelength)
{
    const double nm = GetParam().nm;
    EXPECT_NEAR(detectorResponse(nm), GetParam().response, 1e-12);
    const SceneFile::Keys keys{{"Source", "lamp"},
                               {"LampTemperature", "6500"},
                               {"WavelengthCoeffs", "190,0.5,0,0"},
                               {"DarkLevel", "0"},
                               {"Gain", "200"}};
    SceneFile::Keys bellKeys = keys;
    bellKeys.push_back({"Response", "bell"});
    const auto flat = firstRow(sourceOf(keys), 20000, 14);
    const auto bell = firstRow(sourceOf(bellKeys), 20000, 14);
    const auto column = static_cast<size_t>((nm - 190.0) / 0.5);
    ASSERT_GT(flat[column], 100); // the lamp lights the column well
    EXPECT_NEAR(bell[column], GetParam().response * flat[column], 1.0);
}

INSTANTIATE_TEST_SUITE_P(KnownWavelengths, DetectorResponseTest,
                         ::testing::Values(ResponseCase{590.0, 1.0}, ResponseCase{390.0, 0.5},
                                           ResponseCase{790.0, 0.5},
                                           ResponseCase{290.0, 0.21022410381342865},
                                           ResponseCase{880.0, 0.23285439215742582}),
                         [](const auto &p) {
                             return "At" + std::to_string(static_cast<int>(p.param.nm)) + "nm";
                         });

TEST(DetectorResponse, EveryColumnOfTheLampSeesTheBell)
{
    const SceneFile::Keys keys{{"Source", "lamp"}, {"DarkLevel", "0"}, {"Gain", "200"}};
    SceneFile::Keys bellKeys = keys;
    bellKeys.push_back({"Response", "bell"});
    const auto flat = firstRow(sourceOf(keys), 20000, 14);
    const auto bell = firstRow(sourceOf(bellKeys), 20000, 14);
    for (size_t x = 0; x < flat.size(); ++x) {
        const double nm = 340.0 + 0.36 * static_cast<double>(x); // the default cubic
        ASSERT_NEAR(bell[x], detectorResponse(nm) * flat[x], 1.0) << x;
    }
}

// No feature narrower than tens of nm: over the whole range the response changes by at most
// 0.4 % per nm and bends by at most 0.4 % over any 20 nm.
TEST(DetectorResponse, IsABroadSmoothBell)
{
    for (double nm = 100.0; nm <= 1200.0; nm += 0.25) {
        const double r = detectorResponse(nm);
        ASSERT_GT(r, 0.0) << nm;
        ASSERT_LE(r, 1.0) << nm;
        ASSERT_LE(std::abs(detectorResponse(nm + 1.0) - r), 0.004) << nm;
        const double bend = detectorResponse(nm + 10.0) - 2.0 * r + detectorResponse(nm - 10.0);
        ASSERT_LE(std::abs(bend), 0.004) << nm;
        ASSERT_EQ(r == 1.0, nm == 590.0) << nm; // a single peak
    }
}

} // namespace
} // namespace cvsim
