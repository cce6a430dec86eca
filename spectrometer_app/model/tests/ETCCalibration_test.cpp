// The exposure-time correction tool's steps against scripted results: the search, the table,
// the measurement, the fit and the save, and what it makes of refusals and odd results.

#include "ETCCalibration.h"
#include "PolyFit.h"

#include "CalibrationFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nox
{
namespace
{

using test::fakeSdk;
using State = TETCCalibration::State;

// Each test gets a device opened through openCalibrationDevice, the request block the tool shares
// with whoever serves pixel-monitor results, a host that records messages, grabs and stops, and
// the tool under test built over all three.
class ETCCalibrationTest : public testing::Test
{
protected:
    // gtest calls this before each test, and the table-driven tests call it again for every case,
    // so each case starts from a freshly opened device in camera_.
    void SetUp() override { test::openCalibrationDevice(camera_, 2); }

    // The main window's answer to the pending request.
    void serve(int32_t exposure, double mean)
    {
        // Precondition: the tool has exactly one request outstanding. The result is written before
        // Requested drops to 0, and the tool only sees it on its next Tick. A failing ASSERT
        // returns from serve only, not from the test.
        ASSERT_EQ(requests_.PixelMonitorRequest.Requested, 1);
        requests_.PixelMonitorResult = {exposure, mean};
        requests_.PixelMonitorRequest.Requested = 0;
    }

    void chooseSlice()
    {
        tool_.ChooseSlice(1);
        // The check stops a test early if the choice of slot 1 was refused.
        ASSERT_EQ(tool_.SliceSlot(), 1);
    }

    void typeExposures(const std::vector<int32_t> &exposures)
    {
        // Row i + 1 gets exposures[i] as text. Rows past the vector's end keep whatever they held.
        for (std::size_t i = 0; i < exposures.size(); ++i)
            tool_.SetExposureCell(static_cast<int32_t>(i + 1), std::to_string(exposures[i]));
    }

    // A manual run over rows k * 1000 us whose outputs follow `output`.
    template <typename F> void measure(F output)
    {
        std::vector<int32_t> exposures;
        // Row k gets k * 1000 us, so each row's exposure is also the value handed to output.
        for (int k = 1; k <= 15; ++k) exposures.push_back(k * 1000);
        typeExposures(exposures);
        // The fields, as these tests use them, are start pixel, end pixel, target mean and mode,
        // with 1 the manual table run and 0 the automatic search. A return of 0 means the run
        // started.
        ASSERT_EQ(tool_.StartStop({10, 20, 4000, 1}), 0);
        // One served result and one Tick per row; after row 15 the run must be Finished.
        for (int k = 1; k <= 15; ++k) {
            serve(k * 1000, output(k * 1000.0));
            tool_.Tick();
        }
        ASSERT_EQ(tool_.CurrentState(), State::Finished);
    }

    // The tool keeps a pointer to this holder rather than to the device, so it uses the device
    // that a later SetUp swaps in.
    std::unique_ptr<TCamera> camera_;
    TSpectroRequests requests_;
    test::RecordingHost host_;
    // Declared last so that camera_, requests_ and host_ are built before the tool that refers to
    // them. '.' is the decimal separator its cells are written with.
    TETCCalibration tool_{&camera_, requests_, host_, '.'};
};

// Each refusal comes as a host message and leaves the tool Idle without a grab. The checks run in
// order: device, slice, operation mode.
TEST_F(ETCCalibrationTest, StartNeedsADeviceASliceAndSpectrometerMode)
{
    std::unique_ptr<TCamera> none;
    TETCCalibration lonely(&none, requests_, host_, '.');
    lonely.StartStop({});
    // No slice has been chosen yet, and the expected messages show this is reported as NoDevice
    // too.
    tool_.StartStop({});
    chooseSlice();
    // A device in normal CCD mode passes the device and slice checks and is refused only for its
    // mode.
    ASSERT_EQ(camera_->SetOperationMode(NOXOM_NORMALCCD), 1);
    tool_.StartStop({});
    EXPECT_EQ(host_.messages,
              (std::vector<std::string>{TETCCalibration::NoDevice, TETCCalibration::NoDevice,
                                        TETCCalibration::NotSpectrometerMode}));
    EXPECT_EQ(tool_.CurrentState(), State::Idle);
    EXPECT_EQ(host_.grabs, 0);
}

// Slot 0, and slots with no slice behind them (3 and 33 here), leave both the tool's slot and the
// request's Slice at the earlier choice of 1.
TEST_F(ETCCalibrationTest, NilAndEmptySlotsKeepTheChosenSlice)
{
    chooseSlice();
    tool_.ChooseSlice(0);
    tool_.ChooseSlice(3);
    tool_.ChooseSlice(33);
    EXPECT_EQ(tool_.SliceSlot(), 1);
    EXPECT_EQ(requests_.PixelMonitorRequest.Slice, 1);
}

// In automatic mode the first request is for 50 us, and each served mean scales the exposure
// toward the target. A result tagged with an exposure other than the one requested is asked for
// again.
TEST_F(ETCCalibrationTest, AutomaticSearchStepsTowardTheTarget)
{
    chooseSlice();
    EXPECT_EQ(tool_.StartStop({7, 7, 4000, 0}), 0);
    // The host is stopped once before the search takes over the device.
    EXPECT_EQ(host_.stops, 1);
    EXPECT_EQ(requests_.PixelMonitorRequest.StartPixel, 7);
    EXPECT_EQ(requests_.PixelMonitorRequest.EndPixel, 8); // equal ends widen by one
    EXPECT_EQ(tool_.Caption(), "Set AuoExposure Time...Stop");
    EXPECT_EQ(tool_.RequestedExposure(), 50);
    tool_.Tick(); // not served yet: waits
    EXPECT_EQ(host_.grabs, 1);
    serve(50, 2000.0);
    tool_.Tick();
    // The mean is half the 4000 target, so the ratio is 0.5: 50 / 0.5 = 100, 100 div 50 = 2, and 2
    // * 50 = 100.
    EXPECT_EQ(tool_.RequestedExposure(), 100); // 50 * (Round(50 / 0.5) div 50)
    EXPECT_TRUE(tool_.TimerOn());
    serve(50, 4000.0); // taken before the exposure changed: asked again
    tool_.Tick();
    // Three grabs: the first request, the stepped one for 100 us, and the repeat for the stale
    // result.
    EXPECT_EQ(host_.grabs, 3);
    EXPECT_EQ(tool_.CurrentState(), State::Searching);
}

// The band is 4000 ± 2 %, that is 3920..4080. Means of 4070 and 3930 end the search; 4090 and 3910
// do not.
TEST_F(ETCCalibrationTest, TheTargetBandIsTwoPerCentEachWay)
{
    const struct {
        double mean;
        bool inside;
    } cases[] = {{4070.0, true}, {3930.0, true}, {4090.0, false}, {3910.0, false}};
    for (const auto &c : cases) {
        SetUp();
        TETCCalibration tool(&camera_, requests_, host_, '.');
        tool.ChooseSlice(1);
        tool.StartStop({10, 20, 4000, 0});
        // Written by hand for 50 us, the exposure this local tool asks for first.
        requests_.PixelMonitorResult = {50, c.mean};
        requests_.PixelMonitorRequest.Requested = 0;
        tool.Tick();
        EXPECT_EQ(tool.CurrentState() == State::Measuring, c.inside) << c.mean;
    }
}

// Traces a search to its end: three steps reach the band, rows 1..15 are then filled from 50 us up
// to the found exposure, and measuring starts at row 1.
TEST_F(ETCCalibrationTest, AFoundExposureSpreadsFifteenRows)
{
    chooseSlice();
    tool_.StartStop({10, 20, 4000, 0});
    serve(50, 8.0);
    tool_.Tick();
    // 8 / 4000 = 0.002, and 50 / 0.002 = 25000, already a multiple of 50.
    ASSERT_EQ(tool_.RequestedExposure(), 25000);
    serve(25000, 6000.0);
    tool_.Tick();
    // 6000 / 4000 = 1.5. Then 25000 / 1.5 = 16666.7, rounded to 16667; div 50 = 333, times 50 =
    // 16650.
    ASSERT_EQ(tool_.RequestedExposure(), 16650);
    serve(16650, 4400.0);
    tool_.Tick();
    // 4400 / 4000 = 1.1. Then 16650 / 1.1 = 15136.4, rounded to 15136; div 50 = 302, times 50 =
    // 15100.
    ASSERT_EQ(tool_.RequestedExposure(), 15100);
    serve(15100, 4030.0); // inside: found 15100
    tool_.Tick();
    EXPECT_EQ(tool_.CurrentState(), State::Measuring);
    EXPECT_EQ(tool_.Caption(), "Set AuoExposure Time...Stop");
    EXPECT_EQ(tool_.ExposureCell(1), "50");
    // For k = 2: 15100 / 15 * 2 = 2013.3, rounded to 2013; div 50 = 40, times 50 = 2000. Row 1
    // keeps 50 and row 15 lands on 15100 exactly.
    EXPECT_EQ(tool_.ExposureCell(2), "2000");   // 50 * (Round(15100 / 15 * 2) div 50)
    EXPECT_EQ(tool_.ExposureCell(8), "8050");   // 8053.3
    EXPECT_EQ(tool_.ExposureCell(14), "14050"); // 14093.3
    EXPECT_EQ(tool_.ExposureCell(15), "15100");
    EXPECT_EQ(tool_.RequestedExposure(), 50);
}

// A mean far above the target at the minimum exposure cannot be stepped lower, and a mean of zero
// or below gives no ratio to scale by. Each case ends the search at its first result, with one
// SearchFailed message, the start caption and the timer off.
TEST_F(ETCCalibrationTest, SearchGivesUpInsteadOfLoopingOrDividingByZero)
{
    const struct {
        const char *name;
        double mean;
    } cases[] = {{"far above the target at the minimum", 1e6},
                 {"no output at all", 0.0},
                 {"negative output", -3.0}};
    for (const auto &c : cases) {
        SetUp();
        host_.messages.clear();
        TETCCalibration tool(&camera_, requests_, host_, '.');
        tool.ChooseSlice(1);
        tool.StartStop({10, 20, 4000, 0});
        requests_.PixelMonitorResult = {50, c.mean};
        requests_.PixelMonitorRequest.Requested = 0;
        tool.Tick();
        EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::SearchFailed})
            << c.name;
        EXPECT_EQ(tool.Caption(), "Start ETC Calibration") << c.name;
        EXPECT_FALSE(tool.TimerOn()) << c.name;
    }
}

