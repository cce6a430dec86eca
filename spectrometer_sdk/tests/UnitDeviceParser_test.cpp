/*
 * Checks how a module number string selects a sensor type, and through it a sensor size, together
 * with how it selects a buffer count and whether it is supported, and how a user serial number is
 * tagged. A parameterised table drives CheckDeviceType, GetDeviceCCDSize, GetDeviceMaxBufferCount
 * and IsDeviceSupportted together for each module number. Separate tests cover the size of every
 * type index, the tag check on serial numbers, and acceptance needing both checks. The table shows
 * matching is case-sensitive and unrecognised strings fall back to ICX424M at 640 x 480.
 */
#include "UnitDeviceParser.h"

#include <gtest/gtest.h>

#include <string>

namespace cvvelda
{
namespace
{

struct ModuleCase {
    const char *moduleNo;
    eDeviceType type;
    int32_t columns;
    int32_t rows;
    int32_t buffers;
    bool supported;
};

class CheckDeviceTypeTest : public testing::TestWithParam<ModuleCase>
{
};

TEST_P(CheckDeviceTypeTest, TypeSizeBuffersAndSupport)
{
    const ModuleCase &c = GetParam();
    const eDeviceType type = CheckDeviceType(c.moduleNo);
    EXPECT_EQ(type, c.type);
    // Starting at -1 makes a size that GetDeviceCCDSize never wrote fail the check.
    TImageSize size{-1, -1};
    GetDeviceCCDSize(type, size);
    EXPECT_EQ(size.ColumnNum, c.columns);
    EXPECT_EQ(size.RowNum, c.rows);
    EXPECT_EQ(GetDeviceMaxBufferCount(c.moduleNo), c.buffers);
    EXPECT_EQ(IsDeviceSupportted(c.moduleNo), c.supported);
}

// Support is judged from the string, not the type: "MV31PL-KV64" and "KV64" both map to ICX655AQ,
// yet only the first is supported; strings with "RT" get 24 buffers, the rest 8.
INSTANTIATE_TEST_SUITE_P(ModuleNumbers, CheckDeviceTypeTest,
                         testing::Values(ModuleCase{"CV-MV31RT", ICX445AL, 1280, 960, 24, true},
                                         ModuleCase{"MV31", ICX285AL, 1392, 1040, 8, true},
                                         ModuleCase{"MV31-PL", ICX205AL, 1392, 1040, 8, true},
                                         ModuleCase{"MV31PL-KV64", ICX655AQ, 2448, 2048, 8, true},
                                         ModuleCase{"MV31/KV31", ICX285AQ, 1392, 1040, 8, true},
                                         ModuleCase{"MV31 KV31 RT", ICX445AQ, 1280, 960, 24, true},
                                         ModuleCase{"KV31PL", ICX205AK, 1392, 1040, 8, false},
                                         ModuleCase{"MV42", ICX274AL, 1616, 1232, 8, false},
                                         ModuleCase{"KV42RT", ICX274AQ, 1616, 1232, 24, false},
                                         ModuleCase{"MV64", ICX655AL, 2448, 2048, 8, false},
                                         ModuleCase{"KV64", ICX655AQ, 2448, 2048, 8, false},
                                         ModuleCase{"", ICX424M, 640, 480, 8, false},
                                         ModuleCase{"CAMERA", ICX424M, 640, 480, 8, false},
                                         ModuleCase{"mv31rt", ICX424M, 640, 480, 8, false},
                                         ModuleCase{"Mv31", ICX424M, 640, 480, 8, false}));

TEST(GetDeviceCCDSize, EveryTypeHasItsSensorAndOthersLeaveTheSizeAlone)
{
    // Indexed by the enum's numeric value 0 to 11, consecutive pairs sharing one sensor size.
    const TImageSize expected[12] = {{640, 480},   {640, 480},   {1280, 960},  {1280, 960},
                                     {1392, 1040}, {1392, 1040}, {1392, 1040}, {1392, 1040},
                                     {1616, 1232}, {1616, 1232}, {2448, 2048}, {2448, 2048}};
    for (int type = 0; type < 12; ++type) {
        TImageSize size{};
        GetDeviceCCDSize(static_cast<eDeviceType>(type), size);
        EXPECT_EQ(size.ColumnNum, expected[type].ColumnNum) << type;
        EXPECT_EQ(size.RowNum, expected[type].RowNum) << type;
    }
    // Values past the last known type leave the size as it was, here 7 x 9.
    for (int type : {12, 200, 255}) {
        TImageSize size{7, 9};
        GetDeviceCCDSize(static_cast<eDeviceType>(type), size);
        EXPECT_EQ(size.ColumnNum, 7);
        EXPECT_EQ(size.RowNum, 9);
    }
}

TEST(IsNOXDevice, NeedsTheUpperCaseTag)
{
    EXPECT_TRUE(IsNOXDevice("NOX1000"));
    EXPECT_TRUE(IsNOXDevice("SPEC-NOX"));
    EXPECT_FALSE(IsNOXDevice("nox1000"));
    EXPECT_FALSE(IsNOXDevice("NO X"));
    EXPECT_FALSE(IsNOXDevice(""));
}

TEST(DeviceAcceptance, NeedsBothTags)
{
    struct {
        const char *moduleNo, *userSerialNo;
        bool accepted;
    } cases[] = {{"MV31RT", "NOX100", true},
                 {"MV31RT", "SPEC100", false},
                 {"MV64", "NOX100", false},
                 {"KV31", "NOX100", false}};
    // Acceptance is the conjunction: a supported module with a serial lacking the tag, or a tagged
    // serial on an unsupported module, is refused.
    for (const auto &c : cases) {
        EXPECT_EQ(IsDeviceSupportted(c.moduleNo) && IsNOXDevice(c.userSerialNo), c.accepted)
            << c.moduleNo << " " << c.userSerialNo;
    }
}

} // namespace
} // namespace cvvelda
