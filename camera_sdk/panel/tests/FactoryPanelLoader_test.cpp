// The plugin loaded into a Qt host as the camera library loads it, showing its form over the
// panel of a simulated camera.

#include "FactoryPanelLoader.h"

#include "FactoryPanelFixture.h"
#include "PanelSettings.h"
#include "ethernet_address.h"

#include "QtHostSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace camera
{
namespace
{

// Each test builds its own QApplication from args_, so the plugin's form lives at most as long as
// that application. XDG_CONFIG_HOME points at the fixture's directory, so PanelSettingsPath and
// the plugin read settings there.
class QtHost : public FactoryPanelFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that files_ exists before its path is exported.
        FactoryPanelFixture::SetUp();
        ::setenv("XDG_CONFIG_HOME", files_.path().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        FactoryPanelFixture::TearDown();
    }

    QtHostArguments args_;
};

// With an unloadable plugin the call returns -1 before the callback runs or the panel opens. The
// device id therefore stays 0 and no top-level window appears.
TEST_F(QtHost, AMissingPluginIsRefusedAndNothingChanges)
{
    QApplication app(args_.argc, args_.argv);
    FactoryPanelLoader loader("/nonexistent/libZAP_USBCCDCamera_Panel.so");
    bool grabbingStopped = false;
    panel_.Open(0, false);
    EXPECT_EQ(ShowFactoryControlPanel(loader, panel_, 2, "", [&] { grabbingStopped = true; }), -1);
    EXPECT_FALSE(grabbingStopped);
    EXPECT_EQ(panel_.PanelDeviceID(), 0);
    EXPECT_EQ(panelWindow(), nullptr);
}

TEST_F(QtHost, ThePluginShowsHidesAndFreesTheForm)
{
    QApplication app(args_.argc, args_.argv);
    FactoryPanelLoader loader(PANEL_PLUGIN);
    bool grabbingStopped = false;
    // On success the grabbing callback runs, the panel opens on device 2 without factory mode, and
    // showing the form sends exactly one command: the 0x21 device-info request.
    EXPECT_EQ(ShowFactoryControlPanel(loader, panel_, 2, "", [&] { grabbingStopped = true; }), 1);
    EXPECT_TRUE(grabbingStopped);
    EXPECT_EQ(panel_.PanelDeviceID(), 2);
    EXPECT_FALSE(panel_.FactoryMode());
    QWidget *window = panelWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Control Panel");
    EXPECT_EQ(commandsTo(1), (std::vector<Bytes>{{0x21, 1, 0}})); // the identity prefill

    loader.Hide();
    EXPECT_FALSE(window->isVisible());
    loader.Close();
    EXPECT_EQ(panelWindow(), nullptr);
}

TEST_F(QtHost, APasswordHoldingThisMachinesCodeOpensFactoryMode)
{
    QApplication app(args_.argc, args_.argv);
    std::filesystem::create_directories(files_.file("corvane"));
    // The settings file names the key from which FactoryAccessCode derives this machine's code.
    std::ofstream(PanelSettingsPath()) << "[FactoryPanel]\nAccessCodeKey=site-b\n";
    // On a machine without an Ethernet adapter there is no code and no factory mode.
    const std::optional<int32_t> code = FactoryAccessCode("site-b");
    FactoryPanelLoader loader(PANEL_PLUGIN);
    // The code sits between "pw" and "!", so a code of 1234 gives "pw1234!". The later plain "pw"
    // showing checks that factory mode goes off again.
    const std::string password = code ? "pw" + std::to_string(*code) + "!" : "pw";
    EXPECT_EQ(ShowFactoryControlPanel(loader, panel_, 1, password.c_str(), [] {}), 1);
    EXPECT_EQ(panel_.FactoryMode(), code.has_value());
    EXPECT_EQ(ShowFactoryControlPanel(loader, panel_, 1, "pw", [] {}), 1);
    EXPECT_FALSE(panel_.FactoryMode());
    loader.Close();
}

TEST_F(QtHost, AFormLeftOpenGoesWithItsApplication)
{
    // The loader outlives the first application. Its post routine deletes the form when that
    // application ends, so the second application starts with no window, and a new show builds a
    // fresh form.
    FactoryPanelLoader loader(PANEL_PLUGIN);
    {
        QApplication app(args_.argc, args_.argv);
        ASSERT_EQ(ShowFactoryControlPanel(loader, panel_, 1, "", [] {}), 1);
    }
    QApplication app(args_.argc, args_.argv);
    EXPECT_EQ(panelWindow(), nullptr);
    EXPECT_EQ(ShowFactoryControlPanel(loader, panel_, 1, "", [] {}), 1);
    ASSERT_NE(panelWindow(), nullptr);
    EXPECT_TRUE(panelWindow()->isVisible());
    loader.Close();
}

} // namespace
} // namespace camera
