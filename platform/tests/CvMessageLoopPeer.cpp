/*
 * Backs the C-callable peer functions with a heap-allocated window record whose handler,
 * registered with the platform message loop, counts timer ticks apart from all other messages and
 * can be armed to throw once. The C side opens a record, drives it through posts, timers and the
 * fail flag, reads the counters straight from it, and closes it.
 */
#include "CvMessageLoopPeer.h"

#include "cvplatform/MessageLoop.h"

#include <stdexcept>
#include <thread>

struct PeerWindow {
    cvp::HWND hwnd = 0;
    int messages = 0;
    int ticks = 0;
    bool failNext = false;
};

namespace
{

constexpr std::uintptr_t peerTimerId = 1;

void receive(PeerWindow &w, const cvp::Message &m)
{
    if (m.msg == cvp::WM_TIMER) {
        ++w.ticks;
        return;
    }
    ++w.messages;
    // The message is counted before the throw, so a failing delivery still shows in
    // peerMessagesSeen; the flag clears first so only one message fails.
    if (w.failNext) {
        w.failNext = false;
        throw std::runtime_error("peer handler fails on purpose");
    }
}

} // namespace

PeerWindow *peerOpenWindow(void)
{
    auto *w = new PeerWindow;
    // The lambda holds the raw pointer, so the record must outlive the window; peerCloseWindow
    // destroys the window before deleting the record.
    w->hwnd = cvp::createWindow([w](const cvp::Message &m) { receive(*w, m); });
    if (w->hwnd == 0) {
        delete w;
        return nullptr;
    }
    return w;
}

void peerCloseWindow(PeerWindow *window)
{
    cvp::destroyWindow(window->hwnd);
    delete window;
}

int peerPostFromAnotherThread(PeerWindow *window, int count)
{
    int accepted = 0;
    std::thread poster([&] {
        for (int i = 0; i < count; ++i) accepted += cvp::postMessage(window->hwnd, cvp::WM_USER);
    });
    // Joining before the return keeps the by-reference captures valid and makes the total
    // complete.
    poster.join();
    return accepted;
}

int peerStartTimer(PeerWindow *window, unsigned ms)
{
    return cvp::setTimer(window->hwnd, peerTimerId, ms);
}

int peerStopTimer(PeerWindow *window)
{
    return cvp::killTimer(window->hwnd, peerTimerId);
}

void peerFailNextMessage(PeerWindow *window)
{
    window->failNext = true;
}

int peerMessagesSeen(const PeerWindow *window)
{
    return window->messages;
}

int peerTicksSeen(const PeerWindow *window)
{
    return window->ticks;
}
