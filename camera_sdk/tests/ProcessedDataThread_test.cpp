// The processing thread's passes: which raw frames it converts, drops or leaves alone.

#include "ProcessedDataThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace camera
{
namespace
{

TEST(FreeBuffersNeeded, ByPoolCapacityAndResolution)
{
    const struct {
        int32_t capacity, index, needed;
    } cases[] = {{4, 1, 1},  {4, 13, 1}, {4, 14, 2}, {4, 20, 2},  {8, 6, 1},  {8, 7, 2},
                 {8, 10, 4}, {8, 14, 7}, {16, 9, 2}, {16, 13, 4}, {16, 20, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(FreeBuffersNeeded(c.capacity, c.index), c.needed) << c.capacity << " " << c.index;
}

class ProcessingPass : public ::testing::Test
{
protected:
    static constexpr int32_t kRows = 8, kColumns = 8;

    ProcessingPass()
        : raw_(kRows, kColumns, 5, 8), processed_(kRows, kColumns, 4),
          shared_(workingSet_, settings_, raw_, processed_, 8), thread_(shared_)
    {
        shared_.HasActiveCamera = true;
        shared_.Converting = true;
        shared_.CurrentResolutionIndex = 1;
        shared_.Grab = 7;
    }

    /// Queues a raw frame of the camera whose pixels all hold `value`.
    void queueRaw(uint8_t value, int32_t cameraId = 1, uint64_t grab = 7)
    {
        TRawElement *e = raw_.TakeFree();
        ASSERT_NE(e, nullptr);
        e->Rows = kRows;
        e->Columns = kColumns;
        e->Header = {};
        e->Header.CameraID = cameraId;
        e->Header.Row = kRows;
        e->Header.Column = kColumns;
        e->Grab = grab;
        std::fill(e->Plane0, e->Plane0 + kRows * kColumns, value);
        raw_.PostUsed(e);
    }

    TWorkingSet workingSet_;
    TImageCtlManager settings_;
    TRawImageQueue raw_;
    TProcessedDataQueue processed_;
    TEngineShared shared_;
    ProcessedDataThread thread_;
};

TEST_F(ProcessingPass, ConvertsTheOldestFrameAndGivesTheRawBufferBack)
{
    queueRaw(1);
    queueRaw(2);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(raw_.UsedCount(), 1);
    ASSERT_EQ(processed_.UsedCount(), 1);
    TProcessedElement *out = processed_.TakeUsed();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Pixels[0], 1);
    EXPECT_EQ(out->Grab, 7u);
    EXPECT_EQ(out->Property.CameraID, 1);
}

TEST_F(ProcessingPass, MinimumFrameDelayConvertsOnlyTheNewest)
{
    shared_.MinimumFrameDelay = true;
    queueRaw(1);
    queueRaw(2);
    queueRaw(3);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(raw_.RawDropCount, 2);
    EXPECT_EQ(raw_.UsedCount(), 0);
    ASSERT_EQ(processed_.UsedCount(), 1);
    TProcessedElement *out = processed_.TakeUsed();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Pixels[0], 3);
}

// Frames of two cameras that wait together: neither is stale for the other's.
TEST_F(ProcessingPass, MinimumFrameDelayConvertsTheNewestFrameOfEachCamera)
{
    shared_.MinimumFrameDelay = true;
    queueRaw(1, 1);
    queueRaw(2, 2);
    queueRaw(3, 1);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_FALSE(thread_.ConvertOne());
    EXPECT_EQ(raw_.RawDropCount, 1);
    for (const auto &[camera, value] : {std::pair{2, 2}, std::pair{1, 3}}) {
        TProcessedElement *out = processed_.TakeUsed();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->Property.CameraID, camera);
        EXPECT_EQ(out->Pixels[0], value);
    }
}

// A stale frame must not hold the raw pool while no buffer is free for a conversion: the grabber
// would stop reading, and the camera's next frame would come late.
TEST_F(ProcessingPass, MinimumFrameDelayDropsStaleFramesWhenNoBufferIsFree)
{
    shared_.MinimumFrameDelay = true;
    while (TProcessedElement *e = processed_.TakeFree()) processed_.PostUsed(e);
    for (uint8_t value : {1, 2, 3}) queueRaw(value);
    EXPECT_FALSE(thread_.ConvertOne());
    EXPECT_EQ(raw_.RawDropCount, 2);
    const TRawElement *newest = raw_.TakeUsed();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->Plane0[0], 3);
    EXPECT_EQ(raw_.UsedCount(), 0);
}

// With room for one conversion, it goes to the camera next in turn rather than to the oldest
// frame: the frame timer would give that camera to the host out of its turn.
TEST_F(ProcessingPass, MinimumFrameDelayWithRoomForOneConvertsTheCameraNextInTurn)
{
    shared_.MinimumFrameDelay = true;
    shared_.CurrentResolutionIndex = 14; // a pool of 4 needs 2 free
    for (int32_t other : {3, 4}) {       // frames of other cameras waiting for their turn
        TProcessedElement *e = processed_.TakeFree();
        ASSERT_NE(e, nullptr);
        e->Property.CameraID = other;
        processed_.PostUsed(e);
    }
    shared_.Turns.Serve(1);
    queueRaw(1, 1);
    queueRaw(2, 2);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_FALSE(thread_.ConvertOne());
    const TRawElement *waiting = raw_.TakeUsed();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->Header.CameraID, 1);
    EXPECT_EQ(processed_.CamerasWaiting(), 1u << 2 | 1u << 3 | 1u << 4);
}

