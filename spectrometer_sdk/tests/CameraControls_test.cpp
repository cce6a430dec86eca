#include "CameraControls.h"

#include "EngineTestSupport.h"
#include "UnitGlobalVar.h"
#include "dataoperator.h"

#include <LE_Colorimetry.h>
#include <cvplatform/Rounding.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace cvvelda
{
namespace
{

using Calls = std::vector<std::string>;

const test::FakeCamera Spectrometer{"CV-MV31PL", "SN-1", "NOX-1"};

class CameraControlsTest : public test::EngineTest
{
protected:
    // Installs a new manager as the global CameraCtrl for each test, so no state carries between
    // tests; the destructor body clears it before the base fixture resets the fake.
    CameraControlsTest() { SetCameraCtrl(std::make_unique<TCamerasCtrl>(data_.path(), '.')); }
    ~CameraControlsTest() override { SetCameraCtrl(nullptr); }

    // Valid only while the fixture is alive, since the destructor empties CameraCtrl.
    TCamerasCtrl &ctrl() { return *CameraCtrl; }

    // n spectrometers with serial numbers SN-1, SN-2, ...
    void cameras(int n)
    {
        // The fake's engine IDs are 1-based positions in this list, so SN-i gets engine ID i.
        for (int i = 1; i <= n; ++i)
            sdk().cameras.push_back({"CV-MV31PL", "SN-" + std::to_string(i), "NOX-1"});
    }
    // Brings n devices to ACTIVE: enumerate, add each device number, start the engine with parent
    // handle 0, then forget the calls so a test sees only its own.
    void startWith(int n)
    {
        cameras(n);
        ASSERT_EQ(ctrl().InitDevices(), n);
        for (int i = 1; i <= n; ++i) ASSERT_EQ(ctrl().AddCameraToWorkingSet(i), 1);
        ASSERT_EQ(ctrl().StartDevices(0), 1);
        sdk().calls.clear();
    }
};

TEST_F(CameraControlsTest, OnlySpectrometersAreNumbered)
{
    // Fields are module number, serial number and user serial number. The test expects only
    // entries whose user serial number holds NOX after trimming and whose module number holds MV31
    // to be numbered: SN-B becomes device 1 and SN-D device 2, while SN-A and SN-C are skipped.
    sdk().cameras = {{"CV-MV31PL", "SN-A", "CAM-1"},    // no "NOX": not a spectrometer
                     {"CV-MV31PL", "SN-B", " NOX-2\t"}, // trimmed
                     {"CV-KV31", "SN-C", "NOX-3"},      // no "MV31"
                     {"CV-MV31RT", "SN-D", "NOX-4"}};
    EXPECT_EQ(ctrl().InitDevices(), 2);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_INIT);
    std::string moduleNo, serialNo;
    ASSERT_EQ(ctrl().GetDeviceModuleNoSerialNo(1, moduleNo, serialNo), 1);
    EXPECT_EQ(moduleNo, "NOX-2");
    EXPECT_EQ(serialNo, "SN-B");
    ASSERT_EQ(ctrl().GetDeviceModuleNoSerialNo(2, moduleNo, serialNo), 1);
    EXPECT_EQ(serialNo, "SN-D");
    // A device number past the list answers -1 and empties both output strings.
    EXPECT_EQ(ctrl().GetDeviceModuleNoSerialNo(3, moduleNo, serialNo), -1);
    EXPECT_TRUE(moduleNo.empty() && serialNo.empty());

    ASSERT_EQ(ctrl().AddCameraToWorkingSet(2), 1);
    // Device 2 is SN-D, fourth in the engine's list, so the engine is sent its engine ID 4, not
    // the device number.
    EXPECT_EQ(sdk().callsOf("AddDeviceToWorkingSet"), Calls{"AddDeviceToWorkingSet 4"});
    EXPECT_EQ(ctrl().CameraOf(2)->DeviceID(), 4);
    EXPECT_EQ(ctrl().CameraOfDeviceID(4), ctrl().CameraOf(2));
    // Engine ID 2 belongs to device 1, which was never added, so no camera answers to it.
    EXPECT_EQ(ctrl().CameraOfDeviceID(2), nullptr);
}

TEST_F(CameraControlsTest, AtMostEightDevices)
{
    cameras(10);
    // Ten found, only the first eight numbered; valid device numbers run from 1 to 8.
    EXPECT_EQ(ctrl().InitDevices(), 8);
    EXPECT_TRUE(ctrl().IsDeviceNoValid(8));
    EXPECT_FALSE(ctrl().IsDeviceNoValid(9));
    EXPECT_FALSE(ctrl().IsDeviceNoValid(0));
}

TEST_F(CameraControlsTest, ASecondEnumerationEmptiesBothLists)
{
    cameras(1);
    ASSERT_EQ(ctrl().InitDevices(), 1);
    ASSERT_EQ(ctrl().AddCameraToWorkingSet(1), 1);
    // The fake's InitDevice returns the size of this list, so clearing it makes the second
    // enumeration find none.
    sdk().cameras.clear(); // the camera engine enumerates once per initialisation
    EXPECT_EQ(ctrl().InitDevices(), 0);
    EXPECT_EQ(ctrl().DeviceNum(), 0);
    EXPECT_EQ(ctrl().CameraNum(), 0);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_READY); // left as it was
}

