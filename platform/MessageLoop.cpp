#include "cvplatform/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

// Re-entrancy rule: while a window's handler runs, that window is "busy". A dispatch()
// nested inside any handler delivers messages and timers of the other windows only; the
// busy window's work stays queued, in order, and is delivered by a later dispatch once its
// handler has returned. The loop's fd() reflects only work that can be delivered now.

namespace cvp
{

namespace
{

using Clock = std::chrono::steady_clock;

struct Window {
    explicit Window(WindowProc p) : proc(std::move(p)) {}
    const WindowProc proc;
    // Guarded by the owning loop's mutex.
    bool busy = false;
    std::size_t pending = 0;
};

struct Queued {
    std::uint64_t seq;
    Message msg;
    // Device-change notices carry their header with them; lParam points at it on delivery.
    std::unique_ptr<DevBroadcastHeader> header;
};

struct Timer {
    HWND hwnd;
    std::uintptr_t id;
    Clock::duration interval;
    Clock::time_point due;
    std::uint64_t serial;
};

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd)
    {
        if (fd_ < 0) throw std::runtime_error("message loop: cannot create descriptor");
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// The shared state of one thread's loop. Posters on other threads hold it through the
// registry only for the duration of a post, so its descriptors outlive every write.
struct LoopCore {
    LoopCore();

    const std::thread::id thread = std::this_thread::get_id();
    const FileDescriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    const FileDescriptor timer{::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)};
    const FileDescriptor poll{::epoll_create1(EPOLL_CLOEXEC)};

    std::mutex mutex; // Protects everything below.
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::deque<Queued> queue;
    std::vector<Timer> timers;
    std::uint64_t nextSeq = 1;
    std::uint64_t nextSerial = 1;
    std::size_t busyPending = 0; // queued messages of busy windows
    bool wakeSignalled = false;

    bool deliverableLocked() const { return queue.size() > busyPending; }
    bool timerDueLocked(Clock::time_point now) const;
    void updateWakeLocked();
    void armTimerLocked();
    void setBusyLocked(Window &w, bool busy);
    void dropWindowLocked(HWND hwnd);
};

namespace
{

void addToEpoll(int epfd, int fd)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0)
        throw std::runtime_error("message loop: epoll_ctl failed");
}

void drain(int fd)
{
    std::uint64_t count;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Registry of every window of the process: handle -> the loop that owns it.
struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<LoopCore>> loops;
    std::atomic<HWND> nextHandle{0x10000};
};

Registry &registry()
{
    // Never destroyed: thread-exit cleanup may run after static destructors.
    static auto *r = new Registry;
    return *r;
}

std::shared_ptr<LoopCore> loopOf(HWND hwnd)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loops.find(hwnd);
    return it == r.loops.end() ? nullptr : it->second;
}

} // namespace

LoopCore::LoopCore()
{
    addToEpoll(poll.get(), wake.get());
    addToEpoll(poll.get(), timer.get());
}

bool LoopCore::timerDueLocked(Clock::time_point now) const
{
    return std::any_of(timers.begin(), timers.end(),
                       [&](const Timer &t) { return t.due <= now && !windows.at(t.hwnd)->busy; });
}

void LoopCore::updateWakeLocked()
{
    const bool want = deliverableLocked();
    if (want && !wakeSignalled) {
        const std::uint64_t one = 1;
        while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    } else if (!want && wakeSignalled) {
        drain(wake.get());
    }
    wakeSignalled = want;
}

