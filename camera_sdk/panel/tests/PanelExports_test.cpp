// The panel through the camera library's exports in a Qt host, against simulated cameras:
// the library finds its plugin beside itself, shows the form over a running engine, stops
// grabbing, and frees the form with the engine.

#include "EngineTest.h"

#include "QtHostSupport.h"

namespace camera
{
namespace
{

class PanelExports : public EngineTest
{
protected:
    QtHostArguments args_;
};

TEST_F(PanelExports, TheFormComesWithARunningEngineAndGoesWithIt)
{
    QApplication app(args_.argc, args_.argv);
    EXPECT_EQ(ZAPCCDUSB_ShowFactoryControlPanel(1, ""), -1); // engine stopped
    EXPECT_EQ(panelWindow(), nullptr);

    startBoth();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(0x8888), 1);
    ASSERT_TRUE(pumpUntil([] { return commandsSent(0, 0x34) > 0; }, 5000, 20000));

    EXPECT_EQ(ZAPCCDUSB_ShowFactoryControlPanel(3, ""), -1);
    EXPECT_EQ(panelWindow(), nullptr);
    EXPECT_EQ(ZAPCCDUSB_ShowFactoryControlPanel(1, "no code"), 1);
    ASSERT_NE(panelWindow(), nullptr);
    EXPECT_TRUE(panelWindow()->isVisible());

    // Showing the panel stopped grabbing: no frame is asked for any more.
    bus().clearPacketLog();
    pumpFor(300, 20000);
    EXPECT_EQ(commandsSent(0, 0x34) + commandsSent(1, 0x34), 0u);

    EXPECT_EQ(ZAPCCDUSB_HideFactoryControlPanel(), 1);
    EXPECT_FALSE(panelWindow()->isVisible());
    EXPECT_EQ(ZAPCCDUSB_ShowFactoryControlPanel(2, ""), 1);
    EXPECT_TRUE(panelWindow()->isVisible());

    EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    EXPECT_EQ(panelWindow(), nullptr);
    EXPECT_EQ(ZAPCCDUSB_HideFactoryControlPanel(), 1);
}

} // namespace
} // namespace camera
