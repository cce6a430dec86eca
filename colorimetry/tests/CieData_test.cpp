/*
 * Checks the build-time CIE tables against their source files and against known properties. Each
 * generated table must reproduce every 5 nm source value and keep each curve's area. The colour
 * matching functions must peak and balance as expected, and the daylight components must be linear
 * between samples and normalised at 560 nm. The parameterised suite flattens a three-table or
 * fourteen-table array into one list of curves, matched by position with the source file's curves.
 */
#include "CieData.h"

#include "SpectralData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace cvcolor;

namespace
{

// A generated table against the file it came from, where the file has samples.
struct GeneratedTable {
    const char *name;
    // Exactly one of table3 and table14 is set per entry; rows() appends whichever is non-null.
    const std::array<SpectrumTable, 3> *table3;
    const std::array<SpectrumTable, 14> *table14;
    const char *sourcePath;
    // Chooses readCsvColumns over readSpectralFile to load the source.
    bool isCsv;
};

void PrintTo(const GeneratedTable &t, std::ostream *os)
{
    *os << t.name;
}

class GeneratedTableTest : public testing::TestWithParam<GeneratedTable>
{
protected:
    spectral::SampledCurves source() const
    {
        return GetParam().isCsv ? spectral::readCsvColumns(GetParam().sourcePath)
                                : spectral::readSpectralFile(GetParam().sourcePath);
    }
    std::vector<const SpectrumTable *> rows() const
    {
        std::vector<const SpectrumTable *> r;
        if (GetParam().table3)
            for (const auto &t : *GetParam().table3) r.push_back(&t);
        if (GetParam().table14)
            for (const auto &t : *GetParam().table14) r.push_back(&t);
        return r;
    }
};

TEST_P(GeneratedTableTest, PassesThroughEveryTabulatedValue)
{
    const auto data = source();
    const auto tables = rows();
    // The column index computed below relies on a 5 nm source step.
    ASSERT_EQ(data.stepNm, 5);
    for (std::size_t c = 0; c < tables.size(); ++c)
        for (int nm = kFirstNm; nm <= kLastNm; nm += 5) {
            // With a file starting at 360 nm, 365 nm maps to source index 1 and to table index 5.
            const double tabulated =
                data.curves[c][static_cast<std::size_t>((nm - data.startNm) / data.stepNm)];
            EXPECT_NEAR((*tables[c])[static_cast<std::size_t>(nm - kFirstNm)], tabulated, 1e-12)
                << GetParam().name << " curve " << c << " at " << nm << " nm";
        }
}

// Resampling keeps the area under each curve (trapezoidal sums at 1 nm and at 5 nm).
TEST_P(GeneratedTableTest, KeepsTheAreaOfEachCurve)
{
    const auto data = source();
    const auto tables = rows();
    for (std::size_t c = 0; c < tables.size(); ++c) {
        const SpectrumTable &t = *tables[c];
        // A trapezoidal sum is the plain sum minus half the two end values. Both 360 and 830 nm
        // lie on the 5 nm grid, and the previous test makes the table's ends equal the file's, so
        // one correction serves both sums.
        const double ends = (t.front() + t.back()) / 2;
        double coarse = -ends;
        for (int nm = kFirstNm; nm <= kLastNm; nm += 5)
            coarse += data.curves[c][static_cast<std::size_t>((nm - data.startNm) / data.stepNm)];
        const double fine = std::accumulate(t.begin(), t.end(), 0.0) - ends;
        // The 1 nm sum must match five times the 5 nm sum within 0.1 percent.
        EXPECT_NEAR(fine, 5 * coarse, 1e-3 * std::abs(5 * coarse))
            << GetParam().name << " curve " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cie, GeneratedTableTest,
    testing::Values(
        GeneratedTable{"ColourMatching", &kColourMatching1931, nullptr, CV_CIE_CMF_FILE, false},
        GeneratedTable{"Daylight", &kDaylightComponents, nullptr, CV_CIE_DAYLIGHT_FILE, false},
        GeneratedTable{"TestColourSamples", nullptr, &kTestColourSamples, CV_CIE_TCS_FILE, true}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(CieData, LuminousEfficiencyPeaksAt555)
{
    const SpectrumTable &yBar = kColourMatching1931[1];
    const auto peak = std::max_element(yBar.begin(), yBar.end());
    // Index 195 is 555 nm, and the peak value must be exactly 1.
    EXPECT_EQ(peak - yBar.begin(), 555 - kFirstNm);
    EXPECT_DOUBLE_EQ(*peak, 1.0);
}

// The equal-energy white lies at x = y = 1/3: the three functions have equal areas.
TEST(CieData, ColourMatchingFunctionsHaveEqualAreas)
{
    const double x =
        std::accumulate(kColourMatching1931[0].begin(), kColourMatching1931[0].end(), 0.0);
    const double y =
        std::accumulate(kColourMatching1931[1].begin(), kColourMatching1931[1].end(), 0.0);
    const double z =
        std::accumulate(kColourMatching1931[2].begin(), kColourMatching1931[2].end(), 0.0);
    // Ratios make the tables' overall scale drop out; the areas must agree within 0.1 percent.
    EXPECT_NEAR(x / y, 1, 1e-3);
    EXPECT_NEAR(z / y, 1, 1e-3);
}

TEST(CieData, SensitivitiesAndReflectancesAreNeverNegative)
{
    for (const auto &t : kColourMatching1931) EXPECT_GE(*std::min_element(t.begin(), t.end()), 0);
    for (const auto &t : kTestColourSamples) {
        EXPECT_GE(*std::min_element(t.begin(), t.end()), 0);
        EXPECT_LE(*std::max_element(t.begin(), t.end()), 1);
    }
}

// The daylight components are defined as straight lines between their tabulated values.
TEST(CieData, DaylightComponentsAreLinearBetweenSamples)
{
    // i stops at 465, so i + 5 stays inside the 471 samples; k = 1..4 covers the four interior
    // points of each 5 nm interval.
    for (const auto &s : kDaylightComponents)
        for (std::size_t i = 0; i + 5 < kSamples; i += 5)
            for (std::size_t k = 1; k < 5; ++k)
                EXPECT_NEAR(s[i + k], s[i] + static_cast<double>(k) / 5 * (s[i + 5] - s[i]), 1e-9);
}

// S0 is normalised to 100 and S1, S2 to 0 at 560 nm.
TEST(CieData, DaylightComponentsAreNormalisedAt560)
{
    // Index 200 is 560 nm.
    EXPECT_DOUBLE_EQ(kDaylightComponents[0][560 - kFirstNm], 100);
    EXPECT_DOUBLE_EQ(kDaylightComponents[1][560 - kFirstNm], 0);
    EXPECT_DOUBLE_EQ(kDaylightComponents[2][560 - kFirstNm], 0);
}

} // namespace
