// A host pumping on fd() readiness while four threads flood one window with posts and a
// frame timer ticks: the loop never holds the host up for as long as the timer's interval,
// never leaves a due tick behind, and its descriptor wakes the host for the posts.
//
// What the machine takes from the host thread (a preemption, a late wake-up, a virtual CPU
// the hypervisor stalls, which the guest counts as the thread running) is not the loop's
// doing, and only the host thread can tell it, so the host keeps an account of its own time,
// read around each delivery and each wait. A step longer than any delivery takes, with no
// sleep in it, is the machine's. A wait for the descriptor is the loop's business only in
// that the descriptor must show due work, which is checked as such: a dispatch that begins
// with a tick due delivers it, and once the timer stops, the descriptor alone wakes the host
// for what the posters go on posting.
//
// The short run is part of every test run. The sixty-second one is disabled by default;
// run it with
//   build/platform/tests/MessageLoopFlood_test --gtest_also_run_disabled_tests
//   --gtest_filter='*SixtySeconds*'

#include "cvplatform/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>

namespace cvp
{
namespace
{

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr uint32_t WM_FLOOD = WM_USER + 7;
constexpr int posters = 4;
constexpr int frameIntervalMs = 25;
constexpr auto frameInterval = std::chrono::milliseconds(frameIntervalMs);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerSetsThePace = true;
#else
constexpr bool sanitizerSetsThePace = false;
#endif
// Each poster keeps at most this many messages in flight, as an engine bounded by its
// frame pool does; beyond it, it waits a little for the host.
constexpr long maxInFlight = 256;
// Far beyond what one delivery, or the host's own bookkeeping around it, takes.
constexpr auto longestStep = std::chrono::milliseconds(1);
// Only reached when the descriptor hides work.
constexpr int longWaitMs = 10000;

long voluntarySwitches()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The host thread's account of its time: its own, and what the machine held it.
class HostAccount
{
public:
    HostAccount() : last_(Clock::now()), sleeps_(voluntarySwitches()) {}

    /// Ends a step of the host's own work; answers the time.
    Clock::time_point step()
    {
        const auto now = Clock::now();
        const auto length = now - last_;
        if (length <= longestStep) {
            own_ += length;
        } else {
            // A step that slept waited for something: that is no hold-up of the machine's.
            const long sleeps = voluntarySwitches();
            (sleeps == sleeps_ ? held_ : own_) += length;
            sleeps_ = sleeps;
        }
        last_ = now;
        return now;
    }

    /// Ends a wait for the descriptor that began at `start`, where a tick fell due at
    /// `tickDue`: from then on the descriptor shows work, and the rest is the machine's.
    Clock::time_point waited(Clock::time_point start, Clock::time_point tickDue)
    {
        last_ = Clock::now();
        held_ += last_ - std::clamp(tickDue, start, last_);
        sleeps_ = voluntarySwitches();
        return last_;
    }

