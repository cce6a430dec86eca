/*
 * Tests the numeric helpers for spectrometer data: a floor on values, linear interpolation, the
 * two calibration cubics between pixel and wavelength, and the resampling of a pixel array onto
 * one element per nanometre. calibration() builds a TWavelengthCalibPara marked existed, with the
 * wavelength (WCalCoeff) and pixel (PCalCoeff) coefficients given. The resampling tests use linear
 * pixel cubics, p = b0 + w, so each expected output can be read straight off the fixture's input.
 */
#include "dataoperator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace cvvelda
{
namespace
{

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(ConfineData, FloorsAtOneHundredth)
{
    // Anything below 0.01, including 0, negatives and -Inf, becomes 0.01; larger values pass
    // unchanged, +Inf included.
    struct {
        double in, out;
    } cases[] = {{0.0, 0.01},    {-5.0, 0.01}, {0.01, 0.01}, {0.0100001, 0.0100001}, {0.02, 0.02},
                 {4095.0, 4095}, {-Inf, 0.01}, {Inf, Inf},   {0.009999, 0.01}};
    for (const auto &c : cases) EXPECT_EQ(ConfineData(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(ConfineData(NaN)));
}

TEST(InterpolateValue, RefusesDegenerateSpansAndLeavesTheOutputAlone)
{
    // y starts at 42 to show that a refused call writes nothing.
    double y = 42.0;
    EXPECT_FALSE(InterpolateValue(y, 3.0, 2.0, 10.0, 2.0, 20.0)); // preX = postX
    EXPECT_FALSE(InterpolateValue(y, 2.0, 2.0, 10.0, 4.0, 20.0)); // x = preX
    EXPECT_EQ(y, 42.0);
    // (3 - 2) / (4 - 2) × (20 - 10) + 10 = 15; x = 6 gives 10 + 2 × 10 = 30.
    ASSERT_TRUE(InterpolateValue(y, 3.0, 2.0, 10.0, 4.0, 20.0));
    EXPECT_EQ(y, 15.0);
    ASSERT_TRUE(InterpolateValue(y, 6.0, 2.0, 10.0, 4.0, 20.0)); // extrapolates as well
    EXPECT_EQ(y, 30.0);
}

TWavelengthCalibPara calibration(const double (&a)[4], const double (&b)[4])
{
    TWavelengthCalibPara para{};
    para.existed = 1;
    for (int i = 0; i < 4; ++i) {
        para.WCalCoeff[i] = a[i];
        para.PCalCoeff[i] = b[i];
    }
    return para;
}

TEST(CalcWavelengthFromPixel, EvaluatesTheCubicAndRefusesNegativeOrUndefinedValues)
{
    const auto para = calibration({300.0, 0.5, 0.001, 0.000002}, {0, 0, 0, 0});
    // 300 + 0.5*10 + 0.001*100 + 0.000002*1000
    EXPECT_DOUBLE_EQ(CalcWavelengthFromPixel(10, para), 305.102);
    EXPECT_EQ(CalcWavelengthFromPixel(0, para), 300.0); // 0^0 = 1
    // -10 + 2 × 5 = 0 is returned; -10 + 2 × 4 = -2 is negative and gives -1, as do NaN and
    // infinite results.
    EXPECT_EQ(CalcWavelengthFromPixel(5, calibration({-10.0, 2.0, 0, 0}, {0, 0, 0, 0})), 0.0);
    EXPECT_EQ(CalcWavelengthFromPixel(4, calibration({-10.0, 2.0, 0, 0}, {0, 0, 0, 0})), -1.0);
    EXPECT_EQ(CalcWavelengthFromPixel(1, calibration({NaN, 0, 0, 0}, {0, 0, 0, 0})), -1.0);
    EXPECT_EQ(CalcWavelengthFromPixel(1, calibration({Inf, 0, 0, 0}, {0, 0, 0, 0})), -1.0);
}

TEST(CalcFloatPixelFromWavelength, EvaluatesTheOtherCubic)
{
    const auto para = calibration({0, 0, 0, 0}, {-100.0, 0.5, 0.0, 1e-6});
    // -100 + 0.5 × 500 + 1e-6 × 500³ = 275.
    EXPECT_DOUBLE_EQ(CalcFloatPixelFromWavelength(500.0, para), -100.0 + 250.0 + 125.0);
    EXPECT_EQ(CalcFloatPixelFromWavelength(0.0, para), -100.0);
}

class FormatStandardSpectrumTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Uneven steps (3 per pixel plus i mod 7), so reading a wrong pixel or a wrong neighbour
        // changes the value.
        for (int i = 0; i < MAX_CCD_POINTS; ++i) input[i] = 1000.0 + 3.0 * i + (i % 7);
    }
    // out[0] holds 360 nm; the tests check wavelengths 360 to 830.
    double element(int wavelength) const { return out[wavelength - 360]; }

    TCCDDataArray input{}; // fixtures live on the heap
    TSpectrumArray out{};
};

TEST_F(FormatStandardSpectrumTest, IdentityMappingTakesThePixelOfEachWavelength)
{
    // p = w, so each wavelength reads the pixel of the same number.
    const auto para = calibration({0, 0, 0, 0}, {0.0, 1.0, 0.0, 0.0});
    FormatStandardSpectrum(input, 1000, para, out);
    EXPECT_EQ(element(360), input[360]);
    EXPECT_EQ(element(830), input[830]);
    for (int w = 360; w <= 830; ++w) ASSERT_EQ(element(w), input[w]) << w;
}

TEST_F(FormatStandardSpectrumTest, WavelengthsBeyondTheLastPixelAreZero)
{
    const auto para = calibration({0, 0, 0, 0}, {0.0, 1.0, 0.0, 0.0});
    // With 500 pixels, 500 nm maps to pixel 500, one past the last, and gets 0.
    FormatStandardSpectrum(input, 500, para, out);
    EXPECT_EQ(element(499), input[499]);
    for (int w = 500; w <= 830; ++w) ASSERT_EQ(element(w), 0.0) << w;
}

TEST_F(FormatStandardSpectrumTest, HalfPixelPositionsGiveTheMeanOfTheNeighbours)
{
    // p = w - 359.5 falls halfway between pixels w - 360 and w - 359.
    const auto para = calibration({0, 0, 0, 0}, {-359.5, 1.0, 0.0, 0.0});
    FormatStandardSpectrum(input, 1000, para, out);
    for (int w = 360; w <= 830; ++w) {
        const double mean = (input[w - 360] + input[w - 359]) / 2.0;
        ASSERT_DOUBLE_EQ(element(w), mean) << w;
    }
}

TEST_F(FormatStandardSpectrumTest, NoCalibrationCopiesTheFirstPixel)
{
    // A default-initialised para puts input[0] at every wavelength.
    FormatStandardSpectrum(input, 1000, TWavelengthCalibPara{}, out);
    for (double v : out) ASSERT_EQ(v, input[0]);
}

TEST_F(FormatStandardSpectrumTest, NegativeAndFirstAndLastPositions)
{
    // p = w - 400: negative below 400 nm, pixel 0 at 400 nm, the last pixel (n - 1 = 99) at 499.
    const auto para = calibration({0, 0, 0, 0}, {-400.0, 1.0, 0.0, 0.0});
    FormatStandardSpectrum(input, 100, para, out);
    EXPECT_EQ(element(399), 0.0);
    EXPECT_EQ(element(400), input[0]);
    EXPECT_EQ(element(499), input[99]);
    EXPECT_EQ(element(500), 0.0);
}

TEST_F(FormatStandardSpectrumTest, NoPixelsOrUndefinedPositionsGiveZeros)
{
    // out[0] is set to 1 first so the test sees it overwritten with 0.
    for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
        out[0] = 1.0;
        FormatStandardSpectrum(input, n, TWavelengthCalibPara{}, out);
        for (double v : out) ASSERT_EQ(v, 0.0) << n;
    }
    // An undefined or infinite b0 makes every position undefined, giving all zeros.
    for (double b0 : {NaN, Inf, -Inf}) {
        out[0] = 1.0;
        FormatStandardSpectrum(input, 1000, calibration({0, 0, 0, 0}, {b0, 1.0, 0.0, 0.0}), out);
        for (double v : out) ASSERT_EQ(v, 0.0) << b0;
    }
}

TEST_F(FormatStandardSpectrumTest, PixelCountsAboveTheArrayReadOnlyTheArray)
{
    // 360 nm maps to the last pixel of the array, every later wavelength beyond it.
    const auto para = calibration({0, 0, 0, 0}, {2087.0, 1.0, 0.0, 0.0});
    // 2087 + 360 = 2447; the count of 100000 is limited to the array, so nothing past that pixel
    // is read.
    FormatStandardSpectrum(input, 100000, para, out);
    EXPECT_EQ(element(360), input[2447]);
    for (int w = 361; w <= 830; ++w) ASSERT_EQ(element(w), 0.0) << w;
}

} // namespace
} // namespace cvvelda
