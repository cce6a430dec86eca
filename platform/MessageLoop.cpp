#include "cvplatform/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

// Threads: a loop's windows, handlers, timers and queue belong to its owner thread, which
// touches them without a lock. Other threads only post: they push onto `incoming`, a
// lock-free stack the owner takes over whole, once per look for work. So a delivery waits
// for no lock, a poster the system preempts holds up no delivery, and what a window leaves
// behind is freed with no lock held. Posters take only the registry's lock to find the loop,
// and notices (posted unless pending) the loop's notice lock, to keep their pending set.
//
// Re-entrancy rule: while a window's handler runs, that window is "busy". A dispatch()
// nested inside any handler delivers messages and timers of the other windows only; the
// busy window's work stays queued, in order, and is delivered by a later dispatch once its
// handler has returned. The loop's fd() reflects only work that can be delivered now.
//
// Ending a window from another thread: the owner may be running the window's handler at
// that moment, so the ender marks the window ended, waits until the call in progress returns
// (the owner begins no call once it sees the mark), and frees the handler itself. The owner
// learns of it through its incoming posts and drops the window's timers and messages there.
//
// Descriptor rule: the descriptors are touched only when what they must show changes, and
// never under a lock. The eventfd (a semaphore) is owed one write for each change of
// `wakeSignalled` to true and one read for each change back to false; whoever makes the
// change pays it. A read that finds its write not landed yet is owed and paid at the owner's
// next sync. The timerfd is the owner's alone and is re-armed when the earliest tick it must
// show moves.

namespace cvp
{

namespace
{

using Clock = std::chrono::steady_clock;

struct Window {
    explicit Window(WindowProc p) : proc(std::move(p)) {}
    WindowProc proc;         // called by the owner only while `calling` and not `ended`
    bool busy = false;       // owner only
    std::size_t pending = 0; // owner only: its messages in the owner's queue

    // For ending the window on another thread than the owner's.
    std::atomic<bool> calling{false}; // the owner is in (or about to enter) the handler
    std::atomic<bool> ended{false};   // no call of the handler begins any more
    std::mutex endMutex;              // held while the handler is freed

    // Frees the handler once the call in progress, if any, has returned; it is never called
    // afterwards. Not from inside the handler.
    void end();
};

enum class Posting : std::uint8_t {
    Message,
    Notice,      // posted unless pending: its number stays pending until delivery begins
    WindowEnded, // another thread ended the window: the owner drops what it holds of it
};

struct Queued {
    std::uint64_t seq; // given when the owner takes the message over
    Message msg;
    // Device-change notices carry their header with them; lParam points at it on delivery.
    std::unique_ptr<DevBroadcastHeader> header;
    Posting kind;
};

struct Timer {
    HWND hwnd;
    std::uintptr_t id;
    Clock::duration interval;
    Clock::time_point due;
    std::uint64_t serial;
};

// A window and message number with a notice queued and not yet delivered.
using PendingNotice = std::pair<HWND, uint32_t>;

// Posts on their way to the owner, newest first.
struct Posted {
    Queued item;
    Posted *next;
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

// What leaves the loop with a window; the caller frees it once nothing of the loop is held,
// so a destructor of something a handler captured may use the loop again.
struct DroppedWindow {
    std::shared_ptr<Window> window;
    std::vector<Queued> messages;
};

// The state of one thread's loop. Posters on other threads hold it through the registry
// only for the duration of a post, so its descriptors outlive every write.
struct LoopCore {
    LoopCore();
    ~LoopCore();

    const std::thread::id thread = std::this_thread::get_id();
    const FileDescriptor wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)};
    const FileDescriptor timer{::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)};
    const FileDescriptor poll{::epoll_create1(EPOLL_CLOEXEC)};

    // Shared with posting threads.
    std::atomic<Posted *> incoming{nullptr};
    std::atomic<bool> wakeSignalled{false}; // the eventfd shows (or is about to show) work
    std::mutex noticeMutex;                 // Protects notices.
    std::set<PendingNotice> notices;

