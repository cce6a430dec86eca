// The chart's navigation steps, their acceleration while a button is held, and the cursor
// pane's text.

#include "ChartNavigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace nox
{
namespace
{

using Move = std::function<TAxisRange(TAxisRange, int32_t)>;

// The cases fit these steps, each multiplied by k + 1. Left and right move by a tenth of the span.
// Up and down move by a hundredth of it, rounded half to even but at least 1. Shrink raises Min by
// 2 and Expand lowers Max by 1, and each is left undone where it would reach the other end.
TEST(ChartNavigationTest, AxisButtonsMoveByTheirStepTimesTheHeldSeconds)
{
    struct Case {
        const char *name;
        Move move;
        TAxisRange from;
        int32_t k;
        TAxisRange to;
    };
    const Case cases[] = {
        {"left, one click", MoveLeft, {0, 100}, 0, {10, 110}},
        {"left, held two seconds", MoveLeft, {0, 100}, 2, {30, 130}},
        {"right, one click", MoveRight, {0, 100}, 0, {-10, 90}},
        {"right, held one second", MoveRight, {0, 100}, 1, {-20, 80}},
        {"shrink inside the range", Shrink, {100, 103}, 0, {102, 103}},
        {"shrink that would reach the maximum", Shrink, {102, 103}, 0, {102, 103}},
        {"shrink held", Shrink, {0, 100}, 3, {8, 100}},
        {"expand inside the range", Expand, {100, 103}, 0, {100, 102}},
        {"expand that would reach the minimum", Expand, {100, 101}, 0, {100, 101}},
        {"expand held", Expand, {0, 100}, 4, {0, 95}},
        {"up, span 150: step 2 (1.5 rounds up)", MoveUp, {0, 150}, 0, {-2, 148}},
        {"up, span 250: step 2 (2.5 rounds to even)", MoveUp, {0, 250}, 0, {-2, 248}},
        {"up, span 40: step 1 (0.4 rounds to 0)", MoveUp, {0, 40}, 0, {-1, 39}},
        {"down, span 1000, held one second", MoveDown, {0, 1000}, 1, {20, 1020}},
        {"down, empty span", MoveDown, {5, 5}, 0, {6, 6}},
    };
    for (const Case &c : cases) EXPECT_EQ(c.move(c.from, c.k), c.to) << c.name;
}

TEST(ChartNavigationTest, MovesKeepTheSpanAndShrinkNeverReachesTheMaximum)
{
    TAxisRange range{100, 110};
    // k cycles through 0, 1 and 2, so steps of 2, 4 and 6 hit that guard many times on a span of
    // only 10.
    for (int i = 0; i < 20; ++i) range = Shrink(range, i % 3);
    EXPECT_LT(range.Min, range.Max);
    range = {100, 110};
    for (int i = 0; i < 20; ++i) range = Expand(range, i % 3);
    EXPECT_LT(range.Min, range.Max);
    // With a fractional range and k = 5, every move shifts both ends alike, so the span stays
    // exactly 1237.75.
    for (const Move &move : {Move(MoveLeft), Move(MoveRight), Move(MoveUp), Move(MoveDown)}) {
        const TAxisRange moved = move({-3.5, 1234.25}, 5);
        EXPECT_DOUBLE_EQ(moved.Max - moved.Min, 1237.75);
    }
}

TEST(ChartNavigationTest, PercentageZoom)
{
    // On a span of 100, 95 moves each end out by 5, 105 moves each end in by 5, and 100 leaves the
    // range as it is.
    EXPECT_EQ(Zoom({0, 100}, 95), (TAxisRange{-5, 105}));
    EXPECT_EQ(Zoom({0, 100}, 105), (TAxisRange{5, 95}));
    EXPECT_EQ(Zoom({200, 400}, 100), (TAxisRange{200, 400}));
}

TEST(ChartNavigationTest, RapidFireCountsHeldSeconds)
{
    // K counts the Ticks since the Press that started it. Press returns true only when not already
    // running, and Release stops it and zeroes K.
    TRapidFire fire;
    EXPECT_EQ(fire.K(), 0);
    EXPECT_TRUE(fire.Press());
    fire.Tick();
    fire.Tick();
    EXPECT_FALSE(fire.Press()); // a press while running restarts nothing
    EXPECT_EQ(fire.K(), 2);
    // Two held seconds give the left step 10 × 3 = 30.
    EXPECT_EQ(MoveLeft({0, 100}, fire.K()), (TAxisRange{30, 130}));
    fire.Release();
    EXPECT_FALSE(fire.Running());
    EXPECT_EQ(fire.K(), 0);
    EXPECT_TRUE(fire.Press());
    EXPECT_EQ(fire.K(), 0);
}

TEST(ChartNavigationTest, CursorText)
{
    struct Case {
        double x, y;
        uint8_t mode;
        char separator;
        const char *text;
    };
    // Mode 0 rounds x to a whole number, halves to even (512.5 to 512, 513.5 to 514), and y to one
    // decimal with no "-0". Mode 1 keeps three decimals of x. Trailing zeros drop in both modes,
    // and the separator replaces the point.
    const Case cases[] = {
        {512.4, 1234.56, 0, '.', "x: 512;y: 1234.6"},
        {512.5, 7.0, 0, '.', "x: 512;y: 7"},
        {513.5, -0.04, 0, '.', "x: 514;y: 0"},
        {546.07449, 12.26, 1, '.', "x: 546.074;y: 12.3"},
        {400.5, 3.75, 1, ',', "x: 400,5;y: 3,8"},
        {400.0, 3.0, 1, '.', "x: 400;y: 3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CursorText(c.x, c.y, c.mode, c.separator), c.text) << c.text;
}

} // namespace
} // namespace nox
