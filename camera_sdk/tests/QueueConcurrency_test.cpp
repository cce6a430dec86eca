// The pools between real threads, wired as the engine wires them: grabber, processing
// thread and host thread, with auto-reset events.

#include "ProcessedDataQueue.h"
#include "RawImageQueue.h"
#include "USBCommandQueue.h"

#include "cvplatform/Event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace camera
{
namespace
{

// Every wait on an event below uses this bound, so each loop re-checks its own condition at least
// this often even when no event is set.
constexpr int kWaitMs = 50; // bounded waits: a lost wake-up would only slow the test down

// One producer (this thread) and one consumer thread share a command queue. Each command carries
// its sequence number in two payload bytes, so the consumer can check that nothing was lost,
// doubled or reordered.
TEST(PoolThreads, CommandsArriveInOrderAndEverySlotComesBack)
{
    TCommandQueue queue;
    cvp::AutoResetEvent commandQueued;
    constexpr int total = 20000;
    std::atomic<bool> done{false};
    std::vector<int> received;

    // The consumer drains every used slot before it sleeps. It exits only once done is set and no
    // slot is used. Because done is stored after the last push has succeeded, a zero count at that
    // point means every command was received.
    std::thread grabber([&] {
        for (;;) {
            while (TUSBCommand *slot = queue.TakeUsed()) {
                // Rebuilds the sequence number from its high and low bytes: k = 300 is sent as {1,
                // 44}, and 1 << 8 | 44 gives 300 again.
                received.push_back(slot->Payload[0] << 8 | slot->Payload[1]);
                queue.PostFree(slot);
            }
            if (done.load() && queue.UsedCount() == 0) break;
            commandQueued.wait(kWaitMs);
        }
    });

    for (int k = 0; k < total; ++k) {
        TUSBCommand c;
        c.Code = 0x63;
        c.Length = 2;
        c.Payload[0] = static_cast<uint8_t>(k >> 8);
        c.Payload[1] = static_cast<uint8_t>(k);
        while (!queue.Push(c)) std::this_thread::yield(); // full: try again
        // The event is auto-reset, so several sets before one wait collapse into a single wake-up.
        // That is harmless here because the consumer empties the queue on each wake-up.
        commandQueued.set();
    }
    done.store(true);
    // This last set wakes the consumer so it sees done without waiting out kWaitMs.
    commandQueued.set();
    grabber.join();

    ASSERT_EQ(received.size(), static_cast<size_t>(total));
    // Masking to 16 bits matches the two payload bytes. With total below 65536 it leaves k
    // unchanged.
    for (int k = 0; k < total; ++k) EXPECT_EQ(received[static_cast<size_t>(k)], k & 0xFFFF);
    // Every slot taken by Push has been handed back by the consumer.
    EXPECT_EQ(queue.FreeCount(), TCommandQueue::SlotCount);
    EXPECT_EQ(queue.UsedCount(), 0);
}

// Grabber -> raw pool -> processing thread (ConvertFrame) -> processed pool -> host, while
// the host changes the tone table and flags. Every frame is a flat mosaic, so a frame
// converted with one table has one value throughout; a frame that mixed two would not.
TEST(PoolThreads, FramesFlowThroughBothPoolsAndComeBack)
{
    constexpr int32_t rows = 16, columns = 24;
    constexpr int total = 3000;
    // The raw pool is sized as the engine sizes it for resolution index 20 and a working set of
    // two cameras.
    TRawImageQueue raw(rows, columns, TRawImageQueue::CapacityFor(20, 2), 8);
    TProcessedDataQueue processed(rows, columns, TProcessedDataQueue::CapacityFor(20));
    cvp::AutoResetEvent rawDataQueueEvent, processedDataQueueEvent, processedQueued;
    std::atomic<bool> stop{false};

    // The grabber stamps each frame with its sequence number and fills every pixel with the same
    // value. With no free raw frame it waits on rawDataQueueEvent, which the processing thread
    // sets after it returns one.
    std::thread grabber([&] {
        for (int seq = 0; seq < total;) {
            TRawElement *frame = raw.TakeFree();
            if (!frame) {
                rawDataQueueEvent.wait(kWaitMs);
                continue;
            }
            frame->Rows = rows;
            frame->Columns = columns;
            frame->Header = TRawFrameHeader{};
            frame->Header.CameraID = 1;
            frame->Header.Row = rows;
            frame->Header.Column = columns;
            frame->Header.TimeStamp = seq;
            // Taking seq % 251 keeps the fill within a byte. A flat mosaic should convert to a
            // flat image.
            std::memset(frame->Plane0, seq % 251, static_cast<size_t>(rows * columns));
            raw.PostUsed(frame);
            processedDataQueueEvent.set();
            ++seq;
        }
    });

    std::thread processing([&] {
        TFrameSettings settings;
        settings.FrameType = FT_BMP;
        settings.Camera.DeviceType = 5;
        settings.Camera.RedGainRatio = 100;
        settings.Camera.BlueGainRatio = 100;
        TImageWorkspace work;
        while (!stop.load()) {
            // Both counts are checked before anything is taken, so the thread never holds a raw
            // frame with nowhere to put its result.
            if (raw.UsedCount() == 0 || processed.FreeCount() == 0) {
                processedDataQueueEvent.wait(kWaitMs);
                continue;
            }
            TRawElement *frame = raw.TakeUsed();
            TProcessedElement *out = processed.TakeFree();
            // The host thread changes the table, flags and sharpen level on raw while this
            // conversion runs. The flat-frame check below needs each frame to be converted with
            // one setting throughout.
            const bool converted = raw.ConvertFrame(*frame, *out, processed, settings, work);
            // The raw frame goes back to the free list whether or not it converted. The output
            // buffer is posted as used only on success.
            raw.PostFree(frame);
            if (converted)
                processed.PostUsed(out);
            else
                processed.PostFree(out);
            // Wakes the grabber, which may be waiting for a free raw frame, and the host, which
            // may be waiting for a converted one.
            rawDataQueueEvent.set();
            processedQueued.set();
        }
    });

    std::vector<int32_t> order;
    int mixedFrames = 0;
    // Each round changes the settings and then drains every converted frame. Gain alternates
    // between 1.0 and 0.5, and the flags cycle, for example to (true, false, false) in round 0.
    for (int round = 0; static_cast<int>(order.size()) < total; ++round) {
        raw.BuildLookUpTable(round % 2 ? 1.0f : 0.5f, 0.5f, 0.5f);
        raw.SetImageFlags(round % 3 == 0, round % 5 != 0, round % 7 != 0);
        raw.SetSharpenLevel(round % 4);
        while (TProcessedElement *out = processed.TakeUsed()) {
            // TimeStamp carries the grabber's sequence number, which checks first-in-first-out
            // order through both pools.
            order.push_back(out->Property.TimeStamp);
            const uint8_t *px = out->Pixels;
            // The output has three bytes per pixel.
            const size_t bytes = static_cast<size_t>(rows * columns * 3);
            if (std::any_of(px, px + bytes, [&](uint8_t v) { return v != px[0]; })) ++mixedFrames;
            processed.PostFree(out);
            // The processing thread may be waiting for a free processed buffer.
            processedDataQueueEvent.set();
        }
        processedQueued.wait(kWaitMs);
    }
    // The grabber stops by itself after total frames. Only the processing thread needs the stop
    // flag, plus a set to wake it promptly.
    stop.store(true);
    processedDataQueueEvent.set();
    grabber.join();
    processing.join();

    EXPECT_EQ(mixedFrames, 0);
    for (int k = 0; k < total; ++k) EXPECT_EQ(order[static_cast<size_t>(k)], k);
    // Every buffer of both pools has come back, and no raw frame was dropped on the way.
    EXPECT_EQ(raw.FreeCount(), raw.Capacity());
    EXPECT_EQ(processed.FreeCount(), processed.Capacity());
    EXPECT_EQ(raw.RawDropCount.load(), 0);
}

} // namespace
} // namespace camera
