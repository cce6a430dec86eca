// The absolute irradiance tool against scripted results: lamp tables and ranges, fits,
// countdown and acquisition, smoothing, coefficients and the save, and what it makes of
// refusals, time-outs and divisions by zero.

#include "AbsIrradCalibration.h"
#include "CVSmoothing.h"

#include "CalibrationFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace nox
{
namespace
{

using test::fakeSdk;
using Handler = TAbsIrradCalibration::Handler;

// 300 .. 1100 nm in 1-nm steps.
struct LampTable {
    explicit LampTable(const std::function<double(double)> &irradiance, double first = 300.0,
                       double last = 1100.0, double step = 1.0)
    {
        // The 1e-9 slack keeps `last` when repeated steps such as 0.2 sum to a value a hair above
        // it.
        for (double nm = first; nm <= last + 1e-9; nm += step) {
            X.push_back(nm);
            Y.push_back(irradiance(nm));
        }
    }
    std::vector<double> X, Y;
};

class AbsIrradCalibrationTest : public testing::Test
{
protected:
    // Every test starts with the same calibration device opened into camera_.
    void SetUp() override { test::openCalibrationDevice(camera_, 2); }

    void chooseSlice()
    {
        tool_.ChooseSlice(1);
        ASSERT_EQ(tool_.SliceSlot(), 1);
    }

    // Lamp k at 2 everywhere, fitted, acquired at `ms` as a flat 500 counts.
    void prepareLamp(int32_t k, double ms)
    {
        // A flat lamp of 2 makes the expected coefficient easy to compute by hand.
        const LampTable flat([](double) { return 2.0; });
        ASSERT_TRUE(tool_.LoadLamp(k, flat.X, flat.Y));
        ASSERT_TRUE(tool_.FitLamp(k, 3));
        // The acquisition then uses whatever exposure the tool settled on, not `ms` itself.
        tool_.SetExposure(ms);
        acquire(k, tool_.CurrentExposure(), 500.0);
    }

    void acquire(int32_t k, int32_t exposure, double counts)
    {
        // A countdown of 0 makes the tool ask for raw data at once.
        tool_.StartAcquisition(k, 0);
        ASSERT_EQ(requests_.RawDataRequest.Requested, 1);
        requests_.RawDataResult.ExposureTime = exposure;
        requests_.RawDataResult.Data.fill(counts);
        // The next Tick takes the result only once Requested is back at 0.
        requests_.RawDataRequest.Requested = 0;
        tool_.Tick();
        // The caption back at "Start" shows the acquisition finished.
        ASSERT_EQ(tool_.Lamp(k).StartCaption, "Start");
    }

    std::unique_ptr<TCamera> camera_;
    TSpectroRequests requests_;
    test::RecordingHost host_;
    // '.' as the separator, so grid texts read like "3.49".
    TAbsIrradCalibration tool_{&camera_, requests_, host_, '.'};
};

TEST_F(AbsIrradCalibrationTest, StepsThatNeedASliceSaySo)
{
    // Without a slice, each step is refused and posts NoSlice.
    EXPECT_FALSE(tool_.IsSliceSelected());
    EXPECT_FALSE(tool_.ChooseLightSource(1, 400.0));
    EXPECT_EQ(tool_.LampMode(), 0);
    EXPECT_FALSE(tool_.ApplyJointWavelength(500.0));
    const LampTable table([](double) { return 1.0; });
    EXPECT_FALSE(tool_.LoadLamp(1, table.X, table.Y));
    tool_.StartAcquisition(1, 0);
    EXPECT_FALSE(tool_.TimerOn());
    EXPECT_EQ(host_.messages, std::vector<std::string>(5, TAbsIrradCalibration::NoSlice));
    host_.messages.clear();
    EXPECT_FALSE(tool_.LoadLamp(2, table.X, table.Y)); // lamp 2 stays silent
    tool_.Calc(1);
    tool_.Smooth(1, 3);
    EXPECT_TRUE(host_.messages.empty());
    tool_.ChooseSlice(1);
    // Choosing an empty slot after a valid one clears the earlier choice too.
    tool_.ChooseSlice(3); // an empty slot clears the choice
    EXPECT_EQ(tool_.SliceSlot(), 0);
    // The raw-data request's slice is cleared along with the choice.
    EXPECT_EQ(requests_.RawDataRequest.Slice, 0);
}

TEST_F(AbsIrradCalibrationTest, StandaloneKeepsOnePointBeyondEachEndOfTheSlice)
{
    chooseSlice();
    const LampTable table([](double nm) { return nm / 100.0; });
    ASSERT_TRUE(tool_.LoadLamp(1, table.X, table.Y));
    const auto &points = tool_.Lamp(1).Points;
    // 704 points, 349..1052 in 1-nm steps; the rest of 300..1100 lies beyond the slice.
    ASSERT_EQ(points.size(), 704u);
    EXPECT_EQ(points.front().Wavelength, 349.0);
    EXPECT_EQ(points.back().Wavelength, 1052.0);
    EXPECT_EQ(tool_.Lamp(1).Start, 0);
    // In standalone mode lamp 1 spans every pixel, 0..1391.
    EXPECT_EQ(tool_.Lamp(1).End, 1391);
    const auto &grid = tool_.GridRows();
    // One header row plus one row per point; 349 / 100 prints in its shortest form, "3.49".
    ASSERT_EQ(grid.size(), 705u);
    EXPECT_EQ(grid[0], (std::array<std::string, 2>{"Standard Lamp Data 1", ""}));
    EXPECT_EQ(grid[1], (std::array<std::string, 2>{"349", "3.49"}));
    EXPECT_EQ(tool_.Lamp(1).LampSeries.size(), 704u);
}

TEST_F(AbsIrradCalibrationTest, CombinedLampsMeetAtTheJoint)
{
    chooseSlice();
    ASSERT_TRUE(tool_.ChooseLightSource(1, 400.0));
    EXPECT_EQ(tool_.JointPixel(), 99); // (400 - 350.4) / 0.50338
    EXPECT_EQ(tool_.Lamp(1).Start, 0);
    // Lamp 1 ends one pixel before the joint pixel, where lamp 2 begins.
    EXPECT_EQ(tool_.Lamp(1).End, 98);
    EXPECT_EQ(tool_.Lamp(2).Start, 99);
    EXPECT_EQ(tool_.Lamp(2).End, 1391);
    const LampTable table([](double nm) { return nm; });
    ASSERT_TRUE(tool_.LoadLamp(1, table.X, table.Y));
    ASSERT_TRUE(tool_.LoadLamp(2, table.X, table.Y));
    EXPECT_EQ(tool_.Lamp(1).Points.front().Wavelength, 349.0);
    // 400 nm lies in both lamps, at the end of 1 and the start of 2.
    EXPECT_EQ(tool_.Lamp(1).Points.back().Wavelength, 400.0);
    EXPECT_EQ(tool_.Lamp(2).Points.front().Wavelength, 400.0);
    EXPECT_EQ(tool_.Lamp(2).Points.back().Wavelength, 1050.0);
    ASSERT_TRUE(tool_.LoadLamp(2, table.X, table.Y)); // replaces its rows, keeps lamp 1's
    const auto &grid = tool_.GridRows();
    // 53 is a header plus 52 points (349..400); 652 is a header plus 651 points (400..1050).
    ASSERT_EQ(grid.size(), 53u + 652u);
    EXPECT_EQ(grid[53][0], "Standard Lamp Data 2");
    EXPECT_EQ(grid[54][0], "400");
}

TEST_F(AbsIrradCalibrationTest, JointWavelengthsOffTheSliceKeepRangesOnIt)
{
    chooseSlice();
    // Joints below the slice, just beyond each end, and far above it.
    for (double joint : {100.0, 349.0, 1051.0, 2000.0}) {
        ASSERT_TRUE(tool_.ChooseLightSource(1, joint));
        for (int32_t k : {1, 2}) {
            EXPECT_GE(tool_.Lamp(k).Start, 0) << joint;
            EXPECT_LE(tool_.Lamp(k).End, 1391) << joint;
        }
    }
}

TEST_F(AbsIrradCalibrationTest, TablesOutsideTheSliceOrTooSmallGiveNoFit)
{
    chooseSlice();
    // All of 200..340 lies under the slice, so no point is kept and no fit is possible.
    const LampTable below([](double) { return 1.0; }, 200.0, 340.0);
    ASSERT_TRUE(tool_.LoadLamp(1, below.X, below.Y));
    EXPECT_TRUE(tool_.Lamp(1).Points.empty());
    EXPECT_FALSE(tool_.FitLamp(1, 3));
    const LampTable three([](double) { return 1.0; }, 400.0, 402.0);
    // Three points are too few for FitLamp(1, 3), which fails with no memo and no message.
    ASSERT_TRUE(tool_.LoadLamp(1, three.X, three.Y));
    EXPECT_EQ(tool_.Lamp(1).Points.size(), 3u);
    EXPECT_FALSE(tool_.FitLamp(1, 3));
    EXPECT_TRUE(tool_.Lamp(1).Memo.empty());
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(AbsIrradCalibrationTest, MoreLampPointsThanPixelsAreRefusedWholly)
{
    chooseSlice();
    // 0.2-nm steps over 350..1050 make 3501 points, above the 2448 limit.
    const LampTable fine([](double) { return 1.0; }, 350.0, 1050.0, 0.2);
    const LampTable coarse([](double) { return 1.0; });
    ASSERT_TRUE(tool_.LoadLamp(1, coarse.X, coarse.Y));
    EXPECT_FALSE(tool_.LoadLamp(1, fine.X, fine.Y));
    ASSERT_EQ(host_.messages.size(), 1u);
    EXPECT_NE(host_.messages[0].find("at most 2448"), std::string::npos);
    // The refused table leaves the earlier 704 points and their grid rows as they were.
    EXPECT_EQ(tool_.Lamp(1).Points.size(), 704u);
    EXPECT_EQ(tool_.GridRows().size(), 705u);
}

TEST_F(AbsIrradCalibrationTest, FitReportsItsCoefficientsAndMeanDeviation)
{
    chooseSlice();
    const LampTable line([](double nm) { return 1.0 + 0.5 * nm; });
    ASSERT_TRUE(tool_.LoadLamp(1, line.X, line.Y));
    ASSERT_TRUE(tool_.FitLamp(1, 3));
    const auto &memo = tool_.Lamp(1).Memo;
    // The memo holds a title, A1 (the constant, near 1), A2 (the slope, near 0.5), a fourth line
    // left unchecked, the Delta line near 0, and a dashed rule.
    ASSERT_EQ(memo.size(), 6u);
    EXPECT_EQ(memo[0], "Standard Light Source 1 Curve Fitting Coefficients");
    EXPECT_EQ(memo[1].substr(0, 5), "A1:  ");
    EXPECT_NEAR(std::stod(memo[1].substr(5)), 1.0, 1e-6);
    EXPECT_NEAR(std::stod(memo[2].substr(5)), 0.5, 1e-9);
    EXPECT_EQ(memo[4].substr(0, 8), "Delta = ");
    EXPECT_LT(std::stod(memo[4].substr(8)), 1e-6);
    EXPECT_EQ(memo[5], "---------------");
    EXPECT_EQ(tool_.Lamp(1).FitSeries.size(), 704u);
}

TEST_F(AbsIrradCalibrationTest, CountdownThenRequest)
{
    chooseSlice();
    // A 2-minute countdown is 120 one-second ticks before the request.
    tool_.StartAcquisition(1, 2);
    EXPECT_EQ(tool_.TimerHandler(), Handler::Countdown);
    tool_.Tick();
    // The caption is minutes:seconds without padding, from 1:59 after the first tick to 0:1 after
    // the 119th.
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "1:59");
    for (int tick = 2; tick <= 119; ++tick) tool_.Tick();
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "0:1");
    EXPECT_EQ(host_.grabs, 0);
    // The 120th tick grabs once and switches the timer to the acquisition handler.
    tool_.Tick();
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "Wait...");
    EXPECT_EQ(host_.grabs, 1);
    EXPECT_EQ(requests_.RawDataRequest.Requested, 1);
    EXPECT_EQ(tool_.TimerHandler(), Handler::Acquire);
}

