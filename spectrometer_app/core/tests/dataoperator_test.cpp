/*
 * Tests the data helpers: integer reading from INI files, the in-place quicksort and its partition
 * step, the walkers that climb to a peak top or descend to a valley, peak-centre finding, the
 * wavelength-to-pixel lookup and the minutes:seconds formatter. ReadIniIntegerTest writes each
 * text to a temporary folder, so every case reads a real file through cvp::IniFile. The peak tests
 * build sampled Gaussians with gaussian(). They measure FindPeakCentre against FindPeakTop and the
 * valley walkers, which give the top it falls back to and the bounds it must stay within.
 */
#include "dataoperator.h"

#include <cvplatform/IniFile.h>
#include <cvplatform/Paths.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace nox
{
namespace
{

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// The TempFolder gives each test its own directory. iniWith rewrites the same Para.Ini on every
// call, so each case reads only its own text.
class ReadIniIntegerTest : public testing::Test
{
protected:
    cvp::IniFile iniWith(const std::string &text)
    {
        const std::string path = folder_.file("Para.Ini");
        EXPECT_TRUE(cvp::writeFileAtomically(path, text));
        return cvp::IniFile(path);
    }

    cvp::test::TempFolder folder_;
};

// Accepted forms are decimal with an optional sign and leading zeros, and hexadecimal after '$'
// with the sign before the '$'. Both int32 limits must come through exactly.
TEST_F(ReadIniIntegerTest, ReadsDecimalAndDollarHexadecimal)
{
    struct Case {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"12", 12},
        {"-7", -7},
        {"+8", 8},
        {"$1F", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"0012", 12},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
    };
    for (const auto &c : cases) {
        const auto ini = iniWith(std::string("[COMMON]\nValue=") + c.text + "\n");
        EXPECT_EQ(ReadIniInteger(ini, "COMMON", "Value", -99), c.expected) << c.text;
    }
}

TEST_F(ReadIniIntegerTest, AnythingElseGivesTheDefault)
{
    // Rejected forms include trailing text, fractions, the 0x prefix, a sign after '$', two signs,
    // inner blanks and values one past either int32 limit. $80000000 is 2147483648, which is also
    // out of range.
    const char *texts[] = {"12a", "abc", "",    "1.5",        "$",           "$G1",       "0x1F",
                           "- 5", "$-1", "+-3", "2147483648", "-2147483649", "$80000000", "1 2"};
    for (const char *text : texts) {
        const auto ini = iniWith(std::string("[COMMON]\nValue=") + text + "\n");
        EXPECT_EQ(ReadIniInteger(ini, "COMMON", "Value", -99), -99) << '"' << text << '"';
    }
}

TEST_F(ReadIniIntegerTest, MissingFileSectionOrKeyGivesTheDefault)
{
    // The path lies under a folder that does not exist, so the file cannot be read.
    const cvp::IniFile absent(folder_.file("nowhere/Para.Ini"));
    EXPECT_EQ(ReadIniInteger(absent, "COMMON", "ExpTime", 1000), 1000);
    const auto ini = iniWith("[COMMON]\nExpTime=500\n");
    EXPECT_EQ(ReadIniInteger(ini, "OTHER", "ExpTime", 1000), 1000);
    // The section exists but the key does not.
    EXPECT_EQ(ReadIniInteger(ini, "COMMON", "AvgNum", 1), 1);
    EXPECT_EQ(ReadIniInteger(ini, "common", "exptime", 1000), 500); // names ignore case
}

// QuickSort sorts A[lo..hi] inclusively. An empty or inverted range, or one that reaches outside
// the array, leaves the array unchanged, and infinities sort to the ends.
TEST(QuickSort, SortsTheRangeOnly)
{
    struct Case {
        std::vector<double> in;
        int32_t lo, hi;
        std::vector<double> out;
    } cases[] = {
        {{3, 1, 2, 1}, 0, 3, {1, 1, 2, 3}},
        {{3, 1, 2, 1}, 2, 2, {3, 1, 2, 1}},       // lo = hi
        {{3, 1, 2, 1}, 3, 1, {3, 1, 2, 1}},       // lo > hi
        {{9, 5, 4, 3, 0}, 1, 3, {9, 3, 4, 5, 0}}, // ends untouched
        {{1, 2, 3, 4, 5}, 0, 4, {1, 2, 3, 4, 5}},
        {{5, 4, 3, 2, 1}, 0, 4, {1, 2, 3, 4, 5}},
        {{2, 2, 2}, 0, 2, {2, 2, 2}},
        {{-0.5, 7.25, -Inf, Inf, 0}, 0, 4, {-Inf, -0.5, 0, 7.25, Inf}},
        {{3, 1, 2}, 0, 3, {3, 1, 2}},  // hi beyond the array: refused
        {{3, 1, 2}, -1, 2, {3, 1, 2}}, // lo before it
    };
    for (auto &c : cases) {
        QuickSort(c.in, c.lo, c.hi);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(QuickSort, AgreesWithTheLibrarySortOnRandomArrays)
{
    // The fixed seed 7 makes runs repeatable. The values are quarter steps from -12.5 to 12.5, so
    // the large arrays hold many duplicates.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-50, 50);
    for (int size : {2, 3, 17, 100, 2448}) {
        std::vector<double> a(static_cast<std::size_t>(size));
        for (double &v : a) v = value(random) / 4.0;
        std::vector<double> expected = a;
        std::sort(expected.begin(), expected.end());
        QuickSort(a, 0, size - 1);
        EXPECT_EQ(a, expected) << size;
    }
}

TEST(QuickSortPartition, PlacesTheMiddleValue)
{
    // The middle element, 1, is also the smallest, so it must end at position 0 with every later
    // element at least 1.
    std::vector<double> a{5, 9, 1, 7, 3};
    const int32_t p = QuickSortPartition(a, 0, 4);
    EXPECT_EQ(a[p], 1.0); // A[2] was the pivot
    EXPECT_EQ(p, 0);
    for (int32_t i = p + 1; i < 5; ++i) EXPECT_GE(a[i], 1.0);
}

// FindPeakTop climbs from a start, bounded by the last index. The valley walkers descend from a
// top but stop one short of either end unless they start there.
TEST(PeakWalkers, FollowTheFlanks)
{
    const std::vector<double> plateau{1, 5, 5, 2};
    EXPECT_EQ(FindPeakTop(0, plateau, 3), 2); // crosses the plateau to the right
    EXPECT_EQ(FindPeakTop(3, plateau, 3), 2); // but not to the left
    const std::vector<double> tent{0, 1, 2, 3, 4, 3, 2, 1, 0};
    EXPECT_EQ(FindPeakTop(1, tent, 8), 4);
    EXPECT_EQ(FindPeakTop(7, tent, 8), 4);
    EXPECT_EQ(FindLeftValley(4, tent), 1);     // never below 1
    EXPECT_EQ(FindRightValley(4, tent, 8), 7); // never beyond last - 1
    EXPECT_EQ(FindLeftValley(0, tent), 0);
    EXPECT_EQ(FindRightValley(8, tent, 8), 8);
}

// Samples base + height*exp(-(i-centre)^2/(2*sigma^2)) at each integer i. A centre between
// integers gives a lopsided sampled peak.
std::vector<double> gaussian(int size, double centre, double sigma, double height, double base)
{
    std::vector<double> y(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        y[static_cast<std::size_t>(i)] =
            base + height * std::exp(-0.5 * std::pow((i - centre) / sigma, 2));
    return y;
}

TEST(FindPeakCentre, ThePartsExamples)
{
    const std::vector<double> tent{0, 1, 2, 3, 4, 3, 2, 1, 0};
    // On the symmetric tent the centre is exactly the top at 4. On the falling edge started at 0
    // it is 0, the top found there.
    EXPECT_EQ(FindPeakCentre(3, tent, 8), 4.0);
    const std::vector<double> falling{5, 3, 1, 0};
    EXPECT_EQ(FindPeakCentre(0, falling, 3), 0.0);
}

TEST(FindPeakCentre, FindsTheCentresOfSampledGaussians)
{
    // Each peak is sampled over 1392 points and searched from a start up to about 11 samples from
    // its centre. The answer must be the centre rounded to an integer: 100.4 gives 100 and 250.6
    // gives 251. No centre lies on a half.
    struct Case {
        double centre, sigma, height, base;
        int start;
    } cases[] = {
        {100.0, 3.0, 1000.0, 0.0, 95},   {100.4, 3.0, 1000.0, 0.0, 103},
        {250.6, 5.0, 3000.0, 20.0, 240}, {40.0, 1.5, 800.0, 0.0, 40},
        {1000.2, 8.0, 4000.0, 0.0, 990}, {60.0, 2.5, 500.0, 0.0, 70},
    };
    for (const auto &c : cases) {
        const auto y = gaussian(1392, c.centre, c.sigma, c.height, c.base);
        const auto found = FindPeakCentre(c.start, y, 1391);
        ASSERT_TRUE(found.has_value()) << c.centre;
        EXPECT_EQ(*found, std::nearbyint(c.centre)) << c.centre;
    }
}

TEST(FindPeakCentre, APeakOnAShoulderFallsBackToTheTop)
{
    // The right flank ends in a valley well above half height: no crossing there.
    std::vector<double> y = gaussian(200, 80.0, 4.0, 1000.0, 0.0);
    const auto shoulder = gaussian(200, 90.0, 4.0, 900.0, 0.0);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] += shoulder[i];
    const auto found = FindPeakCentre(78, y, 199);
    ASSERT_TRUE(found.has_value());
    // With no crossing on the right flank, the answer must be the integer top that FindPeakTop
    // reaches from the same start.
    EXPECT_EQ(*found, static_cast<double>(FindPeakTop(78, y, 199)));
}

TEST(FindPeakCentre, NeverLeavesThePeak)
{
    // A noisy, lopsided peak: whatever the fits say, the centre stays between the valleys.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-30.0, 30.0);
    // The widths cycle through sigma = 2..8, with uniform noise of ±30 on a peak of 1000 over a
    // base of 100; the fixed seed 11 makes runs repeatable.
    for (int trial = 0; trial < 200; ++trial) {
        auto y = gaussian(120, 60.0, 2.0 + trial % 7, 1000.0, 100.0);
        for (double &v : y) v += noise(random);
        const int32_t top = FindPeakTop(60, y, 119);
        const auto found = FindPeakCentre(60, y, 119);
        if (!found) continue; // a refused fit is reported, not guessed
        EXPECT_GE(*found, FindLeftValley(top, y)) << trial;
        EXPECT_LE(*found, FindRightValley(top, y, 119)) << trial;
    }
}

TEST(FindPeakCentre, PeaksAtTheArrayEnds)
{
    // Left flank whose half-height sample is the last element: no right neighbour.
    const std::vector<double> rising{0, 0, 1, 2, 3, 10};
    EXPECT_EQ(FindPeakCentre(5, rising, 5), 5.0);
    // A one-sample array: the start, the top and the last index are all 0.
    const std::vector<double> single{7};
    EXPECT_EQ(FindPeakCentre(0, single, 0), 0.0);
}

TEST(FindPeakCentre, HoldsArgumentsToTheArray)
{
    const std::vector<double> tent{0, 1, 2, 3, 4, 3, 2, 1, 0};
    // A start outside 0..last must act as if clamped to the nearest end, and so must a last index
    // past the array. An empty array returns the start unchanged.
    EXPECT_EQ(FindPeakCentre(-5, tent, 8), FindPeakCentre(0, tent, 8));
    EXPECT_EQ(FindPeakCentre(20, tent, 8), FindPeakCentre(8, tent, 8));
    EXPECT_EQ(FindPeakCentre(3, tent, 50), 4.0);
    EXPECT_EQ(FindPeakCentre(3, std::vector<double>{}, 0), 3.0);
}

TEST(FindPeakCentre, AFlatValleyBesideTheCrossingIsAFitItCannotMake)
{
    // Left: the half-height sample 2 sits on a flat valley (Y[1] = Y[2]): the three points have
    // two distinct values for three terms.
    const std::vector<double> y{0, 4, 4, 6, 8, 6, 4, 2, 0};
    EXPECT_FALSE(FindPeakCentre(4, y, 8).has_value());
}

// Builds a calibration marked as existing whose four PCalCoeff terms give the pixel as b0 + b1*w +
// b2*w^2 + b3*w^3. The first case shows this: -600 + 2*350 = 100.
TWavelengthCalibPara pixelCalibration(double b0, double b1, double b2, double b3)
{
    TWavelengthCalibPara para{};
    para.existed = 1;
    para.PCalCoeff[0] = b0;
    para.PCalCoeff[1] = b1;
    para.PCalCoeff[2] = b2;
    para.PCalCoeff[3] = b3;
    return para;
}

// The polynomial value is rounded half to even and clamped to the int32 range, and (1e6)^3 lies
// far beyond that range. Any result that is not a number gives 0.
TEST(CalcPixelFromWavelength, RoundsHalvesToEvenAndSaturates)
{
    struct Case {
        TWavelengthCalibPara para;
        double wavelength;
        int32_t pixel;
    } cases[] = {
        {pixelCalibration(-600, 2, 0, 0), 350.0, 100},
        {pixelCalibration(0.5, 0, 0, 0), 1.0, 0},   // 0.5 to even
        {pixelCalibration(1.5, 0, 0, 0), 1.0, 2},   // 1.5 to even
        {pixelCalibration(-2.5, 0, 0, 0), 1.0, -2}, // -2.5 to even
        {pixelCalibration(0, 0, 0, 1), 500.0, 125000000},
        {pixelCalibration(0, 0, 0, 1), 1e6, std::numeric_limits<int32_t>::max()},
        {pixelCalibration(0, 0, 0, 1), -1e6, std::numeric_limits<int32_t>::min()},
        {pixelCalibration(0, 1, 0, 0), Inf, 0}, // 0 * inf in the unused terms: no number
        {pixelCalibration(0, 1, 0, 0), NaN, 0},
        {pixelCalibration(NaN, 0, 0, 0), 400.0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(CalcPixelFromWavelength(c.para, c.wavelength), c.pixel);
}

// Minutes and seconds come from truncating division, so a negative input puts its sign on both
// parts. -61 gives -1 and -1, and INT32_MIN gives 35791394 whole minutes with 8 seconds left over,
// both negative.
TEST(SecondsToMinSec, WritesMinutesAndSecondsWithoutLeadingZeros)
{
    struct Case {
        int32_t seconds;
        const char *text;
    } cases[] = {
        {125, "2:5"},   {59, "0:59"}, {60, "1:0"},
        {-61, "-1:-1"}, {0, "0:0"},   {3600, "60:0"},
        {119, "1:59"},  {1, "0:1"},   {std::numeric_limits<int32_t>::min(), "-35791394:-8"}};
    for (const auto &c : cases) EXPECT_EQ(SecondsToMinSec(c.seconds), c.text) << c.seconds;
}

} // namespace
} // namespace nox