// A mean of 2000 doubles the exposure and 8000 halves it, so no step lands in the band. The loop
// allows MaxSearchSteps + 2 rounds and ends once the timer is off, so the tool must give up by
// itself.
TEST_F(ETCCalibrationTest, SearchStepsAreBounded)
{
    chooseSlice();
    tool_.StartStop({10, 20, 4000, 0});
    // A detector that answers half and then twice the target: the search swings for ever.
    for (int step = 0; step <= TETCCalibration::MaxSearchSteps + 1 && tool_.TimerOn(); ++step) {
        // Each result is tagged with the exposure the tool asked for, so every one counts and only
        // the step limit can end the search.
        serve(tool_.RequestedExposure(), step % 2 == 0 ? 2000.0 : 8000.0);
        tool_.Tick();
    }
    EXPECT_FALSE(tool_.TimerOn());
    EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::SearchFailed});
}

TEST_F(ETCCalibrationTest, ATargetOfZeroIsRefused)
{
    chooseSlice();
    // A zero target is refused with NoTarget, and the tool stays Idle.
    tool_.StartStop({10, 20, 0, 0});
    EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::NoTarget});
    EXPECT_EQ(tool_.CurrentState(), State::Idle);
}

// The mean runs from the start pixel to the end pixel: a range the wrong way round would be
// measured by no result, so it is refused at once, in either mode.
TEST_F(ETCCalibrationTest, AStartPixelAfterTheEndPixelIsRefusedAtOnce)
{
    chooseSlice();
    // All fifteen rows are valid, so in manual mode the reversed range is the only reason to
    // refuse.
    typeExposures(
        {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500});
    for (const int32_t mode : {0, 1}) {
        host_.messages.clear();
        tool_.StartStop({21, 20, 4000, mode});
        EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::PixelRangeReversed})
            << "mode " << mode;
        EXPECT_EQ(tool_.CurrentState(), State::Idle) << "mode " << mode;
        EXPECT_FALSE(tool_.TimerOn()) << "mode " << mode;
        EXPECT_EQ(host_.grabs, 0) << "mode " << mode;
        // The refusal comes before the host is stopped or any grab is made.
        EXPECT_EQ(host_.stops, 0) << "mode " << mode;
    }
    // One pixel is still a range: it becomes start..start+1.
    host_.messages.clear();
    tool_.StartStop({20, 20, 4000, 1});
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_EQ(tool_.CurrentState(), State::Measuring);
    EXPECT_EQ(requests_.PixelMonitorRequest.EndPixel, 21);
}

