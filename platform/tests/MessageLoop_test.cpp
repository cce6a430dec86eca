/*
 * Exercises the per-thread message loop: posts from several threads, the readiness of its
 * descriptor, timers, destroying windows on their own thread, from other threads and at thread
 * exit, nested and throwing dispatch, device-change messages and coalesced posts. MessageLoopTest
 * drains the current thread's loop before each test and destroys the windows made through window()
 * after it. Delivery is observed through handlers that log messages, and the freeing of a handler
 * through an ActsWhenFreed object that the handler alone holds. endsInTime runs a scenario on a
 * detached thread and waits, with a bound, for a thread-local sentinel to be destroyed, so a
 * deadlock at exit fails instead of hanging.
 */
#include "cvplatform/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <poll.h>

namespace cvp
{
namespace
{

constexpr int longWaitMs = 10000; // only reached when the loop is broken
// WM_PING and WM_PING + 1 serve throughout as two distinct message numbers above WM_USER.
constexpr uint32_t WM_PING = WM_USER + 1;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls once; a timeout (0) or an error (-1) answers false, and a timeout of 0 checks readiness
// without waiting.
bool fdReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

// Windows of the test thread, destroyed after each test so tests do not see each other.
class MessageLoopTest : public ::testing::Test
{
protected:
    // Delivers whatever an earlier test left due, so the descriptor checks start from a settled
    // loop.
    void SetUp() override { loop().dispatch(0); }
    void TearDown() override
    {
        for (HWND w : windows_) destroyWindow(w);
    }

    static MessageLoop &loop() { return MessageLoop::current(); }

    // Only windows made here are destroyed in TearDown; tests that destroy a window themselves
    // make it with createWindow directly.
    HWND window(WindowProc proc)
    {
        const HWND w = createWindow(std::move(proc));
        windows_.push_back(w);
        return w;
    }

    // A window that records what it receives.
    HWND recorder(std::vector<Message> &log)
    {
        // The lambda holds the caller's vector by reference and appends a copy of each delivered
        // message.
        return window([&log](const Message &m) { log.push_back(m); });
    }

    static int timerCount(const std::vector<Message> &log, std::uintptr_t id)
    {
        int n = 0;
        // Each WM_TIMER whose wParam carries the given timer id adds 1 to the sum.
        for (const Message &m : log) n += m.msg == WM_TIMER && m.wParam == id;
        return n;
    }

private:
    std::vector<HWND> windows_;
};

TEST_F(MessageLoopTest, PostsFromSeveralThreadsArriveInOrderOnTheOwningThread)
{
    constexpr int senders = 4;
    constexpr int perSender = 500;
    // Atomic because the sender threads read the handle the owner thread writes.
    std::atomic<HWND> target{0};
    std::atomic<bool> ownerReady{false};
    std::map<std::uintptr_t, std::vector<std::intptr_t>> received; // only the owner touches it
    std::thread::id ownerId;
    bool allOnOwner = true;

    // The owner thread makes the window, so the window belongs to it and every call of its handler
    // must run there.
    std::thread owner([&] {
        ownerId = std::this_thread::get_id();
        int count = 0;
        const HWND w = createWindow([&](const Message &m) {
            allOnOwner = allOnOwner && std::this_thread::get_id() == ownerId;
            received[m.wParam].push_back(m.lParam);
            ++count;
        });
        target = w;
        ownerReady = true;
        // Dispatches until all 2000 messages are in or the bound passes; the owner destroys its
        // window before its thread ends.
        MessageLoop::current().runUntil([&] { return count == senders * perSender; }, longWaitMs);
        destroyWindow(w);
    });
    while (!ownerReady) std::this_thread::yield();

    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSender; ++i)
                EXPECT_TRUE(postMessage(target, WM_PING, static_cast<std::uintptr_t>(s), i));
        });
    }
    for (auto &t : threads) t.join();
    owner.join();

    EXPECT_TRUE(allOnOwner);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(senders));
    // Each sender's values must arrive as 0, 1, … perSender-1: posts from one thread keep their
    // order while four threads interleave.
    for (const auto &[sender, values] : received) {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(perSender)) << "sender " << sender;
        for (int i = 0; i < perSender; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}