    // Owner thread only.
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::deque<Queued> queue;
    std::vector<Timer> timers;
    std::uint64_t nextSeq = 1;
    std::uint64_t nextSerial = 1;
    std::size_t busyPending = 0;                           // queued messages of busy windows
    Clock::time_point armedFor = Clock::time_point::max(); // the timerfd's deadline; max: none
    std::size_t owedReads = 0; // eventfd reads that found their write not landed yet

    Posted *takeAllPosted();
    void takeIncoming();
    bool deliverable() const { return queue.size() > busyPending; }
    bool timerDue(Clock::time_point now) const;
    Clock::time_point nextTick() const;
    void setBusy(Window &w, bool busy);
    void endNotices(const std::vector<PendingNotice> &ended);
    DroppedWindow dropWindow(HWND hwnd);

    void writeWake() const;
    bool readWake() const;
    void armTimer(Clock::time_point due);
    // Brings both descriptors in line with the work that is due.
    void syncDescriptors();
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

// Registry of every window of the process: handle -> the window and the loop that owns it.
struct Registered {
    std::shared_ptr<LoopCore> loop;
    std::shared_ptr<Window> window;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, Registered> windows;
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
    auto it = r.windows.find(hwnd);
    return it == r.windows.end() ? nullptr : it->second.loop;
}

// Taken out of the registry: later posts to the window fail. Nothing when unknown, or when
// `ownerOnly` and the calling thread does not own it.
Registered unregister(HWND hwnd, bool ownerOnly)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it == r.windows.end() ||
        (ownerOnly && it->second.loop->thread != std::this_thread::get_id()))
        return {};
    return std::move(r.windows.extract(it).mapped());
}

} // namespace

void Window::end()
{
    ended.store(true);
    calling.wait(true);
    // A second ender (the owner's thread ending meanwhile) waits here until the first has
    // freed the handler.
    std::lock_guard lock(endMutex);
    proc = nullptr;
}

LoopCore::LoopCore()
{
    addToEpoll(poll.get(), wake.get());
    addToEpoll(poll.get(), timer.get());
}

LoopCore::~LoopCore()
{
    for (Posted *p = takeAllPosted(); p;) delete std::exchange(p, p->next);
}

namespace
{

void pushOnto(std::atomic<Posted *> &stack, Posted *posted)
{
    posted->next = stack.load();
    while (!stack.compare_exchange_weak(posted->next, posted)) {
    }
}

} // namespace

// Everything posted so far, oldest first.
Posted *LoopCore::takeAllPosted()
{
    Posted *newestFirst = incoming.exchange(nullptr);
    Posted *oldestFirst = nullptr;
    while (newestFirst) {
        Posted *p = std::exchange(newestFirst, newestFirst->next);
        p->next = std::exchange(oldestFirst, p);
    }
    return oldestFirst;
}

// Moves what other threads posted into the owner's queue, in the order it was posted.
void LoopCore::takeIncoming()
{
    if (!incoming.load()) return;
    std::vector<PendingNotice> orphaned;
    std::vector<DroppedWindow> endedWindows; // freed on return
    for (Posted *p = takeAllPosted(); p;) {
        const std::unique_ptr<Posted> node(std::exchange(p, p->next));
        Queued &q = node->item;
        if (q.kind == Posting::WindowEnded) {
            endedWindows.push_back(dropWindow(q.msg.hwnd));
            continue;
        }
        auto it = windows.find(q.msg.hwnd);
        if (it == windows.end()) { // destroyed after the post
            if (q.kind == Posting::Notice) orphaned.emplace_back(q.msg.hwnd, q.msg.msg);
            continue;
        }
        Window &w = *it->second;
        ++w.pending;
        if (w.busy) ++busyPending;
        q.seq = nextSeq++;
        queue.push_back(std::move(q));
    }
    endNotices(orphaned);
}

bool LoopCore::timerDue(Clock::time_point now) const
{
    return std::any_of(timers.begin(), timers.end(),
                       [&](const Timer &t) { return t.due <= now && !windows.at(t.hwnd)->busy; });
}

