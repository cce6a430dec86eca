// The libusb backend through the exported functions: it presents only devices on its list.

#include "LibusbClient.h"

#include <ZapCameraUsbLib.h>

#include <cvplatform/MessageLoop.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// The ids every export here asks for; the device list set below names another pair, so no camera
// matches them.
constexpr int32_t kVid = 0x04B4;
constexpr int32_t kPid = 0x0528;

TEST(LibusbBackend, PresentsNoDeviceOutsideItsList)
{
    ::unsetenv("CVUSB_SIMULATOR");
    ::setenv("CVUSB_DEVICES", "ffff:fffe", 1);
    // Init still answers 1 when the list leaves no device to present; each later call sees an
    // empty count.
    EXPECT_EQ(CVUSBInit(0), 1);
    EXPECT_EQ(CVCypressDevices(), 0);
    EXPECT_EQ(CVOurDevices(kVid, kPid), 0);
    EXPECT_EQ(CVOpenDevice(kVid, kPid, 1), 0);
    uint8_t command[] = {0x10};
    // With nothing open, a send answers -1 instead of a byte count.
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 1), -1);
    EXPECT_EQ(CVUSBUnInit(), 1);
    ::unsetenv("CVUSB_DEVICES");
}

TEST(LibusbBackend, WindowHearsNothingWhenNothingChanges)
{
    ::unsetenv("CVUSB_SIMULATOR");
    int notices = 0;
    const cvp::HWND window = cvp::createWindow([&](const cvp::Message &) { ++notices; });
    EXPECT_EQ(CVUSBInit(window), 1); // registers for hot-plug where libusb offers it
    CVOurDevices(kVid, kPid);        // opens and closes whatever camera is attached
    EXPECT_EQ(CVUSBUnInit(), 1);
    // Dispatches whatever the init, the count and the uninit posted, so that any notice they
    // queued is counted before the check.
    cvp::MessageLoop::current().dispatch(0);
    EXPECT_EQ(notices, 0);
    cvp::destroyWindow(window);
}

struct TimeoutCase {
    cvusb::Millis timeout;
    unsigned libusbTimeout; ///< libusb's 0 waits without limit
};

class LibusbTimeout : public ::testing::TestWithParam<TimeoutCase>
{
};

TEST_P(LibusbTimeout, OnlyANegativeTimeOutWaitsWithoutLimit)
{
    EXPECT_EQ(cvusb::libusbTimeoutOf(GetParam().timeout), GetParam().libusbTimeout);
}

// Traced: -1 and -10000 become 0, libusb's wait without limit; 0 becomes 1, so a zero time-out
// never waits forever; 1, 1000 and 10000 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, LibusbTimeout,
                         ::testing::Values(TimeoutCase{-1, 0}, TimeoutCase{-10000, 0},
                                           TimeoutCase{0, 1}, TimeoutCase{1, 1},
                                           TimeoutCase{1000, 1000}, TimeoutCase{10000, 10000}));

} // namespace