// Arms the timerfd for the earliest tick of a timer whose window can take it now.
void LoopCore::armTimerLocked()
{
    drain(timer.get());
    itimerspec spec{};
    bool any = false;
    Clock::time_point earliest = Clock::time_point::max();
    for (const Timer &t : timers) {
        if (windows.at(t.hwnd)->busy) continue;
        earliest = std::min(earliest, t.due);
        any = true;
    }
    if (any) {
        // steady_clock is CLOCK_MONOTONIC; a past deadline fires at once.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch())
                .count();
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

void LoopCore::setBusyLocked(Window &w, bool busy)
{
    w.busy = busy;
    if (busy)
        busyPending += w.pending;
    else
        busyPending -= w.pending;
    updateWakeLocked();
    armTimerLocked();
}

void LoopCore::dropWindowLocked(HWND hwnd)
{
    auto it = windows.find(hwnd);
    if (it == windows.end()) return;
    Window &w = *it->second;
    if (w.busy) busyPending -= w.pending;
    w.pending = 0; // its messages go below; a handler still running must not count them
    windows.erase(it);
    std::erase_if(queue, [&](const Queued &q) { return q.msg.hwnd == hwnd; });
    std::erase_if(timers, [&](const Timer &t) { return t.hwnd == hwnd; });
    updateWakeLocked();
    armTimerLocked();
}

struct MessageLoop::Impl {
    std::shared_ptr<LoopCore> core = std::make_shared<LoopCore>();

    bool workDue();
    void waitForWork(int timeoutMs);
    bool deliverNextMessage(std::uint64_t lastSeq);
    int deliverDueTimers();
    void deliver(const std::shared_ptr<Window> &w, const Message &m);
};

struct LoopAccess {
    static const std::shared_ptr<LoopCore> &core() { return MessageLoop::current().impl_->core; }
};

namespace
{

// Marks a window busy for the duration of its handler, also when the handler throws.
class BusyScope
{
public:
    BusyScope(LoopCore &core, const std::shared_ptr<Window> &w) : core_(core), window_(w) {}
    ~BusyScope()
    {
        std::lock_guard lock(core_.mutex);
        core_.setBusyLocked(*window_, false);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    LoopCore &core_;
    std::shared_ptr<Window> window_;
};

} // namespace

bool MessageLoop::Impl::workDue()
{
    std::lock_guard lock(core->mutex);
    return core->deliverableLocked() || core->timerDueLocked(Clock::now());
}

void MessageLoop::Impl::waitForWork(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (!workDue()) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return;
            wait = static_cast<int>(left.count());
        }
        epoll_event ev;
        ::epoll_wait(core->poll.get(), &ev, 1, wait);
    }
}

// Called with the window already marked busy; the handler sees `m` and the window is
// released (and freed, when it was destroyed meanwhile) once it returns.
void MessageLoop::Impl::deliver(const std::shared_ptr<Window> &w, const Message &m)
{
    BusyScope scope(*core, w);
    w->proc(m);
}

// Delivers the oldest message (posted up to lastSeq) whose window is not busy.
bool MessageLoop::Impl::deliverNextMessage(std::uint64_t lastSeq)
{
    Queued item;
    std::shared_ptr<Window> window;
    {
        std::lock_guard lock(core->mutex);
        auto it = std::find_if(core->queue.begin(), core->queue.end(), [&](const Queued &q) {
            return q.seq <= lastSeq && !core->windows.at(q.msg.hwnd)->busy;
        });
        if (it == core->queue.end()) return false;
        item = std::move(*it);
        core->queue.erase(it);
        window = core->windows.at(item.msg.hwnd);
        --window->pending;
        core->setBusyLocked(*window, true);
    }
    if (item.header) item.msg.lParam = reinterpret_cast<std::intptr_t>(item.header.get());
    deliver(window, item.msg);
    return true;
}

int MessageLoop::Impl::deliverDueTimers()
{
    struct Due {
        HWND hwnd;
        std::uintptr_t id;
        std::uint64_t serial;
    };
    std::vector<Due> due;
    {
        std::lock_guard lock(core->mutex);
        const auto now = Clock::now();
        for (const Timer &t : core->timers)
            if (t.due <= now) due.push_back({t.hwnd, t.id, t.serial});
    }
    int handled = 0;
    for (const Due &d : due) {
        std::shared_ptr<Window> window;
        {
            // A handler run before this one may have killed, restarted or destroyed it.
            std::lock_guard lock(core->mutex);
            auto it = std::find_if(core->timers.begin(), core->timers.end(), [&](const Timer &t) {
                return t.hwnd == d.hwnd && t.id == d.id && t.serial == d.serial;
            });
            const auto now = Clock::now();
            if (it == core->timers.end() || it->due > now) continue;
            window = core->windows.at(d.hwnd);
            if (window->busy) continue;
            // Every tick already expired merges into this one message.
            const auto missed = (now - it->due) / it->interval;
            it->due += (missed + 1) * it->interval;
            core->setBusyLocked(*window, true);
        }
        deliver(window, Message{d.hwnd, WM_TIMER, d.id, 0});
        ++handled;
    }
    return handled;
}

MessageLoop::MessageLoop() : impl_(std::make_unique<Impl>()) {}

MessageLoop::~MessageLoop()
{
    // The thread ends: its windows go with it, so later posts to them fail.
    LoopCore &core = *impl_->core;
    std::vector<HWND> handles;
    {
        std::lock_guard lock(core.mutex);
        for (const auto &entry : core.windows) handles.push_back(entry.first);
    }
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        for (HWND h : handles) r.loops.erase(h);
    }
    std::lock_guard lock(core.mutex);
    for (HWND h : handles) core.dropWindowLocked(h);
}

MessageLoop &MessageLoop::current()
{
    static thread_local MessageLoop loop;
    return loop;
}