// The automatic search steps by the device's minimum exposure time; a device that reports 0
// has no step, so the automatic mode is refused before it starts.
TEST_F(ETCCalibrationTest, AutomaticStartNeedsAMinimumExposureTime)
{
    chooseSlice();
    // A copy of the fake SDK's device property with only the minimum exposure time zeroed is
    // handed to the device model.
    TCameraProperty property = fakeSdk().property;
    property.MinExpTime = 0;
    camera_->SetCameraProperty(property);
    ASSERT_EQ(camera_->MinExpTime(), 0);
    tool_.StartStop({10, 20, 4000, 0});
    EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::NoMinExposure});
    EXPECT_EQ(tool_.CurrentState(), State::Idle);
    EXPECT_EQ(host_.grabs, 0);
    // A result right at the target would have the rows filled in steps of 0.
    requests_.PixelMonitorResult = {tool_.RequestedExposure(), 4000.0};
    requests_.PixelMonitorRequest.Requested = 0;
    // The tool is Idle, so this Tick ignores the served result.
    tool_.Tick();
    EXPECT_EQ(tool_.CurrentState(), State::Idle);
}

// A manual start returns the first row whose text is not a whole number and starts nothing: row 7
// when only six rows are typed, row 15 when it holds 15.5.
TEST_F(ETCCalibrationTest, ManualStartNamesTheFirstInvalidRow)
{
    chooseSlice();
    typeExposures({100, 200, 300, 400, 500, 600});
    EXPECT_EQ(tool_.StartStop({10, 20, 4000, 1}), 7);
    EXPECT_EQ(host_.messages, std::vector<std::string>{
                                  "Exposure Time you entered you enterd at Row:7 is invalid."});
    EXPECT_EQ(tool_.CurrentState(), State::Idle);
    EXPECT_EQ(host_.grabs, 0);
    typeExposures({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400});
    tool_.SetExposureCell(15, "15.5");
    EXPECT_EQ(tool_.StartStop({10, 20, 4000, 1}), 15);
}

