/*
 * Google Test cases pin down the auto-reset event: a set is kept until one wait consumes it,
 * repeated sets with no waiter collapse into one, reset clears it, and waitAny takes at most one
 * signalled event, the lowest index on a tie, answering -1 on a timeout or an empty list. The two
 * load tests hand tokens between threads, so a lost set stalls on the long wait and a doubled one
 * shows in the counts.
 */
#include "cvplatform/Event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace cvp
{
namespace
{

constexpr int longWaitMs = 10000; // only reached when events are broken

TEST(AutoResetEventTest, SetBeforeWaitIsNotLost)
{
    AutoResetEvent e;
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0)) << "event did not reset";
}

TEST(AutoResetEventTest, SetsWithoutWaiterCollapseIntoOne)
{
    AutoResetEvent e;
    e.set();
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(AutoResetEventTest, ResetClearsAPendingSignal)
{
    AutoResetEvent e;
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(0));
}

TEST(AutoResetEventTest, WaitTimesOutAndLeavesNoTrace)
{
    AutoResetEvent e;
    EXPECT_FALSE(e.wait(10));
    AutoResetEvent *list[] = {&e};
    EXPECT_EQ(AutoResetEvent::waitAny(list, 10), -1);
    e.set();
    EXPECT_TRUE(e.wait(0)) << "a timed-out waiter swallowed a later Set";
}

TEST(AutoResetEventTest, WaitAnyOnNothingReturnsAtOnce)
{
    // With nothing to wait on, even a -1 timeout must return immediately instead of blocking.
    EXPECT_EQ(AutoResetEvent::waitAny({}, -1), -1);
}

TEST(AutoResetEventTest, OneSetReleasesExactlyOneOfTwoWaiters)
{
    AutoResetEvent e;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (e.wait(longWaitMs)) ++released;
        });
    e.set();
    while (released == 0) std::this_thread::yield();
    // The pause gives a second, wrongly released waiter time to show up before the count is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released, 1);
    // The second set frees the other waiter, so the joins do not sit out longWaitMs.
    e.set();
    for (auto &t : waiters) t.join();
    EXPECT_EQ(released, 2);
}

TEST(AutoResetEventTest, WaitAnyTakesTheSignalledOneAndLeavesTheOthers)
{
    std::array<AutoResetEvent, 3> events;
    AutoResetEvent *list[] = {&events[0], &events[1], &events[2]};
    events[1].set();
    events[2].set();
    EXPECT_EQ(AutoResetEvent::waitAny(list, 0), 1) << "lower index wins a tie";
    EXPECT_FALSE(events[0].wait(0));
    EXPECT_FALSE(events[1].wait(0));
    EXPECT_TRUE(events[2].wait(0));
}

TEST(AutoResetEventTest, WaitAnyWakesForASetFromAnotherThread)
{
    std::array<AutoResetEvent, 3> events;
    AutoResetEvent *list[] = {&events[0], &events[1], &events[2]};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        events[2].set();
    });
    EXPECT_EQ(AutoResetEvent::waitAny(list, longWaitMs), 2);
    setter.join();
    events[0].set();
    // After waitAny returned 2, events[0] must still be free to signal and be consumed by a plain
    // wait.
    EXPECT_TRUE(events[0].wait(0)) << "the released waiter still holds other events";
}

// Two threads pass a token back and forth; a lost Set would stall the exchange.
TEST(AutoResetEventTest, PingPongLosesNoSet)
{
    constexpr int rounds = 20000;
    AutoResetEvent ping;
    AutoResetEvent pong;
    std::atomic<int> answered{0};
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            if (!ping.wait(longWaitMs)) return;
            ++answered;
            pong.set();
        }
    });
    int completed = 0;
    for (int i = 0; i < rounds; ++i) {
        ping.set();
        if (!pong.wait(longWaitMs)) break;
        ++completed;
    }
    partner.join();
    EXPECT_EQ(completed, rounds);
    EXPECT_EQ(answered, rounds);
}

// Many waiters on two events: every Set releases exactly one of them, none more.
TEST(AutoResetEventTest, EverySetReleasesExactlyOneWaiterUnderLoad)
{
    constexpr int waiterCount = 6;
    constexpr int setsPerEvent = 3000;
    AutoResetEvent a;
    AutoResetEvent b;
    AutoResetEvent ack;
    std::atomic<int> released{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> waiters;
    for (int i = 0; i < waiterCount; ++i) {
        waiters.emplace_back([&] {
            AutoResetEvent *list[] = {&a, &b};
            while (!stop) {
                // The 20 ms timeout lets each waiter see stop and leave.
                if (AutoResetEvent::waitAny(list, 20) >= 0) {
                    ++released;
                    ack.set();
                }
            }
        });
    }
    bool acknowledged = true;
    for (int i = 0; i < setsPerEvent && acknowledged; ++i) {
        a.set();
        // Each set waits for its ack before the next, so at most one set is pending and released
        // must end at exactly 2 * 3000 = 6000.
        acknowledged = ack.wait(longWaitMs);
        b.set();
        acknowledged = acknowledged && ack.wait(longWaitMs);
    }
    stop = true;
    for (auto &t : waiters) t.join();
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(released, 2 * setsPerEvent);
}

} // namespace
} // namespace cvp
