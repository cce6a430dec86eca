// The frame source renders every pixel inside the 12-bit scale, whatever numbers a scene holds.

#include "FrameSource.h"
#include "SceneCheck.h"
#include "SceneFile.h"

#include <cvplatform/IniFile.h>

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
} // namespace cvsim