TEST_F(CameraControlsTest, AddingFollowsTheLifeCycle)
{
    cameras(2);
    EXPECT_EQ(ctrl().AddCameraToWorkingSet(1), -1); // dormant
    ASSERT_EQ(ctrl().InitDevices(), 2);
    // Device 3 lies past the two enumerated: refused, and the status stays INIT.
    EXPECT_EQ(ctrl().AddCameraToWorkingSet(3), -1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_INIT);
    EXPECT_EQ(ctrl().AddCameraToWorkingSet(1), 1);
    // Adding the same device twice answers 1 without creating a second camera.
    EXPECT_EQ(ctrl().AddCameraToWorkingSet(1), 1);
    EXPECT_EQ(ctrl().CameraNum(), 1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_READY);
    ASSERT_EQ(ctrl().StartDevices(0), 1);
    EXPECT_EQ(ctrl().AddCameraToWorkingSet(2), -1); // active
}

TEST_F(CameraControlsTest, TheCameraEnginesRefusalKeepsTheCamera)
{
    cameras(1);
    ctrl().InitDevices();
    // Every later AddDeviceToWorkingSet answers -1.
    sdk().answers["AddDeviceToWorkingSet"] = -1;
    EXPECT_EQ(ctrl().AddCameraToWorkingSet(1), -1);
    // The camera made for device 1 stays in the list, and the status still becomes READY.
    EXPECT_EQ(ctrl().CameraNum(), 1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_READY);
}

TEST_F(CameraControlsTest, ACameraAddedAfterARemovalTakesAFreeSlot)
{
    cameras(3);
    ctrl().InitDevices();
    ASSERT_EQ(ctrl().AddCameraToWorkingSet(1), 1);
    ASSERT_EQ(ctrl().AddCameraToWorkingSet(2), 1);
    // Removing device 1 frees camera number 1, which device 3 then takes while device 2 keeps
    // number 2.
    ASSERT_EQ(ctrl().RemoveDeviceFromWorkingSet(1), 1);
    ASSERT_EQ(ctrl().AddCameraToWorkingSet(3), 1);
    EXPECT_EQ(ctrl().GetCameraNo(3), 1);
    EXPECT_EQ(ctrl().GetCameraNo(2), 2); // not overwritten
    EXPECT_EQ(ctrl().CameraNum(), 2);
}

