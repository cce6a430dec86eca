/*
 * Exercises the three exported C functions. Chromaticity, correlated colour temperature and
 * rendering indices are compared with published CIE figures for standard illuminants and
 * fluorescent lamps, and with the known temperature of Planckian and daylight sources. Every
 * failing call must return 0 and leave each output it was given at 0. The helpers preset outputs
 * to kNotTouched, so a test can tell a zeroed output from one never written. Further tests cover
 * sources far from the Planckian locus or outside the searched range, unusable input, extreme
 * spectrum scales and concurrent calls from several threads.
 */
#include "LE_Colorimetry.h"

#include "Illuminants.h"
#include "TestSpectra.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace cvcolor;
using namespace cvcolor::test;

namespace
{

// A value no computation here is expected to produce; after a failure an output must read 0, not
// this.
constexpr double kNotTouched = 12345;

struct Cct {
    int32_t result;
    double kelvin;
};

// withinCieLimit defaults to true, the setting most tests use.
Cct cctOf(const SpectrumTable &s, bool withinCieLimit = true)
{
    // kelvin starts at kNotTouched so a test sees whether the call wrote it, zeroed it or left it
    // alone.
    Cct c{0, kNotTouched};
    c.result = LE_CIECCT(s.data(), &c.kelvin, withinCieLimit);
    return c;
}

struct Cri {
    int32_t result;
    double ra;
    std::array<double, 14> r;
};

Cri criOf(const double *s, bool withinCieLimit = true)
{
    // All fifteen outputs start at kNotTouched.
    Cri c{0, kNotTouched, {}};
    c.r.fill(kNotTouched);
    c.result = LE_CIECRI(s, &c.ra, c.r.data(), withinCieLimit);
    return c;
}

// CIE daylight at the chromaticity belonging to a nominal temperature of the old radiation
// constant (D65 is "6500 K" with c2 = 1.4380e-2).
SpectrumTable daylightAtNominal(double nominalKelvin)
{
    // Rescales by the ratio of the two constants: 6500 × 1.4388e-2 / 1.4380e-2 ≈ 6503.6 K, close
    // to the 6504 K expected for D65 below.
    return cieDaylight(nominalKelvin * kSecondRadiationConstant / 1.4380e-2);
}

// --- Standard illuminants against published CIE figures -------------------------------------

struct PublishedIlluminant {
    const char *name;
    // Built on demand, so each test gets a fresh spectrum.
    std::function<SpectrumTable()> spectrum;
    double x, y;   // CIE 1931
    double u, v;   // CIE 1960
    double uP, vP; // CIE 1976
    // The computed temperature must lie within cctTolerance kelvin of cct.
    double cct, cctTolerance;
};

void PrintTo(const PublishedIlluminant &p, std::ostream *os)
{
    *os << p.name;
}

class PublishedIlluminantTest : public testing::TestWithParam<PublishedIlluminant>
{
};

TEST_P(PublishedIlluminantTest, ChromaticityOnEveryChart)
{
    const PublishedIlluminant &p = GetParam();
    const SpectrumTable s = p.spectrum();
    const struct {
        TCIEChart chart;
        double first, second;
    } charts[] = {{CIEChart1931, p.x, p.y}, {CIEChart1960, p.u, p.v}, {CIEChart1976, p.uP, p.vP}};
    for (const auto &c : charts) {
        const Chromaticity got = coordinates(s, c.chart);
        // Each chart's pair must be within 2e-4 of the published pair.
        EXPECT_NEAR(got.first, c.first, 2e-4) << "chart " << c.chart;
        EXPECT_NEAR(got.second, c.second, 2e-4) << "chart " << c.chart;
    }
}

TEST_P(PublishedIlluminantTest, CorrelatedColourTemperature)
{
    const Cct c = cctOf(GetParam().spectrum());
    ASSERT_EQ(c.result, 1);
    EXPECT_NEAR(c.kelvin, GetParam().cct, GetParam().cctTolerance);
}

// Each of these is (practically) its own reference illuminant.
TEST_P(PublishedIlluminantTest, RendersLikeItsReference)
{
    const SpectrumTable s = GetParam().spectrum();
    const Cri c = criOf(s.data());
    ASSERT_EQ(c.result, 1);
    // A source identical to its reference scores 100; the 0.5 margin absorbs the small difference
    // from a reference rebuilt at the computed temperature.
    EXPECT_NEAR(c.ra, 100, 0.5);
    for (double r : c.r) EXPECT_NEAR(r, 100, 0.5);
}

// D65 appears twice, once built from the daylight components and once read by name, so both routes
// must meet the same figures.
INSTANTIATE_TEST_SUITE_P(
    Cie, PublishedIlluminantTest,
    testing::Values(PublishedIlluminant{"A", illuminantA, 0.4476, 0.4074, 0.2560, 0.3495, 0.2560,
                                        0.5243, 2856, 2},
                    PublishedIlluminant{"D65_from_components",
                                        [] { return daylightAtNominal(6500); }, 0.3127, 0.3290,
                                        0.1978, 0.3122, 0.1978, 0.4683, 6504, 3},
                    PublishedIlluminant{"D65_file", [] { return colordIlluminant("CIE-D65"); },
                                        0.3127, 0.3290, 0.1978, 0.3122, 0.1978, 0.4683, 6504, 3},
                    PublishedIlluminant{"D50_from_components",
                                        [] { return daylightAtNominal(5000); }, 0.3457, 0.3585,
                                        0.2092, 0.3254, 0.2092, 0.4881, 5003, 3}),
    [](const auto &tp) { return std::string(tp.param.name); });

// --- CIE fluorescent lamps F1..F12 ------------------------------------------------------------

struct FluorescentLamp {
    int number;
    double x, y; // published CIE 1931 chromaticity
    double ra;   // published general colour rendering index
};

void PrintTo(const FluorescentLamp &f, std::ostream *os)
{
    *os << "F" << f.number;
}

class FluorescentLampTest : public testing::TestWithParam<FluorescentLamp>
{
protected:
    SpectrumTable spectrum() const
    {
        // The lamp number selects the spectrum by name; number 7 reads "CIE-F7".
        return colordIlluminant("CIE-F" + std::to_string(GetParam().number));
    }
};

TEST_P(FluorescentLampTest, GeneralColourRenderingIndex)
{
    const SpectrumTable s = spectrum();
    const Cri c = criOf(s.data());
    ASSERT_EQ(c.result, 1);
    // Must be within one index point of the published Ra.
    EXPECT_NEAR(c.ra, GetParam().ra, 1.0);
    double mean = 0;
    for (int i = 0; i < 8; ++i) mean += c.r[static_cast<std::size_t>(i)] / 8;
    // The mean is rebuilt here in a different order (each term divided by 8 first), so
    // EXPECT_DOUBLE_EQ's few-ulp tolerance is used rather than exact equality.
    EXPECT_DOUBLE_EQ(c.ra, mean);
}

// The lamps' published tables are at 5 nm; resampling their lines to 1 nm moves x, y slightly.
TEST_P(FluorescentLampTest, Chromaticity)
{
    const Chromaticity xy = coordinates(spectrum(), CIEChart1931);
    EXPECT_NEAR(xy.first, GetParam().x, 4e-4);
    EXPECT_NEAR(xy.second, GetParam().y, 4e-4);
}

// The answer is the nearest point of the Planckian locus: a kelvin either side is farther.
TEST_P(FluorescentLampTest, CctIsNearestPlanckianPoint)
{
    const SpectrumTable s = spectrum();
    const Cct c = cctOf(s);
    ASSERT_EQ(c.result, 1);
    // Nearest means both neighbours one kelvin away must be strictly farther in uv.
    const double atCct = uvDistance(s, planckianRadiator(c.kelvin));
    EXPECT_LT(atCct, uvDistance(s, planckianRadiator(c.kelvin - 1)));
    EXPECT_LT(atCct, uvDistance(s, planckianRadiator(c.kelvin + 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Cie, FluorescentLampTest,
    testing::Values(FluorescentLamp{1, 0.3131, 0.3371, 76}, FluorescentLamp{2, 0.3721, 0.3751, 64},
                    FluorescentLamp{3, 0.4091, 0.3941, 57}, FluorescentLamp{4, 0.4402, 0.4031, 51},
                    FluorescentLamp{5, 0.3138, 0.3452, 72}, FluorescentLamp{6, 0.3779, 0.3882, 59},
                    FluorescentLamp{7, 0.3129, 0.3292, 90}, FluorescentLamp{8, 0.3458, 0.3586, 95},
                    FluorescentLamp{9, 0.3741, 0.3727, 90}, FluorescentLamp{10, 0.3458, 0.3588, 81},
                    FluorescentLamp{11, 0.3805, 0.3769, 83},
                    FluorescentLamp{12, 0.4370, 0.4042, 83}),
    [](const auto &tp) { return "F" + std::to_string(tp.param.number); });

// --- Planckian and daylight sources across the range ------------------------------------------

class PlanckianSourceTest : public testing::TestWithParam<double>
{
};

TEST_P(PlanckianSourceTest, CctIsItsTemperature)
{
    const Cct c = cctOf(planckianRadiator(GetParam()));
    ASSERT_EQ(c.result, 1);
    // The recovered temperature must be within 1 K of the radiator's own.
    EXPECT_NEAR(c.kelvin, GetParam(), 1.0);
}

// Below 5000 K the reference is the Planckian radiator itself; from 5000 K it is daylight,
// which a Planckian source does not match exactly.
TEST_P(PlanckianSourceTest, RenderingAgainstTheReferenceOfItsTemperature)
{
    const SpectrumTable s = planckianRadiator(GetParam());
    const Cri c = criOf(s.data());
    ASSERT_EQ(c.result, 1);
    // 4900 and 5100 K in the list sit on either side of the 5000 K switch between references.
    if (GetParam() < 5000) {
        EXPECT_NEAR(c.ra, 100, 0.5);
        for (double r : c.r) EXPECT_NEAR(r, 100, 0.5);
    } else {
        // Against daylight a Planckian source must fall visibly short of 100 (below 99.5) but stay
        // above 90.
        EXPECT_LT(c.ra, 99.5);
        EXPECT_GT(c.ra, 90);
    }
}

// Test names take the integer temperature, for example "4900K".
INSTANTIATE_TEST_SUITE_P(Kelvin, PlanckianSourceTest,
                         testing::Values(1000, 1500, 2000, 2700, 3500, 4000, 4500, 4900, 5100, 6500,
                                         8000, 10000, 15000, 20000, 25000),
                         [](const auto &tp) { return std::to_string(int(tp.param)) + "K"; });

class DaylightSourceTest : public testing::TestWithParam<double>
{
};

TEST_P(DaylightSourceTest, RendersLikeItsReference)
{
    // Uses the nominal temperature rescaled as for D65, so 6500 here means about 6503.6 K.
    const SpectrumTable s = daylightAtNominal(GetParam());
    const Cri c = criOf(s.data());
    ASSERT_EQ(c.result, 1);
    EXPECT_NEAR(c.ra, 100, 0.5);
    for (double r : c.r) EXPECT_NEAR(r, 100, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Kelvin, DaylightSourceTest,
                         testing::Values(5000, 5500, 6500, 7500, 10000, 15000, 25000),
                         [](const auto &tp) { return std::to_string(int(tp.param)) + "K"; });

// --- Sources without a correlated colour temperature --------------------------------------------

// A white with a strong green line: far above the Planckian locus.
SpectrumTable greenishWhite()
{
    // Adds to the 5000 K radiator a Gaussian line at 530 nm with a 10 nm standard deviation and
    // three times the radiator's peak height. At 520 or 540 nm the line's factor is exp(-0.5) ≈
    // 0.61.
    SpectrumTable s = planckianRadiator(5000);
    const double peak = *std::max_element(s.begin(), s.end());
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double nm = kFirstNm + static_cast<double>(i);
        s[i] += 3 * peak * std::exp(-0.5 * std::pow((nm - 530) / 10, 2));
    }
    return s;
}

TEST(CieLocusLimit, FarFromTheLocusHasNoCctWithinTheLimit)
{
    const SpectrumTable s = greenishWhite();
    const Cct unlimited = cctOf(s, false);
    ASSERT_EQ(unlimited.result, 1);
    // The precondition the rest relies on: without the limit a temperature exists, but its
    // Planckian point is more than 0.05 away in uv.
    ASSERT_GT(uvDistance(s, planckianRadiator(unlimited.kelvin)), 0.05);

    const Cct limited = cctOf(s, true);
    // With the limit the same spectrum fails, and kelvin is zeroed rather than left at
    // kNotTouched.
    EXPECT_EQ(limited.result, 0);
    EXPECT_EQ(limited.kelvin, 0);

    // Rendering needs the temperature, so it fails the same way and zeroes all fifteen outputs;
    // without the limit it succeeds with a finite Ra.
    const Cri cri = criOf(s.data(), true);
    EXPECT_EQ(cri.result, 0);
    EXPECT_EQ(cri.ra, 0);
    for (double r : cri.r) EXPECT_EQ(r, 0);
    const Cri unlimitedCri = criOf(s.data(), false);
    EXPECT_EQ(unlimitedCri.result, 1);
    EXPECT_TRUE(std::isfinite(unlimitedCri.ra));
}

TEST(CieLocusLimit, NearTheLocusTheFlagChangesNothing)
{
    const SpectrumTable s = colordIlluminant("CIE-F4");
    // F4 lies close to the locus, so the flag must change neither the temperature nor any index,
    // compared exactly.
    EXPECT_EQ(cctOf(s, true).kelvin, cctOf(s, false).kelvin);
    EXPECT_EQ(criOf(s.data(), true).r, criOf(s.data(), false).r);
}

// Planckian radiators whose temperature lies outside the searched 500..100000 K.
class OutOfRangeTest : public testing::TestWithParam<double>
{
};

TEST_P(OutOfRangeTest, HasNoCct)
{
    // Both flag values must fail, since the range limit does not depend on the distance limit.
    for (bool withinCieLimit : {true, false}) {
        const Cct c = cctOf(planckianRadiator(GetParam()), withinCieLimit);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.kelvin, 0);
    }
}

// 300 and 450 K lie below the 500 K lower bound; 150000 K and 1e6 K lie above 100000 K.
INSTANTIATE_TEST_SUITE_P(Kelvin, OutOfRangeTest, testing::Values(300, 450, 150000, 1e6),
                         [](const auto &tp) { return std::to_string(int(tp.param)) + "K"; });

// --- Spectra that cannot be evaluated -----------------------------------------------------------

struct BadSpectrum {
    const char *name;
    std::function<SpectrumTable()> make;
};

SpectrumTable withValueAt(std::size_t index, double value)
{
    // Starts from illuminant A, which evaluates, so only the replaced value can cause a failure.
    // The indices used below are 200 (560 nm), 0 (360 nm) and 470 (830 nm), covering the middle
    // and both ends of the grid.
    SpectrumTable s = illuminantA();
    s[index] = value;
    return s;
}

void PrintTo(const BadSpectrum &b, std::ostream *os)
{
    *os << b.name;
}

class BadSpectrumTest : public testing::TestWithParam<BadSpectrum>
{
};

TEST_P(BadSpectrumTest, EveryFunctionFailsAndZeroesItsOutputs)
{
    const SpectrumTable s = GetParam().make();
    // Every chart must fail and zero both outputs, not just one.
    for (TCIEChart chart : {CIEChart1931, CIEChart1960, CIEChart1976}) {
        double a = kNotTouched, b = kNotTouched;
        EXPECT_EQ(LE_CIEChromaticityCoords(s.data(), chart, &a, &b), 0);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
    }
    const Cct c = cctOf(s);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.kelvin, 0);
    const Cri cri = criOf(s.data());
    EXPECT_EQ(cri.result, 0);
    EXPECT_EQ(cri.ra, 0);
    for (double r : cri.r) EXPECT_EQ(r, 0);
}

// Each entry breaks one check in evaluableSpectrum. AllZero has no non-zero magnitude, and
// Negative has negative luminance. NegativeSum puts -1e6 at 555 nm to drive the luminance sum
// below zero. The NaN and the infinities are not finite, and NegativeTristimulus has positive Y
// but a tristimulus value below zero.
INSTANTIATE_TEST_SUITE_P(
    Invalid, BadSpectrumTest,
    testing::Values(
        BadSpectrum{"AllZero", [] { return SpectrumTable{}; }},
        BadSpectrum{"Negative",
                    [] {
                        SpectrumTable s = illuminantA();
                        for (double &v : s) v = -v;
                        return s;
                    }},
        BadSpectrum{"NegativeSum",
                    [] {
                        SpectrumTable s = illuminantA();
                        s[555 - kFirstNm] = -1e6;
                        return s;
                    }},
        BadSpectrum{"NaN",
                    [] { return withValueAt(200, std::numeric_limits<double>::quiet_NaN()); }},
        BadSpectrum{"PlusInfinity",
                    [] { return withValueAt(0, std::numeric_limits<double>::infinity()); }},
        BadSpectrum{"MinusInfinity",
                    [] { return withValueAt(470, -std::numeric_limits<double>::infinity()); }},
        // Luminance, but a negative X: no real colour.
        BadSpectrum{"NegativeTristimulus",
                    [] {
                        // Only two samples are non-zero: 10 at 530 nm and -5 at 600 nm.
                        SpectrumTable s{};
                        s[530 - kFirstNm] = 10;
                        s[600 - kFirstNm] = -5;
                        return s;
                    }}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(NullPointers, NoSpectrum)
{
    double a = kNotTouched, b = kNotTouched;
    // A null spectrum fails like an invalid one and still zeroes every output it was given.
    EXPECT_EQ(LE_CIEChromaticityCoords(nullptr, CIEChart1931, &a, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    double t = kNotTouched;
    EXPECT_EQ(LE_CIECCT(nullptr, &t, true), 0);
    EXPECT_EQ(t, 0);
    const Cri cri = criOf(nullptr);
    EXPECT_EQ(cri.result, 0);
    EXPECT_EQ(cri.ra, 0);
    for (double r : cri.r) EXPECT_EQ(r, 0);
}

TEST(NullPointers, MissingOutputsFailAndTheOthersAreZeroed)
{
    const SpectrumTable s = illuminantA();
    double a = kNotTouched;
    // With one output missing the call fails, yet the output that was given is still zeroed.
    EXPECT_EQ(LE_CIEChromaticityCoords(s.data(), CIEChart1931, &a, nullptr), 0);
    EXPECT_EQ(a, 0);
    a = kNotTouched;
    EXPECT_EQ(LE_CIEChromaticityCoords(s.data(), CIEChart1931, nullptr, &a), 0);
    EXPECT_EQ(a, 0);
    // There is no other output to zero here, so only the return value is checked.
    EXPECT_EQ(LE_CIECCT(s.data(), nullptr, true), 0);

    std::array<double, 14> r;
    r.fill(kNotTouched);
    EXPECT_EQ(LE_CIECRI(s.data(), nullptr, r.data(), true), 0);
    for (double v : r) EXPECT_EQ(v, 0);
    double ra = kNotTouched;
    EXPECT_EQ(LE_CIECRI(s.data(), &ra, nullptr, true), 0);
    EXPECT_EQ(ra, 0);
}

TEST(Chart, UnknownChartIsRefused)
{
    const SpectrumTable s = illuminantA();
    // -1 and 3 fall just outside the three charts; 1931 checks that a year-like number is not
    // taken as a chart.
    for (int32_t chart : {-1, 3, 1931}) {
        double a = kNotTouched, b = kNotTouched;
        EXPECT_EQ(LE_CIEChromaticityCoords(s.data(), chart, &a, &b), 0) << chart;
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
    }
}

// Results are ratios: the caller's units do not matter, down to the smallest and up to the
// largest finite values.
TEST(Scale, ResultsDoNotDependOnTheSpectrumScale)
{
    const SpectrumTable a = illuminantA();
    const Chromaticity reference = coordinates(a, CIEChart1931);
    const Cri referenceCri = criOf(a.data());
    const double largest = *std::max_element(a.begin(), a.end());
    // The targets run from 1e-300 up to 1.7e308, near the largest finite double. Summed unscaled,
    // the large ones would overflow, so the results depend on each spectrum being divided by its
    // largest magnitude first.
    for (double target : {1e-300, 1e-6, 1e6, 1.7e308}) {
        SpectrumTable s = a;
        // Afterwards the spectrum's largest value equals target.
        for (double &v : s) v *= target / largest;
        const Chromaticity xy = coordinates(s, CIEChart1931);
        EXPECT_NEAR(xy.first, reference.first, 1e-12) << target;
        EXPECT_NEAR(xy.second, reference.second, 1e-12) << target;
        // The temperature of each scaled copy must match the unscaled one within 1e-6 K.
        EXPECT_NEAR(cctOf(s).kelvin, cctOf(a).kelvin, 1e-6) << target;
        const Cri c = criOf(s.data());
        ASSERT_EQ(c.result, 1) << target;
        EXPECT_NEAR(c.ra, referenceCri.ra, 1e-9) << target;
    }
}

// The library builds its locus table on first use; concurrent first calls must agree.
TEST(Threads, ConcurrentCallsGiveTheSameResults)
{
    const std::vector<SpectrumTable> sources = {illuminantA(), colordIlluminant("CIE-F2"),
                                                colordIlluminant("CIE-F7"),
                                                daylightAtNominal(6500)};
    std::vector<Cri> expected;
    // Eight threads, each filling its own vector of results, while sources is only read; the only
    // state they share lies inside the library.
    std::vector<std::vector<Cri>> got(8);
    std::vector<std::thread> threads;
    for (auto &results : got)
        threads.emplace_back([&sources, &results] {
            for (const auto &s : sources) results.push_back(criOf(s.data()));
        });
    for (auto &t : threads) t.join();
    // Expected values are computed on this thread only after every worker has joined.
    for (const auto &s : sources) expected.push_back(criOf(s.data()));
    for (const auto &results : got)
        for (std::size_t i = 0; i < sources.size(); ++i) {
            EXPECT_EQ(results[i].result, 1);
            // Exact equality is required: running concurrently must not change a single bit of any
            // result.
            EXPECT_EQ(results[i].ra, expected[i].ra);
            EXPECT_EQ(results[i].r, expected[i].r);
        }
}

} // namespace
