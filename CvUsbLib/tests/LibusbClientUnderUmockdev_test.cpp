// The libusb backend itself, below the transport, on libusb under umockdev: what happens when
// another thread closes the device or aborts while a transfer is waited on.

#include "BackendTransportTest.h"
#include "LibusbClient.h"

#include <ScriptedFirmware.h>

#include <chrono>
#include <thread>

namespace
{

using cvtest::Backend;

class LibusbClientTest : public cvtest::BackendTransportTest
{
protected:
    void SetUp() override
    {
        BackendTransportTest::SetUp();
        scene_.addDevice();
        presentBus(Backend::Libusb);
        if (HasFatalFailure()) return;
        client_ = std::make_unique<cvusb::LibusbClient>(0, cvusb::defaultAllowList());
        ASSERT_EQ(client_->deviceCount(), 1);
        ASSERT_TRUE(client_->open(0));
    }

    void TearDown() override
    {
        client_.reset();
        BackendTransportTest::TearDown();
    }

    std::unique_ptr<cvusb::LibusbClient> client_;
};

TEST_F(LibusbClientTest, ClosingFromAnotherThreadReleasesTheWaiterOfAQueuedRead)
{
    std::vector<uint8_t> buffer(4096);
    cvp::AutoResetEvent completed;
    ASSERT_EQ(client_->beginRead(0x82, buffer, completed), cvusb::UsbStatus::Ok);
    std::thread host([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client_->close(); // waits on the client's own state, not on the waiter's event
    });
    const bool released = completed.wait(5000);
    host.join();
    EXPECT_TRUE(released);
    size_t done = 0;
    EXPECT_NE(client_->finishRead(done), cvusb::UsbStatus::Ok);
}

TEST_F(LibusbClientTest, AbortEndsTheQueuedReadAsAborted)
{
    std::vector<uint8_t> buffer(4096);
    cvp::AutoResetEvent completed;
    ASSERT_EQ(client_->beginRead(0x82, buffer, completed), cvusb::UsbStatus::Ok);
    client_->abort();
    ASSERT_TRUE(completed.wait(5000));
    size_t done = 99;
    EXPECT_EQ(client_->finishRead(done), cvusb::UsbStatus::Aborted);
    EXPECT_EQ(done, 0u);
}

TEST_F(LibusbClientTest, AbortThatFindsAPieceAlreadyCompletedStillEndsTheReadAsAborted)
{
    // A read of two pieces, of which the camera has sent the first.
    client_->setTransferSize(0x82, cvsim::kMaxPacketSize);
    cvsim::SimulatedBus::instance().device(0).withFirmware(
        [](cvsim::Firmware &, cvsim::DeviceIo &io) {
            io.queueFrameData(cvsim::Bytes(cvsim::kMaxPacketSize, 0xA5), false);
        });
    cvtest::UsbfsDevice &usbfs = umockdev_->device(0);
    usbfs.holdCompletions(true);
    std::vector<uint8_t> buffer(2 * cvsim::kMaxPacketSize);
    cvp::AutoResetEvent completed;
    ASSERT_EQ(client_->beginRead(0x82, buffer, completed), cvusb::UsbStatus::Ok);
    // The first piece has completed and is not reaped yet: the abort finds nothing to cancel.
    ASSERT_TRUE(eventually([&] { return usbfs.heldCompletions() == 1; }));
    client_->abort();
    usbfs.holdCompletions(false);
    ASSERT_TRUE(completed.wait(5000));
    size_t done = 0;
    // The rest of what was asked for may still come: the read did not end well.
    EXPECT_EQ(client_->finishRead(done), cvusb::UsbStatus::Aborted);
    EXPECT_EQ(done, cvsim::kMaxPacketSize);
}

TEST_F(LibusbClientTest, AbortFromAnotherThreadEndsAStalledSynchronousTransfer)
{
    cvsim::SimulatedDevice &device = cvsim::SimulatedBus::instance().device(0);
    device.injectFault(cvsim::Fault::Timeout);
    std::vector<uint8_t> command{0x10, 0x01, 0x00};
    size_t done = 99;
    cvusb::UsbStatus status = cvusb::UsbStatus::Ok;
    const auto took = cvtest::whileAborting(
        [&] { status = client_->transfer(0x01, command, cvusb::kDefaultTimeoutMs, done); },
        [&] { client_->abort(); }, [&] { return device.faultsLeft(cvsim::Fault::Timeout) == 0; });
    EXPECT_LT(took, std::chrono::milliseconds(cvusb::kDefaultTimeoutMs))
        << "it ran out its time-out";
    EXPECT_EQ(status, cvusb::UsbStatus::Aborted);
    EXPECT_EQ(done, 0u);
    // Nothing stays cancelled: the next transfer goes through.
    EXPECT_EQ(client_->transfer(0x01, command, cvusb::kDefaultTimeoutMs, done),
              cvusb::UsbStatus::Ok);
    EXPECT_EQ(done, command.size());
}

} // namespace
