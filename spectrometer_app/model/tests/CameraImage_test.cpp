// The camera image window's rules without widgets: frame rate and caption, the highlighted
// slice rows, drag scrolling and the size limit.

#include "CameraImage.h"

#include "FakeSpectrometerSdk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nox
{
namespace
{

using test::fakeSdk;

constexpr int32_t ShortExposure = 200; // 10 ms in 50-µs units

// The rate shown with the twentieth frame of stamps first, first + step, ...
int32_t rateOfGroup(TFrameRate &rate, int32_t first, int32_t step)
{
    // The -1 marks a call that never ran. Stamps pass through % 65536 because Update takes them as
    // a 16-bit counter that wraps, as the last check of the next test shows.
    int32_t shown = -1;
    for (int32_t i = 0; i < 20; ++i) shown = rate.Update(ShortExposure, (first + i * step) % 65536);
    return shown;
}

// The cases fit a rate of 19 intervals over the milliseconds from the first stamp to the
// twentieth. For example, 19000 / 1900 = 10, 19000 / 57 = 333.3 shows as 333, and a span of 0
// shows 0.
TEST(FrameRate, TwentyFramesMakeOneRate)
{
    struct Case {
        const char *name;
        int32_t first, step, fps;
    };
    const Case cases[] = {
        {"stamps 1000 to 2900", 1000, 100, 10},
        {"rounded to the nearest", 0, 3, 333},
        {"one millisecond for the group", 5000, 0, 0}, // no interval to divide by
    };
    for (const Case c : cases) {
        TFrameRate rate;
        EXPECT_EQ(rateOfGroup(rate, c.first, c.step), c.fps) << c.name;
    }
    // The twentieth stamp, 1000, lies past the wrap, so the span is 65536 - 65000 + 1000, and
    // 19000 / 1536 = 12.4 shows as 12.
    TFrameRate wrap;
    for (int32_t i = 0; i < 19; ++i) wrap.Update(ShortExposure, 65000 + i);
    EXPECT_EQ(wrap.Update(ShortExposure, 1000), 12); // d = 1536
}

TEST(FrameRate, TheCaptionRepeatsTheLastRateBetweenGroups)
{
    TFrameRate rate;
    EXPECT_EQ(rate.Update(ShortExposure, 0), 0); // before the first group
    for (int32_t i = 1; i < 19; ++i) rate.Update(ShortExposure, i * 100);
    EXPECT_EQ(rate.Update(ShortExposure, 1900), 10);
    // A stamp far from the rest starts the next group, and the call still returns the previous
    // rate.
    EXPECT_EQ(rate.Update(ShortExposure, 5000), 10);
}

TEST(FrameRate, ExposuresOfThreeSecondsShowZeroAndCountNothing)
{
    TFrameRate rate;
    for (int32_t i = 0; i < 10; ++i) rate.Update(ShortExposure, i * 100);
    // 60000 units of 50 µs are exactly 3 s. Such a frame shows 0 and leaves the count at ten, so
    // the next frame is frame 11.
    EXPECT_EQ(rate.Update(60000, 1), 0);
    EXPECT_EQ(rate.Update(59999, 1000), 0); // 2.99995 s counts: frame 11
    for (int32_t i = 11; i < 19; ++i) rate.Update(ShortExposure, 1000 + i * 100);
    // Only the first and twentieth counted stamps set the rate, here 0 and 1900, although the
    // stamps between them run higher.
    EXPECT_EQ(rate.Update(ShortExposure, 1900), 10); // the twentieth frame
}

TEST(FrameCaption, PiecesInOrder)
{
    TProcessedDataProperty p{};
    p.CameraID = 1;
    p.Column = 1392;
    p.Row = 1040;
    p.XStart = 4;
    p.YStart = 8;
    p.ExposureTime = 20;
    p.RedGain = 1;
    p.GreenGain = 6;
    p.BlueGain = 3;
    p.TimeStamp = 65535;
    p.TriggerOccurred = 1;
    p.TriggerEventCount = 2;
    p.FrameTime = 300;
    p.CCDFrequency = 4;
    p.UserMark = 5;
    struct Case {
        int32_t bin;
        const char *binning;
    };
    // Bins 1 to 3 add "(1:n+1)" before the start point, while 0 and 4 add nothing.
    for (const Case c :
         {Case{0, ""}, Case{1, "(1:2) "}, Case{2, "(1:3) "}, Case{3, "(1:4) "}, Case{4, ""}}) {
        p.Bin = c.bin;
        // The exposure of 20 units appears as 1000 µs. The timestamp follows the gains with no
        // space, and the second argument ends the caption as fps.
        EXPECT_EQ(FrameCaption(p, 7), std::string("Cam[1] 1392x1040 ") + c.binning +
                                          "(4,8) 1000 (1,6,3)65535 1 2 300 4 5 7fps");
    }
}

// The trailer's exposure is an unsigned 32-bit count of 50-microsecond units; its product with
// 50 does not fit 32 bits (a faulty camera or a corrupted transfer can claim any value).
TEST(FrameCaption, ExposureInMicrosecondsBeyondThirtyTwoBits)
{
    const struct {
        uint32_t units;
        const char *microseconds;
    } cases[] = {{42949672, "2147483600"},
                 {42949673, "2147483650"},
                 {0x80000000, "107374182400"},
                 {0xFFFFFFFF, "214748364750"}};
    for (const auto &c : cases) {
        TProcessedDataProperty p{};
        // The cast keeps the bit pattern in the signed field. 0x80000000 reads as negative there,
        // yet the caption shows 2147483648 × 50, so FrameCaption reads the field as unsigned and
        // the product as wider than 32 bits.
        p.ExposureTime = static_cast<int32_t>(c.units);
        EXPECT_EQ(FrameCaption(p, 0),
                  std::string("Cam[0] 0x0 (0,0) ") + c.microseconds + " (0,0,0)0 0 0 0 0 0 0fps");
    }
}

class HighlightTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::resetFakeSdk();
        fakeSdk().property.MaxCCDSize = {4, 8};
        fakeSdk().property.SliceNum = 2;
        camera_.SetCameraProperty(fakeSdk().property);
        bitmap_.Columns = 4;
        bitmap_.Rows = 8;
        // Every row is 0, 10, 234, 235 except the last, whose first pixel is 255, so the cap at
        // 255 shows on both 235 and 255.
        bitmap_.Pixels = {0, 10, 234, 235, 0, 10, 234, 235, 0, 10, 234, 235, 0,   10, 234, 235,
                          0, 10, 234, 235, 0, 10, 234, 235, 0, 10, 234, 235, 255, 10, 234, 235};
    }

    std::vector<int> rowOf(int32_t r) const
    {
        const auto *row = bitmap_.Pixels.data() + r * bitmap_.Columns;
        return std::vector<int>(row, row + bitmap_.Columns);
    }

    TCamera camera_{1};
    Gray8Frame bitmap_;
};

