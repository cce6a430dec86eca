// The whole engine on the simulated bus with two cameras: frames reach the host's callback on
// the host's thread with their trailers and pixels intact, grabbing starts and stops cleanly,
// GPIO, minimum-frame-delay drops, unplug and replug, and another unit at a camera's place.

#include "EngineTest.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace camera
{
namespace
{

using EngineEndToEnd = EngineTest;

TEST_F(EngineEndToEnd, FiveFramesInAllFromTwoCamerasOnTheHostThread)
{
    startBoth();
    configure();
    const std::thread::id host = std::this_thread::get_id();
    bool onHostThread = true;
    // The hook runs on every delivered frame. It records whether any frame arrived off the thread
    // that pumps.
    onFrameHook_ = [&] { onHostThread = onHostThread && std::this_thread::get_id() == host; };

    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(5), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 5; }, 10000, kFramePeriodUs));
    // The extra pumping shows the grab stops at five frames in total across both cameras, not five
    // each.
    pumpFor(300, kFramePeriodUs);

    ASSERT_EQ(seen_.size(), 5u);
    EXPECT_TRUE(onHostThread);
    EXPECT_GT(framesOf(1), 0u);
    EXPECT_GT(framesOf(2), 0u);
    for (const SeenFrame &frame : seen_) expectSettingsIn(frame);
    // Each camera's time stamps run forward.
    for (int32_t id = 1; id <= 2; ++id) {
        int32_t last = -1;
        for (const SeenFrame &f : seen_) {
            if (f.property.CameraID != id) continue;
            // Stamps rise strictly per camera, so no frame is delivered twice or out of order.
            EXPECT_GT(f.property.TimeStamp, last);
            last = f.property.TimeStamp;
        }
    }
}

TEST_F(EngineEndToEnd, ContinuousGrabbingGoesOnUntilStopped)
{
    startBoth();
    configure();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 20; }, 15000, kFramePeriodUs));
    ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
    const size_t atStop = seen_.size();
    // Pumping on after the stop shows no frame in flight is delivered late.
    pumpFor(200, kFramePeriodUs);
    EXPECT_EQ(seen_.size(), atStop);
    EXPECT_GT(framesOf(1), 0u);
    EXPECT_GT(framesOf(2), 0u);
    for (const SeenFrame &frame : seen_) expectSettingsIn(frame);
}

TEST_F(EngineEndToEnd, StopInsideTheFrameCallbackEndsDeliveryThenRestartHasNoStaleFrames)
{
    startBoth();
    configure();
    int32_t stopResult = 0;
    onFrameHook_ = [&] {
        // Stopping from within the first callback answers 1, and no second frame is delivered
        // after it.
        if (seen_.size() == 1) stopResult = ZAPCCDUSB_StopFrameGrab();
    };
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return !seen_.empty(); }, 10000, kFramePeriodUs));
    pumpFor(300, kFramePeriodUs);
    EXPECT_EQ(stopResult, 1);
    ASSERT_EQ(seen_.size(), 1u);

    // Frames pile up in the cameras meanwhile; the restart delivers exactly what it asks for.
    onFrameHook_ = nullptr;
    const int32_t stoppedCamera = seen_.front().property.CameraID;
    const int32_t stampAtStop = seen_.front().property.TimeStamp;
    seen_.clear();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(3), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 3; }, 10000, kFramePeriodUs));
    pumpFor(300, kFramePeriodUs);
    EXPECT_EQ(seen_.size(), 3u);
    for (const SeenFrame &f : seen_) {
        EXPECT_TRUE(f.patternIntact);
        if (f.property.CameraID == stoppedCamera) {
            // Frames of the stopped camera must be newer than the one delivered before the stop.
            EXPECT_GT(f.property.TimeStamp, stampAtStop);
        }
    }
}

TEST_F(EngineEndToEnd, NothingIsReadForAZeroOrNegativeCount)
{
    startBoth();
    for (const int32_t count : {0, -1}) {
        // A count of 0 or -1 is accepted with 1, yet no transfer command goes to either device.
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(count), 1);
        pumpFor(150, kFramePeriodUs);
        EXPECT_TRUE(seen_.empty());
        EXPECT_EQ(commandsSent(0, CMD_TRANSFER_FRAMES) + commandsSent(1, CMD_TRANSFER_FRAMES), 0u);
    }
}

TEST_F(EngineEndToEnd, MinimumFrameDelayKeepsOnlyTheNewestFrames)
{
    startBoth();
    ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(1), 1);
    // Minimum-frame-delay mode sets the frame timer to 10, and leaving it at 676 restores 25.
    EXPECT_EQ(engine().FrameTimerInterval(), 10);
    // Several frames wait in the cameras before the grabber asks.
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    // A pump step of eight frame periods lets frames pile up between reads, so the older ones are
    // discarded.
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 4; }, 15000, 4 * kFramePeriodUs * 2));
    EXPECT_GT(engine().Drops().camera, 0);
    EXPECT_GT(commandsSent(0, CMD_DISCARD_FRAMES) + commandsSent(1, CMD_DISCARD_FRAMES), 0u);
    ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(0), 1);
    EXPECT_EQ(engine().FrameTimerInterval(), 25);
}

TEST_F(EngineEndToEnd, MinimumFrameDelayDeliversEachCamerasNewestFrame)
{
    eachCamerasNewestFrameIsDelivered();
}

TEST_F(EngineEndToEnd, MinimumFrameDelayCountsNoDroppedFrameTowardTheGrab)
{
    staleFramesDroppedDoNotCountTowardTheGrab();
}