TEST_F(CameraControlsTest, RemovingTheLastCameraOfARunningEngineStopsItFirst)
{
    startWith(1);
    EXPECT_EQ(ctrl().RemoveDeviceFromWorkingSet(1), 1);
    // Order matters: the engine is stopped and the frame callback removed (a null pointer is
    // recorded as 0) before the device leaves the working set.
    EXPECT_EQ(sdk().calls, (Calls{"StopCameraEngine", "InstallFrameHooker 0 0",
                                  "RemoveDeviceFromWorkingSet 1"}));
    EXPECT_EQ(ctrl().CommStatus(), CVCS_INIT);
    // With the engine already stopped there is nothing to stop.
    EXPECT_EQ(ctrl().StopDevices(), -1);
}

TEST_F(CameraControlsTest, RemovalAnswers)
{
    // Before any enumeration the removal is refused.
    EXPECT_EQ(ctrl().RemoveDeviceFromWorkingSet(1), -1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_INIT); // an empty working set means INIT
    cameras(2);
    ctrl().InitDevices();
    EXPECT_EQ(ctrl().RemoveDeviceFromWorkingSet(2), 1); // no camera
    ctrl().AddCameraToWorkingSet(2);
    // A refusal by the engine keeps the camera in the list.
    sdk().answers["RemoveDeviceFromWorkingSet"] = -1;
    EXPECT_EQ(ctrl().RemoveDeviceFromWorkingSet(2), -1);
    EXPECT_EQ(ctrl().CameraNum(), 1);
}

TEST_F(CameraControlsTest, EngineStartReplaysSettingsOnceAndInstallsTheCallbacks)
{
    cameras(1);
    EXPECT_EQ(ctrl().StartDevices(0), -1); // no camera
    ctrl().InitDevices();
    // Enumerated but with no camera added: still refused, and the status stays INIT.
    EXPECT_EQ(ctrl().StartDevices(0), -1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_INIT);
    ctrl().AddCameraToWorkingSet(1);
    sdk().calls.clear();
    ASSERT_EQ(ctrl().StartDevices(0), 1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_ACTIVE);
    const Calls calls = sdk().calls;
    ASSERT_GE(calls.size(), 5u);
    // Parent handle 0 and the default bit option 12; the camera's first activation then replays
    // its settings between this call and the last three.
    EXPECT_EQ(calls.front(), "StartCameraEngine 0 12");
    EXPECT_EQ(calls[1], "ActiveDeviceInWorkingSet 1 1");
    EXPECT_EQ(
        Calls(calls.end() - 3, calls.end()),
        (Calls{"SetMinimumFrameDelay 1", "InstallFrameHooker 0 1", "InstallUSBDeviceHooker 1"}));
    EXPECT_NE(sdk().frameHooker, nullptr);
    sdk().deviceHooker(0); // consumed, nothing happens

    ASSERT_EQ(ctrl().StopDevices(), 1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_READY);
    // Stopping removes the frame callback.
    EXPECT_EQ(sdk().frameHooker, nullptr);
    ASSERT_EQ(ctrl().SetCamerasBitOption(8), 1);
    sdk().calls.clear();
    ASSERT_EQ(ctrl().StartDevices(0), 1);
    // The camera was already activated, so the second start replays no settings; only the new bit
    // option 8 differs.
    EXPECT_EQ(sdk().calls, (Calls{"StartCameraEngine 0 8", "SetMinimumFrameDelay 1",
                                  "InstallFrameHooker 0 1", "InstallUSBDeviceHooker 1"}));
}

TEST_F(CameraControlsTest, ARefusedEngineStartChangesNothing)
{
    cameras(1);
    ctrl().InitDevices();
    ctrl().AddCameraToWorkingSet(1);
    // The engine refuses to start: the status stays READY and the camera is not marked as
    // communicating.
    sdk().answers["StartCameraEngine"] = -1;
    EXPECT_EQ(ctrl().StartDevices(0), -1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_READY);
    EXPECT_FALSE(ctrl().CameraOf(1)->CommStatus());
    sdk().answers["StartCameraEngine"] = 1;
    // Once the engine itself starts, a refused frame-callback install still answers -1, yet the
    // status is ACTIVE.
    sdk().answers["InstallFrameHooker"] = -1;
    EXPECT_EQ(ctrl().StartDevices(0), -1);
    EXPECT_EQ(ctrl().CommStatus(), CVCS_ACTIVE);
}

