#pragma once
// A fixture that runs the camera engine, through its exported functions, against two
// simulated cameras on the simulated bus. The simulated clock moves only when a test steps it;
// the engine's callbacks arrive while the test pumps its own message loop.

#include "CCDCameraProtocol.h"
#include "CameraEngine.h"
#include "EngineInit.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <SceneFile.h>
#include <SimulatedBus.h>
#include <cvplatform/MessageLoop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace camera
{

/// What the frame callback saw of one frame.
struct SeenFrame {
    TProcessedDataProperty property;
    bool patternIntact;
};

class EngineTest : public ::testing::Test
{
protected:
    /// Upright monochrome camera, and one that sends its frames turned by 180 degrees.
    static constexpr const char *kUprightModule = "CV-MV31PL";
    static constexpr const char *kTurnedModule = "CV-MV31RW";
    static constexpr const char *kSecondSerialNo = "SN-TURN-2";
    /// Frame period of exposure 200 (10 ms) in simulated microseconds.
    static constexpr int64_t kFramePeriodUs = 10000;

    void SetUp() override
    {
        bus().clear();
        scene_.addDevice({{"ModuleNo", kUprightModule}, {"SerialNo", "SN-UP-1"}});
        scene_.addDevice({{"ModuleNo", kTurnedModule}, {"SerialNo", kSecondSerialNo}});
        ASSERT_TRUE(scene_.save());
        presentCameras();
        if (HasFatalFailure()) return;
        seen_.clear();
        deviceNotices_.clear();
        current_ = this;
        ASSERT_EQ(initDevice(), 2);
    }

    void TearDown() override
    {
        ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr);
        ZAPCCDUSB_UnInitDevice();
        current_ = nullptr;
        withdrawCameras();
        bus().clear();
        ::unsetenv("CVUSB_SIMULATOR");
    }

    /// Presents the saved scene's cameras to the transport the engine starts.
    virtual void presentCameras() { ::setenv("CVUSB_SIMULATOR", scene_.path().c_str(), 1); }
    /// Undoes presentCameras() once the engine has let go of the bus.
    virtual void withdrawCameras() {}

    /// Takes the second camera off the bus and puts back one with this serial number, as a user
    /// unplugs it and plugs one in: through the scene file, so the bus holds a new device.
    virtual void unplugSecondCamera()
    {
        scene_.removeLastDevice();
        ASSERT_TRUE(scene_.save());
        ASSERT_TRUE(pumpUntil([] { return bus().pluggedDevices().size() == 1; }));
    }
    virtual void replugSecondCamera(const std::string &serialNo)
    {
        scene_.addDevice({{"ModuleNo", kTurnedModule}, {"SerialNo", serialNo}});
        ASSERT_TRUE(scene_.save());
        ASSERT_TRUE(pumpUntil([] { return bus().pluggedDevices().size() == 2; }));
    }

    /// Both cameras grab; the second is unplugged, which fails the engine, and a camera with
    /// this serial number is plugged in at its place; then the engine is stopped and started.
    void replugSecondAndRestart(const std::string &serialNo)
    {
        startBoth();
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        ASSERT_TRUE(pumpUntil([&] { return framesOf(2) > 0; }, 10000, kFramePeriodUs));
        unplugSecondCamera();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(
            pumpUntil([] { return ZAPCCDUSB_GetDevicesErrorState() == 1; }, 15000, kFramePeriodUs));
        replugSecondCamera(serialNo);
        if (HasFatalFailure()) return;

        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, 8), 1);
        seen_.clear();
    }

    /// The second camera plugged in again: the stop and the new start clear the failure and
    /// frames of both come again.
    void readsAgainAfterAReplugAndARestart()
    {
        replugSecondAndRestart(kSecondSerialNo);
        if (HasFatalFailure()) return;
        EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 0);
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        EXPECT_TRUE(
            pumpUntil([&] { return framesOf(1) > 0 && framesOf(2) > 0; }, 15000, kFramePeriodUs));
        EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 0);
        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        for (const SeenFrame &f : seen_) EXPECT_TRUE(f.patternIntact);
    }

    /// Another unit of the model at the second camera's place is not that camera: no frame
    /// comes as camera 2 and the engine reports a failure.
    void anotherUnitIsNotReadAsTheCountedCamera()
    {
        replugSecondAndRestart("SN-OTHER");
        if (HasFatalFailure()) return;
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        EXPECT_TRUE(
            pumpUntil([] { return ZAPCCDUSB_GetDevicesErrorState() == 1; }, 15000, kFramePeriodUs));
        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        EXPECT_EQ(framesOf(2), 0u);
    }

    /// Minimum-frame-delay mode with both cameras at 8 rows. Each round both cameras take one
    /// frame and the host is busy while the grabber reads them, so that the two frames wait
    /// together in the pools. Neither is stale for the other camera's: a grab of 6 frames
    /// delivers 6, three of each camera, and a grab until stopped one frame of each camera a
    /// round, none dropped.
    void eachCamerasNewestFrameIsDelivered()
    {
        startBothInTheMode();
        if (HasFatalFailure()) return;

        const struct {
            int32_t framesToGrab;
            size_t rounds;
        } grabs[] = {{6, 3}, {FOREVER_TARGET_FRAMES, 4}};
        for (const auto &grab : grabs) {
            SCOPED_TRACE(testing::Message() << "grab of " << grab.framesToGrab);
            seen_.clear();
            ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(grab.framesToGrab), 1);
            for (size_t round = 1; round <= grab.rounds; ++round) {
                takeOneFrameEachWhileTheHostIsBusy();
                if (HasFatalFailure()) return;
                ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 2 * round; }, 2000))
                    << "round " << round << ": " << framesOf(1) << " frames of camera 1, "
                    << framesOf(2) << " of camera 2";
            }
            pumpFor(100);
            ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
            EXPECT_EQ(framesOf(1), grab.rounds);
            EXPECT_EQ(framesOf(2), grab.rounds);
            for (const SeenFrame &f : seen_) EXPECT_TRUE(f.patternIntact);
        }
        EXPECT_EQ(engine().Drops().raw, 0);
        EXPECT_EQ(engine().Drops().processed, 0);
    }

    /// Minimum-frame-delay mode with both cameras at 8 rows. The host is busy while the grabber
    /// reads two frames of each camera, so the older of each is stale when the frame timer
    /// comes, and is dropped. A dropped frame does not count toward the grab: a grab of 4
    /// delivers the newest frame of each camera, then one more of each.
    void staleFramesDroppedDoNotCountTowardTheGrab()
    {
        startBothInTheMode();
        if (HasFatalFailure()) return;
        seen_.clear();
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(4), 1);
        for (int round = 0; round < 2; ++round) {
            takeOneFrameEachWhileTheHostIsBusy();
            if (HasFatalFailure()) return;
        }
        pumpUntil([&] { return seen_.size() >= 2; }, 2000);
        pumpFor(50);
        EXPECT_EQ(framesOf(1), 1u);
        EXPECT_EQ(framesOf(2), 1u);
        EXPECT_EQ(engine().Drops().raw + engine().Drops().processed, 2);

        EXPECT_TRUE(pumpUntil([&] { return seen_.size() >= 4; }, 2000, kFramePeriodUs))
            << "the grab stopped at " << seen_.size() << " of 4 frames";
        pumpFor(100, kFramePeriodUs);
        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        EXPECT_EQ(seen_.size(), 4u);
        for (const SeenFrame &f : seen_) EXPECT_TRUE(f.patternIntact);
    }

    /// Both cameras started, at 8 rows, in minimum-frame-delay mode, not grabbing.
    void startBothInTheMode()
    {
        startBoth();
        ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(1), 1);
        for (int32_t id = 1; id <= 2; ++id)
            ASSERT_EQ(ZAPCCDUSB_SetCustomizedResolution(id, 0, 8, 0, 4), 1);
        configure();
        if (HasFatalFailure()) return;
        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
    }

    /// Steps the clock a frame period, then waits, without pumping, until the grabber has read
    /// the new frame of each camera and the processing thread has converted both, or dropped
    /// one for a newer frame of its camera: the raw pool is empty and the frames converted or
    /// dropped, raw or converted, are two more.
    void takeOneFrameEachWhileTheHostIsBusy()
    {
        const auto handled = [] {
            const TCameraEngine::DropCounts drops = engine().Drops();
            return engine().Waiting().converted + drops.raw + drops.processed;
        };
        const int64_t before = handled();
        bus().advance(kFramePeriodUs);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine().Waiting().raw > 0 || handled() < before + 2) {
            ASSERT_LT(std::chrono::steady_clock::now(), end)
                << "the frames of both cameras were not read and converted";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static int32_t initDevice() { return initWhenTheEngineIsFree(ZAPCCDUSB_InitDevice); }

    static cvsim::SimulatedBus &bus() { return cvsim::SimulatedBus::instance(); }
    static TCameraEngine &engine() { return TCameraEngine::instance(); }

    /// Both cameras in the working set and the engine running with one byte per pixel.
    void startBoth(int32_t bitOption = 8)
    {
        ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
        ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(2), 1);
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, bitOption), 1);
        ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineTest::onFrame), 1);
    }

    /// Exposure, gains and user mark on both cameras, pumped until both cameras have them.
    void configure()
    {
        for (int32_t id = 1; id <= 2; ++id) {
            ASSERT_EQ(ZAPCCDUSB_SetExposureTime(id, 200), 1);
            ASSERT_EQ(ZAPCCDUSB_SetGains(id, 10 + id, 20 + id, 30 + id), 1);
            ASSERT_EQ(ZAPCCDUSB_SetUserMark(id, static_cast<uint8_t>(40 + id)), 1);
        }
        // The grabber serves only the camera it is with until grabbing starts; the marks go
        // out as it moves between them.
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(0), 1);
        ASSERT_TRUE(pumpUntil([] {
            return commandsSent(0, CMD_SET_USER_MARK) > 0 && commandsSent(1, CMD_SET_USER_MARK) > 0;
        }));
    }

    void expectSettingsIn(const SeenFrame &frame)
    {
        const TProcessedDataProperty &p = frame.property;
        const int32_t id = p.CameraID;
        EXPECT_TRUE(frame.patternIntact) << "camera " << id;
        EXPECT_EQ(p.Column, 1392);
        EXPECT_EQ(p.Row, 1040);
        EXPECT_EQ(p.ExposureTime, 200);
        EXPECT_EQ(p.RedGain, 10 + id);
        EXPECT_EQ(p.GreenGain, 20 + id);
        EXPECT_EQ(p.BlueGain, 30 + id);
        EXPECT_EQ(p.UserMark, 40 + id);
        EXPECT_EQ(p.ProcessFrameType, FT_RAW);
    }

    /// Pumps the message loop and steps the simulated clock by `stepUs` on each round until
    /// `done` holds; false after `timeoutMs` of real time.
    bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000, int64_t stepUs = 0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (stepUs > 0) bus().advance(stepUs);
            cvp::MessageLoop::current().dispatch(2);
        }
        return true;
    }

    /// Pumps for `ms` of real time, stepping the clock likewise.
    void pumpFor(int ms, int64_t stepUs = 0)
    {
        pumpUntil([] { return false; }, ms, stepUs);
    }

    /// Commands written to camera `device` (scene index) with this code.
    static size_t commandsSent(int device, uint8_t code)
    {
        size_t count = 0;
        for (const cvsim::Packet &p : bus().packetLog())
            if (p.kind == cvsim::PacketKind::Write && p.device == device &&
                p.endpoint == cvsim::kCommandEndpoint && !p.data.empty() && p.data[0] == code)
                ++count;
        return count;
    }

    /// The simulated camera's 8-bit test pattern: bits 11..4 of ((i + j) mod 256) x 16 + ...
    static bool patternIntact(const TProcessedDataProperty &p, const unsigned char *pixels)
    {
        for (int32_t i = 0; i < p.Row; ++i)
            for (int32_t j = 0; j < p.Column; ++j)
                if (pixels[static_cast<size_t>(i) * static_cast<size_t>(p.Column) +
                           static_cast<size_t>(j)] != static_cast<unsigned char>(i + j))
                    return false;
        return true;
    }

    static void onFrame(TProcessedDataProperty *property, unsigned char *pixels)
    {
        current_->seen_.push_back({*property, patternIntact(*property, pixels)});
        if (current_->onFrameHook_) current_->onFrameHook_();
    }

    static void onDevice(int32_t deviceType) { current_->deviceNotices_.push_back(deviceType); }

    size_t framesOf(int32_t cameraId) const
    {
        size_t count = 0;
        for (const SeenFrame &f : seen_) count += f.property.CameraID == cameraId;
        return count;
    }

    cvsim::SceneFile scene_;
    std::vector<SeenFrame> seen_;
    std::vector<int32_t> deviceNotices_;
    std::function<void()> onFrameHook_;
    static inline EngineTest *current_ = nullptr;
};

} // namespace camera