// The earliest tick of a timer whose window can take it now; max when there is none.
Clock::time_point LoopCore::nextTick() const
{
    Clock::time_point earliest = Clock::time_point::max();
    for (const Timer &t : timers)
        if (!windows.at(t.hwnd)->busy) earliest = std::min(earliest, t.due);
    return earliest;
}

void LoopCore::setBusy(Window &w, bool busy)
{
    w.busy = busy;
    if (busy)
        busyPending += w.pending;
    else
        busyPending -= w.pending;
}

void LoopCore::endNotices(const std::vector<PendingNotice> &ended)
{
    if (ended.empty()) return;
    std::lock_guard lock(noticeMutex);
    for (const PendingNotice &n : ended) notices.erase(n);
}

DroppedWindow LoopCore::dropWindow(HWND hwnd)
{
    DroppedWindow dropped;
    auto it = windows.find(hwnd);
    if (it == windows.end()) return dropped;
    dropped.window = std::move(it->second);
    windows.erase(it);
    Window &w = *dropped.window;
    if (w.busy) busyPending -= w.pending;
    w.pending = 0; // its messages leave with it; a handler still running must not count them
    std::vector<PendingNotice> ended;
    for (auto q = queue.begin(); q != queue.end();) {
        if (q->msg.hwnd != hwnd) {
            ++q;
            continue;
        }
        if (q->kind == Posting::Notice) ended.emplace_back(hwnd, q->msg.msg);
        dropped.messages.push_back(std::move(*q));
        q = queue.erase(q);
    }
    std::erase_if(timers, [&](const Timer &t) { return t.hwnd == hwnd; });
    endNotices(ended);
    return dropped;
}

void LoopCore::writeWake() const
{
    const std::uint64_t one = 1;
    while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Takes one unit from the eventfd; false when there is none yet.
bool LoopCore::readWake() const
{
    std::uint64_t unit;
    ssize_t n;
    while ((n = ::read(wake.get(), &unit, sizeof unit)) < 0 && errno == EINTR) {
    }
    return n == sizeof unit;
}

void LoopCore::armTimer(Clock::time_point due)
{
    // Setting a timerfd also clears the ticks it had counted.
    itimerspec spec{};
    if (due != Clock::time_point::max()) {
        // steady_clock is CLOCK_MONOTONIC; a past deadline fires at once.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
    armedFor = due;
}

void LoopCore::syncDescriptors()
{
    while (owedReads > 0 && readWake()) --owedReads;
    const bool ownWork = deliverable();
    if (ownWork || incoming.load()) {
        if (!wakeSignalled.exchange(true)) writeWake();
    } else if (wakeSignalled.exchange(false)) {
        if (!readWake()) ++owedReads;
        // A post that found the flag still set before the exchange wrote nothing: show it.
        if (incoming.load() && !wakeSignalled.exchange(true)) writeWake();
    }
    const Clock::time_point tick = nextTick();
    if (tick != armedFor) armTimer(tick);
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
    BusyScope(LoopCore &core, const std::shared_ptr<Window> &w) : core_(core), window_(w)
    {
        core_.setBusy(*window_, true);
    }
    ~BusyScope() { core_.setBusy(*window_, false); }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    LoopCore &core_;
    std::shared_ptr<Window> window_;
};

// The owner's call of a window's handler, unless another thread has ended the window; the
// call counts as in progress until its handler returns or throws.
class HandlerCall
{
public:
    explicit HandlerCall(Window &w) : window_(w)
    {
        window_.calling.store(true);
        allowed_ = !window_.ended.load();
    }
    ~HandlerCall()
    {
        window_.calling.store(false);
        window_.calling.notify_all();
    }
    HandlerCall(const HandlerCall &) = delete;
    HandlerCall &operator=(const HandlerCall &) = delete;

    void operator()(const Message &m) const
    {
        if (allowed_) window_.proc(m);
    }

private:
    Window &window_;
    bool allowed_;
};

// Leaves the descriptors showing what is still due, also when a handler throws.
class SyncOnExit
{
public:
    explicit SyncOnExit(LoopCore &core) : core_(core) {}
    ~SyncOnExit() { core_.syncDescriptors(); }
    SyncOnExit(const SyncOnExit &) = delete;
    SyncOnExit &operator=(const SyncOnExit &) = delete;

private:
    LoopCore &core_;
};

} // namespace

bool MessageLoop::Impl::workDue()
{
    core->takeIncoming();
    return core->deliverable() || core->timerDue(Clock::now());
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
        core->syncDescriptors();
        epoll_event ev;
        ::epoll_wait(core->poll.get(), &ev, 1, wait);
    }
}