TEST_F(HighlightTest, RowsOfShownSlicesOnlyAndClippedToTheBitmap)
{
    struct Case {
        const char *name;
        tSLICERect first;
        bool showFirst;
        tSLICERect second;
        std::vector<int32_t> brighter; // rows
    };
    // The cases read the first field as the start row and the third as the row count. Rows outside
    // 0..7 are dropped: -2 with count 3 leaves row 0, and 7 with INT32_MAX rows lights only row 7,
    // though their sum exceeds INT32_MAX.
    const Case cases[] = {
        {"rows 2..3", {2, 0, 2, 4}, true, {5, 0, 1, 4}, {2, 3}},
        {"not shown", {2, 0, 2, 4}, false, {5, 0, 1, 4}, {}},
        {"past the last row", {6, 0, 10, 4}, true, {0, 0, 0, 4}, {6, 7}},
        {"starting past the bitmap", {9, 0, 3, 4}, true, {0, 0, 0, 4}, {}},
        {"negative start", {-2, 0, 3, 4}, true, {0, 0, 0, 4}, {0}},
        {"huge row count", {7, 0, INT32_MAX, 4}, true, {0, 0, 0, 4}, {7}},
    };
    for (const Case &c : cases) {
        // HighlightSlices writes into the bitmap, so each case rebuilds it and the fake device
        // before setting its rects.
        SetUp();
        camera_.SetCameraSliceRect(1, c.first);
        camera_.SetCameraSliceRect(2, c.second);
        // Only slice 1 is ever set to show, so slice 2's rows stay dark in every case.
        camera_.Slice(1)->SetShowRect(c.showFirst);
        HighlightSlices(bitmap_, camera_);
        for (int32_t r = 0; r < 8; ++r) {
            const bool lit = std::find(c.brighter.begin(), c.brighter.end(), r) != c.brighter.end();
            const int base = r == 7 ? 255 : 0;
            // A lit row has 20 added to each pixel, capped at 255, so 0, 10, 234, 235 become 20,
            // 30, 254, 255.
            const std::vector<int> expected =
                lit ? std::vector<int>{std::min(255, base + 20), 30, 254, 255}
                    : std::vector<int>{base, 10, 234, 235};
            EXPECT_EQ(rowOf(r), expected) << c.name << " row " << r;
        }
    }
}