TEST_F(CameraControlsTest, TheMinimumFrameDelayStoredIsSentAtEveryStart)
{
    startWith(1);
    // Accepted because the engine is running.
    EXPECT_EQ(ctrl().SetCamerasMinimumFrameDelay(false), 1);
    ctrl().StopDevices();
    EXPECT_EQ(ctrl().SetCamerasMinimumFrameDelay(true), -1); // not running: not stored
    sdk().calls.clear();
    ctrl().StartDevices(0);
    // The value stored while running is sent, not the one refused while stopped.
    EXPECT_EQ(sdk().callsOf("SetMinimumFrameDelay"), Calls{"SetMinimumFrameDelay 0"});
}

TEST_F(CameraControlsTest, PixelDepth)
{
    EXPECT_EQ(ctrl().GlobalSetting().CameraBitOption, 12);
    // An unsupported depth answers -1 and leaves the stored option at 8, not at the earlier 12.
    EXPECT_EQ(ctrl().SetCamerasBitOption(10), -1);
    EXPECT_EQ(ctrl().GlobalSetting().CameraBitOption, 8);
    EXPECT_EQ(ctrl().SetCamerasBitOption(12), 1);
    EXPECT_EQ(ctrl().GlobalSetting().CameraBitOption, 12);
}

TEST_F(CameraControlsTest, UninitialisingStopsARunningEngineFirst)
{
    // Nothing initialised yet, so refused.
    EXPECT_EQ(ctrl().UnInitDevices(), -1);
    startWith(1);
    EXPECT_EQ(ctrl().UnInitDevices(), 1);
    // A running engine is stopped and its frame callback removed before the engine is
    // uninitialised.
    EXPECT_EQ(sdk().calls, (Calls{"StopCameraEngine", "InstallFrameHooker 0 0", "UnInitDevice"}));
    EXPECT_EQ(ctrl().CommStatus(), CVCS_Dormant);
    EXPECT_EQ(ctrl().DeviceNum(), 0);

    ASSERT_EQ(ctrl().InitDevices(), 1);
    ASSERT_EQ(ctrl().AddCameraToWorkingSet(1), 1);
    // Camera numbering starts again at 1 after uninitialising.
    EXPECT_EQ(ctrl().GetCameraNo(1), 1);
}

TEST_F(CameraControlsTest, GrabbingNeedsTheEngineAndAlwaysAsksForContinuousFrames)
{
    EXPECT_EQ(ctrl().StartGrabbing(), -1);
    EXPECT_EQ(ctrl().StopGrabbing(), -1);
    startWith(2);
    ctrl().CameraOf(1)->SetDataReady(true);
    EXPECT_EQ(ctrl().StartGrabbing(), 1);
    // Exactly one engine call, carrying a fixed frame count.
    EXPECT_EQ(sdk().calls, Calls{"StartFrameGrab 34952"});
    // Starting the grab cleared camera 1's ready flag, so both cameras count as not ready.
    EXPECT_EQ(ctrl().CamerasNotReady(), 2);
    EXPECT_EQ(ctrl().StopGrabbing(), 1);
}

TEST_F(CameraControlsTest, DisplayDataIsTheLastResultOnceOneIsReady)
{
    startWith(1);
    TCamera *camera = ctrl().CameraOf(1);
    // Only slice 2 gets a band.
    ASSERT_EQ(camera->SetCameraSliceRect(2, {0, 0, 8, 1392}), 1);
    EXPECT_EQ(ctrl().GetCameraSpectrometerDisplayData(1, 1, false), nullptr); // no slice 1
    EXPECT_EQ(ctrl().GetCameraSpectrometerDisplayData(1, 2, false), nullptr); // no result
    EXPECT_EQ(ctrl().GetCameraSpectrometerDisplayData(1, 2, true), nullptr);  // waited 5 polls
    camera->SetDataReady(true);
    // Once the camera is ready, slice 2's own output record is returned, with or without waiting.
    EXPECT_EQ(ctrl().GetCameraSpectrometerDisplayData(1, 2, false),
              &camera->Slice(2)->MutableOutputData());
    EXPECT_EQ(ctrl().GetCameraSpectrometerDisplayData(1, 2, true),
              &camera->Slice(2)->MutableOutputData());
}

