// The whole engine over the libusb backend, with the cameras presented through Linux's usbfs
// as umockdev emulates it: a short grab arrives as intact as on the simulated bus, so does each
// camera's newest frame in minimum-frame-delay mode, a camera plugged in again reads again
// after a stop and a new start, and another unit there does not.

#include "EngineTest.h"

#include <BackendTransportTest.h>

#include <memory>
#include <string>

namespace camera
{
namespace
{

class EngineOverLibusb : public EngineTest
{
protected:
    void presentCameras() override { cvtest::presentOnUsbfs(scene_, umockdev_); }
    void withdrawCameras() override { umockdev_.reset(); }
    // umockdev follows the devices it was given: the camera comes back with a new device number,
    // and another unit is that device taking another serial number from the scene first.
    void unplugSecondCamera() override { bus().unplug(1); }
    void replugSecondCamera(const std::string &serialNo) override
    {
        scene_.set(1, "SerialNo", serialNo);
        ASSERT_TRUE(scene_.save());
        bus().refreshScene();
        bus().replug(1);
    }

    std::unique_ptr<cvtest::UmockdevBus> umockdev_;
};

TEST_F(EngineOverLibusb, AShortGrabFromTwoCamerasArrivesIntact)
{
    startBoth();
    configure();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(4), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 4; }, 20000, kFramePeriodUs));
    pumpFor(300, kFramePeriodUs);

    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_GT(framesOf(1), 0u);
    EXPECT_GT(framesOf(2), 0u);
    for (const SeenFrame &frame : seen_) expectSettingsIn(frame);
    // The frames came through usbfs, not around it.
    EXPECT_GT(umockdev_->memory().peak(), 0u);
}

TEST_F(EngineOverLibusb, MinimumFrameDelayDeliversEachCamerasNewestFrame)
{
    eachCamerasNewestFrameIsDelivered();
}

TEST_F(EngineOverLibusb, MinimumFrameDelayCountsNoDroppedFrameTowardTheGrab)
{
    staleFramesDroppedDoNotCountTowardTheGrab();
}

TEST_F(EngineOverLibusb, AStopAndANewStartAfterAReplugReadAgain)
{
    readsAgainAfterAReplugAndARestart();
}

TEST_F(EngineOverLibusb, AnotherUnitAtTheCamerasPlaceIsNotReadAsIt)
{
    anotherUnitIsNotReadAsTheCountedCamera();
}

} // namespace
} // namespace camera
