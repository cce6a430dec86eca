/*
 * Tests TSpectrometer's spectrum pipeline, which floors raw counts at 0.01 and then applies, each
 * only when its block is present and switched on, exposure-time correction (slope times
 * polynomial), per-pixel relative response, dark subtraction, transmission and absorbance (which
 * need both reference and dark), and absolute irradiance. PipelineTest drives a four-pixel slice
 * with hand-worked numbers. PipelineFormulaTest compares every output, bit for bit, with
 * reference::runPipeline on random spectra salted with awkward values. In each test the blocks and
 * spectra are set first and the status switches next, and SetCCDData then runs the pipeline and
 * fills OutputData.
 */
#include "ObjectSpectrometer.h"
#include "ReferencePipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace cvvelda
{
namespace
{

using testing::DoubleEq;
using testing::Pointwise;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class PipelineTest : public testing::Test
{
protected:
    // Fewer than MAX_CCD_POINTS, so every test can also check that the pipeline leaves the rest of
    // each array at zero.
    static constexpr int Pixels = 4;

    // Must come before any run: a fresh slice has zero pixels and writes nothing.
    void SetUp() override { slice->SetMaxPixelNum(Pixels); }

    void run(std::vector<double> raw, int32_t expTime = 1000, int32_t gain = 0)
    {
        raw.resize(MAX_CCD_POINTS, 777.0); // entries past the pixel count must not be read
        slice->SetCCDData(expTime, gain, raw.data(), 123);
    }

    // The first Pixels entries of one output array; the rest must be zero.
    static std::vector<double> valid(const TCCDDataArray &array)
    {
        for (int i = Pixels; i < MAX_CCD_POINTS; ++i) EXPECT_EQ(array[i], 0.0) << i;
        // The array decays to a pointer, so this copies exactly the first Pixels values.
        return {array, array + Pixels};
    }
    static std::vector<double> zeros() { return std::vector<double>(Pixels, 0.0); }

    void giveETC(double slope, std::vector<double> coefficients)
    {
        TETCCalibPara etc{};
        etc.Existed = 1;
        etc.slope = slope;
        // PolyDegree counts coefficients, not the polynomial's degree: {} is no term at all and
        // {3.0} a constant.
        etc.PolyDegree = static_cast<uint8_t>(coefficients.size());
        for (size_t j = 0; j < coefficients.size(); ++j) etc.PolyCoeff[j] = coefficients[j];
        // Asserted because the setter refuses more than MaxPolyDegree terms.
        ASSERT_TRUE(slice->SetSpectrometerETCProperty(etc));
        // Only status 1 turns the correction on, and only once its block exists.
        slice->SetETCStatus(1);
    }
    void giveRRC(std::vector<double> factors)
    {
        // make_unique value-initialises the record, so factors past the ones given are zero.
        auto rrc = std::make_unique<TRRCCalibPara>();
        rrc->Existed = 1;
        for (size_t i = 0; i < factors.size(); ++i) rrc->CalibData[i] = factors[i];
        slice->SetSpectrometerRRCProperty(*rrc);
        slice->SetRRCStatus(1);
    }
    void giveAIC(std::vector<double> factors)
    {
        auto aic = std::make_unique<TAICCalibPara>();
        aic->Existed = 1;
        // The irradiance block has no switch: giving it is enough to turn the step on.
        aic->IntenUnit = mWcmnm;
        for (size_t i = 0; i < factors.size(); ++i) aic->CalibData[i] = factors[i];
        slice->SetSpectrometerAICProperty(*aic);
    }

    const TOutputData &out() const { return slice->OutputData(); }

    std::unique_ptr<TSpectrometer> slice = std::make_unique<TSpectrometer>(1, '.');
};

TEST_F(PipelineTest, RawValuesAreFlooredAndPassThroughWithoutCorrections)
{
    // 0 and -3 fall below the floor and become 0.01, while 0.0100001 stays above it.
    run({0.0, -3.0, 0.01, 0.0100001});
    const std::vector<double> floored{0.01, 0.01, 0.01, 0.0100001};
    EXPECT_EQ(valid(out().CCDData), floored);
    EXPECT_EQ(valid(out().CalibData), floored);
    EXPECT_EQ(valid(out().DarkSubData), floored);
    // Without reference, dark or irradiance block these steps store zeros.
    EXPECT_EQ(valid(out().ToverRData), zeros());
    EXPECT_EQ(valid(out().AbsorbData), zeros());
    EXPECT_EQ(valid(out().AbsIntenData), zeros());
    // Each run records its exposure time in the working parameters.
    EXPECT_EQ(slice->WorkPara().ExpTime, 1000);
}

TEST_F(PipelineTest, NewSliceStartsWithDefaults)
{
    TSpectrometer fresh(7, ',');
    EXPECT_EQ(fresh.IndexNo(), 7);
    EXPECT_EQ(fresh.SpectroProperty().MaxPixelPoints, 0);
    EXPECT_EQ(fresh.WorkPara().ExpTime, 50);
    EXPECT_EQ(fresh.WorkPara().CCDGain, 0);
    EXPECT_EQ(fresh.GetETCStatus(), 0);
    EXPECT_FALSE(fresh.RefFlag());
    EXPECT_FALSE(fresh.DrkFlag());
    EXPECT_TRUE(fresh.CalibFileName().empty());
    // Without pixels the pipeline writes nothing.
    std::vector<double> raw(MAX_CCD_POINTS, 100.0);
    // The fresh slice keeps its default pixel count of zero.
    fresh.SetCCDData(100, 0, raw.data(), 0);
    for (double v : fresh.OutputData().CCDData) ASSERT_EQ(v, 0.0);
}

TEST_F(PipelineTest, PixelCountIgnoresNonPositiveAndOversizedValues)
{
    // Zero, negative and over-wide counts are ignored, so the count set in SetUp stays.
    for (int32_t value : {0, -1, MAX_CCD_POINTS + 1}) {
        slice->SetMaxPixelNum(value);
        EXPECT_EQ(slice->SpectroProperty().MaxPixelPoints, Pixels) << value;
    }
    slice->SetMaxPixelNum(2);
    EXPECT_EQ(slice->SpectroProperty().MaxPixelPoints, 2);
}

TEST_F(PipelineTest, ShrinkingThePixelCountClearsTheRestOfTheOutput)
{
    run({5, 6, 7, 8});
    slice->SetMaxPixelNum(2);
    // The second run must clear entries 2 and 3 that the first run wrote.
    run({5, 6, 7, 8});
    EXPECT_EQ(out().CCDData[1], 6.0);
    EXPECT_EQ(out().CCDData[2], 0.0);
    EXPECT_EQ(out().CalibData[3], 0.0);
}

TEST_F(PipelineTest, ExposureCorrectionWithoutCoefficientsGivesTheFloor)
{
    // With no terms the polynomial is 0, so 3 × 0 falls to the floor.
    giveETC(3.0, {});
    run({100, 200, 300, 400});
    EXPECT_EQ(valid(out().CalibData), std::vector<double>(Pixels, 0.01));
}

TEST_F(PipelineTest, ExposureCorrectionWithOneCoefficientIsConstant)
{
    // 2 × 3 = 6 whatever the raw value.
    giveETC(2.0, {3.0});
    run({100, 200, 0, 400});
    EXPECT_EQ(valid(out().CalibData), std::vector<double>(Pixels, 6.0));
}

TEST_F(PipelineTest, ExposureCorrectionIdentityKeepsTheRawValues)
{
    giveETC(1.0, {0.0, 1.0});
    // 1 × (0 + x) = x, so CalibData equals the floored raw values (0.5 stays, -2 becomes 0.01).
    run({100, 0.5, -2, 4000});
    EXPECT_EQ(valid(out().CalibData), valid(out().CCDData));
}

TEST_F(PipelineTest, ExposureCorrectionPolynomial)
{
    // 0.5 * (1 + 2x + 0.5x^2) of the floored raw value (a raw 0 enters as 0.01), floored
    giveETC(0.5, {1.0, 2.0, 0.5});
    run({100, 2, 0, 10});
    // For example x = 100 gives 0.5 × (1 + 200 + 5000) = 2600.5, and the 0.01 floor gives 0.5 ×
    // 1.02005 = 0.510025.
    EXPECT_THAT(valid(out().CalibData), Pointwise(DoubleEq(), {2600.5, 3.5, 0.510025, 35.5}));
    // A negative slope makes every value -1, which is floored.
    giveETC(-1.0, {1.0});
    run({100, 2, 0, 10});
    EXPECT_EQ(valid(out().CalibData), std::vector<double>(Pixels, 0.01));
}

TEST_F(PipelineTest, RelativeResponseMultipliesEachPixelAndFloors)
{
    giveRRC({2.0, 0.001, 3.0, 0.5});
    run({100, 5, 10, 4});
    // 5 × 0.001 = 0.005 falls below the floor and becomes 0.01.
    EXPECT_EQ(valid(out().CalibData), (std::vector<double>{200, 0.01, 30, 2}));
}

TEST_F(PipelineTest, BothCorrectionsRunInOrder)
{
    giveETC(2.0, {0.0, 1.0});
    giveRRC({0.5, 0.25, 1.0, 0.0});
    run({10, 8, 3, 7});
    // The exposure step doubles the values to {20, 16, 6, 14}, and the response factors then give
    // {10, 4, 6, 0 → 0.01}. Run in the other order, the last pixel would be 2 × 0.01 = 0.02, so
    // the last value shows the order.
    EXPECT_EQ(valid(out().CalibData), (std::vector<double>{10, 4, 6, 0.01}));
}

TEST_F(PipelineTest, SwitchesNeedTheirBlocksAndOnlyOneTurnsThemOn)
{
    // No block is present yet, so both switches stay at 0.
    slice->SetETCStatus(1);
    slice->SetRRCStatus(1);
    EXPECT_EQ(slice->GetETCStatus(), 0);
    EXPECT_EQ(slice->GetRRCStatus(), 0);
    run({10, 20, 30, 40});
    EXPECT_EQ(valid(out().CalibData), valid(out().CCDData));

    giveETC(2.0, {5.0});
    giveRRC({3, 3, 3, 3});
    // Values other than 1 are stored but do not enable the step, so the output equals the raw
    // values.
    slice->SetETCStatus(2);
    slice->SetRRCStatus(7);
    EXPECT_EQ(slice->GetETCStatus(), 2);
    EXPECT_EQ(slice->GetRRCStatus(), 7);
    run({10, 20, 30, 40});
    EXPECT_EQ(valid(out().CalibData), (std::vector<double>{10, 20, 30, 40}));
    slice->SetETCStatus(0);
    EXPECT_EQ(slice->GetETCStatus(), 0);
}

TEST_F(PipelineTest, DarkSubtractionHasNoFloor)
{
    std::vector<double> dark{5, 20, 0, 1.5};
    dark.resize(MAX_CCD_POINTS);
    slice->SetDarkData(dark.data());
    run({10, 10, 10, 10});
    // 10 - 20 stays at -10: this step is not floored.
    EXPECT_EQ(valid(out().DarkSubData), (std::vector<double>{5, -10, 10, 8.5}));
    // A dark without a reference gives no transmission and no absorbance.
    EXPECT_EQ(valid(out().ToverRData), zeros());
    EXPECT_EQ(valid(out().AbsorbData), zeros());
}

TEST_F(PipelineTest, TransmissionAndAbsorbanceNeedReferenceAndDark)
{
    std::vector<double> ref{1010, 110, 20, 60};
    ref.resize(MAX_CCD_POINTS);
    slice->SetRefData(ref.data());
    run({110, 20, 20, 12});
    EXPECT_EQ(valid(out().ToverRData), zeros()); // reference alone
    EXPECT_EQ(valid(out().AbsorbData), zeros());

    std::vector<double> dark{10, 10, 20, 10};
    dark.resize(MAX_CCD_POINTS);
    slice->SetDarkData(dark.data());
    run({110, 20, 20, 12});
    // DarkSub = {100, 10, 0, 2}; Ref - Dark = {1000, 100, 0 -> 0.01, 50}
    EXPECT_EQ(valid(out().DarkSubData), (std::vector<double>{100, 10, 0, 2}));
    // 100/1000, 10/100, 0/0.01 and 2/50.
    EXPECT_THAT(valid(out().ToverRData), Pointwise(DoubleEq(), {0.1, 0.1, 0.0, 0.04}));
    // log10((Ref - Dark) / DarkSub); a pixel without light left stores 0
    const std::vector<double> absorb = valid(out().AbsorbData);
    // log10(1000/100) = 1, and the same for 100/10. The last pixel is log10(50/2).
    EXPECT_DOUBLE_EQ(absorb[0], 1.0);
    EXPECT_DOUBLE_EQ(absorb[1], 1.0);
    EXPECT_EQ(absorb[2], 0.0);
    EXPECT_DOUBLE_EQ(absorb[3], std::log10(25.0));
}

TEST_F(PipelineTest, ReferenceEqualToDarkUsesTheFloorAsDivisor)
{
    std::vector<double> same{30, 30, 30, 30};
    same.resize(MAX_CCD_POINTS);
    slice->SetRefData(same.data());
    slice->SetDarkData(same.data());
    run({30.5, 31, 29, 30});
    // DarkSub = {0.5, 1, -1, 0}; divisor 0.01
    EXPECT_THAT(valid(out().ToverRData), Pointwise(DoubleEq(), {50.0, 100.0, -100.0, 0.0}));
    const std::vector<double> absorb = valid(out().AbsorbData);
    EXPECT_DOUBLE_EQ(absorb[0], std::log10(0.01 / 0.5)); // numerator is the floor
    // log10(0.01/1) = -2: the absorbance may be negative. Pixels with no light left (-1 and 0)
    // store 0.
    EXPECT_DOUBLE_EQ(absorb[1], -2.0);
    EXPECT_EQ(absorb[2], 0.0);
    EXPECT_EQ(absorb[3], 0.0);
}

TEST_F(PipelineTest, AbsoluteIrradianceWithoutDarkUsesTheCalibratedValues)
{
    giveAIC({2.0, 4.0, 0.5, 1.0});
    run({100, 40, 10, 0}, 1000, 20); // gain 20: factor 10
    // 1e6 * x / (10 * 1000 * f)
    EXPECT_THAT(valid(out().AbsIntenData), Pointwise(DoubleEq(), {5000.0, 1000.0, 2000.0, 1.0}));
    // Gain 0 gives factor 1: 1e6 × 100 / (500 × 2) = 100000.
    run({100, 40, 10, 0}, 500, 0);
    EXPECT_THAT(valid(out().AbsIntenData),
                Pointwise(DoubleEq(), {100000.0, 20000.0, 40000.0, 20.0}));
}

TEST_F(PipelineTest, AbsoluteIrradianceUsesTheDarkSubtractedValues)
{
    giveAIC({2.0, 4.0, 0.5, 1.0});
    std::vector<double> dark{50, 20, 5, 0};
    dark.resize(MAX_CCD_POINTS);
    slice->SetDarkData(dark.data());
    run({100, 40, 10, 0}, 1000, 20); // DarkSub = {50, 20, 5, 0.01}
    // 1e6 * d / (10 * 1000 * f)
    EXPECT_THAT(valid(out().AbsIntenData), Pointwise(DoubleEq(), {2500.0, 500.0, 1000.0, 1.0}));
}

TEST_F(PipelineTest, AbsoluteIrradianceWithoutFiniteAnswerStoresZero)
{
    giveAIC({0.0, 4.0, 0.0, 1.0});
    run({100, 40, 10, 5}, 1000, 0);
    // A zero factor divides by zero, so that pixel stores 0. The others give 1e6 × 40 / (1000 × 4)
    // = 10000 and 1e6 × 5 / 1000 = 5000.
    EXPECT_THAT(valid(out().AbsIntenData), Pointwise(DoubleEq(), {0.0, 10000.0, 0.0, 5000.0}));
    // A zero exposure time makes every divisor zero, so every pixel stores 0.
    run({100, 40, 10, 5}, 0, 0); // zero exposure
    EXPECT_EQ(valid(out().AbsIntenData), zeros());
}

TEST_F(PipelineTest, NothingNonFiniteLeavesThePipeline)
{
    giveRRC({1e308, 1.0, 1.0, 1.0});
    std::vector<double> ref{Inf, 10, 10, 10};
    ref.resize(MAX_CCD_POINTS);
    slice->SetRefData(ref.data());
    std::vector<double> dark{0, NaN, 0, 0};
    dark.resize(MAX_CCD_POINTS);
    slice->SetDarkData(dark.data());
    // The tiny factor makes pixel 0's irradiance overflow to infinity, which must be stored as 0.
    giveAIC({1e-320, 1.0, 1.0, 1.0});
    run({100, 5, NaN, Inf});
    const TOutputData &o = out();
    for (const TCCDDataArray *array : {&o.CCDData, &o.CalibData, &o.DarkSubData, &o.ToverRData,
                                       &o.AbsorbData, &o.AbsIntenData}) {
        for (double v : *array) ASSERT_TRUE(std::isfinite(v));
    }
    // Floored steps store the floor, the others 0.
    EXPECT_EQ(o.CCDData[2], 0.01);   // NaN raw value
    EXPECT_EQ(o.CCDData[3], 0.01);   // infinite raw value
    EXPECT_EQ(o.CalibData[0], 0.01); // overflowing response factor
    EXPECT_EQ(o.DarkSubData[1], 0.0);
    // Pixel 0's DarkSub is 0.01 - 0 = 0.01, and the infinite span is floored, giving 1.
    EXPECT_EQ(o.ToverRData[0], 0.01 / 0.01); // infinite reference: its divisor is the floor too
    // The NaN dark makes DarkSub 0, so the transmission is 0/10.
    EXPECT_EQ(o.ToverRData[1], 0.0);
}

TEST_F(PipelineTest, NonFiniteCorrectionsStoreTheFloor)
{
    const struct {
        double slope, coefficient;
    } cases[] = {{1e308, 10.0}, {-1e308, 10.0}, {NaN, 1.0}, {Inf, 1.0}, {0.0, Inf}};
    for (const auto &c : cases) {
        giveETC(c.slope, {c.coefficient});
        run({100, 5, 1, 0});
        EXPECT_EQ(valid(out().CalibData), std::vector<double>(Pixels, 0.01)) << c.slope;
        // No dark is set, so DarkSub repeats the floored CalibData.
        EXPECT_EQ(valid(out().DarkSubData), std::vector<double>(Pixels, 0.01)) << c.slope;
    }
}

TEST_F(PipelineTest, SetterMergeKeepsAbsentBlocksAndOwnCounts)
{
    giveETC(2.0, {1.0, 2.0});
    auto given = std::make_unique<TSpectrometerProperty>();
    given->MaxPixelPoints = 99;
    given->WCalibPara.existed = 1;
    given->WCalibPara.WCalCoeff[1] = 0.5;
    given->WCalibPara.PCalCoeff[1] = 2.0;
    given->RRCCalibPara.Existed = 1;
    // Filled past the slice's pixel count, so a copy of too many entries would show at index
    // Pixels.
    for (int i = 0; i < MAX_CCD_POINTS; ++i) given->RRCCalibPara.CalibData[i] = 3.0;
    given->AICCalibPara.CCDGain = 9;
    slice->SetSpectrometerProperty(*given);

    const TSpectrometerProperty &own = slice->SpectroProperty();
    // The slice keeps its own pixel count and ignores the 99 given.
    EXPECT_EQ(own.MaxPixelPoints, Pixels);
    EXPECT_EQ(own.WCalibPara.existed, 1);
    EXPECT_EQ(own.WCalibPara.WCalCoeff[1], 0.5);
    EXPECT_EQ(own.ETCCalibPara.Existed, 1); // absent in the given record: kept
    EXPECT_EQ(own.ETCCalibPara.PolyCoeff[1], 2.0);
    EXPECT_EQ(own.RRCCalibPara.CalibData[Pixels - 1], 3.0);
    EXPECT_EQ(own.RRCCalibPara.CalibData[Pixels], 0.0); // only this slice's pixel count
    // The given irradiance block is absent, so none of its fields are copied, not even CCDGain.
    EXPECT_EQ(own.AICCalibPara.Existed, 0);
    EXPECT_EQ(own.AICCalibPara.CCDGain, 0);
}

TEST_F(PipelineTest, ExposureCorrectionSetterCopiesOnlyTheCountAndRefusesTooMany)
{
    // Five terms first, so that PolyCoeff[2] holds 3 before the narrower record arrives.
    giveETC(1.0, {1, 2, 3, 4, 5});
    TETCCalibPara etc{};
    etc.Existed = 1;
    etc.slope = 4.0;
    etc.PolyDegree = 2;
    etc.PolyCoeff[0] = 10;
    etc.PolyCoeff[1] = 20;
    etc.PolyCoeff[2] = 30;
    ASSERT_TRUE(slice->SetSpectrometerETCProperty(etc));
    const TETCCalibPara &own = slice->SpectroProperty().ETCCalibPara;
    EXPECT_EQ(own.PolyDegree, 2);
    EXPECT_EQ(own.PolyCoeff[1], 20.0);
    EXPECT_EQ(own.PolyCoeff[2], 3.0); // beyond the count: left as it was

    etc.PolyDegree = MaxPolyDegree + 1;
    etc.slope = 99.0;
    // Too many terms: the setter returns false and changes nothing, not even the slope.
    EXPECT_FALSE(slice->SetSpectrometerETCProperty(etc));
    EXPECT_EQ(own.PolyDegree, 2);
    EXPECT_EQ(own.slope, 4.0);
    etc.Existed = 0; // an absent block changes nothing either
    // An absent block is accepted but changes nothing.
    EXPECT_TRUE(slice->SetSpectrometerETCProperty(etc));
    EXPECT_EQ(own.slope, 4.0);
}

TEST_F(PipelineTest, ReferenceAndDarkGettersNeedTheirSpectra)
{
    double buffer[Pixels] = {-1, -2, -3, -4};
    // Without a spectrum both getters return -1 and leave the buffer untouched.
    EXPECT_EQ(slice->GetRefData(buffer), -1);
    EXPECT_EQ(slice->GetDrkData(buffer), -1);
    EXPECT_EQ(buffer[0], -1.0);
    EXPECT_EQ(buffer[3], -4.0);

    std::vector<double> ref{1, 2, 3, 4};
    // The tail of 55s must not reach the four-entry buffer, so the getter may copy only the pixel
    // count.
    ref.resize(MAX_CCD_POINTS, 55.0);
    slice->SetRefData(ref.data()); // no calibration file: kept in memory only
    EXPECT_TRUE(slice->RefFlag());
    EXPECT_EQ(slice->GetRefData(buffer), 1);
    EXPECT_EQ(std::vector<double>(buffer, buffer + Pixels), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(slice->GetDrkData(buffer), -1);
}

TEST_F(PipelineTest, OutputRecordStaysAtItsAddress)
{
    const TOutputData *before = &slice->OutputData();
    run({1, 2, 3, 4});
    run({5, 6, 7, 8});
    // Callers may hold the reference: every run rewrites the same record in place.
    EXPECT_EQ(&slice->OutputData(), before);
    EXPECT_EQ(before->CCDData[0], 5.0);
    slice->ResetOutputDataRecord();
    // The reset zeroes the record in place, seen through the old pointer.
    EXPECT_EQ(before->CCDData[0], 0.0);
}

// The pipeline against its formulas computed one pixel at a time: every value the same, bit for
// bit, but the absorbance, whose vector logarithm may differ from the scalar one by an ulp or
// two.
struct FormulaCase {
    const char *name;
    int pixels;
    int etcTerms; ///< -1: exposure-time correction off
    bool rrc, aic, ref, dark;
    int32_t expTime, gain;
};

class PipelineFormulaTest : public testing::TestWithParam<FormulaCase>
{
protected:
    // Spectra of the 12-bit scale with every kind of awkward value among them.
    static std::vector<double> spectrum(std::mt19937_64 &rng, double scale)
    {
        static constexpr double awkward[] = {0.0, -0.0, 0.01,  0.0100001, -5.0,  NaN,
                                             Inf, -Inf, 1e308, -1e308,    5e-324};
        std::uniform_real_distribution<double> counts(-100.0, 4200.0);
        std::vector<double> values(MAX_CCD_POINTS);
        for (double &v : values)
            v = rng() % 9 == 0 ? awkward[rng() % std::size(awkward)] : counts(rng) * scale;
        return values;
    }
};

TEST_P(PipelineFormulaTest, EveryOutputFollowsTheFormulas)
{
    const FormulaCase &c = GetParam();
    // The seed depends only on the case, so each case draws the same spectra on every run.
    std::mt19937_64 rng(static_cast<uint64_t>(c.pixels) * 131 + c.etcTerms);
    TSpectrometer slice(1, '.');
    slice.SetMaxPixelNum(c.pixels);
    reference::SliceCalibration formulas{c.pixels};

    TETCCalibPara etc{};
    etc.Existed = 1;
    etc.slope = 1.01;
    etc.PolyDegree = static_cast<uint8_t>(std::max(c.etcTerms, 0));
    // The linear term is 1/2 and the others are 1e-4/(j + 1), which keeps the correction close to
    // linear.
    for (int j = 0; j < etc.PolyDegree; ++j) etc.PolyCoeff[j] = (j == 1 ? 1.0 : 1e-4) / (j + 1);
    // etcTerms -1 leaves the switch off and formulas.etc null. The record is still built but goes
    // unused.
    if (c.etcTerms >= 0) {
        ASSERT_TRUE(slice.SetSpectrometerETCProperty(etc));
        slice.SetETCStatus(1);
        formulas.etc = &etc;
    }
    auto rrc = std::make_unique<TRRCCalibPara>();
    auto aic = std::make_unique<TAICCalibPara>();
    // All four spectra are drawn in a fixed order, whichever blocks the case uses, so the raw
    // spectrum depends only on the seed.
    const std::vector<double> factors = spectrum(rng, 1e-3), irradiance = spectrum(rng, 1e-3);
    const std::vector<double> ref = spectrum(rng, 1.0), dark = spectrum(rng, 0.1);
    std::copy(factors.begin(), factors.end(), rrc->CalibData);
    std::copy(irradiance.begin(), irradiance.end(), aic->CalibData);
    rrc->Existed = aic->Existed = 1;
    if (c.rrc) {
        slice.SetSpectrometerRRCProperty(*rrc);
        slice.SetRRCStatus(1);
        // The formulas point into the records, which live to the end of the test.
        formulas.rrc = rrc->CalibData;
    }
    if (c.aic) {
        slice.SetSpectrometerAICProperty(*aic);
        formulas.aic = aic->CalibData;
    }
    if (c.ref) {
        slice.SetRefData(ref.data());
        formulas.ref = ref.data();
    }
    if (c.dark) {
        slice.SetDarkData(dark.data());
        formulas.dark = dark.data();
    }

    const std::vector<double> raw = spectrum(rng, 1.0);
    slice.SetCCDData(c.expTime, c.gain, raw.data(), 0);
    auto expected = std::make_unique<TOutputData>();
    reference::runPipeline(formulas, c.expTime, c.gain, raw.data(), *expected);

    const TOutputData &out = slice.OutputData();
    const auto same = [](const TCCDDataArray &a, const TCCDDataArray &b) {
        // memcmp compares bits, so -0.0 against 0.0 or differing NaN bits counts as a mismatch.
        return std::memcmp(a, b, sizeof(TCCDDataArray)) == 0;
    };
    EXPECT_TRUE(same(out.CCDData, expected->CCDData));
    EXPECT_TRUE(same(out.CalibData, expected->CalibData));
    EXPECT_TRUE(same(out.DarkSubData, expected->DarkSubData));
    EXPECT_TRUE(same(out.ToverRData, expected->ToverRData));
    EXPECT_TRUE(same(out.AbsIntenData, expected->AbsIntenData));
    for (int i = 0; i < MAX_CCD_POINTS; ++i)
        ASSERT_DOUBLE_EQ(out.AbsorbData[i], expected->AbsorbData[i]) << i;
}

// Cases cover full, odd and one-pixel widths, twenty terms, zero exposure, negative gain, and each
// optional step turned off in turn. The last argument names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineFormulaTest,
    testing::Values(
        FormulaCase{"EverythingOnFullWidth", MAX_CCD_POINTS, 4, true, true, true, true, 20000, 6},
        FormulaCase{"EverythingOnOddWidth", 1391, 4, true, true, true, true, 50, -7},
        FormulaCase{"OnePixel", 1, 3, true, true, true, true, 1000, 0},
        FormulaCase{"SevenPixelsTwentyTerms", 7, 20, true, true, true, true, 1, 41},
        FormulaCase{"PastOneBlock", 257, 2, false, true, true, true, 1000, 6},
        FormulaCase{"OneTermAtZeroExposure", 1000, 1, true, true, true, true, 0, 6},
        FormulaCase{"NoTermsNoReference", 600, 0, true, true, false, true, 500, 6},
        FormulaCase{"NoCorrections", MAX_CCD_POINTS, -1, false, false, false, false, 500, 6},
        FormulaCase{"ReferenceWithoutDark", 999, -1, true, true, true, false, 500, 6}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace cvvelda