// The handler sees `m` with its window busy; the window is released (and freed, when it
// was destroyed meanwhile) once the handler returns.
void MessageLoop::Impl::deliver(const std::shared_ptr<Window> &w, const Message &m)
{
    BusyScope scope(*core, w);
    const HandlerCall call(*w);
    call(m);
}

// Delivers the oldest message (taken over up to lastSeq) whose window is not busy.
bool MessageLoop::Impl::deliverNextMessage(std::uint64_t lastSeq)
{
    auto it = std::find_if(core->queue.begin(), core->queue.end(), [&](const Queued &q) {
        return q.seq <= lastSeq && !core->windows.at(q.msg.hwnd)->busy;
    });
    if (it == core->queue.end()) return false;
    Queued item = std::move(*it);
    core->queue.erase(it);
    const std::shared_ptr<Window> window = core->windows.at(item.msg.hwnd);
    --window->pending;
    if (item.kind == Posting::Notice) core->endNotices({{item.msg.hwnd, item.msg.msg}});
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
    for (const Timer &t : core->timers)
        if (t.due <= Clock::now()) due.push_back({t.hwnd, t.id, t.serial});
    int handled = 0;
    for (const Due &d : due) {
        // A handler run before this one may have killed, restarted or destroyed it.
        auto it = std::find_if(core->timers.begin(), core->timers.end(), [&](const Timer &t) {
            return t.hwnd == d.hwnd && t.id == d.id && t.serial == d.serial;
        });
        const auto now = Clock::now();
        if (it == core->timers.end() || it->due > now) continue;
        const std::shared_ptr<Window> window = core->windows.at(d.hwnd);
        if (window->busy) continue;
        // Every tick already expired merges into this one message.
        const auto missed = (now - it->due) / it->interval;
        it->due += (missed + 1) * it->interval;
        deliver(window, Message{d.hwnd, WM_TIMER, d.id, 0});
        ++handled;
    }
    return handled;
}

MessageLoop::MessageLoop() : impl_(std::make_unique<Impl>()) {}

MessageLoop::~MessageLoop()
{
    // The thread ends: its windows go with it, so later posts to them fail. Each handler is
    // freed before its window leaves the registry, so a thread that finds the window gone
    // knows its handler is gone too. What they free may use the loop again.
    LoopCore &core = *impl_->core;
    auto windows = std::exchange(core.windows, {});
    for (const auto &entry : windows) entry.second->end();
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto &entry : windows) r.windows.erase(entry.first);
    }
    // Freed when this returns, with no lock held.
    auto queue = std::exchange(core.queue, {});
    core.timers.clear();
    for (Posted *p = core.takeAllPosted(); p;) delete std::exchange(p, p->next);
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
    LoopCore &core = *impl_->core;
    SyncOnExit sync(core);
    if (timeoutMs != 0) impl_->waitForWork(timeoutMs);
    core.takeIncoming();
    // Only messages present now: a handler that keeps posting cannot starve the host.
    const std::uint64_t lastSeq = core.nextSeq - 1;
    int handled = 0;
    while (impl_->deliverNextMessage(lastSeq)) ++handled;
    handled += impl_->deliverDueTimers();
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
    auto window = std::make_shared<Window>(std::move(proc));
    core->windows.emplace(hwnd, window);
    std::lock_guard lock(r.mutex);
    r.windows.emplace(hwnd, Registered{core, std::move(window)});
    return hwnd;
}

bool isWindow(HWND hwnd)
{
    return loopOf(hwnd) != nullptr;
}

