// Stopping the engine while the cameras stall, on both backends: the transfer the grabber
// waits in is cut short, so the stop does not wait out the endpoint's time-out.

#include "EngineTest.h"

#include <BackendTransportTest.h>
#include <Firmware.h>

#include <cvplatform/IniFile.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <tuple>

namespace camera
{
namespace
{

using cvtest::Backend;

constexpr int kStalls = 1000;

/// A camera that reports its frames but never sends them: the frame read queued before the
/// request waits for nothing.
class FramesNeverSent final : public cvsim::Firmware
{
public:
    /// Requests for frames that any such camera left unanswered.
    static inline std::atomic<int> unanswered{0};

    explicit FramesNeverSent(std::unique_ptr<cvsim::Firmware> camera) : camera_(std::move(camera))
    {
    }

    void onCommand(std::span<const uint8_t> packet, cvsim::DeviceIo &io) override
    {
        if (!packet.empty() && packet[0] == CMD_TRANSFER_FRAMES) ++unanswered;
        Withheld withheld(io);
        camera_->onCommand(packet, withheld);
    }
    void onClock(cvsim::DeviceIo &io) override
    {
        Withheld withheld(io);
        camera_->onClock(withheld);
    }

private:
    class Withheld final : public cvsim::DeviceIo
    {
    public:
        explicit Withheld(cvsim::DeviceIo &io) : io_(io) {}
        void queueReply(cvsim::Bytes reply) override { io_.queueReply(std::move(reply)); }
        void queueFrameData(cvsim::Bytes, bool) override {}
        cvsim::Micros now() const override { return io_.now(); }

    private:
        cvsim::DeviceIo &io_;
    };

    std::unique_ptr<cvsim::Firmware> camera_;
};

/// How the cameras stall, and the transfer the grabber is then left waiting in.
struct Stall {
    const char *name;
    void (*begin)(cvsim::SimulatedDevice &device, const std::string &scene);
    /// The grabber has met the stall (or is about to).
    bool (*met)(cvsim::SimulatedDevice &device);
    /// A transfer of the kind that stalls, ended.
    bool (*stalled)(const cvsim::Packet &packet);
};

void PrintTo(const Stall &stall, std::ostream *out)
{
    *out << stall.name;
}

const Stall kStallsOf[] = {
    {"EveryTransfer",
     [](cvsim::SimulatedDevice &d, const std::string &) {
         d.injectFault(cvsim::Fault::Timeout, kStalls);
     },
     [](cvsim::SimulatedDevice &d) { return d.faultsLeft(cvsim::Fault::Timeout) < kStalls; },
     [](const cvsim::Packet &p) { return p.kind != cvsim::PacketKind::ReadQueued; }},
    {"ReplyRead",
     [](cvsim::SimulatedDevice &d, const std::string &) {
         d.injectFault(cvsim::Fault::NoReply, kStalls);
     },
     [](cvsim::SimulatedDevice &d) { return d.faultsLeft(cvsim::Fault::NoReply) < kStalls; },
     [](const cvsim::Packet &p) {
         return p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kReplyEndpoint;
     }},
    {"FrameRead",
     [](cvsim::SimulatedDevice &d, const std::string &scene) {
         FramesNeverSent::unanswered = 0;
         d.setFirmware(std::make_unique<FramesNeverSent>(
             cvsim::makeCameraFirmware(cvp::IniFile(scene), d.section())));
     },
     [](cvsim::SimulatedDevice &) { return FramesNeverSent::unanswered > 0; },
     [](const cvsim::Packet &p) {
         return p.kind == cvsim::PacketKind::Read && p.endpoint == cvsim::kFrameEndpoint;
     }},
};

class EngineStop : public EngineTest,
                   public ::testing::WithParamInterface<std::tuple<Backend, Stall>>
{
protected:
    void presentCameras() override
    {
        if (std::get<0>(GetParam()) == Backend::Simulated)
            EngineTest::presentCameras();
        else
            cvtest::presentOnUsbfs(scene_, umockdev_);
    }
    void withdrawCameras() override { umockdev_.reset(); }

    /// A stalled transfer ended as cancelled.
    static bool cutShort(const Stall &stall)
    {
        for (const cvsim::Packet &p : bus().packetLog())
            if (stall.stalled(p) && p.status == cvsim::Status::Aborted) return true;
        return false;
    }

    std::unique_ptr<cvtest::UmockdevBus> umockdev_;
};

TEST_P(EngineStop, AStalledTransferIsCutShortAndTheEngineStopsInTime)
{
    const Stall &stall = std::get<1>(GetParam());
    startBoth();
    configure();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 2; }, 20000, kFramePeriodUs));
    for (size_t i = 0; i < 2; ++i) stall.begin(bus().device(i), scene_.path());
    bus().clearPacketLog();
    ASSERT_TRUE(pumpUntil([&] { return stall.met(bus().device(0)) || stall.met(bus().device(1)); },
                          10000, kFramePeriodUs));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_FALSE(engine().EngineRunning());
    EXPECT_TRUE(cutShort(stall));
}

INSTANTIATE_TEST_SUITE_P(BothBackends, EngineStop,
                         ::testing::Combine(::testing::Values(Backend::Simulated, Backend::Libusb),
                                            ::testing::ValuesIn(kStallsOf)),
                         [](const auto &p) {
                             std::ostringstream name;
                             name << std::get<0>(p.param) << "_" << std::get<1>(p.param).name;
                             return name.str();
                         });

} // namespace
} // namespace camera
