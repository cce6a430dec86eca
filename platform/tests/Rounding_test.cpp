/*
 * Tests the rounding helpers: halves go to the even neighbour, NaN becomes 0, and values past the
 * target integer's range, infinities included, clamp to the nearest limit.
 */
#include "cvplatform/Rounding.h"

#include <gtest/gtest.h>

#include <limits>

namespace cvp
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int32_t i32max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32min = std::numeric_limits<int32_t>::min();
constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
constexpr int64_t i64min = std::numeric_limits<int64_t>::min();

// 2147483647.5 rounds to the even 2147483648, one past the int32 maximum, so it clamps;
// -2147483648.5 rounds to the even -2147483648, which is exactly the minimum.
TEST(RoundingTest, ToInt32HalvesToEvenAndClamps)
{
    struct Case {
        double value;
        int32_t expected;
    } cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {1.5, 2},
        {-0.5, 0},
        {2.4999, 2},
        {2.5001, 3},
        {-7.6, -8},
        {nan, 0},
        {1e10, i32max},
        {-1e10, i32min},
        {inf, i32max},
        {-inf, i32min},
        {2147483646.5, 2147483646},
        {2147483647.4, i32max},
        {2147483647.5, i32max},
        {-2147483648.5, i32min},
    };
    for (const Case &c : cases) EXPECT_EQ(roundToInt32(c.value), c.expected) << c.value;
}

// 9.2233720368547758e18 is 2^63 as a double, one above the int64 maximum, so it clamps; the 1e15
// cases show halves are still exact at that magnitude.
TEST(RoundingTest, ToInt64HalvesToEvenAndClamps)
{
    struct Case {
        double value;
        int64_t expected;
    } cases[] = {
        {2.5, 2},
        {-3.5, -4},
        {1000000000000000.5, 1000000000000000},
        {1000000000000001.5, 1000000000000002},
        {9.2233720368547758e18, i64max},
        {-9.2233720368547758e18, i64min},
        {1e19, i64max},
        {-1e19, i64min},
        {nan, 0},
        {inf, i64max},
        {-inf, i64min},
    };
    for (const Case &c : cases) EXPECT_EQ(roundToInt64(c.value), c.expected) << c.value;
}

// roundHalfEven returns a double, so 1e300, far outside any integer type, comes back unchanged
// rather than clamped.
TEST(RoundingTest, RoundHalfEvenKeepsTheDouble)
{
    EXPECT_EQ(roundHalfEven(0.5), 0.0);
    EXPECT_EQ(roundHalfEven(-4.5), -4.0);
    EXPECT_EQ(roundHalfEven(1e300), 1e300);
}

} // namespace
} // namespace cvp