namespace
{

enum class IfPending { PostAnother, PostNothing };

void pushAndWake(LoopCore &core, std::unique_ptr<Posted> posted)
{
    pushOnto(core.incoming, posted.release());
    if (!core.wakeSignalled.exchange(true)) core.writeWake();
}

bool post(HWND hwnd, uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam,
          std::unique_ptr<DevBroadcastHeader> header, IfPending ifPending)
{
    const std::shared_ptr<LoopCore> core = loopOf(hwnd);
    if (!core) return false;
    const bool notice = ifPending == IfPending::PostNothing;
    auto posted = std::make_unique<Posted>(
        Posted{Queued{0, Message{hwnd, msg, wParam, lParam}, std::move(header),
                      notice ? Posting::Notice : Posting::Message},
               nullptr});
    if (notice) {
        std::lock_guard lock(core->noticeMutex);
        if (!core->notices.emplace(hwnd, msg).second) return true;
    }
    pushAndWake(*core, std::move(posted));
    return true;
}

// Tells the owner that another thread ended the window.
void postEnded(LoopCore &core, HWND hwnd)
{
    pushAndWake(core,
                std::make_unique<Posted>(Posted{
                    Queued{0, Message{hwnd, 0, 0, 0}, nullptr, Posting::WindowEnded}, nullptr}));
}

// Destroys a window of the calling thread, taken out of the registry.
void destroyOwnWindow(HWND hwnd, LoopCore &core)
{
    // A handler running right now keeps its own reference; the window is freed after it.
    const DroppedWindow dropped = core.dropWindow(hwnd);
    core.syncDescriptors();
}

// The calling thread's loop when it owns the window, else nullptr.
std::shared_ptr<LoopCore> ownLoopOf(HWND hwnd)
{
    std::shared_ptr<LoopCore> core = loopOf(hwnd);
    if (!core || core->thread != std::this_thread::get_id()) return nullptr;
    return core;
}

} // namespace

bool destroyWindow(HWND hwnd)
{
    const Registered taken = unregister(hwnd, true);
    if (!taken.loop) return false;
    destroyOwnWindow(hwnd, *taken.loop);
    return true;
}

bool destroyWindowFromAnyThread(HWND hwnd)
{
    const Registered taken = unregister(hwnd, false);
    if (!taken.loop) return false;
    if (taken.loop->thread == std::this_thread::get_id()) {
        destroyOwnWindow(hwnd, *taken.loop);
        return true;
    }
    taken.window->end();
    postEnded(*taken.loop, hwnd);
    return true;
}

bool postMessage(HWND hwnd, uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    return post(hwnd, msg, wParam, lParam, nullptr, IfPending::PostAnother);
}

bool postMessageUnlessPending(HWND hwnd, uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    return post(hwnd, msg, wParam, lParam, nullptr, IfPending::PostNothing);
}

bool postDeviceChange(HWND hwnd, uint32_t event, uint32_t deviceType)
{
    auto header = std::make_unique<DevBroadcastHeader>(
        DevBroadcastHeader{sizeof(DevBroadcastHeader), deviceType, 0});
    return post(hwnd, WM_DEVICECHANGE, event, 0, std::move(header), IfPending::PostAnother);
}

bool setTimer(HWND hwnd, std::uintptr_t id, uint32_t ms)
{
    const std::shared_ptr<LoopCore> core = ownLoopOf(hwnd);
    if (!core || !core->windows.contains(hwnd)) return false;
    const Clock::duration interval = std::chrono::milliseconds(std::max<uint32_t>(ms, 1));
    // A restart drops the tick in flight: the new period counts from now.
    std::erase_if(core->timers, [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
    core->timers.push_back(Timer{hwnd, id, interval, Clock::now() + interval, core->nextSerial++});
    core->syncDescriptors();
    return true;
}

bool killTimer(HWND hwnd, std::uintptr_t id)
{
    const std::shared_ptr<LoopCore> core = ownLoopOf(hwnd);
    if (!core) return false;
    const auto removed =
        std::erase_if(core->timers, [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
    core->syncDescriptors();
    return removed > 0;
}

} // namespace cvp