TEST(DeliveryTurns, TheCameraServedLongestAgoIsNext)
{
    TDeliveryTurns turns;
    const uint32_t all = 1u << 1 | 1u << 2 | 1u << 3;
    EXPECT_EQ(turns.Next(0), 0);
    EXPECT_EQ(turns.Next(all), 1); // none served yet: the lowest DeviceID
    turns.Serve(1);
    turns.Serve(3);
    EXPECT_EQ(turns.Next(all), 2);
    turns.Serve(2);
    EXPECT_EQ(turns.Next(all), 1);
    EXPECT_EQ(turns.Next(1u << 2 | 1u << 3), 3);
    turns.Serve(9); // no such camera
    EXPECT_EQ(turns.LastServed(9), 0u);
}

/// Minimum-frame-delay mode with a host that holds a frame in its callback, camera 1 served
/// before camera 2, so camera 1 is next.
class WhileTheHostHoldsAFrame : public ProcessingPass
{
protected:
    WhileTheHostHoldsAFrame()
    {
        shared_.MinimumFrameDelay = true;
        shared_.Delivering = true;
        shared_.Turns.Serve(1);
        shared_.Turns.Serve(2);
    }

    /// The camera and first pixel of each converted frame waiting, oldest first.
    std::vector<std::pair<int32_t, int>> converted()
    {
        std::vector<std::pair<int32_t, int>> frames;
        while (TProcessedElement *e = processed_.TakeUsed())
            frames.emplace_back(e->Property.CameraID, e->Pixels[0]);
        return frames;
    }
};

// The other cameras' frames would only be replaced by newer ones before their turn.
TEST_F(WhileTheHostHoldsAFrame, OnlyTheCameraNextInTurnIsConverted)
{
    queueRaw(1, 2);
    queueRaw(2, 1);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_FALSE(thread_.ConvertOne());
    EXPECT_EQ(raw_.UsedCount(), 1);
    shared_.Delivering = false; // the host is free: every camera's frame is converted
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(converted(), (std::vector<std::pair<int32_t, int>>{{1, 2}, {2, 1}}));
}

// With no buffer free, a newer frame of the camera next in turn takes the place of its
// converted frame: counted as a converted frame dropped.
TEST_F(WhileTheHostHoldsAFrame, TheNextCamerasNewerFrameReplacesItsConvertedOne)
{
    queueRaw(1, 1);
    EXPECT_TRUE(thread_.ConvertOne());
    while (TProcessedElement *e = processed_.TakeFree()) processed_.PostUsed(e); // others' frames
    queueRaw(2, 1);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(processed_.ProcessedDropCount, 1);
    EXPECT_EQ(processed_.FreeCount(), 0);
    const auto frames = converted();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::pair<int32_t, int>{1, 2}), 1);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), std::pair<int32_t, int>{1, 1}), 0);
}

// A grab counted at delivery that has delivered what it asked for needs no more frames.
TEST_F(ProcessingPass, AFrameOfAGrabThatIsWholeIsNotConverted)
{
    shared_.CountAtDelivery = true;
    shared_.FramesToGrab = 2;
    shared_.FramesGrabbed = 2;
    queueRaw(1);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(processed_.UsedCount(), 0);
    EXPECT_EQ(raw_.FreeCount(), 5);
}

TEST_F(ProcessingPass, NothingIsConvertedWhileConvertingIsClear)
{
    shared_.Converting = false;
    queueRaw(1);
    EXPECT_FALSE(thread_.ConvertOne());
    EXPECT_EQ(raw_.UsedCount(), 1);
    EXPECT_EQ(processed_.UsedCount(), 0);
}

TEST_F(ProcessingPass, WaitsForEnoughFreeProcessedBuffers)
{
    shared_.CurrentResolutionIndex = 14; // a pool of 4 needs 2 free
    for (int k = 0; k < 3; ++k) processed_.PostUsed(processed_.TakeFree());
    queueRaw(1);
    EXPECT_FALSE(thread_.ConvertOne());
    processed_.PostFree(processed_.TakeUsed());
    EXPECT_TRUE(thread_.ConvertOne());
}

TEST_F(ProcessingPass, FramesOfAnEndedGrabOrWhileStoppingAreNeverConverted)
{
    queueRaw(1, 1, 6);
    EXPECT_TRUE(thread_.ConvertOne());
    shared_.Stopping = true;
    queueRaw(2);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(processed_.UsedCount(), 0);
    EXPECT_EQ(processed_.FreeCount(), 4);
    EXPECT_EQ(raw_.FreeCount(), 5);
}

TEST_F(ProcessingPass, AFrameThatDisagreesWithItsTrailerIsDroppedAndCounted)
{
    queueRaw(1);
    TRawElement *e = raw_.TakeUsed();
    ASSERT_NE(e, nullptr);
    e->Header.Row = kRows + 2;
    raw_.PostUsed(e);
    EXPECT_TRUE(thread_.ConvertOne());
    EXPECT_EQ(raw_.RawDropCount, 1);
    EXPECT_EQ(processed_.FreeCount(), 4);
}

} // namespace
} // namespace camera