TEST(DisplayDataWait, PollsForTheWholeAverageEvenPast32Bits)
{
    struct Case {
        int32_t exptime;
        int32_t frames;
        int64_t polls;
    };
    // The expected polls match exposure time times frame count divided by 100, truncated: 500 × 1
    // gives 5, 99 × 1 gives 0, and 2147483647 squared gives 46116860141324206, which needs the
    // 64-bit result.
    for (const Case c : {Case{500, 1, 5}, Case{20000, 5, 1000}, Case{99, 1, 0},
                         Case{3000000, 1000, 30000000}, // the product passes 2^31
                         Case{2147483647, 2147483647, 46116860141324206}}) {
        EXPECT_EQ(DisplayDataPolls(c.exptime, c.frames), c.polls) << c.exptime << " " << c.frames;
    }
}

class ColorimetryTest : public CameraControlsTest
{
protected:
    void SetUp() override
    {
        // One active camera whose slice 1 spans rows 0 to 7 and all 1392 columns.
        startWith(1);
        TCamera *camera = ctrl().CameraOf(1);
        ASSERT_EQ(camera->SetCameraSliceRect(1, {0, 0, 8, 1392}), 1);
        TWavelengthCalibPara wavelength{};
        wavelength.existed = 1;
        // A linear calibration of 340 nm plus 0.36 nm per pixel, so pixel 1391 lies at 840.76 nm;
        // PCalCoeff holds the inverse, pixel = (λ − 340) / 0.36.
        wavelength.WCalCoeff[0] = 340.0;
        wavelength.WCalCoeff[1] = 0.36;
        wavelength.PCalCoeff[0] = -340.0 / 0.36;
        wavelength.PCalCoeff[1] = 1.0 / 0.36;
        camera->Slice(1)->SetSpectrometerWavelengthProperty(wavelength);
        // Planck's law at 2856 K over the pixels' wavelengths.
        for (int p = 0; p < 1392; ++p) {
            const double metres = (340.0 + 0.36 * p) * 1e-9;
            // Relative spectral radiance: 1.4388e-2 m·K is the second radiation constant, and the
            // constant leading factor is dropped, which leaves chromaticity and temperature
            // unchanged.
            pixels_[p] =
                1.0 / (std::pow(metres, 5) * (std::exp(1.4388e-2 / (metres * 2856.0)) - 1.0));
        }
    }
    // The standard spectrum the operations hand to the colorimetry library.
    void standard(TSpectrumArray &out) const
    {
        TCCDDataArray input{};
        std::copy_n(pixels_.data(), 1392, input);
        // Uses slice 1's calibration so the result can be compared with direct library calls.
        FormatStandardSpectrum(input, 1392, CameraCtrl->SliceOf(1, 1)->SpectroProperty().WCalibPara,
                               out);
    }

    std::vector<double> pixels_ = std::vector<double>(1392);
};

