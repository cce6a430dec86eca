// Device-change notices of the transport reach the caller's window on the window's thread.

#include <ZapCameraUsbLib.h>

#include "SimulatedTransportTest.h"

#include <SceneFile.h>
#include <SimulatedBus.h>

#include <cvplatform/MessageLoop.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{

// Vendor and product id that SetUp counts devices by and opens its camera by.
constexpr int32_t kVid = 0x04B4;
constexpr int32_t kPid = 0x0528;
// Upper bound in ms for pumpFor's wait, so a missing notice fails the comparison after five
// seconds instead of hanging the test.
constexpr int kPatienceMs = 5000;

cvsim::SimulatedBus &bus()
{
    return cvsim::SimulatedBus::instance();
}

// One WM_DEVICECHANGE as the window saw it; the thread id lets every test check delivery on the
// test's own thread (self_).
struct Notice {
    uint32_t event;
    uint32_t deviceType;
    std::thread::id thread;
    friend bool operator==(const Notice &a, const Notice &b)
    {
        return a.event == b.event && a.deviceType == b.deviceType && a.thread == b.thread;
    }
};

constexpr uint32_t kArrival = cvp::DBT_DEVICEARRIVAL;
constexpr uint32_t kRemoval = cvp::DBT_DEVICEREMOVECOMPLETE;
constexpr uint32_t kInterface = cvp::DBT_DEVTYP_DEVICEINTERFACE;
constexpr uint32_t kHandle = cvp::DBT_DEVTYP_HANDLE;

class HotPlugTest : public cvsim::SimulatedTransportTest
{
protected:
    void SetUp() override
    {
        SimulatedTransportTest::SetUp();
        scene_.addDevice();
        scene_.addDevice();
        // The callback runs on whichever thread dispatches the window's messages; wParam carries
        // the event and lParam points at a header whose deviceType tells handle from interface
        // notices.
        window_ = cvp::createWindow([this](const cvp::Message &m) {
            if (m.msg != cvp::WM_DEVICECHANGE) return;
            const auto *header = reinterpret_cast<const cvp::DevBroadcastHeader *>(m.lParam);
            notices_.push_back(
                {static_cast<uint32_t>(m.wParam), header->deviceType, std::this_thread::get_id()});
        });
        ASSERT_NE(window_, 0u);
        startTransport(window_);
        ASSERT_EQ(CVOurDevices(kVid, kPid), 2);
        // The tests treat bus device 0 as this open camera: unplugging it yields a handle notice
        // and makes sends fail.
        ASSERT_EQ(CVOpenDevice(kVid, kPid, 1), 1);
    }

    void TearDown() override
    {
        // The transport stops before the window it posts to is destroyed.
        SimulatedTransportTest::TearDown();
        cvp::destroyWindow(window_);
    }

    /// Pumps this thread's loop until `n` notices came (or patience ran out).
    std::vector<Notice> pumpFor(size_t n)
    {
        // Returns once n notices arrived or the patience ran out.
        cvp::MessageLoop::current().runUntil([&] { return notices_.size() >= n; }, kPatienceMs);
        // Delivers anything already queued, so extra notices land in the result and fail the
        // equality; pumpFor(1) with two notices waiting returns both.
        cvp::MessageLoop::current().dispatch(0); // nothing more may be waiting
        // Empties notices_ so the next pumpFor counts from zero.
        return std::exchange(notices_, {});
    }

    /// Runs `f` on another thread, as a real bus reports from its own thread.
    static void fromAnotherThread(const std::function<void()> &f) { std::thread(f).join(); }

    const std::thread::id self_ = std::this_thread::get_id();
    cvp::HWND window_ = 0;
    std::vector<Notice> notices_;
};

TEST_F(HotPlugTest, UnplugOfTheOpenCameraNamesItsHandleToo)
{
    // Joining makes the unplug finish before pumping, so notices can reach the window only through
    // this thread's loop.
    fromAnotherThread([] { bus().unplug(0); });
    EXPECT_EQ(pumpFor(2),
              (std::vector<Notice>{{kRemoval, kHandle, self_}, {kRemoval, kInterface, self_}}));
    uint8_t command[] = {0x10};
    // With its camera gone, the send returns -1.
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 1), -1);

    fromAnotherThread([] { bus().replug(0); });
    EXPECT_EQ(pumpFor(1), (std::vector<Notice>{{kArrival, kInterface, self_}}));
}

