#pragma once
// A fixture that runs the USB transport on either backend over the same simulated cameras:
// the simulated backend through CVUSB_SIMULATOR, or the libusb backend through Linux's usbfs
// as umockdev presents it (UmockdevBus). Each test starts and ends with an empty bus and no
// transport. Tests of the layers above (the camera engine) can present the bus with
// presentBus() and let their own start call CVUSBInit; their program links cvusb_umockdev and
// is added with cv_add_test(... PRELOAD umockdev).

#include "UmockdevBus.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <ZapCameraUsbLib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace cvtest
{

enum class Backend { Simulated, Libusb };

inline std::ostream &operator<<(std::ostream &out, Backend backend)
{
    return out << (backend == Backend::Simulated ? "Simulated" : "Libusb");
}

/// Runs `transfer` on another thread and cuts it short as a stop does: `abort` again every
/// 10 ms until it has returned, since it may not have begun at the first. With `reached`, the
/// aborts begin only once it holds: an abort that cuts the transfer before the device took it
/// leaves the device waiting for it with what the test set up (an injected fault, a request
/// not sent). Answers how long that took.
inline std::chrono::steady_clock::duration whileAborting(const std::function<void()> &transfer,
                                                         const std::function<void()> &abort,
                                                         const std::function<bool()> &reached = {})
{
    std::atomic<bool> returned = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread thread([&] {
        transfer();
        returned = true;
    });
    while (!returned) {
        if (!reached || reached()) abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread.join();
    return std::chrono::steady_clock::now() - start;
}

/// Reads of the frame endpoint that ended with nothing by a time-out or a cancel, as the wait
/// for quiet of a drain (or a look that finds nothing) ends.
inline size_t frameReadsThatWaitedInVain()
{
    size_t waited = 0;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        waited += p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kFrameEndpoint &&
                  p.length == 0 &&
                  (p.status == cvsim::Status::TimedOut || p.status == cvsim::Status::Aborted);
    return waited;
}

/// The pieces in which the transport drains the frame endpoint.
inline constexpr size_t kDrainPiece = 0x10000;

/// The reads of the frame endpoint in the packet log, other than looks (one packet, no wait) and
/// the pieces of a drain, in order: for each, whether it ended with nothing as a wait ran out
/// (for quiet, or a time-out) or a stop cut it.
inline std::vector<bool> frameReadsEndedEmpty()
{
    std::vector<bool> reads;
    size_t queued = 0; // one frame read at a time: each one's end follows its start
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog()) {
        if (p.endpoint != cvsim::kFrameEndpoint) continue;
        if (p.kind == cvsim::PacketKind::ReadQueued) queued = p.length;
        if (p.kind != cvsim::PacketKind::Read || queued == 512 || queued == kDrainPiece) continue;
        reads.push_back(p.length == 0 && (p.status == cvsim::Status::TimedOut ||
                                          p.status == cvsim::Status::Aborted));
    }
    return reads;
}

/// Reads of the frame endpoint that waited and ended with nothing (a wait for what may follow a
/// packet, or a time-out), other than looks and the pieces of a drain.
inline int frameReadsThatWaitedForNothing()
{
    const std::vector<bool> reads = frameReadsEndedEmpty();
    return static_cast<int>(std::count(reads.begin(), reads.end(), true));
}

/// The looks at the frame endpoint: reads of one packet.
inline size_t frameLooks()
{
    size_t looks = 0;
    for (const cvsim::Packet &p : cvsim::SimulatedBus::instance().packetLog())
        looks += p.kind == cvsim::PacketKind::ReadQueued && p.endpoint == cvsim::kFrameEndpoint &&
                 p.length == 512;
    return looks;
}

/// Loads the saved `scene` into the simulated bus and presents its cameras to libusb through a
/// new umockdev testbed, kept in `umockdev`.
inline void presentOnUsbfs(const cvsim::SceneFile &scene, std::unique_ptr<UmockdevBus> &umockdev)
{
    ::unsetenv("CVUSB_SIMULATOR");
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.useScene(scene.path());
    umockdev = std::make_unique<UmockdevBus>();
    ASSERT_TRUE(UmockdevBus::preloaded()) << "run under umockdev-wrapper";
    umockdev->mirror(bus);
}

class BackendTransportTest : public ::testing::Test
{
public:
    /// Waits up to two seconds for `done`: a closed device node reaches the harness a
    /// moment after the host closed it.
    static bool eventually(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

protected:
    void SetUp() override { cvsim::SimulatedBus::instance().clear(); }

    void TearDown() override
    {
        CVUSBUnInit();
        umockdev_.reset();
        cvsim::SimulatedBus::instance().clear();
        ::unsetenv("CVUSB_SIMULATOR");
    }

    /// Saves `scene_` and presents its cameras on `backend` to whatever starts the transport
    /// next (the transport's CVUSBInit, or an engine that calls it).
    void presentBus(Backend backend)
    {
        ASSERT_TRUE(scene_.save());
        if (backend == Backend::Simulated) {
            ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1);
            return;
        }
        presentOnUsbfs(scene_, umockdev_);
    }

    /// presentBus(), then starts the transport, telling `window` of device changes.
    void startTransport(Backend backend, CV_HWND window = 0)
    {
        presentBus(backend);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CVUSBInit(window), 1);
    }

    cvsim::SceneFile scene_;
    std::unique_ptr<UmockdevBus> umockdev_;
};

} // namespace cvtest