TEST_F(MessageLoopTest, FdBecomesReadableWhenAnotherThreadPosts)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    // With nothing posted yet, the descriptor must not report work.
    EXPECT_FALSE(fdReadable(loop().fd(), 0));

    // A post from another thread has to wake the descriptor; 7 travels as wParam.
    std::thread poster([w] { postMessage(w, WM_PING, 7); });
    EXPECT_TRUE(fdReadable(loop().fd(), longWaitMs));
    poster.join();

    // dispatch answers how many messages it delivered.
    EXPECT_EQ(loop().dispatch(0), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].hwnd, w);
    EXPECT_EQ(log[0].wParam, 7u);
    EXPECT_FALSE(fdReadable(loop().fd(), 0)) << "drained loop still reports work";
}

// Posters race the owner for the wake-up; once everything is handled the descriptor must
// not stay readable (a host would spin) nor lose a later post.
TEST_F(MessageLoopTest, FdSettlesAfterAFloodAndWakesForTheNextPost)
{
    constexpr int senders = 4;
    constexpr int perSender = 5000;
    int received = 0;
    const HWND w = window([&](const Message &) { ++received; });
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([w] {
            for (int i = 0; i < perSender; ++i) postMessage(w, WM_PING);
        });
    // This thread dispatches while the posters still run, racing them for each wake-up.
    EXPECT_TRUE(loop().runUntil([&] { return received == senders * perSender; }, longWaitMs));
    for (auto &t : threads) t.join();
    // Picks up any wake-up left by posts that landed after the count was reached, so the
    // descriptor can settle.
    loop().dispatch(0);
    EXPECT_FALSE(fdReadable(loop().fd(), 0)) << "readable with nothing to do";

    // A single post after the flood must still make the descriptor readable.
    std::thread late([w] { postMessage(w, WM_PING); });
    EXPECT_TRUE(fdReadable(loop().fd(), longWaitMs));
    late.join();
    EXPECT_EQ(loop().dispatch(0), 1);
    EXPECT_FALSE(fdReadable(loop().fd(), 0));
}

TEST_F(MessageLoopTest, FdBecomesReadableWhenATimerIsDue)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    // Timer id 3 with a 5 ms interval; the descriptor must turn readable once it falls due, with
    // nothing posted.
    ASSERT_TRUE(setTimer(w, 3, 5));
    EXPECT_TRUE(fdReadable(loop().fd(), longWaitMs));
    loop().dispatch(0);
    // One dispatch delivers the tick as a WM_TIMER carrying id 3 in wParam.
    EXPECT_EQ(timerCount(log, 3), 1);
}

TEST_F(MessageLoopTest, TimerKilledAfterItsTickExpiredNeverFires)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    // A 1 ms timer slept past for 20 ms has expired ticks waiting; the kill must discard them.
    ASSERT_TRUE(setTimer(w, 1, 1));
    sleepMs(20);
    ASSERT_TRUE(killTimer(w, 1));
    loop().dispatch(0);
    // Waits up to 30 ms, long enough for many more intervals of a timer still alive.
    loop().dispatch(30);
    EXPECT_EQ(timerCount(log, 1), 0);
    // A killed timer is gone, so a second kill answers false.
    EXPECT_FALSE(killTimer(w, 1)) << "killed twice";
}

TEST_F(MessageLoopTest, TimerKilledByAnEarlierHandlerInTheSameDispatchNeverFires)
{
    std::vector<Message> log;
    const HWND timed = recorder(log);
    const HWND killer = window([&](const Message &) { killTimer(timed, 1); });
    ASSERT_TRUE(setTimer(timed, 1, 1));
    sleepMs(20);
    // The killer's message and the timer's expired tick are due in the same dispatch; the test
    // expects the post handled first, so the kill must stop a tick the dispatch has already met.
    postMessage(killer, WM_PING);
    loop().dispatch(0);
    EXPECT_EQ(timerCount(log, 1), 0);
}

