#include "cvplatform/Event.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

// A Set hands its signal straight to the longest-waiting thread (removing that thread from
// every event it waits on), or leaves the event signalled when nobody waits. So no Set is
// lost, each Set releases exactly one waiter, and a thread waiting on several events takes
// exactly one signal.

namespace cvp
{

namespace
{

// One lock for all events keeps waits on several events simple and free of lock-order
// problems; it is held only for a few instructions.
std::mutex &eventMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

// Everything here is guarded by eventMutex().
struct AutoResetEvent::Impl {
    struct Waiter {
        std::condition_variable wake;
        std::vector<Impl *> events; // what it waits on
        int taken = -1;             // index in `events` of the signal it got
        void unregister()
        {
            for (Impl *e : events) std::erase(e->waiters, this);
        }
    };
    bool signalled = false;
    std::vector<Waiter *> waiters; // oldest first
};

AutoResetEvent::AutoResetEvent() : impl_(std::make_shared<Impl>()) {}

AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::set()
{
    std::lock_guard lock(eventMutex());
    if (impl_->waiters.empty()) {
        impl_->signalled = true;
        return;
    }
    Impl::Waiter *w = impl_->waiters.front();
    const auto pos = std::find(w->events.begin(), w->events.end(), impl_.get());
    w->taken = static_cast<int>(pos - w->events.begin());
    // Off every list now, so no other Set picks a waiter that is already released.
    w->unregister();
    w->wake.notify_one();
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(eventMutex());
    impl_->signalled = false;
}

bool AutoResetEvent::wait(int timeoutMs)
{
    AutoResetEvent *self = this;
    return waitAny(std::span<AutoResetEvent *const>(&self, 1), timeoutMs) == 0;
}

int AutoResetEvent::waitAny(std::span<AutoResetEvent *const> events, int timeoutMs)
{
    // Hold the states, so an event destroyed by another thread meanwhile stays valid.
    std::vector<std::shared_ptr<Impl>> held;
    Impl::Waiter self;
    for (AutoResetEvent *e : events) {
        held.push_back(e->impl_);
        self.events.push_back(e->impl_.get());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    std::unique_lock lock(eventMutex());
    for (std::size_t i = 0; i < self.events.size(); ++i) {
        if (self.events[i]->signalled) {
            self.events[i]->signalled = false;
            return static_cast<int>(i);
        }
    }
    if (timeoutMs == 0 || self.events.empty()) return -1;

    for (Impl *e : self.events) e->waiters.push_back(&self);
    const auto released = [&] { return self.taken >= 0; };
    if (timeoutMs < 0)
        self.wake.wait(lock, released);
    else
        self.wake.wait_until(lock, deadline, released);
    if (!released()) self.unregister();
    return self.taken;
}

} // namespace cvp
