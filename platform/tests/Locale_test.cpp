/*
 * Google Test cases pin the number text functions: formatGeneral writes a given count of
 * significant digits and switches to an E form with no plus sign or padding, formatFixed rounds
 * the exact binary value with ties to even, parseReal accepts only the given separator and refuses
 * overflow while underflow becomes zero or a denormal, and parseInteger takes an optional sign and
 * decimal digits only. Expected strings use '.', and withSeparator swaps in the separator under
 * test.
 */
#include "cvplatform/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace cvp
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Expected texts hold '.' only as the decimal point, so every one is replaced.
std::string withSeparator(std::string text, char separator)
{
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

struct GeneralCase {
    double value;
    int precision;
    const char *expected; // written with '.'
};

class FormatGeneralTest : public ::testing::TestWithParam<GeneralCase>
{
};

TEST_P(FormatGeneralTest, WithDotAndComma)
{
    const GeneralCase &c = GetParam();
    for (char separator : {'.', ','})
        EXPECT_EQ(formatGeneral(c.value, separator, c.precision),
                  withSeparator(c.expected, separator))
            << "value " << c.value << " separator " << separator;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatGeneralTest,
    ::testing::Values(GeneralCase{0.1, 15, "0.1"}, GeneralCase{0.1 + 0.2, 15, "0.3"},
                      GeneralCase{1.5e-7, 15, "1.5E-7"}, GeneralCase{0.00001, 15, "0.00001"},
                      GeneralCase{0.000015, 15, "0.000015"}, GeneralCase{0.000001, 15, "1E-6"},
                      GeneralCase{9.9999999999999995e-6, 15, "0.00001"},
                      GeneralCase{123456789012345.0, 15, "123456789012345"},
                      GeneralCase{1e15, 15, "1E15"}, GeneralCase{999999999999999.9, 15, "1E15"},
                      GeneralCase{12345678901234567.0, 15, "1.23456789012346E16"},
                      GeneralCase{1e20, 15, "1E20"}, GeneralCase{-2.5, 15, "-2.5"},
                      GeneralCase{1.0 / 3, 15, "0.333333333333333"},
                      GeneralCase{2.0 / 3, 15, "0.666666666666667"}, GeneralCase{2.0, 15, "2"},
                      GeneralCase{100.0, 15, "100"}, GeneralCase{1234.5678, 15, "1234.5678"},
                      GeneralCase{-0.000123, 15, "-0.000123"}, GeneralCase{0.0, 15, "0"},
                      GeneralCase{-0.0, 15, "0"}, GeneralCase{1e-300, 15, "1E-300"},
                      GeneralCase{-1.5e-300, 15, "-1.5E-300"},
                      GeneralCase{1.7976931348623157e308, 15, "1.79769313486232E308"},
                      GeneralCase{3.14159, 3, "3.14"}, GeneralCase{1234.5, 3, "1.23E3"},
                      GeneralCase{0.1, 17, "0.10000000000000001"}, GeneralCase{nan, 15, "NAN"},
                      GeneralCase{inf, 15, "INF"}, GeneralCase{-inf, 15, "-INF"}),
    [](const ::testing::TestParamInfo<GeneralCase> &param) { return std::to_string(param.index); });

TEST(FormatFixedTest, Cases)
{
    struct Case {
        double value;
        int decimals;
        const char *expected;
    } cases[] = {
        {2.5, 0, "2"},       {3.5, 0, "4"},      {-2.5, 0, "-2"},
        {1.005, 2, "1.00"}, // the binary value lies below 1.005
        {-0.001, 2, "0.00"}, {-1.25, 1, "-1.2"}, {1234.5678, 2, "1234.57"},
        {0.0, 3, "0.000"},   {7.0, -1, "7"},     {1e20, 1, "100000000000000000000.0"},
        {nan, 2, "NAN"},     {-inf, 2, "-INF"},
    };
    for (const Case &c : cases)
        for (char separator : {'.', ','})
            EXPECT_EQ(formatFixed(c.value, c.decimals, separator),
                      withSeparator(c.expected, separator))
                << c.value << " with " << c.decimals << " decimals";
}

// A double's exact binary value has at most 1074 decimals; asking for more gives them all.
TEST(FormatFixedTest, HugeDecimalCountsStopAtTheExactValue)
{
    const double tiny = std::numeric_limits<double>::denorm_min(); // 2^-1074
    for (int decimals : {INT_MAX, 1075, 1074}) {
        EXPECT_EQ(formatFixed(0.5, decimals, '.'), "0.5" + std::string(1073, '0')) << decimals;
        const std::string exact = formatFixed(tiny, decimals, ',');
        // 2^-1074 has exactly 1074 decimals, so "0," plus 1074 digits is 1076 characters, ending
        // in 5; requests beyond that, up to INT_MAX, give the same text.
        ASSERT_EQ(exact.size(), 1076u) << decimals;
        EXPECT_EQ(exact.substr(0, 2), "0,");
        EXPECT_EQ(exact.back(), '5');
    }
}

TEST(ParseRealTest, Accepts)
{
    struct Case {
        const char *text;
        char separator;
        double expected;
    } cases[] = {
        {"1.5", '.', 1.5},
        {"  -2.25\t", '.', -2.25},
        {"+3", '.', 3},
        {".5", '.', 0.5},
        {"5.", '.', 5},
        {"1e3", '.', 1000},
        {"1.5E-7", '.', 1.5e-7},
        {"1,5", ',', 1.5},
        {"-0,001E+2", ',', -0.1},
        {"007", ',', 7},
        {"0.1", '.', 0.1},
        {"1.5E300", '.', 1.5e300},
        // Underflow is finite: the nearest double, a denormal or zero.
        {"1e-400", '.', 0.0},
        {"-1,5E-400", ',', -0.0},
        {"4.94065645841247E-324", '.', 4.94065645841247e-324},
        {"1E-320", '.', 1e-320},
        {"0,0000001E-99999", ',', 0.0},
    };
    for (const Case &c : cases) {
        const auto v = parseReal(c.text, c.separator);
        ASSERT_TRUE(v.has_value()) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(*v, c.expected) << '"' << c.text << '"';
        // EXPECT_DOUBLE_EQ treats 0 and -0 as equal, so the sign is checked apart, e.g. -1,5E-400
        // must give -0.0.
        EXPECT_EQ(std::signbit(*v), std::signbit(c.expected)) << '"' << c.text << '"';
    }
}

TEST(ParseRealTest, Refuses)
{
    struct Case {
        const char *text;
        char separator;
    } cases[] = {
        {"", '.'},         {"   ", '.'},
        {"1.5", ','},      {"1,5", '.'},
        {"1.2.3", '.'},    {"1,000.5", '.'},
        {"abc", '.'},      {"1e", '.'},
        {"e5", '.'},       {".", '.'},
        {"-", '.'},        {"1 5", '.'},
        {"0x10", '.'},     {"inf", '.'},
        {"nan", '.'},      {"1e400", '.'},
        {"1.5x", '.'},     {"--1", '.'},
        {"+-1", '.'},      {"1.5\n", '.'},
        {"-1,5E400", ','}, {"1e99999999999999999999", '.'},
    };
    // Leading and trailing spaces and tabs are accepted, yet a trailing newline, as in 1.5
    // followed by LF, must be refused.
    for (const Case &c : cases)
        EXPECT_FALSE(parseReal(c.text, c.separator).has_value())
            << '"' << c.text << "\" with " << c.separator;
}

TEST(ParseRealTest, ReadsBackWhatFormatGeneralWrites)
{
    const double values[] = {0.1, 1.0 / 3, -2.5e-9, 6.02214076e23, 12345.678, 1e-5};
    for (char separator : {'.', ','})
        for (double v : values) {
            const auto back = parseReal(formatGeneral(v, separator), separator);
            ASSERT_TRUE(back.has_value()) << v;
            // The tolerance scales with the value, so tiny and huge values are judged alike.
            EXPECT_NEAR(*back, v, std::fabs(v) * 1e-14);
        }
}

TEST(ParseIntegerTest, AcceptsAndRefuses)
{
    struct Accept {
        const char *text;
        long long expected;
    } accepted[] = {
        {"42", 42}, {" -7 ", -7}, {"+15", 15}, {"9223372036854775807", 9223372036854775807LL}};
    for (const Accept &c : accepted)
        EXPECT_EQ(parseInteger(c.text), std::optional<long long>(c.expected)) << c.text;

    // The largest long long is accepted; one more, 9223372036854775808, must be refused.
    const char *refused[] = {"",    " ",   "1.0", "0x10", "9223372036854775808",
                             "+-1", "12a", "- 1", "--1"};
    for (const char *text : refused) EXPECT_FALSE(parseInteger(text).has_value()) << text;
}

TEST(DecimalSeparatorTest, IsAStableSingleCharacter)
{
    const char first = decimalSeparator();
    EXPECT_TRUE(first == '.' || first == ',') << first;
    // Repeated calls must agree.
    EXPECT_EQ(decimalSeparator(), first);
}

} // namespace
} // namespace cvp
