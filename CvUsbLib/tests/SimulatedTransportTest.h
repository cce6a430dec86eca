#pragma once
// A fixture that runs the USB transport on the simulated bus: the scene reaches the transport
// through CVUSB_SIMULATOR, and each test starts and ends with an empty bus and no transport.

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <ZapCameraUsbLib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace cvsim
{

class SimulatedTransportTest : public ::testing::Test
{
protected:
    void SetUp() override { SimulatedBus::instance().clear(); }

    void TearDown() override
    {
        CVUSBUnInit();
        SimulatedBus::instance().clear();
        ::unsetenv("CVUSB_SIMULATOR");
    }

    /// Saves `scene_` and starts the transport on it, telling `window` of device changes.
    void startTransport(CV_HWND window = 0)
    {
        ASSERT_TRUE(scene_.save());
        ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1);
        ASSERT_EQ(CVUSBInit(window), 1);
    }

    /// Polls `done` until it holds or five seconds passed; answers whether it holds.
    static bool eventually(const std::function<bool()> &done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    /// Every command written to the camera of scene index `device`, in order.
    static std::vector<Bytes> commandsTo(int device)
    {
        std::vector<Bytes> commands;
        for (const Packet &p : SimulatedBus::instance().packetLog())
            if (p.kind == PacketKind::Write && p.device == device && p.endpoint == kCommandEndpoint)
                commands.push_back(p.data);
        return commands;
    }

    SceneFile scene_;
};

} // namespace cvsim
