// The adapter list read from a network-interface folder laid out as the kernel lays out
// /sys/class/net, the access code formed from it, and the settings that key it.

#include "ethernet_address.h"

#include "PanelSettings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace camera
{
namespace
{

namespace fs = std::filesystem;

// Builds a network-interface folder inside a temporary folder, with one subfolder per interface
// holding the ifindex, type and address files.
class NetFolder : public ::testing::Test
{
protected:
    enum Kind { Wired, Wireless, Virtual };
    /// One interface: its index, link type, address and kind.
    void addInterface(const std::string &name, int index, int type, const std::string &address,
                      Kind kind = Wired)
    {
        const fs::path dir = fs::path(folder_.path()) / name;
        fs::create_directories(dir);
        std::ofstream(dir / "ifindex") << index << "\n";
        std::ofstream(dir / "type") << type << "\n";
        std::ofstream(dir / "address") << address << "\n";
        // A device subfolder marks an interface backed by hardware; virtual interfaces get none
        // and are left out of the list.
        if (kind != Virtual) fs::create_directories(dir / "device"); // the bus device behind it
        if (kind == Wireless) fs::create_directories(dir / "wireless");
    }

    cvp::test::TempFolder folder_;
};

// Only type-1 interfaces with a device folder, no wireless folder and a non-empty address are
// listed.
TEST_F(NetFolder, WiredHardwareEthernetAdaptersOnlyInInterfaceOrder)
{
    addInterface("lo", 1, 772, "00:00:00:00:00:00", Virtual);
    addInterface("ifb0", 0, 1, "b6:6a:4d:cd:7b:6a", Virtual);
    addInterface("veth1", 8, 1, "b6:6a:4d:cd:7b:6b", Virtual);
    addInterface("enp3s0", 3, 1, "AA:BB:CC:00:11:22");
    addInterface("enp2s0", 2, 1, "00:1a:2b:3c:4d:5e");
    addInterface("wlp4s0", 4, 1, "10:20:30:40:50:60", Wireless);
    addInterface("tun0", 5, 65534, "");
    addInterface("enx0", 6, 1, ""); // no address: left out
    addInterface("enp10s0", 10, 1, "02:00:00:00:00:0a");

    // The addresses are lower-cased with the colons removed, and ordered by ifindex as a number:
    // 2, 3, 10, not by name or as text.
    EXPECT_EQ(GetEthernetAddresses(folder_.path()),
              (std::vector<std::string>{"001a2b3c4d5e", "aabbcc001122", "02000000000a"}));
}

TEST_F(NetFolder, NoAdapterGivesNoListAndNoCode)
{
    addInterface("lo", 1, 772, "00:00:00:00:00:00", Virtual);
    // The name looks like hardware, but with no device folder it is excluded.
    addInterface("eth0", 2, 1, "02:fc:00:00:00:01", Virtual); // a container's veth end
    EXPECT_TRUE(GetEthernetAddresses(folder_.path()).empty());
    EXPECT_FALSE(FactoryAccessCode("key", folder_.path()));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(GetEthernetAddresses(folder_.file("missing")).empty());
}

TEST_F(NetFolder, TheCodeComesFromTheFirstAdapter)
{
    // eth1 is created first, but eth0 has the lower ifindex (4), so the code comes from its
    // address.
    addInterface("eth1", 7, 1, "00:00:00:00:00:07");
    addInterface("eth0", 4, 1, "00:00:00:00:00:04");
    EXPECT_EQ(FactoryAccessCode("key", folder_.path()), AccessCodeOf("000000000004", "key"));
}

TEST(AccessCode, SixDigitsThatDependOnAddressAndKey)
{
    // Three addresses times two keys must give six distinct codes. Each code has six digits and
    // the same inputs always give the same code.
    std::set<int32_t> codes;
    for (const char *address : {"001a2b3c4d5e", "001a2b3c4d5f", "aabbcc001122"})
        for (const char *key : {kDefaultAccessCodeKey, "site-b"}) {
            const int32_t code = AccessCodeOf(address, key);
            EXPECT_EQ(std::to_string(code).size(), 6u) << code;
            EXPECT_EQ(code, AccessCodeOf(address, key));
            codes.insert(code);
        }
    EXPECT_EQ(codes.size(), 6u);
}

TEST(AccessCode, ThePasswordNeedOnlyContainTheCode)
{
    // The password opens factory mode only if it contains the six digits as one unbroken run. A
    // shorter run, an empty password, a space inside the digits, or no code all fail.
    const struct {
        const char *password;
        std::optional<int32_t> code;
        bool factory;
    } cases[] = {
        {"123456", 123456, true},   {"x-123456-y", 123456, true}, {"9912345699", 123456, true},
        {"12345", 123456, false},   {"", 123456, false},          {"123456", std::nullopt, false},
        {"123 456", 123456, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PasswordOpensFactoryMode(c.password, c.code), c.factory) << c.password;
}

TEST(PanelSettingsFile, KeyFromTheFileElseTheDefault)
{
    cvp::test::TempFolder folder;
    // A missing file and a key under another section both give the default. The site file shows
    // that section and key names match regardless of case.
    EXPECT_EQ(LoadPanelSettings(folder.file("missing.ini")).accessCodeKey, kDefaultAccessCodeKey);
    std::ofstream(folder.file("other.ini")) << "[Elsewhere]\nAccessCodeKey=no\n";
    EXPECT_EQ(LoadPanelSettings(folder.file("other.ini")).accessCodeKey, kDefaultAccessCodeKey);
    std::ofstream(folder.file("site.ini")) << "[factorypanel]\naccesscodekey=site-b\n";
    EXPECT_EQ(LoadPanelSettings(folder.file("site.ini")).accessCodeKey, "site-b");
}

TEST(PanelSettingsFile, PathFollowsTheUsersConfigFolder)
{
    // The variable is saved and restored, so other tests in the process see it as it was.
    const char *saved = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(PanelSettingsPath(), "/tmp/cfg/corvane/ZAP_USBCCDCamera_SDK.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored, as the rules say
    // With the variable not absolute, the path falls back to HOME/.config; the check runs only
    // where HOME is set.
    const char *home = std::getenv("HOME");
    if (home) {
        EXPECT_EQ(PanelSettingsPath(),
                  std::string(home) + "/.config/corvane/ZAP_USBCCDCamera_SDK.ini");
    }
    if (saved)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace camera