// The fake engine sets 1023 us as 20 * 50 = 1000. The tool requests and accepts the exposure the
// engine set, not the typed one.
TEST_F(ETCCalibrationTest, AnExposureTheEngineRoundsIsWaitedForAsSet)
{
    chooseSlice();
    std::vector<int32_t> exposures;
    for (int k = 1; k <= 15; ++k) exposures.push_back(k * 1000 + 23);
    typeExposures(exposures);
    tool_.StartStop({10, 20, 4000, 1});
    EXPECT_EQ(tool_.Caption(), "ETC Calib Running...Stop");
    EXPECT_EQ(tool_.RequestedExposure(), 1000); // the engine sets whole multiples of 50
    serve(1000, 100.0);
    tool_.Tick();
    // Serving row 1 moves the run on to row 2.
    EXPECT_EQ(tool_.CurrentRow(), 2);
    EXPECT_EQ(tool_.ExposureCell(1), "1000"); // the table shows what was measured
    EXPECT_EQ(tool_.OutputCell(1), "100");
}

// No result is ever served. The tool keeps waiting on row 1's 100 us for ResultTickLimit(100, the
// average frame count) ticks, and the next tick stops the run with TimedOut.
TEST_F(ETCCalibrationTest, EveryWaitEndsWithinTheResultsTimeLimit)
{
    chooseSlice();
    typeExposures(
        {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500});
    tool_.StartStop({10, 20, 4000, 1});
    const int32_t limit = ResultTickLimit(100, camera_->AverageFrameNum());
    for (int tick = 0; tick < limit; ++tick) tool_.Tick();
    EXPECT_TRUE(tool_.TimerOn());
    tool_.Tick();
    EXPECT_FALSE(tool_.TimerOn());
    EXPECT_EQ(tool_.Caption(), "Start ETC Calibration");
    EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::TimedOut});
}