TEST_F(HotPlugTest, UnplugOfAnotherCameraNamesOnlyTheInterface)
{
    // Device 1 is not the open camera, so no handle notice comes and sends still succeed.
    fromAnotherThread([] { bus().unplug(1); });
    EXPECT_EQ(pumpFor(1), (std::vector<Notice>{{kRemoval, kInterface, self_}}));
    uint8_t command[] = {0x10};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 1), 1);
}

TEST_F(HotPlugTest, ReconnectLeavesAndArrives)
{
    // Reconnecting posts both removals for the open camera, then one arrival: three notices.
    EXPECT_EQ(CVReConnectDevice(), 1);
    EXPECT_EQ(pumpFor(3), (std::vector<Notice>{{kRemoval, kHandle, self_},
                                               {kRemoval, kInterface, self_},
                                               {kArrival, kInterface, self_}}));
}

// The scene file is watched while the transport runs: an edit is a plug or unplug at once,
// with no enumeration to notice it.
TEST_F(HotPlugTest, CameraAddedToTheSceneArrives)
{
    scene_.addDevice();
    ASSERT_TRUE(scene_.save());
    EXPECT_EQ(pumpFor(1), (std::vector<Notice>{{kArrival, kInterface, self_}}));
    // Saving the edit takes the bus from two devices to three.
    EXPECT_EQ(bus().pluggedDevices().size(), 3u);
    EXPECT_EQ(CVCypressDevices(), 3);
}

TEST_F(HotPlugTest, CameraRemovedFromTheSceneLeaves)
{
    scene_.removeLastDevice();
    ASSERT_TRUE(scene_.save());
    EXPECT_EQ(pumpFor(1), (std::vector<Notice>{{kRemoval, kInterface, self_}}));
    EXPECT_EQ(bus().pluggedDevices().size(), 1u);
    uint8_t command[] = {0x10};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 1), 1); // the open camera stays
}

TEST_F(HotPlugTest, OpenCameraRemovedFromTheSceneNamesItsHandleToo)
{
    // Opening device 2 makes the last device the open camera, so removing it brings the handle
    // notice.
    ASSERT_EQ(CVOpenDevice(kVid, kPid, 2), 1);
    scene_.removeLastDevice();
    ASSERT_TRUE(scene_.save());
    EXPECT_EQ(pumpFor(2),
              (std::vector<Notice>{{kRemoval, kHandle, self_}, {kRemoval, kInterface, self_}}));
    uint8_t command[] = {0x10};
    EXPECT_EQ(CVBulkOutEP1_SendData(command, 1), -1);
}

TEST_F(HotPlugTest, NoNoticeAfterUnInit)
{
    EXPECT_EQ(CVUSBUnInit(), 1);
    fromAnotherThread([] { bus().unplug(0); });
    // runUntil returns at once for zero, but dispatch still delivers anything queued, so an empty
    // result means nothing was posted.
    EXPECT_TRUE(pumpFor(0).empty());
}

TEST_F(HotPlugTest, UnplugEndsABlockedFrameRead)
{
    int32_t result = 0;
    std::thread reader([&] {
        std::vector<uint8_t> buffer(4096);
        result = CVBulkInEP2_GetRawData(buffer.data(), 4096); // time-out 10000 ms
    });
    // Unplug once the read is queued on the device.
    while (true) {
        const auto log = bus().packetLog();
        if (!log.empty() && log.back().kind == cvsim::PacketKind::ReadQueued) break;
        std::this_thread::yield();
    }
    bus().unplug(0);
    reader.join();
    // The unplug ends the read with -1 before its time-out, and the last logged packet carries
    // NoDevice.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(bus().packetLog().back().status, cvsim::Status::NoDevice);
}

} // namespace
