// The panel asked for by a host that runs no Qt: refused, nothing changed, Qt never loaded.

#include "FactoryPanelLoader.h"

#include "FactoryPanelFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace camera
{
namespace
{

bool qtLoaded()
{
    void *core = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (core) dlclose(core);
    return core != nullptr;
}

using NoQtHost = FactoryPanelFixture;

TEST_F(NoQtHost, ThePanelIsRefusedAndNothingChanges)
{
    ASSERT_FALSE(qtLoaded());
    for (const char *plugin : {PANEL_PLUGIN, "/nonexistent/libZAP_USBCCDCamera_Panel.so"}) {
        FactoryPanelLoader loader(plugin);
        bool grabbingStopped = false;
        panel_.Open(0, false);
        EXPECT_EQ(
            ShowFactoryControlPanel(loader, panel_, 2, "any", [&] { grabbingStopped = true; }), -1)
            << plugin;
        EXPECT_FALSE(grabbingStopped);
        EXPECT_EQ(panel_.PanelDeviceID(), 0);
        loader.Hide();
        loader.Close();
    }
    EXPECT_FALSE(qtLoaded());
    EXPECT_TRUE(commandsTo(1).empty());
}

} // namespace
} // namespace camera