TEST_F(MessageLoopTest, TimerOfAWindowDestroyedByAnotherHandlerNeverFires)
{
    std::vector<Message> log;
    // Made with createWindow rather than window(), since the killer's handler destroys it.
    const HWND timed = createWindow([&](const Message &m) { log.push_back(m); });
    const HWND killer = window([&](const Message &) { destroyWindow(timed); });
    ASSERT_TRUE(setTimer(timed, 1, 1));
    sleepMs(20);
    postMessage(killer, WM_PING);
    loop().dispatch(0);
    EXPECT_TRUE(log.empty());
}

TEST_F(MessageLoopTest, ExpiredTicksOfOneTimerMergeIntoOneMessage)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    // Two 1 ms timers slept past for 30 ms each have many expired ticks; one dispatch must give
    // each id a single WM_TIMER.
    ASSERT_TRUE(setTimer(w, 1, 1));
    ASSERT_TRUE(setTimer(w, 2, 1));
    sleepMs(30);
    loop().dispatch(0);
    EXPECT_EQ(timerCount(log, 1), 1);
    EXPECT_EQ(timerCount(log, 2), 1);
}

TEST_F(MessageLoopTest, TimerKeepsFiringUntilKilled)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    ASSERT_TRUE(setTimer(w, 9, 2));
    // Three ticks of a 2 ms timer show that it rearms after each delivery; every tick carries the
    // window's handle.
    EXPECT_TRUE(loop().runUntil([&] { return timerCount(log, 9) >= 3; }, longWaitMs));
    for (const Message &m : log) EXPECT_EQ(m.hwnd, w);
}

// The two ways to destroy a window act alike on the window's own thread.
struct DestroyCase {
    const char *name;
    // Either destroyWindow or destroyWindowFromAnyThread, both called here on the owning thread.
    bool (*destroy)(HWND);
};

class OwnThreadDestroyTest : public MessageLoopTest,
                             public ::testing::WithParamInterface<DestroyCase>
{
};

TEST_P(OwnThreadDestroyTest, WindowDestroyedInItsOwnHandlerIsFreedAfterItReturns)
{
    bool (*const destroy)(HWND) = GetParam().destroy;
    // Once the local is reset, only the handler keeps the sentinel alive, so its expiry shows when
    // the handler itself is freed.
    auto sentinel = std::make_shared<int>(42);
    std::weak_ptr<int> watch = sentinel;
    int calls = 0;
    bool aliveDuringHandler = false;
    HWND self = 0;
    // self is captured by reference because the handle exists only after createWindow returns.
    self = createWindow([&, sentinel](const Message &) {
        ++calls;
        EXPECT_TRUE(destroy(self));
        // Our own state must still be usable after destroying the window.
        aliveDuringHandler = !watch.expired() && *sentinel == 42;
    });
    sentinel.reset();
    // Two messages are queued; the destroy inside the first delivery must drop the second, so
    // dispatch answers 1.
    postMessage(self, WM_PING);
    postMessage(self, WM_PING);
    EXPECT_EQ(loop().dispatch(0), 1);
    EXPECT_EQ(calls, 1) << "message queued before the destruction was delivered";
    EXPECT_TRUE(aliveDuringHandler);
    EXPECT_TRUE(watch.expired()) << "handler not freed";
    EXPECT_FALSE(isWindow(self));
    EXPECT_FALSE(postMessage(self, WM_PING));
}

// The last argument names each instance after its case, as DestroyWindow and
// DestroyWindowFromAnyThread.
INSTANTIATE_TEST_SUITE_P(
    BothDestroys, OwnThreadDestroyTest,
    ::testing::Values(DestroyCase{"DestroyWindow", destroyWindow},
                      DestroyCase{"DestroyWindowFromAnyThread", destroyWindowFromAnyThread}),
    [](const ::testing::TestParamInfo<DestroyCase> &param) { return param.param.name; });