    Clock::duration own() const { return own_; }
    Clock::duration held() const { return held_; }

private:
    Clock::time_point last_;
    long sleeps_;
    Clock::duration own_{0};
    Clock::duration held_{0};
};

// The frame timer's ticks fall due on its interval from its start, which was sometime between
// `before` and `after`; the next tick is due by nextDue() at the latest.
class TickSchedule
{
public:
    TickSchedule(Clock::time_point before, Clock::time_point after)
        : before_(before), spread_(after - before), next_(after + frameInterval)
    {
    }
    Clock::time_point nextDue() const { return next_; }
    /// A tick was delivered by `at`; the loop's next one is due on the first interval after.
    void delivered(Clock::time_point at)
    {
        next_ = before_ + ((at - before_) / frameInterval + 1) * frameInterval + spread_;
    }

private:
    const Clock::time_point before_;
    const Clock::duration spread_;
    Clock::time_point next_;
};

struct FloodResult {
    double longestGapMs = 0;     // the host's own time between two dispatches that handled work
    double longestTickGapMs = 0; // the host's own time between two ticks of the frame timer
    double heldMs = 0;           // what the machine held the host in all
    double runMs = 0;
    long delivered = 0;
    int mostInOneDispatch = 0;
    int ticks = 0;
    int ticksLeftDue = 0; // dispatches that began with a tick due and did not deliver it
    bool inOrder = true;
    bool postsWokeTheHost = false; // with the timer stopped, the descriptor alone
};

struct Poster {
    std::atomic<long> posted{0};
    std::atomic<long> handled{0};
};

FloodResult runFlood(std::chrono::seconds duration)
{
    FloodResult result;
    std::array<Poster, posters> state;
    std::atomic<bool> stop{false};
    HostAccount account;
    std::optional<Clock::time_point> tickedAt; // in the dispatch running
    Clock::duration ownByLastTick{0};

    const HWND target = createWindow([&](const Message &m) {
        account.step();
        Poster &p = state[m.wParam];
        result.inOrder = result.inOrder && m.lParam == p.handled.load();
        ++p.handled;
        ++result.delivered;
    });
    const HWND frames = createWindow([&](const Message &) {
        tickedAt = account.step();
        if (result.ticks++ > 0)
            result.longestTickGapMs =
                std::max(result.longestTickGapMs, Millis(account.own() - ownByLastTick).count());
        ownByLastTick = account.own();
    });
    const auto timerStarting = Clock::now();
    EXPECT_TRUE(setTimer(frames, 1, frameIntervalMs));
    TickSchedule ticks(timerStarting, Clock::now());

    std::vector<std::thread> threads;
    for (std::uintptr_t s = 0; s < posters; ++s) {
        threads.emplace_back([&, s] {
            Poster &p = state[s];
            while (!stop.load()) {
                if (p.posted.load() - p.handled.load() >= maxInFlight) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                if (postMessage(target, WM_FLOOD, s, p.posted.load())) ++p.posted;
            }
        });
    }

    // The host: wait for readiness, then dispatch what is due.
    const int fd = MessageLoop::current().fd();
    const auto begin = account.step();
    const auto end = begin + duration;
    Clock::duration ownByLastHandled = account.own();
    for (;;) {
        const auto waitStart = account.step();
        if (waitStart >= end) break;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 2 * frameIntervalMs);
        const auto tickDue = ticks.nextDue();
        const auto dispatchStart = account.waited(waitStart, tickDue);
        tickedAt.reset();
        const int handled = MessageLoop::current().dispatch(0);
        account.step();
        result.mostInOneDispatch = std::max(result.mostInOneDispatch, handled);
        if (tickedAt) ticks.delivered(*tickedAt);
        if (tickDue <= dispatchStart && !tickedAt) ++result.ticksLeftDue;
        if (handled == 0) continue;
        result.longestGapMs =
            std::max(result.longestGapMs, Millis(account.own() - ownByLastHandled).count());
        ownByLastHandled = account.own();
    }
    result.runMs = Millis(Clock::now() - begin).count();
    result.heldMs = Millis(account.held()).count();

    // Nothing else wakes the host now: a post the descriptor hides stays undelivered, and its
    // poster soon waits for the host. Each poster posts as many again as it may keep in flight,
    // four times over.
    killTimer(frames, 1);
    std::array<long, posters> further;
    for (int s = 0; s < posters; ++s) further[s] = state[s].posted.load() + 4 * maxInFlight;
    const auto handledFurther = [&] {
        for (int s = 0; s < posters; ++s)
            if (state[s].handled.load() < further[s]) return false;
        return true;
    };
    pollfd p{fd, POLLIN, 0};
    while (!handledFurther() && ::poll(&p, 1, longWaitMs) == 1) MessageLoop::current().dispatch(0);
    result.postsWokeTheHost = handledFurther();
    stop = true;
    for (auto &t : threads) t.join();
    destroyWindow(target);
    destroyWindow(frames);
    return result;
}

void checkFlood(std::chrono::seconds duration)
{
    const FloodResult r = runFlood(duration);
    EXPECT_TRUE(r.inOrder);
    EXPECT_GT(r.delivered, 1000);
    EXPECT_TRUE(r.postsWokeTheHost) << "the descriptor hid posts";
    // A dispatch delivers what was posted before it began, and a tick: the posters never
    // keep the host in it.
    EXPECT_LE(r.mostInOneDispatch, posters * maxInFlight + 1);
    EXPECT_EQ(r.ticksLeftDue, 0) << "a dispatch left a due tick behind";
    std::cout << "the host's own time: longest gap " << r.longestGapMs << " ms, longest tick gap "
              << r.longestTickGapMs << " ms; " << r.delivered << " messages, at most "
              << r.mostInOneDispatch << " in one dispatch, " << r.ticks
              << " ticks; the machine held the host " << r.heldMs << " of " << r.runMs << " ms\n";
    if (sanitizerSetsThePace)
        GTEST_SKIP() << "a sanitizer's allocator and checks set the pace in this build";
    EXPECT_LT(r.longestGapMs, frameIntervalMs) << "the host was held up";
    EXPECT_LT(r.longestTickGapMs, 2 * frameIntervalMs) << "a frame tick was missed";
    // Ticks that fall due while the machine holds the host merge, as they should.
    EXPECT_GE(r.ticks, (r.runMs - r.heldMs) / frameIntervalMs * 9 / 10);
}

TEST(MessageLoopFloodTest, FourPostersNeverHoldUpTheHost)
{
    checkFlood(std::chrono::seconds(3));
}

TEST(MessageLoopFloodTest, DISABLED_SixtySeconds)
{
    checkFlood(std::chrono::seconds(60));
}

} // namespace
} // namespace cvp