// A result already tagged with row 1's 100 us is in the block before the start. Clearing Requested
// without writing a new result must not let the tool take it, so row 1 stays unmeasured.
TEST_F(ETCCalibrationTest, AnOldResultNeverPassesForANewRequest)
{
    chooseSlice();
    typeExposures(
        {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500});
    requests_.PixelMonitorResult = {100, 55.0};
    tool_.StartStop({10, 20, 4000, 1});
    requests_.PixelMonitorRequest.Requested = 0; // cleared without being served
    tool_.Tick();
    EXPECT_EQ(tool_.CurrentRow(), 1);
    EXPECT_EQ(tool_.OutputCell(1), "");
}

// The run gives 16 measured points, the origin plus one per row, and two expected points, the
// second equal to the last measured one. Fit and Save become available.
TEST_F(ETCCalibrationTest, AMeasurementFitsLightQuantityAgainstOutput)
{
    chooseSlice();
    // Output = light (1 - light / 50000): the fit inverts it.
    measure([](double e) { return e * (1.0 - e / 50000.0); });
    EXPECT_EQ(tool_.Caption(), "ETC Calibration Finished");
    EXPECT_EQ(tool_.MeasuredData().size(), 16u);
    ASSERT_EQ(tool_.ExpectedData().size(), 2u);
    EXPECT_EQ(tool_.ExpectedData()[1], tool_.MeasuredData().back());
    EXPECT_TRUE(tool_.FitEnabled());
    EXPECT_TRUE(tool_.SaveEnabled());
    // 15000 * (1 - 15000 / 50000) = 15000 * 0.7 = 10500.
    EXPECT_EQ(tool_.OutputCell(15), "10500");
    // There are three coefficient cells before any Fit call; Fit(6) replaces them with six.
    ASSERT_EQ(tool_.CoefficientCells().size(), 3u);
    tool_.Fit(6);
    ASSERT_EQ(tool_.CoefficientCells().size(), 6u);
    // Gain 0: the light quantity is the exposure itself, so the fit gives back each row's.
    std::vector<double> c;
    for (const auto &cell : tool_.CoefficientCells()) c.push_back(std::stod(cell));
    // Each row's output, put through the fitted polynomial, must land within 10 us of that row's
    // exposure.
    for (int32_t row = 1; row <= 15; ++row)
        EXPECT_NEAR(PolynomialValue(c, std::stod(tool_.OutputCell(row))), row * 1000.0, 10.0);
    // The fitted curve: m = Round(10500 / 980) = 11 steps back through the exposures.
    ASSERT_EQ(tool_.FittedData().size(), 12u);
    // 980 is row 1's output, 1000 * (1 - 1000 / 50000). The curve's last point lies within 15 of
    // the last row's 15000.
    EXPECT_NEAR(tool_.FittedData().back().X, 15000.0, 15.0);
}

