#pragma once
// Windows-style message loop: windows bound to the thread that created them, messages
// posted from any thread, timers owned by windows. Each thread has its own loop; the host
// drives it through fd() (readable when work is due) and dispatch().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cvp
{

/// A window handle: 0 is "no window". Handles are never reused within a process.
using HWND = std::uintptr_t;

/// Message numbers the system uses.
enum : uint32_t {
    WM_TIMER = 0x0113,
    WM_DEVICECHANGE = 0x0219,
    WM_USER = 0x0400,
};

/// Device-change events (wParam of WM_DEVICECHANGE) and device types.
enum : uint32_t {
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
    DBT_DEVTYP_DEVICEINTERFACE = 5,
    DBT_DEVTYP_HANDLE = 6,
};

/// The device header a WM_DEVICECHANGE message points at (lParam); its second field is
/// the device type.
struct DevBroadcastHeader {
    uint32_t size;
    uint32_t deviceType;
    uint32_t reserved;
};
static_assert(sizeof(DevBroadcastHeader) == 12);
static_assert(offsetof(DevBroadcastHeader, deviceType) == 4);

struct Message {
    HWND hwnd;
    uint32_t msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

/// A window's handler. It runs only on the window's thread, inside that thread's pump,
/// and is never re-entered by the pump. It may destroy its own window.
using WindowProc = std::function<void(const Message &)>;

/// Creates a window bound to the calling thread (creating that thread's loop if needed);
/// 0 when the loop cannot be created.
HWND createWindow(WindowProc proc);

/// Destroys a window: its timers stop and its pending messages are dropped. Call on the
/// window's thread; inside its own handler the window is freed once the handler returns.
/// Answers false for an unknown handle or a call from another thread (for those:
/// destroyWindowFromAnyThread()).
bool destroyWindow(HWND hwnd);

/// Destroys a window from any thread, for code that is about to go away (a library being
/// unloaded): once it returns, nothing of the window is left to run. On the window's thread
/// it is destroyWindow(). From another thread it waits while the window's handler runs on its
/// thread, so the caller must not hold that handler up; when it returns, the handler has
/// been freed and is never called again. The window's timers and messages leave its thread's
/// loop at that loop's next dispatch, or with the thread. Answers false for an unknown handle.
bool destroyWindowFromAnyThread(HWND hwnd);

/// True while the window exists.
bool isWindow(HWND hwnd);

/// Posts a message from any thread. Messages posted to one window arrive in the order
/// they were posted. Answers false for an unknown window.
bool postMessage(HWND hwnd, uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

/// Posts a notice: a message that is not posted again while an earlier notice of the same
/// number to the window is queued and not yet delivered (that one keeps its parameters).
/// Pending ends as its delivery begins, so a notice posted while the handler runs queues the
/// next one. For "look at the shared queue" notices: a slow host never grows the message
/// queue. Messages posted by postMessage() do not count. Safe from any thread. Answers true
/// when the window will receive the notice, false for an unknown window.
bool postMessageUnlessPending(HWND hwnd, uint32_t msg, std::uintptr_t wParam = 0,
                              std::intptr_t lParam = 0);

/// Posts WM_DEVICECHANGE with wParam = event and lParam pointing at a DevBroadcastHeader
/// carrying deviceType; the header lives until the handler returns. Safe from any thread.
bool postDeviceChange(HWND hwnd, uint32_t event, uint32_t deviceType);

/// Starts or restarts timer `id` of the window (WM_TIMER, wParam = id) every `ms` ms.
/// Call on the window's thread. Expired ticks of one timer merge into one message.
bool setTimer(HWND hwnd, std::uintptr_t id, uint32_t ms);

/// Stops a timer; it never fires afterwards, even when a tick had already expired.
bool killTimer(HWND hwnd, std::uintptr_t id);

/// The calling thread's loop.
class MessageLoop
{
public:
    /// The loop of the calling thread, created on first use.
    static MessageLoop &current();

    /// A file descriptor that is readable whenever dispatch() has work to do. It is
    /// level-triggered: it stays readable while work is due, however often the host has
    /// been woken, and stops being readable once dispatch() has handled that work. Hosts
    /// only watch it; they never read, write or close it.
    int fd() const;

    /// Runs due timers and posted messages of this thread's windows. Waits up to
    /// timeoutMs for work when there is none (0: don't wait, -1: wait forever).
    /// Answers the number of messages handled. Called inside a handler, it leaves the
    /// messages and timers of every window whose handler is running for a later dispatch.
    /// An exception from a handler leaves dispatch(); undelivered work stays queued.
    int dispatch(int timeoutMs);

    /// Pumps until `done()` answers true or timeoutMs elapses; true when done.
    bool runUntil(const std::function<bool()> &done, int timeoutMs);

    MessageLoop(const MessageLoop &) = delete;
    MessageLoop &operator=(const MessageLoop &) = delete;
    ~MessageLoop();

private:
    MessageLoop();
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct LoopAccess;
};

} // namespace cvp