TEST_F(HighlightTest, SlotsEmptiedByANewCountAreSkipped)
{
    camera_.Slice(1)->SetShowRect(true);
    // Slice 1 stays marked shown, but with the count set to 0 no slot is read, so the bitmap must
    // come back unchanged.
    camera_.SetCameraSlicNum(0);
    const std::vector<uint8_t> before = bitmap_.Pixels;
    HighlightSlices(bitmap_, camera_);
    EXPECT_EQ(bitmap_.Pixels, before);
}

TEST(DragScroll, APictureThatFitsStartsNoDrag)
{
    TDragScroll drag;
    // The first size is the client and the second the picture. 640x480 fits inside 800x600, so
    // neither bar can move.
    drag.MouseDown(10, 10, {800, 600}, {640, 480}, 0, 0);
    EXPECT_FALSE(drag.Dragging());
    const auto moved = drag.MouseMove(0, 0);
    EXPECT_FALSE(moved.MoveHorz || moved.MoveVert);
}

TEST(DragScroll, EachMoveAddsTheWholeDistanceFromTheStart)
{
    TDragScroll drag;
    drag.MouseDown(100, 100, {300, 600}, {640, 480}, 50, 0); // only wider: HorzMax 340
    ASSERT_TRUE(drag.Dragging());
    struct Step {
        int32_t x, y;
        int32_t horz;
    };
    // Horz is the previous value plus start x minus current x, and it is kept even when out of
    // range: 50+10, 60+10, 70-200 = -130, -130+100 = -30, -30+100 = 70. MoveHorz is true only
    // within 0..340.
    const Step steps[] = {
        {90, 0, 60},    // 10 left of the start
        {90, 0, 70},    // the same place adds again
        {300, 0, -130}, // out of range: the bar stays
        {0, 0, -30},    // still out of range
        {0, 0, 70},
    };
    for (const Step s : steps) {
        const auto moved = drag.MouseMove(s.x, s.y);
        EXPECT_EQ(moved.MoveVert, false);
        EXPECT_EQ(moved.Horz, s.horz) << s.x;
        EXPECT_EQ(moved.MoveHorz, s.horz >= 0 && s.horz <= 340) << s.x;
    }
    drag.MouseUp();
    // After MouseUp, a move reports nothing to scroll.
    EXPECT_FALSE(drag.MouseMove(0, 0).MoveHorz);
}

TEST(ImageWindowSize, LimitedToThePictureOnceShown)
{
    struct Case {
        bool limit;
        TDragScroll::Size wanted, client;
        bool allowed;
    };
    const TDragScroll::Size picture{640, 480};
    // Without the limit any size passes. With a 300x300 client the limit is the picture plus 26 by
    // 44, so 666x524 passes and one more in either direction fails. With an 800x600 client,
    // 700x400, below the client both ways, passes; 700x600 fails.
    const Case cases[] = {
        {false, {5000, 5000}, {300, 300}, true}, {true, {666, 524}, {300, 300}, true},
        {true, {667, 524}, {300, 300}, false},   {true, {666, 525}, {300, 300}, false},
        {true, {700, 400}, {800, 600}, true}, // smaller in both directions
        {true, {700, 600}, {800, 600}, false},
    };
    for (const Case c : cases)
        EXPECT_EQ(ImageWindowCanResize(c.limit, c.wanted, c.client, picture), c.allowed)
            << c.wanted.Width << "x" << c.wanted.Height;
}

} // namespace
} // namespace nox