// Save passes device 1, slice 1, the slope and the degree to the engine, and keeps the same
// coefficients in the slice's property.
TEST_F(ETCCalibrationTest, SaveSendsTheDisplayedCoefficientsAndTheSlope)
{
    chooseSlice();
    measure([](double e) { return e * (1.0 - e / 50000.0); });
    tool_.Save();
    EXPECT_TRUE(host_.messages.empty());
    const auto calls = fakeSdk().callsOf("SaveDeviceSpectrometerETCCalPara");
    ASSERT_EQ(calls.size(), 1u);
    // The fake prints the double slope as 0.7 and the degree as 3.
    EXPECT_EQ(calls[0], "SaveDeviceSpectrometerETCCalPara 1 1 0.7 3"); // 10500 / 1 / 15000
    const TETCCalibPara &kept = camera_->Slice(1)->SpectroProperty().ETCCalibPara;
    EXPECT_EQ(kept.PolyDegree, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(FormatScientific4(kept.PolyCoeff[k], '.'), tool_.CoefficientCells()[k]);
    // The kept value equals the parsed cell text, so the device stores the coefficients as shown
    // rather than the unrounded fit.
    EXPECT_EQ(std::stod(tool_.CoefficientCells()[2]), kept.PolyCoeff[2]);

    // Unscripted, the fake answers 0 for this function, which the first Save took as success; -2
    // must bring SaveFailed.
    fakeSdk().answers["SaveDeviceSpectrometerETCCalPara"] = -2;
    tool_.Save();
    EXPECT_EQ(host_.messages, std::vector<std::string>{TETCCalibration::SaveFailed});
}

// Starting a finished run resets it to Idle, and the next start measures again. Until that run
// finishes, Fit leaves the old three cells and Save makes no engine call. Stopping the run midway
// keeps both disabled.
TEST_F(ETCCalibrationTest, RefitAndSaveWaitForANewRunToFinish)
{
    chooseSlice();
    measure([](double e) { return e; });
    tool_.StartStop({10, 20, 4000, 1}); // finished -> idle
    EXPECT_EQ(tool_.CurrentState(), State::Idle);
    tool_.StartStop({10, 20, 4000, 1});
    EXPECT_EQ(tool_.CurrentState(), State::Measuring);
    EXPECT_FALSE(tool_.FitEnabled());
    EXPECT_FALSE(tool_.SaveEnabled());
    tool_.Fit(5);
    EXPECT_EQ(tool_.CoefficientCells().size(), 3u);
    // Earlier calls are cleared so that any Save call made now would show.
    fakeSdk().calls.clear();
    tool_.Save();
    EXPECT_TRUE(fakeSdk().callsOf("SaveDeviceSpectrometerETCCalPara").empty());
    tool_.StartStop({}); // stopped half-way: nothing of it is fitted or saved
    EXPECT_FALSE(tool_.FitEnabled());
    EXPECT_FALSE(tool_.SaveEnabled());
}

// Row 1 outputs 0 (1000 < 1500), so Round(last output / first output) has no value and no curve is
// drawn, while Save stays enabled.
TEST_F(ETCCalibrationTest, AFirstOutputOfZeroDrawsNoCurve)
{
    chooseSlice();
    measure([](double e) { return e < 1500.0 ? 0.0 : e; });
    EXPECT_TRUE(tool_.FittedData().empty());
    EXPECT_TRUE(tool_.SaveEnabled());
}

// A constant output of 100 gives only two distinct points, too few for the three-coefficient fit.
// The shared CanNotProcessFitting message appears and Save stays disabled.
TEST_F(ETCCalibrationTest, AFitWithoutEnoughDistinctOutputsIsRefused)
{
    chooseSlice();
    measure([](double) { return 100.0; }); // the origin and one output: two distinct points
    EXPECT_EQ(host_.messages, std::vector<std::string>{CanNotProcessFitting});
    EXPECT_FALSE(tool_.SaveEnabled());
}

// From min and max: (15000 - 100) / 14 = 1064.3, taken as a step of 1050, so row 2 is 1150 and row
// 14 is 13750, with row 15 kept. From max: 15000 / 15 gives 1000 per row. A step of 0, whether
// (150 - 100) / 14 = 3.6 or 700 / 15 = 46.7, is refused like bad text, with "Fail Set ET" and
// false.
TEST_F(ETCCalibrationTest, FillCommands)
{
    struct Case {
        const char *name;
        bool minMax;
        std::string first, last;
        bool filled;
        std::vector<std::string> rows; // 1..15 afterwards
    };
    const Case cases[] = {
        {"min and max",
         true,
         "100",
         "15000",
         true,
         {"100", "1150", "2200", "3250", "4300", "5350", "6400", "7450", "8500", "9550", "10600",
          "11650", "12700", "13750", "15000"}},
        {"max",
         false,
         "",
         "15000",
         true,
         {"100", "2000", "3000", "4000", "5000", "6000", "7000", "8000", "9000", "10000", "11000",
          "12000", "13000", "14000", "15000"}},
        {"min not a multiple", true, "120", "15000", false, {}},
        {"max not a number", false, "", "x", false, {}},
        {"step of 0", true, "100", "150", false, {}},
        {"max step of 0", false, "", "700", false, {}},
    };
    // Each case runs on a fresh device and its own tool, with only rows 1 and 15 typed.
    for (const Case &c : cases) {
        SetUp();
        host_.messages.clear();
        TETCCalibration tool(&camera_, requests_, host_, '.');
        tool.SetExposureCell(1, c.first);
        tool.SetExposureCell(15, c.last);
        EXPECT_EQ(c.minMax ? tool.FillFromMinMax() : tool.FillFromMax(), c.filled) << c.name;
        if (c.filled) {
            for (int32_t row = 1; row <= 15; ++row)
                EXPECT_EQ(tool.ExposureCell(row), c.rows[row - 1]) << c.name << " row " << row;
        } else {
            EXPECT_EQ(host_.messages, std::vector<std::string>{"Fail Set ET"}) << c.name;
        }
    }
}

// Covers the cell formats. FormatUpTo3Decimals gives at most three decimals and drops trailing
// zeros and the separator, and a tiny negative becomes an unsigned 0. FormatScientific4 uses four
// decimals and at least two exponent digits. ParseWholeNumber trims spaces and refuses fractions,
// empty text and values beyond int32.
TEST(ETCFormats, CellTexts)
{
    EXPECT_EQ(FormatUpTo3Decimals(1234.5678, '.'), "1234.568");
    EXPECT_EQ(FormatUpTo3Decimals(2.5, ','), "2,5");
    EXPECT_EQ(FormatUpTo3Decimals(7.0, '.'), "7");
    EXPECT_EQ(FormatUpTo3Decimals(-0.0001, '.'), "0");
    EXPECT_EQ(FormatScientific4(123.456, '.'), "1.2346E02");
    EXPECT_EQ(FormatScientific4(-0.00123, ','), "-1,2300E-03");
    EXPECT_EQ(FormatScientific4(0.0, '.'), "0.0000E00");
    EXPECT_EQ(FormatScientific4(1e-120, '.'), "1.0000E-120");
    EXPECT_EQ(ParseWholeNumber(" 42 "), 42);
    EXPECT_EQ(ParseWholeNumber("4.2"), std::nullopt);
    EXPECT_EQ(ParseWholeNumber(""), std::nullopt);
    EXPECT_EQ(ParseWholeNumber("99999999999"), std::nullopt);
}

} // namespace
} // namespace nox
