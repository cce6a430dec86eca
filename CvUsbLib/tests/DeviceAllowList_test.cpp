/*
 * Tests reading a list of vendor and product ID pairs from text and from the CVUSB_DEVICES
 * environment variable. A parse accepts hex pairs in either case, with or without 0x, with leading
 * zeros left out, separated by commas with spaces around them. Any flaw refuses the whole text:
 * empty, a missing half, a trailing comma, a value past 0xFFFF, a sign or a space inside a pair.
 * The environment test shows that unset or refused text falls back to the one camera pair
 * 04B4:0528.
 */
#include "DeviceAllowList.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using cvusb::VidPid;

struct ParseCase {
    const char *text;
    // nullopt where the whole text is refused; otherwise the pairs in the order written.
    std::optional<std::vector<VidPid>> expected;
};

class ParseAllowListTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseAllowListTest, ParsesOrRefusesTheWholeText)
{
    EXPECT_EQ(cvusb::parseAllowList(GetParam().text), GetParam().expected);
}

using List = std::vector<VidPid>;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAllowListTest,
    ::testing::Values(ParseCase{"04b4:0528", List{{0x04B4, 0x0528}}},
                      ParseCase{"04B4:0528", List{{0x04B4, 0x0528}}},
                      ParseCase{"0x04b4:0x0528", List{{0x04B4, 0x0528}}},
                      ParseCase{"4b4:528", List{{0x04B4, 0x0528}}},
                      ParseCase{"04b4:0528,1234:abcd", List{{0x04B4, 0x0528}, {0x1234, 0xABCD}}},
                      ParseCase{" 04b4:0528 , ffff:0000 ", List{{0x04B4, 0x0528}, {0xFFFF, 0}}},
                      ParseCase{"", std::nullopt}, ParseCase{"04b4", std::nullopt},
                      ParseCase{"04b4:", std::nullopt}, ParseCase{":0528", std::nullopt},
                      ParseCase{"04b4:0528,", std::nullopt},
                      ParseCase{"04b4:0528,garbage", std::nullopt},
                      ParseCase{"104b4:0528", std::nullopt}, ParseCase{"04b4:0528:1", std::nullopt},
                      ParseCase{"-4b4:0528", std::nullopt}, ParseCase{"04g4:0528", std::nullopt},
                      ParseCase{"04b4 0528", std::nullopt}));

TEST(AllowListFromEnvironment, FallsBackToTheCamerasOnBadOrNoText)
{
    const List cameras{{0x04B4, 0x0528}};
    ::unsetenv("CVUSB_DEVICES");
    EXPECT_EQ(cvusb::allowListFromEnvironment(), cameras);
    ::setenv("CVUSB_DEVICES", "1234:5678", 1);
    EXPECT_EQ(cvusb::allowListFromEnvironment(), (List{{0x1234, 0x5678}}));
    ::setenv("CVUSB_DEVICES", "1234:5678,oops", 1);
    // One bad entry refuses the whole list, so the fallback comes back instead of the good first
    // pair.
    EXPECT_EQ(cvusb::allowListFromEnvironment(), cameras);
    ::unsetenv("CVUSB_DEVICES");
}

} // namespace