TEST_F(AbsIrradCalibrationTest, AcquisitionTakesOnlyAResultAtTheSetExposure)
{
    chooseSlice();
    tool_.SetExposure(10.03); // the engine sets 10000 us
    EXPECT_EQ(tool_.CurrentExposure(), 10000);
    tool_.StartAcquisition(1, 0);
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "Wait...");
    requests_.RawDataResult.ExposureTime = 5000; // before the change
    requests_.RawDataRequest.Requested = 0;
    tool_.Tick();
    // A result at another exposure is thrown away and requested again, which costs a second grab.
    EXPECT_EQ(requests_.RawDataRequest.Requested, 1); // asked again
    EXPECT_EQ(host_.grabs, 2);
    requests_.RawDataResult.ExposureTime = 10000;
    requests_.RawDataResult.Data.fill(70.0);
    requests_.RawDataRequest.Requested = 0;
    tool_.Tick();
    EXPECT_FALSE(tool_.TimerOn());
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "Start");
    // The exposure actually used is recorded, and MeasuredSeries has one point for each of the
    // 1392 pixels.
    EXPECT_EQ(tool_.Lamp(1).AcquiredExposure, 10000);
    EXPECT_EQ(tool_.Lamp(1).Raw[100], 70.0); // the slice's dark is 0
    EXPECT_EQ(tool_.Lamp(1).MeasuredSeries.size(), 1392u);
}

