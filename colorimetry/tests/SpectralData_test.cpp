/*
 * Tests the spectral readers and the interpolation. Each fixture test writes text into a temporary
 * folder through write() and passes the path to readSpectralFile or readCsvColumns, then checks
 * the parsed start, step and curves. A parameterised suite feeds malformed files that must throw
 * std::runtime_error. The interpolation tests build one curve with sampled(), at 5 nm steps from
 * 400 nm, and probe valueAt with both methods.
 */
#include "SpectralData.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>

using namespace cvcolor::spectral;

namespace
{

class SpectralDataTest : public testing::Test
{
protected:
    std::string write(const std::string &name, const std::string &text)
    {
        const auto path = folder_.file(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed to a reader.
        std::ofstream(path) << text;
        return path;
    }

    // A parameterised test's name holds a '/', so the folder is not named after it.
    cvp::test::TempFolder folder_;
};

// Three bands from 400 to 420 nm give a step of (420 - 400) / (3 - 1) = 10. Each of the two data
// rows becomes one curve, so endNm is 400 + 10 * 2 = 420.
const char *kTwoCurves = "CMF\n"
                         "SPECTRAL_START_NM\t400.0\n"
                         "SPECTRAL_END_NM\t420.0\n"
                         "SPECTRAL_BANDS\t3\n"
                         "BEGIN_DATA_FORMAT\n SPEC_400\tSPEC_410\tSPEC_420\nEND_DATA_FORMAT\n"
                         "BEGIN_DATA\n 1\t2\t3\n 0.5\t-1e-3\t7\nEND_DATA\n";

TEST_F(SpectralDataTest, ReadsASpectralFile)
{
    const SampledCurves d = readSpectralFile(write("a.sp", kTwoCurves));
    EXPECT_EQ(d.startNm, 400);
    EXPECT_EQ(d.stepNm, 10);
    EXPECT_EQ(d.endNm(), 420);
    ASSERT_EQ(d.curves.size(), 2u);
    EXPECT_EQ(d.curves[1], (std::vector<double>{0.5, -1e-3, 7}));
}

TEST_F(SpectralDataTest, ReadsCsvColumns)
{
    // The header line is skipped. The first column, 360 and 365, gives the start and a step of 5,
    // and each later column becomes one curve.
    const SampledCurves d = readCsvColumns(write("a.csv", "nm,A,B\n360,0.1,0.2\n365,0.3,0.4\n"));
    EXPECT_EQ(d.startNm, 360);
    EXPECT_EQ(d.stepNm, 5);
    ASSERT_EQ(d.curves.size(), 2u);
    EXPECT_EQ(d.curves[0], (std::vector<double>{0.1, 0.3}));
    EXPECT_EQ(d.curves[1], (std::vector<double>{0.2, 0.4}));
}

struct BadFile {
    const char *name;
    bool csv;
    const char *text;
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const BadFile &f, std::ostream *os)
{
    *os << f.name;
}

class BadFileTest : public SpectralDataTest, public testing::WithParamInterface<BadFile>
{
};

TEST_P(BadFileTest, IsRefused)
{
    const std::string path = write("bad", GetParam().text);
    if (GetParam().csv)
        EXPECT_THROW(readCsvColumns(path), std::runtime_error);
    else
        EXPECT_THROW(readSpectralFile(path), std::runtime_error);
}

// NoData never reaches BEGIN_DATA, so it has no curves. ShortRow has 2 values for 3 bands. NoRange
// leaves start and end at NaN. CsvUneven puts 371 where 370 is due. CsvOneRow gives only one
// wavelength. The lambda turns each name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(
        BadFile{"NoData", false, "SPECTRAL_START_NM 400\nSPECTRAL_END_NM 420\nSPECTRAL_BANDS 3\n"},
        BadFile{"ShortRow", false,
                "SPECTRAL_START_NM 400\nSPECTRAL_END_NM 420\nSPECTRAL_BANDS 3\nBEGIN_DATA\n1 2\n"},
        BadFile{"NoRange", false, "SPECTRAL_BANDS 3\nBEGIN_DATA\n1 2 3\nEND_DATA\n"},
        BadFile{"CsvRagged", true, "nm,A,B\n360,1,2\n365,3\n"},
        BadFile{"CsvUneven", true, "nm,A\n360,1\n365,2\n371,3\n"},
        BadFile{"CsvNumberMissing", true, "nm,A\n360,1\n365,x\n"},
        BadFile{"CsvOneRow", true, "nm,A\n360,1\n"}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(SpectralDataTest, MissingFileIsRefused)
{
    // The file is never written, so the reader fails when it opens it.
    EXPECT_THROW(readSpectralFile(folder_.file("absent.sp")), std::runtime_error);
}

// Curves sampled every 5 nm from 400 nm from a function of the wavelength.
SampledCurves sampled(const std::function<double(double)> &f, int count)
{
    SampledCurves d;
    d.startNm = 400;
    d.stepNm = 5;
    d.curves.resize(1);
    for (int i = 0; i < count; ++i) d.curves[0].push_back(f(400 + 5 * i));
    return d;
}

TEST(Interpolation, LinearFollowsStraightSegments)
{
    // The samples are 1, 1, 820, 830. At 402 nm the line runs between two 1s. At 413 nm it is 0.6
    // of the way from 820 to 830, which is 826. At 415 nm, the last sample, the final segment is
    // used with t = 1.
    const SampledCurves d = sampled([](double nm) { return nm < 410 ? 1 : 2 * nm; }, 4);
    EXPECT_DOUBLE_EQ(valueAt(d, 0, 402, Interpolation::Linear), 1);
    EXPECT_DOUBLE_EQ(valueAt(d, 0, 413, Interpolation::Linear), 826);
    EXPECT_DOUBLE_EQ(valueAt(d, 0, 415, Interpolation::Linear), 830);
}

// Sprague's quintic reproduces polynomials of low degree away from the table's ends.
TEST(Interpolation, SpragueIsExactForACubicInTheInterior)
{
    auto cubic = [](double nm) {
        // t counts 10 nm, two sample steps.
        const double t = (nm - 400) / 10;
        return 2 - t + 0.5 * t * t - 0.25 * t * t * t;
    };
    const SampledCurves d = sampled(cubic, 12);
    // The samples run from 400 to 455 nm. Up to 444 nm the six samples i-2..i+3 that the quintic
    // uses all lie in the table, so none is clamped. At 445 nm t is 0, so only the sample itself
    // counts.
    for (double nm = 410; nm <= 445; nm += 1)
        EXPECT_NEAR(valueAt(d, 0, nm, Interpolation::Sprague), cubic(nm), 1e-9) << nm;
}

TEST(Interpolation, SampledValuesAreKeptAndOutsideIsZero)
{
    // A sine is no polynomial, so the sampled values can only come back through t = 0 at each
    // sample.
    const SampledCurves d = sampled([](double nm) { return std::sin(nm / 7); }, 10);
    for (auto method : {Interpolation::Linear, Interpolation::Sprague}) {
        for (int i = 0; i < 10; ++i)
            EXPECT_DOUBLE_EQ(valueAt(d, 0, 400 + 5 * i, method), d.curves[0][std::size_t(i)]);
        // 399.9 nm gives a negative position, and 445.1 nm lies beyond the last sample at index 9;
        // both give 0.
        EXPECT_EQ(valueAt(d, 0, 399.9, method), 0);
        EXPECT_EQ(valueAt(d, 0, 445.1, method), 0);
    }
}

} // namespace
