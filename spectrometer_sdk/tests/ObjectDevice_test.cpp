/*
 * Checks that DeviceFolderName joins a module number and a serial number with one underscore and
 * refuses names it must not build, and that a TDevice starts at zero or empty, keeps every field
 * it is given through a copy, and builds its FolderName from its module and serial numbers.
 */
#include "ObjectDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace cvvelda
{
namespace
{

// An empty part still gets its underscore, so an empty serial number leaves a trailing one and an
// empty module number a leading one.
TEST(DeviceFolderName, OrdinaryNamesStayByteForByte)
{
    struct {
        const char *moduleNo, *serialNo, *name;
    } cases[] = {{"NOX1000", "12345678", "NOX1000_12345678"},
                 {"NOX-A.7", "SN_01", "NOX-A.7_SN_01"},
                 {"_NOX", "", "_NOX_"},
                 {"", "0042", "_0042"},
                 {"nox2", "a-b.c", "nox2_a-b.c"}};
    for (const auto &c : cases) {
        const std::optional<std::string> name = DeviceFolderName(c.moduleNo, c.serialNo);
        ASSERT_TRUE(name.has_value()) << c.moduleNo << "_" << c.serialNo;
        EXPECT_EQ(*name, c.name);
    }
}

// Every case here must give an empty optional: path separators and "..", a leading digit, hyphen
// or dot, spaces, shell or quoting characters, bytes outside ASCII, tab and NUL, and a joined name
// of over 250 characters.
TEST(DeviceFolderName, RefusesWhatCouldLeaveTheFolderOrBreakTheFiles)
{
    struct {
        // std::string rather than const char*, so the embedded NUL survives and the long name can
        // be built by count.
        std::string moduleNo, serialNo;
    } cases[] = {{"..", "x"},     {"NOX/..", "x"},     {"NOX", "../../etc"},
                 {"NOX", "a/b"},  {"NOX", "a\\b"},     {"/tmp/NOX", "1"},
                 {"1NOX", "1"},   {"-NOX", "1"},       {".NOX", "1"},
                 {"NOX 1", "1"},  {"NOX", "a:b"},      {"NOX", "a<b"},
                 {"NOX", "a&b"},  {"NOX", "\xC3\xA9"}, {"NOX", std::string("a\0b", 3)},
                 {"NOX", "a\tb"}, {"NOX", "a\"b"},     {std::string(250, 'N'), "123456"}};
    for (const auto &c : cases) {
        EXPECT_FALSE(DeviceFolderName(c.moduleNo, c.serialNo).has_value())
            << c.moduleNo << "_" << c.serialNo;
    }
}

TEST(TDevice, StartsEmptyAndKeepsWhatIsSet)
{
    TDevice device;
    EXPECT_EQ(device.BLVersion(), 0);
    EXPECT_EQ(device.FWVersion(), 0);
    EXPECT_EQ(device.APVersion(), 0);
    EXPECT_EQ(device.DeviceID(), 0);
    EXPECT_TRUE(device.ModuleNo().empty());

    device.setMFCModuleNo("MV31RT");
    device.setModuleNo("NOX1000");
    device.setSerialNo("777");
    device.SetDeviceID(3);
    device.setBLVersion(1);
    device.setFWVersion(2);
    device.setAPVersion(4);
    const TDevice copy = device; // the camera object copies all seven fields
    EXPECT_EQ(copy.MFCModuleNo(), "MV31RT");
    EXPECT_EQ(copy.ModuleNo(), "NOX1000");
    EXPECT_EQ(copy.SerialNo(), "777");
    EXPECT_EQ(copy.DeviceID(), 3);
    EXPECT_EQ(copy.BLVersion() + copy.FWVersion() + copy.APVersion(), 7);
    // The folder name follows the module and serial numbers set above, joined as in the first
    // test.
    EXPECT_EQ(copy.FolderName(), std::optional<std::string>("NOX1000_777"));
}

} // namespace
} // namespace cvvelda
