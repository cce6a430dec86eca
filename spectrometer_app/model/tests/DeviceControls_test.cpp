// The device control frame's rules without widgets: exposure ranges, slider positions and
// captions, the per-kind deferred settings and the access code setting.

#include "DeferredSetting.h"
#include "DeviceControls.h"

#include "FakeSpectrometerSdk.h"
#include "TempFolder.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nox
{
namespace
{

using test::fakeSdk;

// The cases fit range i running up to 100 × ExposureStep(i) µs, from 5000 for range 0 to 200000000
// for range 6, with the first range that covers the exposure chosen.
TEST(ExposureRanges, FirstRangeCoveringTheExposure)
{
    struct Case {
        int32_t us, index;
    };
    const Case cases[] = {
        {0, 0},
        {50, 0},
        {1000, 0},
        {5000, 0},
        {5001, 1},
        {10000, 1},
        {10001, 2},
        {100000, 2},
        {750000, 3},
        {1000000, 4},
        {7500000, 4},
        {30000000, 5},
        {30000001, 6},
        {200000000, 6},
        {200000001, 6}, // beyond every range: the largest shows it
                        // at full scale
        {INT32_MAX, 6},
    };
    for (const Case c : cases) EXPECT_EQ(ExposureRangeIndex(c.us), c.index) << c.us;
}

TEST(ExposureRanges, SliderPositionOfAnExposureInARange)
{
    struct Case {
        int32_t us, range, position;
    };
    // The position is the exposure divided by the range's step, truncated and capped at 100. For
    // example, 1000 / 50 = 20, 10000 / 50 = 200 is capped, 199999999 / 2000000 = 99.99 gives 99,
    // and 2000 / 7500 gives 0.
    const Case cases[] = {
        {1000, 0, 20},   // 50-µs steps
        {10000, 1, 100}, // full scale
        {10000, 0, 100}, // 200 capped
        {2000, 3, 0},    // below one step: the slider itself clamps to 1
        {7500, 3, 1},    {200000000, 6, 100}, {199999999, 6, 99},
        {1000, -1, 1},   {1000, 7, 1}, // no range selected
    };
    for (const Case c : cases)
        EXPECT_EQ(ExposureSliderPosition(c.us, c.range), c.position) << c.us << " " << c.range;
    const std::vector<int32_t> steps{50, 100, 1000, 7500, 75000, 300000, 2000000};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(ExposureStep(i), steps[static_cast<size_t>(i)]);
    // Past the seventh range there is no step, and the result is 0.
    EXPECT_EQ(ExposureStep(7), 0);
}

TEST(ExposureRanges, Captions)
{
    struct Case {
        int32_t us;
        char separator;
        const char *label;
    };
    // Microseconds appear as milliseconds: 50 as 0.05, 7500 as 7,5 with a comma separator, and
    // 123456789 rounded to 123457. The cases fit six significant digits.
    const Case cases[] = {
        {50, '.', "Exposure Time: ( 0.05ms )"},
        {1000, '.', "Exposure Time: ( 1ms )"},
        {7500, ',', "Exposure Time: ( 7,5ms )"},
        {123456789, '.', "Exposure Time: ( 123457ms )"},
        {200000000, '.', "Exposure Time: ( 200000ms )"},
    };
    for (const Case c : cases) EXPECT_EQ(ExposureLabel(c.us, c.separator), c.label) << c.us;
    EXPECT_EQ(OpticBlackLabel(256), "Optical Black Value: (256)");
    EXPECT_EQ(GainCaption(20), "Gain:20");
}

TEST(DeferredSettings, EveryKindWaitsInItsOwnSlotUntilTheTick)
{
    test::resetFakeSdk();
    TCamera camera(1);
    TDeferredSettings pending;
    EXPECT_FALSE(pending.Dirty());
    // Values are kept per kind, and the latest one wins. Kind 3 is ignored and never marks
    // anything dirty.
    pending.Record(PendingGain, 0x114);
    pending.Record(PendingExposureTime, 1000);
    pending.Record(PendingExposureTime, 2500); // a drag sends where it ended
    pending.Record(PendingAverageFrames, 5);
    pending.Record(PendingOpticalBlack, 12);
    pending.Record(3, 9); // no such kind
    EXPECT_TRUE(pending.Dirty());
    EXPECT_FALSE(pending.Dirty(3));
    EXPECT_EQ(pending.PendingValue(PendingExposureTime), 2500);
    // Send returns the kinds the device refused, empty here. It calls the device in the order
    // exposure, optical black, average, gain, then clears Dirty. The gain 0x114 reaches the device
    // as 20, its low byte, and the camera keeps 20.
    EXPECT_TRUE(pending.Send(camera).empty());
    EXPECT_EQ(fakeSdk().calls, (std::vector<std::string>{
                                   "SetDeviceExposureTime 1 2500", "SetDeviceCCDOpticBlack 1 12",
                                   "SetDeviceAverageFrameNum 1 5", "SetDeviceCCDTotalGain 1 20"}));
    EXPECT_FALSE(pending.Dirty());
    EXPECT_EQ(camera.ExposureTime(), 2500);
    EXPECT_EQ(camera.GreenGain(), 20);
    fakeSdk().calls.clear();
    // Nothing is pending after a send, so a second send makes no device call.
    EXPECT_TRUE(pending.Send(camera).empty());
    EXPECT_TRUE(fakeSdk().calls.empty());
}

TEST(DeferredSettings, RefusedKindsAreReportedAndTheDeviceKeepsItsValue)
{
    struct Case {
        int32_t kind;
        const char *function;
        int32_t refusal;
    };
    // Both -1 and 0 count as a refusal, depending on the function.
    const Case cases[] = {
        {PendingExposureTime, "SetDeviceExposureTime", -1},
        {PendingOpticalBlack, "SetDeviceCCDOpticBlack", 0},
        {PendingAverageFrames, "SetDeviceAverageFrameNum", -1},
        {PendingGain, "SetDeviceCCDTotalGain", 0},
    };
    for (const Case c : cases) {
        test::resetFakeSdk();
        TCamera camera(1);
        camera.LoadCameraWorkPara(); // defaults: 1000 µs, black 1, average 1, gain 6
        fakeSdk().answers[c.function] = c.refusal;
        TDeferredSettings pending;
        for (const int32_t kind : PendingKinds) pending.Record(kind, 10);
        // One refusal does not stop the other three calls. Only the refused kind is returned, and
        // the camera keeps its earlier value for it rather than the 10 recorded.
        EXPECT_EQ(pending.Send(camera), std::vector<int32_t>{c.kind}) << c.function;
        EXPECT_EQ(fakeSdk().calls.size(), 4u);
        const int32_t kept = c.kind == PendingExposureTime   ? camera.ExposureTime()
                             : c.kind == PendingOpticalBlack ? camera.OpticBlack()
                             : c.kind == PendingGain         ? camera.GreenGain()
                                                             : camera.AverageFrameNum();
        EXPECT_NE(kept, 10) << c.function;
    }
}

TEST(AccessCode, FromTheProgramSettingsElseTheDefault)
{
    const cvp::test::TempFolder folder;
    const std::string path = ProgramSettingsPath(folder.path() + "/");
    // The settings file sits in the given folder under a fixed name.
    EXPECT_EQ(path, folder.path() + "/Corvane_NOX_App.ini");
    struct Case {
        const char *file; // null: no file
        int32_t code;
    };
    // The cases run in order against one file, so the first runs before any file exists. Section
    // and key match regardless of case, and a space before the number is accepted. Text, a number
    // beyond 32 bits, or a key in another section gives the default 720583.
    const Case cases[] = {
        {nullptr, 720583},
        {"[DeviceControl]\nAccessCode=314159\n", 314159},
        {"[devicecontrol]\naccesscode= 42\n", 42},
        {"[DeviceControl]\nAccessCode=open sesame\n", 720583},
        {"[DeviceControl]\nAccessCode=99999999999\n", 720583},
        {"[Other]\nAccessCode=1\n", 720583},
    };
    for (const Case c : cases) {
        if (c.file != nullptr) {
            ASSERT_TRUE(cvp::writeFileAtomically(path, c.file));
        }
        EXPECT_EQ(SliceSetupAccessCode(path), c.code) << (c.file ? c.file : "no file");
    }
}

} // namespace
} // namespace nox
