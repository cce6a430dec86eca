// The slice setup's rules without widgets: the rows of an editor stay on the CCD, and the
// count and rows reach the device object only when the engine stored them.

#include "SliceSetup.h"

#include "FakeSpectrometerSdk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nox
{
namespace
{

using test::fakeSdk;

// Each case edits one field and leaves the other as typed. LimitSliceRows returns nothing when the
// rows already fit a 1040-row CCD, and otherwise returns the corrected rows. The field that was
// left decides which one gives way: {1000, 100} with the count left moves the start to 940 = 1040
// − 100, and with the start left it cuts the count to 40. Negative values become 0, and a start
// past the CCD is held at 1040 with no rows.
TEST(SliceRows, TheBandEndsOnTheLastCCDRowAtMost)
{
    using E = SliceRowEdit;
    struct Case {
        const char *name;
        TSliceRows rows;
        E left;
        std::optional<TSliceRows> limited;
    };
    const Case cases[] = {
        {"fits", {1000, 39}, E::RowCount, std::nullopt},
        {"ends on the last row", {1000, 40}, E::RowCount, std::nullopt},
        {"ends on the last row, start left", {1000, 40}, E::StartRow, std::nullopt},
        {"count too long", {1000, 100}, E::RowCount, TSliceRows{1000, 40}},
        {"start too far", {1000, 100}, E::StartRow, TSliceRows{940, 100}},
        {"whole CCD", {0, 1040}, E::StartRow, std::nullopt},
        {"count over the CCD, start left", {10, 2000}, E::StartRow, TSliceRows{0, 1040}},
        {"start past the CCD, count left", {1200, 5}, E::RowCount, TSliceRows{1040, 0}},
        {"negative start", {-5, 10}, E::StartRow, TSliceRows{0, 10}},
        {"negative count", {5, -10}, E::RowCount, TSliceRows{5, 0}},
        {"largest values", {INT32_MAX, INT32_MAX}, E::StartRow, TSliceRows{0, 1040}},
    };
    for (const Case &c : cases) {
        const auto limited = LimitSliceRows(c.rows, 1040, c.left);
        EXPECT_EQ(limited.has_value(), c.limited.has_value()) << c.name;
        if (limited && c.limited) {
            EXPECT_EQ(limited->StartRow, c.limited->StartRow) << c.name;
            EXPECT_EQ(limited->RowCount, c.limited->RowCount) << c.name;
        }
    }
}

class SliceStoreTest : public testing::Test
{
protected:
    // Slice 1 of the fake answers with rows starting at 300, so a refused store shows as the start
    // staying at 300. Clearing the calls after SetCameraProperty leaves only the calls made by the
    // code under test. Each loop below calls SetUp again, so every case starts from this state.
    void SetUp() override
    {
        test::resetFakeSdk();
        fakeSdk().property.MaxCCDSize = {1392, 1040};
        fakeSdk().property.SliceNum = 2;
        fakeSdk().slices[1].rectAnswer = 1;
        fakeSdk().slices[1].rect = {300, 0, 40, 1392};
        camera_.SetCameraProperty(fakeSdk().property);
        fakeSdk().calls.clear();
    }
    TCamera camera_{1};
};

TEST_F(SliceStoreTest, TheCountChangesOnlyWhenTheEngineStoredIt)
{
    struct Case {
        int32_t count, answer;
        int32_t result, sliceCount;
        std::vector<std::string> calls;
    };
    // Only a stored count changes SliceCount and resets slice 1 to no rows over the full 1392
    // columns. 33 and −1 are refused before any engine call, while 0 and 5 reach the engine and
    // fail with its answer of −1.
    const Case cases[] = {
        {3, 1, 1, 3, {"SaveDeviceSpectrometerNum 1 3"}},
        {0, -1, -1, 2, {"SaveDeviceSpectrometerNum 1 0"}}, // the engine keeps its slices
        {5, -1, -1, 2, {"SaveDeviceSpectrometerNum 1 5"}},
        {33, 1, -1, 2, {}},
        {-1, 1, -1, 2, {}},
    };
    for (const Case &c : cases) {
        SetUp();
        fakeSdk().answers["SaveDeviceSpectrometerNum"] = c.answer;
        EXPECT_EQ(ChangeSliceCount(camera_, c.count), c.result) << c.count;
        EXPECT_EQ(camera_.SliceCount(), c.sliceCount) << c.count;
        EXPECT_EQ(fakeSdk().calls, c.calls) << c.count;
        if (c.result == 1) {
            const tSLICERect rect = camera_.Slice(1)->SliceRect();
            EXPECT_EQ(rect.StartRowNum, 0);
            EXPECT_EQ(rect.RowNum, 0);
            EXPECT_EQ(rect.ColNum, 1392);
        } else {
            EXPECT_EQ(camera_.Slice(1)->SliceRect().StartRowNum, 300) << c.count;
        }
    }
}

TEST_F(SliceStoreTest, RowsChangeOnlyWhenTheEngineStoredThem)
{
    struct Case {
        int32_t k, answer, result;
        std::vector<std::string> calls;
        int32_t startRowAfter; // of slice k when it exists
    };
    // Slice 2 gets rows 500..519 only when the engine answers 1; on −1 its start stays 0. Slices 3
    // and 0 do not exist when there are two slices, so nothing is sent and Slice returns null,
    // which skips the row checks.
    const Case cases[] = {
        {2, 1, 1, {"SaveDeviceSpectrometerSliceRect 1 2 500 0 20 1392"}, 500},
        {2, -1, -1, {"SaveDeviceSpectrometerSliceRect 1 2 500 0 20 1392"}, 0},
        {3, 1, -1, {}, -1},
        {0, 1, -1, {}, -1},
    };
    for (const Case &c : cases) {
        SetUp();
        fakeSdk().answers["SaveDeviceSpectrometerSliceRect"] = c.answer;
        EXPECT_EQ(StoreSliceRows(camera_, c.k, {500, 20}), c.result) << c.k;
        EXPECT_EQ(fakeSdk().calls, c.calls) << c.k;
        if (const TCCDSlice *slice = camera_.Slice(c.k)) {
            EXPECT_EQ(slice->SliceRect().StartRowNum, c.startRowAfter) << c.k;
            EXPECT_EQ(slice->SliceRect().RowNum, c.result == 1 ? 20 : 0) << c.k;
        }
    }
}

} // namespace
} // namespace nox
