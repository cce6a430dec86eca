#pragma once
// Auto-reset events: a Set made before the Wait is not lost; each Set releases one waiter.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>

namespace cvp
{

class AutoResetEvent
{
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    /// Signals the event; one waiter (present or future) is released and the event resets.
    void set();
    /// Clears a pending signal.
    void reset();
    /// Waits up to timeoutMs (-1: forever); true when signalled, false on time-out.
    bool wait(int timeoutMs = -1);

    /// Waits for any of the events; answers the index of the one taken (its signal is
    /// consumed, the others keep theirs) or -1 on time-out. Lower indices win ties.
    static int waitAny(std::span<AutoResetEvent *const> events, int timeoutMs = -1);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace cvp
