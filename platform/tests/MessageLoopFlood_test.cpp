// A host pumping on fd() readiness while four threads flood one window with posts and a
// frame timer ticks: the host is never held up for longer than the timer's interval. A
// thread of its own measures the machine's hiccups meanwhile (how late a 1 ms sleep wakes):
// on a machine too loaded to hold a thread's latency under a few milliseconds, no loop can
// show the bound, so the run is reported and skipped there.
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
#include <thread>
#include <vector>

#include <poll.h>

namespace cvp
{
namespace
{

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr uint32_t WM_FLOOD = WM_USER + 7;
constexpr int posters = 4;
constexpr int frameIntervalMs = 25;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerSetsThePace = true;
#else
constexpr bool sanitizerSetsThePace = false;
#endif
// Each poster keeps at most this many messages in flight, as an engine bounded by its
// frame pool does; beyond it, it waits a little for the host.
constexpr long maxInFlight = 256;

// The longest a 1 ms sleep overslept while it ran: what the machine itself holds up a thread.
class HiccupMeter
{
public:
    HiccupMeter()
        : thread_([this] {
              while (!stop_.load()) {
                  const auto before = Clock::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  const double late = Millis(Clock::now() - before).count() - 1;
                  worstMs_.store(std::max(worstMs_.load(), late));
              }
          })
    {
    }
    ~HiccupMeter() { stop(); }
    HiccupMeter(const HiccupMeter &) = delete;
    HiccupMeter &operator=(const HiccupMeter &) = delete;

    double stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return worstMs_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> worstMs_{0};
    std::thread thread_;
};

struct FloodResult {
    double longestGapMs = 0;     // between two dispatches that handled work
    double longestTickGapMs = 0; // between two ticks of the frame timer
    double machineHiccupMs = 0;
    long delivered = 0;
    int ticks = 0;
    bool inOrder = true;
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
    Clock::time_point lastTick;

    const HWND target = createWindow([&](const Message &m) {
        Poster &p = state[m.wParam];
        result.inOrder = result.inOrder && m.lParam == p.handled.load();
        ++p.handled;
        ++result.delivered;
    });
    const HWND frames = createWindow([&](const Message &) {
        const auto now = Clock::now();
        if (result.ticks++ > 0)
            result.longestTickGapMs =
                std::max(result.longestTickGapMs, Millis(now - lastTick).count());
        lastTick = now;
    });
    EXPECT_TRUE(setTimer(frames, 1, frameIntervalMs));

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
    HiccupMeter hiccups;
    const int fd = MessageLoop::current().fd();
    const auto end = Clock::now() + duration;
    auto lastHandled = Clock::now();
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 2 * frameIntervalMs);
        if (MessageLoop::current().dispatch(0) == 0) continue;
        const auto now = Clock::now();
        result.longestGapMs = std::max(result.longestGapMs, Millis(now - lastHandled).count());
        lastHandled = now;
    }
    result.machineHiccupMs = hiccups.stop();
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
    std::cout << "longest gap " << r.longestGapMs << " ms, longest tick gap " << r.longestTickGapMs
              << " ms, " << r.delivered << " messages, " << r.ticks
              << " ticks; the machine's own hiccups reached " << r.machineHiccupMs << " ms\n";
    if (sanitizerSetsThePace)
        GTEST_SKIP() << "a sanitizer's allocator and checks set the pace in this build";
    // What the machine itself holds any thread up (a loaded or virtual machine) is not the
    // loop's doing; beyond that the loop may add less than one frame interval.
    const double allowanceMs = r.machineHiccupMs;
    EXPECT_LT(r.longestGapMs, frameIntervalMs + allowanceMs) << "the host was held up";
    EXPECT_LT(r.longestTickGapMs, 2 * frameIntervalMs + allowanceMs) << "a frame tick was missed";
    const auto expectedTicks = std::chrono::milliseconds(duration).count() / frameIntervalMs;
    EXPECT_GE(r.ticks, expectedTicks * 9 / 10);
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