TEST_F(AbsIrradCalibrationTest, TheTimeOutGrowsWithTheExposure)
{
    chooseSlice();
    tool_.SetExposure(10000.0);
    tool_.StartAcquisition(1, 0);
    EXPECT_EQ(tool_.AcquireTickLimit(), 36); // 2 frames x 10 s x 1.3, and 10 to spare
    tool_.SetExposure(1.0);
    tool_.StartAcquisition(1, 0);
    const int32_t limit = tool_.AcquireTickLimit();
    EXPECT_EQ(limit, 11);
    // After exactly `limit` ticks the tool is still waiting; one more tick gives up and stops the
    // timer.
    for (int tick = 0; tick < limit; ++tick) tool_.Tick();
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "Wait...");
    tool_.Tick();
    EXPECT_EQ(tool_.Lamp(1).StartCaption, "TimeOut,Restart");
    EXPECT_FALSE(tool_.TimerOn());
}

TEST_F(AbsIrradCalibrationTest, CoefficientsBelongToTheAcquisitionsExposure)
{
    chooseSlice();
    prepareLamp(1, 10.0);
    tool_.SetExposure(20.0); // set later, for another acquisition
    tool_.Calc(1);
    const TAICCalibPara &record = tool_.AICRecord();
    EXPECT_EQ(record.Existed, 1);
    EXPECT_DOUBLE_EQ(record.CalibData[0], 25000.0); // 1e6 x 500 / (1 x 10000 x 2)
    EXPECT_DOUBLE_EQ(record.CalibData[1391], 25000.0);
    // Index 1392 lies past the slice's 1392 pixels and stays 0.
    EXPECT_EQ(record.CalibData[1392], 0.0);
    ASSERT_EQ(tool_.Lamp(1).MeasuredSeries.size(), 1392u);
    EXPECT_NEAR(tool_.Lamp(1).MeasuredSeries[7].Y, 2.0, 1e-9); // the lamp, read back
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(AbsIrradCalibrationTest, ADivisionByZeroWritesNoCoefficient)
{
    chooseSlice();
    prepareLamp(1, 10.0);
    tool_.Calc(1);
    const LampTable dark([](double) { return 0.0; });
    // Lamp 1 refitted to 0 everywhere: the division is refused with one message, and the
    // coefficients of the first Calc stay.
    ASSERT_TRUE(tool_.LoadLamp(1, dark.X, dark.Y));
    ASSERT_TRUE(tool_.FitLamp(1, 3)); // a fit of 0 everywhere
    tool_.Calc(1);
    EXPECT_EQ(host_.messages, std::vector<std::string>{TAbsIrradCalibration::DivisionByZero});
    EXPECT_DOUBLE_EQ(tool_.AICRecord().CalibData[0], 25000.0);
    EXPECT_DOUBLE_EQ(tool_.AICRecord().CalibData[1391], 25000.0);

    host_.messages.clear();
    TAbsIrradCalibration fresh(&camera_, requests_, host_, '.');
    fresh.ChooseSlice(1);
    fresh.Calc(1); // never acquired: no exposure to divide by
    EXPECT_EQ(host_.messages, std::vector<std::string>{TAbsIrradCalibration::DivisionByZero});
    // With nothing computed, the record is not marked as existing.
    EXPECT_EQ(fresh.AICRecord().Existed, 0);
}

TEST_F(AbsIrradCalibrationTest, CombinedSaveWaitsForTheSecondLamp)
{
    chooseSlice();
    prepareLamp(1, 10.0);
    tool_.Calc(1);
    // Unit 2 is stored as Wmnm in the slice's record on Save.
    tool_.SetUnit(2);
    tool_.Save();
    const auto &kept = camera_->Slice(1)->SpectroProperty().AICCalibPara;
    EXPECT_EQ(kept.Existed, 1);
    EXPECT_EQ(kept.IntenUnit, Wmnm);
    EXPECT_EQ(fakeSdk().callsOf("SaveDeviceSpectrometerAICCalPara").back(),
              "SaveDeviceSpectrometerAICCalPara 1 1 2");

    // In combined mode lamp 1 alone does not complete the record, so Existed drops to 0.
    ASSERT_TRUE(tool_.ChooseLightSource(1, 400.0));
    acquire(1, tool_.CurrentExposure(), 1000.0);
    tool_.Calc(1);
    EXPECT_EQ(tool_.AICRecord().Existed, 0);
    tool_.Save();
    EXPECT_DOUBLE_EQ(kept.CalibData[0], 25000.0); // the previous coefficients stay, and go out
    EXPECT_DOUBLE_EQ(fakeSdk().savedCoeffs[0], 25000.0);

    // Lamp 2 at 500 counts completes it. Pixel 0 lies in lamp 1's range at 1000 counts and gets
    // 1e6 x 1000 / (10000 x 2) = 50000; pixel 1391 lies in lamp 2's range and gets 25000.
    prepareLamp(2, 10.0);
    tool_.Calc(2);
    EXPECT_EQ(tool_.AICRecord().Existed, 1);
    tool_.Save();
    EXPECT_NEAR(kept.CalibData[0], 50000.0, 1e-6);
    EXPECT_NEAR(kept.CalibData[1391], 25000.0, 1e-6);
}

TEST_F(AbsIrradCalibrationTest, ShowingTheWindowReturnsToOneLamp)
{
    chooseSlice();
    ASSERT_TRUE(tool_.ChooseLightSource(1, 400.0));
    // Resetting restores the single-lamp range over the whole slice.
    tool_.ResetLampMode();
    EXPECT_EQ(tool_.LampMode(), 0);
    EXPECT_EQ(tool_.Lamp(1).End, 1391);
}

TEST_F(AbsIrradCalibrationTest, UndoSmoothRestoresTheAcquiredSpectrum)
{
    chooseSlice();
    tool_.SetExposure(1.0);
    tool_.StartAcquisition(1, 0);
    requests_.RawDataResult.ExposureTime = tool_.CurrentExposure();
    for (std::size_t i = 0; i < requests_.RawDataResult.Data.size(); ++i)
        requests_.RawDataResult.Data[i] = (i * 7919) % 101;
    requests_.RawDataRequest.Requested = 0;
    tool_.Tick();
    const auto acquired = tool_.Lamp(1).Raw;
    // Two smooths in a row, then one undo: it restores the acquisition itself, not the state after
    // the first smooth.
    tool_.Smooth(1, 5);
    tool_.Smooth(1, 3);
    EXPECT_NE(tool_.Lamp(1).Raw, acquired);
    tool_.UndoSmooth(1);
    EXPECT_EQ(tool_.Lamp(1).Raw, acquired);
}

TEST(BoxcarSmooth, WritesBackAsItGoes)
{
    std::vector<double> data{0, 3, 0, 3, 0};
    // Window 3 up to index 4, each average using the already smoothed left neighbour. data[1] =
    // (0+3+0)/3 = 1, data[2] = (1+0+3)/3, data[3] = (4/3+3+0)/3 = 13/9; the end points stay.
    BoxcarSmooth(data, 4, 3);
    EXPECT_EQ(data[0], 0.0);
    EXPECT_DOUBLE_EQ(data[1], 1.0);
    EXPECT_DOUBLE_EQ(data[2], 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(data[3], 13.0 / 9.0);
    EXPECT_EQ(data[4], 0.0);
}

TEST(BoxcarSmooth, LinearDataAndShortArraysStay)
{
    std::vector<double> line;
    for (int i = 0; i < 50; ++i) line.push_back(3.0 + 0.25 * i);
    auto smoothed = line;
    // A window of 7 over a straight line returns the same line.
    BoxcarSmooth(smoothed, 49, 7);
    for (std::size_t i = 0; i < line.size(); ++i) EXPECT_NEAR(smoothed[i], line[i], 1e-12);
    std::vector<double> two{1, 9};
    // Two points leave no interior point to average.
    BoxcarSmooth(two, 1, 3);
    EXPECT_EQ(two, (std::vector<double>{1, 9}));
    BoxcarSmooth(two, 5, 3); // a last index beyond the data changes nothing
    EXPECT_EQ(two, (std::vector<double>{1, 9}));
}

} // namespace
} // namespace nox
