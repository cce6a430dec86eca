// Scene values as the simulator reads them: checked in the type they are used in, against the
// sensor, and bounded to what the model renders; the scene check names every value it changed.

#include "CameraScene.h"
#include "FrameSource.h"
#include "SceneCheck.h"
#include "SceneFile.h"

#include <cvplatform/IniFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace cvsim
{
namespace
{

/// A scene of one device with these keys, as the simulator reads it.
class OneDeviceScene
{
public:
    // Adds the keys as one device section and saves the file, then builds ini_ from the saved
    // path, so ini_ holds the scene as written. A failed save is reported, but the test goes on.
    explicit OneDeviceScene(const SceneFile::Keys &keys)
    {
        file_.addDevice(keys);
        EXPECT_TRUE(file_.save());
        ini_ = cvp::IniFile(file_.path());
    }
    const cvp::IniFile &ini() const { return ini_; }
    // Reads the section "Device1", which is the name of the single section the constructor adds.
    // Callers that only want the values pass no findings list.
    CameraScene camera(SceneFindings *findings = nullptr) const
    {
        return readCameraScene(ini_, "Device1", findings);
    }

private:
    SceneFile file_;
    // Built with an empty path, then assigned in the constructor body once file_ has been saved.
    cvp::IniFile ini_{""};
};

// One case per scene key. The name becomes the test's suffix. holds receives both the camera scene
// and the bus identity, because VendorID and ProductID are read into BusIdentity while the other
// keys are read into CameraScene.
struct KeyCase {
    const char *name;
    SceneFile::Keys keys;
    /// The scene as read holds what the model can use.
    std::function<bool(const CameraScene &, const BusIdentity &)> holds;
};

class SceneKeyTest : public ::testing::TestWithParam<KeyCase>
{
};

// Both readers add to one findings list, so a size of exactly one means the bad key was reported
// once and no other key was reported at all.
TEST_P(SceneKeyTest, ValueIsUsableAndTheCheckSaysWhatChanged)
{
    const OneDeviceScene scene(GetParam().keys);
    SceneFindings findings;
    const CameraScene camera = scene.camera(&findings);
    const BusIdentity id = readBusIdentity(scene.ini(), "Device1", &findings);
    EXPECT_TRUE(GetParam().holds(camera, id));
    ASSERT_EQ(findings.size(), 1u);
    // The finding must name the section and the case's first key in the form "[Device1] Key=".
    EXPECT_NE(findings[0].find("[Device1] " + GetParam().keys.at(0).first + "="), std::string::npos)
        << findings[0];
    // checkScene on the same ini must give the same list, in the same order and wording, as the
    // two readers gave together.
    EXPECT_EQ(checkScene(scene.ini()), findings);
}

// A default-built scene and identity. A refused value must leave its field exactly at these
// defaults.
const CameraScene kDefaults;
const BusIdentity kDefaultIdentity;

// Values that cannot be held in the type they are read into, or that lie past the sensor, are
// dropped rather than bounded. For example, in "100-120,1000-1040" the range 100-120 is usable,
// yet the whole Slices list becomes empty, because row 1040 is past row 1039, the last row
// accepted for the default sensor.
INSTANTIATE_TEST_SUITE_P(
    Refused, SceneKeyTest,
    ::testing::Values(
        KeyCase{"SlicesBeyondInt",
                {{"Slices", "4294967295-4294967296"}},
                [](const CameraScene &c, const BusIdentity &) { return c.slices.empty(); }},
        KeyCase{"SlicesPastTheLastRow",
                {{"Slices", "100-120,1000-1040"}},
                [](const CameraScene &c, const BusIdentity &) { return c.slices.empty(); }},
        KeyCase{"SlicesBeyondLong",
                {{"Slices", "0-99999999999999999999"}},
                [](const CameraScene &c, const BusIdentity &) { return c.slices.empty(); }},
        KeyCase{"SeedBeyond32Bits",
                {{"Seed", "4294967296"}},
                [](const CameraScene &c, const BusIdentity &) {
                    // 4294967296 is one more than 4294967295, the largest seed that
                    // UsableSceneHasNoFindings accepts.
                    return c.detector.seed == kDefaults.detector.seed;
                }},
        KeyCase{"VendorBeyond16Bits",
                {{"VendorID", "0x10001"}},
                [](const CameraScene &, const BusIdentity &id) {
                    // 0x10001 is 65537, one more than 0xFFFF, which is accepted.
                    return id.vendorId == kDefaultIdentity.vendorId;
                }},
        KeyCase{"ProductNegative",
                {{"ProductID", "-1"}},
                [](const CameraScene &, const BusIdentity &id) {
                    return id.productId == kDefaultIdentity.productId;
                }},
        KeyCase{"VersionBeyondAByte",
                {{"FirmwareVersion", "1.2.256"}},
                [](const CameraScene &c, const BusIdentity &) {
                    // The third part, 256, does not fit in a byte, whose range is 0 to 255.
                    return c.controllerVersion == kDefaults.controllerVersion;
                }},
        KeyCase{"GainNotANumber",
                {{"Gain", "lots"}},
                [](const CameraScene &c, const BusIdentity &) {
                    return c.detector.gain == kDefaults.detector.gain;
                }},
        KeyCase{"NegativeReplyLatency",
                {{"ReplyLatency", "-1"}},
                [](const CameraScene &c, const BusIdentity &) { return c.replyLatencyUs == 0; }},
        KeyCase{"ZeroLengthPacketNeitherZeroNorOne",
                {{"ZeroLengthPacket", "yes"}},
                [](const CameraScene &c, const BusIdentity &) { return !c.zeroLengthPacket; }},
        KeyCase{"UnknownResponse",
                {{"Response", "narrow"}},
                [](const CameraScene &c, const BusIdentity &) {
                    return c.detector.response == SpectralResponse::Flat;
                }}),
    [](const auto &p) { return std::string(p.param.name); });

// Values that parse but lie past what the model renders are bounded rather than dropped, and each
// still gives exactly one finding. For example, Gain 1e308 becomes 1e6, and 1e6 is the gain that
// UsableSceneHasNoFindings accepts without a finding.
INSTANTIATE_TEST_SUITE_P(Bounded, SceneKeyTest,
                         ::testing::Values(KeyCase{"HugeGain",
                                                   {{"Gain", "1e308"}},
                                                   [](const CameraScene &c, const BusIdentity &) {
                                                       return c.detector.gain == 1e6;
                                                   }},
                                           KeyCase{"HugeReadNoise",
                                                   {{"ReadNoise", "1e308"}},
                                                   [](const CameraScene &c, const BusIdentity &) {
                                                       return c.detector.readNoise == kFullScale;
                                                   }},
                                           KeyCase{"HugeDarkLevel",
                                                   {{"DarkLevel", "1e308"}},
                                                   [](const CameraScene &c, const BusIdentity &) {
                                                       return c.detector.darkLevel == kFullScale;
                                                   }},
                                           KeyCase{"NegativeNonlinearity",
                                                   {{"Nonlinearity", "-1e308"}},
                                                   [](const CameraScene &c, const BusIdentity &) {
                                                       // A nonlinearity below its range is bounded up to 0.
                                                       return c.detector.nonlinearity == 0.0;
                                                   }},
                                           KeyCase{"HugeLampTemperature",
                                                   {{"LampTemperature", "1e308"}},
                                                   [](const CameraScene &c, const BusIdentity &) {
                                                       return c.lampTemperature == 20000.0;
                                                   }}),
                         [](const auto &p) { return std::string(p.param.name); });

// Each value here sits on the edge of its accepted range: slices at the first row and at row 1039,
// a seed of 2^32-1, vendor 0xFFFF and gain 1e6. The response is written "Bell" and still reads as
// Bell.
TEST(SceneCheck, UsableSceneHasNoFindings)
{
    const OneDeviceScene scene({{"Source", "lamp"},
                                {"Slices", "0-0,1039-1039"},
                                {"Seed", "4294967295"},
                                {"VendorID", "0xFFFF"},
                                {"Gain", "1e6"},
                                {"Response", "Bell"},
                                {"WavelengthCoeffs", "340,0.36,0,0"}});
    EXPECT_EQ(checkScene(scene.ini()), SceneFindings{});
    EXPECT_EQ(scene.camera().detector.response, SpectralResponse::Bell);
    EXPECT_EQ(scene.camera().slices, (std::vector<std::pair<int, int>>{{0, 0}, {1039, 1039}}));
    EXPECT_EQ(scene.camera().detector.seed, 4294967295u);
}

// The module number chooses the sensor. Rows 2000-2047 pass with CV-MV64, although they lie past
// row 1039, the last row accepted for the default sensor.
TEST(SceneCheck, SlicesAreCheckedAgainstTheModuleNumbersSensor)
{
    // The widest sensor has 2048 rows.
    const OneDeviceScene scene({{"ModuleNo", "CV-MV64"}, {"Slices", "2000-2047"}});
    EXPECT_EQ(checkScene(scene.ini()), SceneFindings{});
    EXPECT_EQ(scene.camera().slices, (std::vector<std::pair<int, int>>{{2000, 2047}}));
}

} // namespace
} // namespace cvsim