TEST_F(ColorimetryTest, ResultsAreTheLibrarysRounded)
{
    TSpectrumArray spectrum;
    standard(spectrum);
    double x = 0, y = 0;
    ASSERT_EQ(ctrl().GetCameraSpectrometerCIE1931Coords(1, 1, pixels_.data(), &x, &y), 1);
    double libraryX = 0, libraryY = 0;
    LE_CIEChromaticityCoords(spectrum, CIEChart1931, &libraryX, &libraryY);
    // Coordinates are the library's values rounded half-to-even to four decimal places, compared
    // exactly.
    EXPECT_EQ(x, cvp::roundHalfEven(libraryX / 0.0001) * 0.0001);
    EXPECT_EQ(y, cvp::roundHalfEven(libraryY / 0.0001) * 0.0001);
    EXPECT_NEAR(x, 0.4476, 0.0015); // CIE illuminant A
    EXPECT_NEAR(y, 0.4074, 0.0015);

    ASSERT_EQ(ctrl().GetCameraSpectrometerCIE1976Coords(1, 1, pixels_.data(), &x, &y), 1);
    // CIE 1976 u′v′ of the same source.
    EXPECT_NEAR(x, 0.2560, 0.0015);
    EXPECT_NEAR(y, 0.5243, 0.0015);

    int32_t cct = 0;
    ASSERT_EQ(ctrl().GetCameraSpectrometerCIECCT(1, 1, pixels_.data(), &cct), 1);
    // Within 15 K of the blackbody temperature used in SetUp.
    EXPECT_NEAR(cct, 2856, 15);

    double cris[15] = {};
    ASSERT_EQ(ctrl().GetCameraSpectrometerCIECRIs(1, 1, pixels_.data(), cris), 1);
    EXPECT_GT(cris[0], 99.0); // a Planckian source renders as its reference

    double resampled[STANDARD_SPECTRUM_POINTS] = {};
    ASSERT_EQ(ctrl().GetCameraSpectrometerSpectrum(1, 1, pixels_.data(), resampled), 1);
    // The resampled spectrum must equal the standard spectrum value for value.
    EXPECT_EQ(std::vector<double>(resampled, resampled + STANDARD_SPECTRUM_POINTS),
              std::vector<double>(spectrum, spectrum + STANDARD_SPECTRUM_POINTS));
}

TEST_F(ColorimetryTest, NoSliceOrNoPlaceWritesNothing)
{
    double x = 7, y = 7;
    int32_t cct = 7;
    double cris[15] = {7};
    double resampled[STANDARD_SPECTRUM_POINTS] = {7};
    // Slice 2 was never given a band, device 2 does not exist, and 0 is not a valid device number.
    for (auto [device, slice] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{0, 1}}) {
        EXPECT_EQ(ctrl().GetCameraSpectrometerCIE1931Coords(device, slice, pixels_.data(), &x, &y),
                  -1);
        EXPECT_EQ(ctrl().GetCameraSpectrometerCIE1976Coords(device, slice, pixels_.data(), &x, &y),
                  -1);
        EXPECT_EQ(ctrl().GetCameraSpectrometerCIECCT(device, slice, pixels_.data(), &cct), -1);
        EXPECT_EQ(ctrl().GetCameraSpectrometerCIECRIs(device, slice, pixels_.data(), cris), -1);
        EXPECT_EQ(ctrl().GetCameraSpectrometerSpectrum(device, slice, pixels_.data(), resampled),
                  -1);
    }
    // A null pixel pointer or a null output pointer is refused as well.
    EXPECT_EQ(ctrl().GetCameraSpectrometerCIE1931Coords(1, 1, nullptr, &x, &y), -1);
    EXPECT_EQ(ctrl().GetCameraSpectrometerCIECCT(1, 1, pixels_.data(), nullptr), -1);
    // Every refusal leaves the sentinel 7 in place.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(cct, 7);
    EXPECT_EQ(cris[0], 7);
    EXPECT_EQ(resampled[0], 7);
}

TEST_F(ColorimetryTest, ADarkSpectrumGivesZeros)
{
    const std::vector<double> dark(1392, 0.0);
    double x = 7, y = 7;
    int32_t cct = 7;
    ASSERT_EQ(ctrl().GetCameraSpectrometerCIE1931Coords(1, 1, dark.data(), &x, &y), 1);
    ASSERT_EQ(ctrl().GetCameraSpectrometerCIECCT(1, 1, dark.data(), &cct), 1);
    // All-zero pixels give zero coordinates and a zero temperature rather than an error.
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(cct, 0);
}

} // namespace
} // namespace cvvelda