TEST_F(EngineEndToEnd, GpioIsAnsweredWithTheInputs)
{
    startBoth();
    ASSERT_EQ(ZAPCCDUSB_SetGPIOConfig(1, 0x0F), 1);
    uint8_t input = 0;
    // Pins 0..3 are inputs (read 1), pins 4..7 read back the outputs.
    ASSERT_EQ(ZAPCCDUSB_SetGPIOInOut(1, 0xA0, &input), 1);
    // Config 0x0F makes pins 0..3 read 1 and pins 4..7 echo 0xA0, which gives 0xAF.
    EXPECT_EQ(input, 0xAF);
}

TEST_F(EngineEndToEnd, GpioUnansweredAfterAUsbFailureGivesMinusTwo)
{
    startBoth();
    ASSERT_EQ(ZAPCCDUSB_InstallUSBDeviceHooker(&EngineTest::onDevice), 1);
    // Failing the next 100 frame reads on both devices leads to one device notice of 0.
    bus().device(0).injectFault(cvsim::Fault::FrameReadFails, 100);
    bus().device(1).injectFault(cvsim::Fault::FrameReadFails, 100);
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return !deviceNotices_.empty(); }, 10000, kFramePeriodUs));
    EXPECT_EQ(deviceNotices_, std::vector<int32_t>{0});
    EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 1);
    uint8_t input = 0x55;
    const auto before = std::chrono::steady_clock::now();
    // With no answer, the call waits at least 1.9 s, answers -2 and leaves the caller's byte
    // unchanged.
    EXPECT_EQ(ZAPCCDUSB_SetGPIOInOut(1, 0x01, &input), -2);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1900));
    EXPECT_EQ(input, 0x55);
}

TEST_F(EngineEndToEnd, UnplugGivesOneDeviceNoticeWithZeroAndReplugOneWithOne)
{
    startBoth();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 2; }, 10000, kFramePeriodUs));

    ASSERT_EQ(ZAPCCDUSB_InstallUSBDeviceHooker(&EngineTest::onDevice), 1);
    bus().unplug(0);
    ASSERT_TRUE(pumpUntil([&] { return !deviceNotices_.empty(); }, 5000, kFramePeriodUs));
    ASSERT_TRUE(
        pumpUntil([] { return ZAPCCDUSB_GetDevicesErrorState() == 1; }, 15000, kFramePeriodUs));
    pumpFor(100, kFramePeriodUs);
    // Further pumping brings no second notice for the same unplug.
    EXPECT_EQ(deviceNotices_, std::vector<int32_t>{0});

    // While grabbing, every tick would report the failure again to a new device callback.
    ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
    ASSERT_EQ(ZAPCCDUSB_InstallUSBDeviceHooker(&EngineTest::onDevice), 1);
    bus().replug(0);
    ASSERT_TRUE(pumpUntil([&] { return deviceNotices_.size() >= 2; }, 5000));
    pumpFor(100);
    // Replug brings one notice of 1 after the earlier 0.
    EXPECT_EQ(deviceNotices_, (std::vector<int32_t>{0, 1}));
}

TEST_F(EngineEndToEnd, AStopAndANewStartAfterAReplugReadAgain)
{
    readsAgainAfterAReplugAndARestart();
}

TEST_F(EngineEndToEnd, AnotherUnitAtTheCamerasPlaceIsNotReadAsIt)
{
    anotherUnitIsNotReadAsTheCountedCamera();
}

TEST_F(EngineEndToEnd, TwelveBitPixelsArriveAsTwoPlanes)
{
    startBoth(12);
    // Starting at 12 bits sets the frame timer to 10 before any minimum-frame-delay call.
    EXPECT_EQ(engine().FrameTimerInterval(), 10);
    ASSERT_EQ(ZAPCCDUSB_SetMinimumFrameDelay(0), 1);
    ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, nullptr), 1);
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    // Frames flow from the second camera before the request is made.
    ASSERT_TRUE(
        pumpUntil([] { return commandsSent(1, CMD_TRANSFER_FRAMES) > 0; }, 10000, kFramePeriodUs));
    std::atomic<bool> answered = false;
    // GetCurrentFrame blocks the test thread, so this thread advances the bus clock until it
    // answers or 3000 steps pass.
    std::thread clock([&] {
        for (int k = 0; k < 3000 && !answered; ++k) {
            bus().advance(kFramePeriodUs);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    unsigned char *target = nullptr;
    // The returned frame and the pointer written to target are the same buffer.
    unsigned char *frame = ZAPCCDUSB_GetCurrentFrame(FT_RAW, 2, &target);
    answered = true;
    clock.join();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame, target);
    TProcessedDataProperty p{};
    // The frame begins with its property header, and the pixels start CurrentFrameHeaderBytes
    // after it.
    std::memcpy(&p, frame, sizeof p);
    EXPECT_EQ(p.CameraID, 2);
    ASSERT_EQ(p.Row, 1040);
    ASSERT_EQ(p.Column, 1392);
    // Two bytes per pixel: bits 11..4 then bits 3..0 of ((i + j) mod 256) x 16 + (j mod 16).
    const unsigned char *pixels = frame + TProcessedDataQueue::CurrentFrameHeaderBytes;
    // Every 97th row and 13th column is sampled. For example, at i = 97, j = 13 the first byte is
    // 110 and the second is 13.
    for (int32_t i = 0; i < p.Row; i += 97)
        for (int32_t j = 0; j < p.Column; j += 13) {
            const size_t at = 2 * (static_cast<size_t>(i) * 1392 + static_cast<size_t>(j));
            ASSERT_EQ(pixels[at], static_cast<unsigned char>(i + j)) << i << "," << j;
            ASSERT_EQ(pixels[at + 1], j % 16) << i << "," << j;
        }
}

} // namespace
} // namespace camera