TEST_F(MessageLoopTest, MessagesToADestroyedWindowAreDropped)
{
    std::vector<Message> log;
    const HWND w = createWindow([&](const Message &m) { log.push_back(m); });
    ASSERT_TRUE(postMessage(w, WM_PING));
    // A device-change post and a timer join the plain post, so the destroy is checked against all
    // three kinds of pending work.
    ASSERT_TRUE(postDeviceChange(w, DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE));
    ASSERT_TRUE(setTimer(w, 1, 1));
    EXPECT_TRUE(destroyWindow(w));
    EXPECT_FALSE(destroyWindow(w));
    EXPECT_FALSE(postMessage(w, WM_PING));
    EXPECT_FALSE(setTimer(w, 1, 1));
    // Lets the 1 ms timer pass due; after the destroy it must neither wake the descriptor nor
    // deliver.
    sleepMs(10);
    EXPECT_EQ(loop().dispatch(0), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(fdReadable(loop().fd(), 0));

    // A new window must get a handle of its own, so a stale handle cannot reach a later window.
    const HWND next = recorder(log);
    EXPECT_NE(next, w) << "handle reused";
}

TEST_F(MessageLoopTest, NestedDispatchNeverReentersABusyHandler)
{
    int depthA = 0;
    int maxDepthA = 0;
    std::vector<std::string> order;
    // a is captured by reference so that its handler can post to itself.
    HWND a = 0;
    const HWND b = window([&](const Message &) { order.push_back("b"); });
    a = window([&](const Message &m) {
        ++depthA;
        maxDepthA = std::max(maxDepthA, depthA);
        order.push_back("a" + std::to_string(m.wParam));
        if (m.wParam == 1) {
            postMessage(a, WM_PING, 2);
            postMessage(b, WM_PING);
            // The nested dispatch delivers b but holds back a2 while a's handler still runs,
            // leaving a2 queued for the outer loop.
            loop().dispatch(0);
        }
        --depthA;
    });
    postMessage(a, WM_PING, 1);
    loop().dispatch(0);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b"}));
    EXPECT_TRUE(fdReadable(loop().fd(), 0)) << "the held-back message is pending";
    loop().dispatch(0);
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b", "a2"}));
    // A depth of 1 shows that a's handler was never entered twice at once.
    EXPECT_EQ(maxDepthA, 1);
}

TEST_F(MessageLoopTest, NestedDispatchHoldsBackTheBusyWindowsTimer)
{
    int depth = 0;
    int maxDepth = 0;
    int ticks = 0;
    int ticksInNestedDispatch = -1;
    HWND w = 0;
    w = window([&](const Message &m) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (m.msg == WM_TIMER) ++ticks;
        if (m.msg == WM_PING) {
            // Sets a 1 ms timer from inside the handler and sleeps past its due time, so the
            // nested dispatch meets a due tick for the busy window and must hold it back.
            setTimer(w, 1, 1);
            sleepMs(10);
            loop().dispatch(0);
            ticksInNestedDispatch = ticks;
        }
        --depth;
    });
    postMessage(w, WM_PING);
    loop().dispatch(0);
    EXPECT_EQ(ticksInNestedDispatch, 0);
    // Once the handler has returned, a later dispatch delivers the held-back tick.
    EXPECT_TRUE(loop().runUntil([&] { return ticks > 0; }, longWaitMs));
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(MessageLoopTest, AThrowingHandlerLeavesTheLoopUsable)
{
    int handled = 0;
    const HWND w = window([&](const Message &m) {
        ++handled;
        if (m.wParam == 1) throw std::runtime_error("handler failed");
    });
    postMessage(w, WM_PING, 1);
    postMessage(w, WM_PING, 2);
    // The handler's exception leaves dispatch, while the second message stays queued.
    EXPECT_THROW(loop().dispatch(0), std::runtime_error);
    EXPECT_TRUE(fdReadable(loop().fd(), 0));
    // The window must not stay marked busy, or its second message would be held back for good.
    EXPECT_EQ(loop().dispatch(0), 1) << "window stayed busy after the exception";
    EXPECT_EQ(handled, 2);
}

TEST_F(MessageLoopTest, DeviceChangeCarriesEventAndDeviceType)
{
    struct Seen {
        std::uintptr_t event;
        DevBroadcastHeader header;
    };
    std::vector<Seen> seen;
    const HWND w = window([&](const Message &m) {
        ASSERT_EQ(m.msg, static_cast<uint32_t>(WM_DEVICECHANGE));
        ASSERT_NE(m.lParam, 0);
        // The header is copied inside the handler, so the test reads nothing through lParam after
        // delivery.
        seen.push_back({m.wParam, *reinterpret_cast<const DevBroadcastHeader *>(m.lParam)});
    });
    std::thread poster([w] {
        postDeviceChange(w, DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
        postDeviceChange(w, DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_HANDLE);
    });
    poster.join();
    // Both posts made from another thread arrive in one dispatch, in the order posted.
    EXPECT_EQ(loop().dispatch(0), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(seen[0].header.size, 12u);
    EXPECT_EQ(seen[0].header.deviceType, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(seen[0].header.reserved, 0u);
    EXPECT_EQ(seen[1].event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(seen[1].header.deviceType, DBT_DEVTYP_HANDLE);
}

TEST_F(MessageLoopTest, OtherThreadsCannotDestroyOrTimeAWindow)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    // Start true, so a false afterwards can only come from the calls.
    bool destroyed = true;
    bool timed = true;
    std::thread other([&] {
        destroyed = destroyWindow(w);
        timed = setTimer(w, 1, 1);
    });
    other.join();
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(timed);
    // Only the owning thread may destroy or time a window with these calls, so the window
    // survives.
    EXPECT_TRUE(isWindow(w));
}

TEST_F(MessageLoopTest, WindowsEndWithTheirThread)
{
    HWND w = 0;
    // The owner thread ends right after making the window, without destroying it; its windows go
    // with it.
    std::thread owner([&] { w = createWindow([](const Message &) {}); });
    owner.join();
    EXPECT_FALSE(isWindow(w));
    EXPECT_FALSE(postMessage(w, WM_PING));
}

TEST_F(MessageLoopTest, DispatchWaitsForAPostFromAnotherThread)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    std::thread poster([w] {
        sleepMs(5);
        postMessage(w, WM_PING);
    });
    // dispatch waits up to its bound and returns once the post arrives, answering 1.
    EXPECT_EQ(loop().dispatch(longWaitMs), 1);
    poster.join();
    EXPECT_EQ(log.size(), 1u);
}

// Set by the last thread-local object of a thread to go, after that thread's loop.
struct ThreadEnded {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;

    // Sets the flag under the mutex before notifying, so a waiter checking the predicate cannot
    // miss it.
    void set()
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
};

struct SetWhenThreadEnds {
    std::shared_ptr<ThreadEnded> flag;
    // Runs during the thread-local destruction of the thread that made it.
    ~SetWhenThreadEnds() { flag->set(); }
};

// Runs `scenario` on a thread of its own and answers false when that thread, with its
// thread-exit clean-up, has not ended within the bound (a deadlock leaves it behind).
bool endsInTime(std::function<void()> scenario)
{
    // Shared, so the flag lives as long as whichever of the waiter and the detached thread
    // finishes last.
    auto flag = std::make_shared<ThreadEnded>();
    // Detached, so a deadlocked thread cannot block the test in join; the test simply stops
    // waiting.
    std::thread([flag, scenario = std::move(scenario)] {
        // Made before the thread's loop, so destroyed after it.
        thread_local SetWhenThreadEnds setter{flag};
        scenario();
    }).detach();
    std::unique_lock lock(flag->mutex);
    // Answers true only when ended was set within longWaitMs; a spurious wake-up rechecks the
    // predicate.
    return flag->changed.wait_for(lock, std::chrono::milliseconds(longWaitMs),
                                  [&] { return flag->ended; });
}

// Captured by a handler: acts on the message loop from its destructor.
class ActsWhenFreed
{
public:
    explicit ActsWhenFreed(std::function<void()> act) : act_(std::move(act)) {}
    // Runs the action when its last shared owner lets go, which in these tests is the handler
    // being freed.
    ~ActsWhenFreed() { act_(); }
    // Not copyable, so it is held through shared_ptr and its action runs once.
    ActsWhenFreed(const ActsWhenFreed &) = delete;
    ActsWhenFreed &operator=(const ActsWhenFreed &) = delete;

private:
    std::function<void()> act_;
};

struct FreeingCase {
    const char *name;
    bool byThreadExit; // else by destroyWindow
    // What the freed handler's captured object does to another window of its thread.
    std::function<bool(HWND other)> act;
};

class FreeingHandlerTest : public ::testing::TestWithParam<FreeingCase>
{
};

TEST_P(FreeingHandlerTest, ACapturedObjectMayUseTheLoopFromItsDestructor)
{
    const FreeingCase &c = GetParam();
    std::atomic<bool> acted{false};
    std::atomic<bool> succeeded{false};
    const bool ended = endsInTime([&] {
        const HWND other = createWindow([](const Message &) {});
        // After the local is reset, only the doomed window's handler holds the object, so the
        // action runs exactly when that handler is freed.
        auto object = std::make_shared<ActsWhenFreed>([&, other] {
            // Acts on the loop from inside the destructor while the handler is being freed; a
            // deadlock here leaves the thread unfinished, which endsInTime reports.
            succeeded = c.act(other);
            acted = true;
        });
        const HWND doomed = createWindow([object](const Message &) {});
        // Leaves a message queued for the doomed window as it is freed.
        postMessage(doomed, WM_PING);
        object.reset();
        // With byThreadExit, both windows stay alive and are freed by the thread's exit clean-up
        // instead.
        if (!c.byThreadExit) {
            destroyWindow(doomed);
            destroyWindow(other);
        }
    });
    ASSERT_TRUE(ended) << "deadlock while freeing the handler";
    EXPECT_TRUE(acted);
    // At thread exit the other window may already be gone, so only destroyWindow promises.
    if (!c.byThreadExit) {
        EXPECT_TRUE(succeeded);
    }
}

// Each way of freeing is paired with a post, a timer and a destroy aimed at the other window.
INSTANTIATE_TEST_SUITE_P(
    DestroyAndThreadExit, FreeingHandlerTest,
    ::testing::Values(
        FreeingCase{"DestroyThenPost", false, [](HWND o) { return postMessage(o, WM_PING); }},
        FreeingCase{"DestroyThenTimer", false, [](HWND o) { return setTimer(o, 1, 10); }},
        FreeingCase{"DestroyThenDestroy", false, [](HWND o) { return destroyWindow(o); }},
        FreeingCase{"ExitThenPost", true, [](HWND o) { return postMessage(o, WM_PING); }},
        FreeingCase{"ExitThenTimer", true, [](HWND o) { return setTimer(o, 1, 10); }},
        FreeingCase{"ExitThenDestroy", true, [](HWND o) { return destroyWindow(o); }}),
    [](const ::testing::TestParamInfo<FreeingCase> &param) { return param.param.name; });

// ---- destroying a window from another thread -------------------------------------------------

TEST_F(MessageLoopTest, AnotherThreadDestroysAWindowWithItsHandlerTimersAndMessages)
{
    std::vector<Message> log;
    std::atomic<bool> freed{false};
    // After the reset, the handler holds the only reference, so freed shows when the handler is
    // destroyed.
    auto object = std::make_shared<ActsWhenFreed>([&] { freed = true; });
    const HWND w = createWindow([&log, object](const Message &m) { log.push_back(m); });
    object.reset();
    ASSERT_TRUE(postMessage(w, WM_PING));
    // A coalesced post joins the plain post and the timer, so all three kinds must be dropped.
    ASSERT_TRUE(postMessageUnlessPending(w, WM_PING + 1));
    ASSERT_TRUE(setTimer(w, 1, 1));
    bool destroyed = false;
    bool freedOnReturn = false;
    std::thread other([&] {
        destroyed = destroyWindowFromAnyThread(w);
        // Read on the destroying thread right after the call, so the handler must already be freed
        // when destroyWindowFromAnyThread returns.
        freedOnReturn = freed;
    });
    other.join();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(freedOnReturn) << "the handler outlived the call";
    EXPECT_FALSE(isWindow(w));
    EXPECT_FALSE(postMessage(w, WM_PING));
    EXPECT_FALSE(destroyWindowFromAnyThread(w));
    sleepMs(10);
    EXPECT_EQ(loop().dispatch(0), 0);
    EXPECT_TRUE(log.empty());
    // Waits 20 ms; a surviving 1 ms timer would make the descriptor readable.
    EXPECT_FALSE(fdReadable(loop().fd(), 20)) << "its timer still wakes the loop";
}

TEST(DestroyFromAnotherThread, WaitsForTheRunningHandlerWhichIsNeverCalledAgain)
{
    std::atomic<bool> inHandler{false};
    std::atomic<bool> destroying{false};
    std::atomic<bool> handlerReturned{false};
    std::atomic<bool> freed{false};
    std::atomic<int> calls{0};
    // Atomic because the test thread reads the handle the owner writes.
    std::atomic<HWND> target{0};
    std::thread owner([&] {
        auto object = std::make_shared<ActsWhenFreed>([&] { freed = true; });
        const HWND w = createWindow([&, object](const Message &) {
            ++calls;
            inHandler = true;
            while (!destroying) std::this_thread::yield();
            sleepMs(20); // the other thread waits in the destroy meanwhile
            handlerReturned = true;
        });
        object.reset();
        postMessage(w, WM_PING);
        postMessage(w, WM_PING);
        target = w;
        // Waits for and delivers the first message; the handler blocks inside it until the destroy
        // has begun.
        MessageLoop::current().dispatch(longWaitMs);
        // Gives the second queued message a chance to be delivered, which must not happen.
        MessageLoop::current().dispatch(0);
    });
    while (!inHandler) std::this_thread::yield();
    destroying = true;
    // Called while the handler still runs on the owner thread; it must wait for that handler to
    // return.
    EXPECT_TRUE(destroyWindowFromAnyThread(target));
    EXPECT_TRUE(handlerReturned) << "returned while the handler ran";
    EXPECT_TRUE(freed) << "the handler outlived the call";
    owner.join();
    EXPECT_EQ(calls, 1) << "a message queued before the destroy reached the freed handler";
}

TEST(DestroyFromAnotherThread, AWindowEndingWithItsThreadIsFreedOnceTheCallReturns)
{
    // Whichever comes first, the thread's end or the destroy, the handler is gone when the
    // destroy returns, also when it answers false because the thread took the window along.
    for (int round = 0; round < 200; ++round) {
        // Fresh each round; 200 rounds vary which side wins the race between the thread's end and
        // the destroy.
        std::atomic<bool> freed{false};
        std::atomic<HWND> target{0};
        std::thread owner([&] {
            auto object = std::make_shared<ActsWhenFreed>([&] { freed = true; });
            const HWND w = createWindow([object](const Message &) {});
            // Published once the handler holds the object alone: freeing it frees the object.
            object.reset();
            target = w;
        });
        HWND w = 0;
        while ((w = target) == 0) std::this_thread::yield();
        // Its answer is not checked, since either side of the race may take the window.
        destroyWindowFromAnyThread(w);
        // Read before join, so it reflects what held at the moment the destroy returned.
        const bool freedOnReturn = freed;
        owner.join();
        ASSERT_TRUE(freedOnReturn) << "round " << round;
    }
}

TEST_F(MessageLoopTest, PostUnlessPendingKeepsOneMessagePerNumber)
{
    std::vector<Message> log;
    const HWND w = recorder(log);
    // The second post finds WM_PING already pending and adds nothing, yet answers true.
    EXPECT_TRUE(postMessageUnlessPending(w, WM_PING, 1));
    EXPECT_TRUE(postMessageUnlessPending(w, WM_PING, 2)) << "pending counts as delivered later";
    // A different message number is not pending, so it is queued.
    EXPECT_TRUE(postMessageUnlessPending(w, WM_PING + 1));
    EXPECT_EQ(loop().dispatch(0), 2);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].wParam, 1u) << "the pending message keeps its parameters";
    EXPECT_EQ(log[1].msg, WM_PING + 1);

    // A plain post does not count as pending, so the next unless-pending post is queued beside it
    // and dispatch delivers both.
    ASSERT_TRUE(postMessage(w, WM_PING, 3));
    EXPECT_TRUE(postMessageUnlessPending(w, WM_PING, 4)) << "a plain post is no notice";
    EXPECT_EQ(loop().dispatch(0), 2);
    EXPECT_TRUE(postMessageUnlessPending(w, WM_PING, 5)) << "nothing pending after delivery";
    EXPECT_EQ(loop().dispatch(0), 1);
    EXPECT_EQ(log.back().wParam, 5u);
    // A handle that names no window answers false.
    EXPECT_FALSE(postMessageUnlessPending(0xdead, WM_PING));
}

TEST_F(MessageLoopTest, PostUnlessPendingDuringDeliveryQueuesTheNextOne)
{
    int calls = 0;
    HWND w = 0;
    w = window([&](const Message &) {
        // Posts the same number again while the handler runs; the pending message has already been
        // taken, so a new one must be queued.
        if (++calls == 1) postMessageUnlessPending(w, WM_PING);
    });
    postMessageUnlessPending(w, WM_PING);
    loop().dispatch(0);
    EXPECT_EQ(calls, 1);
    // The notice posted during the first delivery arrives in the next dispatch.
    EXPECT_EQ(loop().dispatch(0), 1) << "a notice posted while its handler ran was lost";
}

// Producers publish, then post unless pending; the handler takes everything published. No
// notice may be lost and the queue never holds more than one.
TEST_F(MessageLoopTest, CoalescedNoticesFromSeveralThreadsLoseNothing)
{
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    std::atomic<int> published{0};
    int taken = 0;
    int deliveries = 0;
    // Each delivery takes everything published so far, so the last delivery must see the full
    // count.
    const HWND w = window([&](const Message &) {
        ++deliveries;
        taken = published.load();
    });
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i) {
                ++published;
                // Publishing before posting means a notice skipped as pending is covered by the
                // queued one, which has not yet read the count.
                EXPECT_TRUE(postMessageUnlessPending(w, WM_PING));
            }
        });
    }
    EXPECT_TRUE(loop().runUntil([&] { return taken == producers * perProducer; }, longWaitMs));
    for (auto &t : threads) t.join();
    // Delivers any notice still queued after the count was reached.
    loop().dispatch(0);
    EXPECT_EQ(taken, producers * perProducer);
    // Coalescing merges notices, so there can be fewer deliveries than posts, never more.
    EXPECT_LE(deliveries, producers * perProducer);
}

TEST_F(MessageLoopTest, DispatchTimesOutWithoutWork)
{
    // With nothing due, dispatch waits its 5 ms and answers 0, and runUntil answers false when the
    // predicate never holds within its bound.
    EXPECT_EQ(loop().dispatch(5), 0);
    EXPECT_FALSE(loop().runUntil([] { return false; }, 5));
}

} // namespace
} // namespace cvp