int MessageLoop::fd() const
{
    return impl_->core->poll.get();
}

int MessageLoop::dispatch(int timeoutMs)
{
    if (timeoutMs != 0) impl_->waitForWork(timeoutMs);
    std::uint64_t lastSeq;
    {
        std::lock_guard lock(impl_->core->mutex);
        lastSeq = impl_->core->nextSeq - 1;
    }
    // Only messages present now: a handler that keeps posting cannot starve the host.
    int handled = 0;
    while (impl_->deliverNextMessage(lastSeq)) ++handled;
    handled += impl_->deliverDueTimers();
    std::lock_guard lock(impl_->core->mutex);
    impl_->core->armTimerLocked();
    return handled;
}

bool MessageLoop::runUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Conditions set by other threads post nothing, so wait in short slices.
    constexpr int sliceMs = 10;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (!done()) {
        int slice = sliceMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            slice = std::min(slice, static_cast<int>(left.count()));
        }
        dispatch(slice);
    }
    return true;
}

HWND createWindow(WindowProc proc)
{
    std::shared_ptr<LoopCore> core;
    try {
        core = LoopAccess::core();
    } catch (const std::exception &) {
        return 0; // the thread's loop could not get its descriptors
    }
    Registry &r = registry();
    const HWND hwnd = r.nextHandle.fetch_add(1);
    {
        std::lock_guard lock(core->mutex);
        core->windows.emplace(hwnd, std::make_shared<Window>(std::move(proc)));
    }
    std::lock_guard lock(r.mutex);
    r.loops.emplace(hwnd, core);
    return hwnd;
}

bool destroyWindow(HWND hwnd)
{
    std::shared_ptr<LoopCore> core;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.loops.find(hwnd);
        if (it == r.loops.end() || it->second->thread != std::this_thread::get_id()) return false;
        core = it->second;
        r.loops.erase(it);
    }
    // A handler running right now keeps its own reference; the window is freed after it.
    std::lock_guard lock(core->mutex);
    core->dropWindowLocked(hwnd);
    return true;
}

bool isWindow(HWND hwnd)
{
    return loopOf(hwnd) != nullptr;
}

namespace
{

bool post(HWND hwnd, uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
          std::unique_ptr<DevBroadcastHeader> header)
{
    const std::shared_ptr<LoopCore> core = loopOf(hwnd);
    if (!core) return false;
    std::lock_guard lock(core->mutex);
    auto it = core->windows.find(hwnd);
    if (it == core->windows.end()) return false; // destroyed meanwhile
    Window &w = *it->second;
    core->queue.push_back(
        Queued{core->nextSeq++, Message{hwnd, msg, wParam, lParam}, std::move(header)});
    ++w.pending;
    if (w.busy) ++core->busyPending;
    core->updateWakeLocked();
    return true;
}

// The calling thread's loop when it owns the window, else nullptr.
std::shared_ptr<LoopCore> ownLoopOf(HWND hwnd)
{
    std::shared_ptr<LoopCore> core = loopOf(hwnd);
    if (!core || core->thread != std::this_thread::get_id()) return nullptr;
    return core;
}

} // namespace

bool postMessage(HWND hwnd, uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    return post(hwnd, msg, wParam, lParam, nullptr);
}

bool postDeviceChange(HWND hwnd, uint32_t event, uint32_t deviceType)
{
    auto header = std::make_unique<DevBroadcastHeader>(
        DevBroadcastHeader{sizeof(DevBroadcastHeader), deviceType, 0});
    return post(hwnd, WM_DEVICECHANGE, event, 0, std::move(header));
}

bool setTimer(HWND hwnd, std::uintptr_t id, uint32_t ms)
{
    const std::shared_ptr<LoopCore> core = ownLoopOf(hwnd);
    if (!core) return false;
    const Clock::duration interval = std::chrono::milliseconds(std::max<uint32_t>(ms, 1));
    std::lock_guard lock(core->mutex);
    if (!core->windows.contains(hwnd)) return false;
    // A restart drops the tick in flight: the new period counts from now.
    std::erase_if(core->timers, [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
    core->timers.push_back(Timer{hwnd, id, interval, Clock::now() + interval, core->nextSerial++});
    core->armTimerLocked();
    return true;
}

bool killTimer(HWND hwnd, std::uintptr_t id)
{
    const std::shared_ptr<LoopCore> core = ownLoopOf(hwnd);
    if (!core) return false;
    std::lock_guard lock(core->mutex);
    const auto removed =
        std::erase_if(core->timers, [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
    core->armTimerLocked();
    return removed > 0;
}

} // namespace cvp
