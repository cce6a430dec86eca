// The C message-loop functions for hosts: each forwards to the calling thread's loop; no
// exception gets out.

#include <CvMessageLoop.h>

#include "cvplatform/MessageLoop.h"

#include <utility>

namespace
{

template <class F> int guarded(int failure, F &&f) noexcept
{
    try {
        return std::forward<F>(f)();
    } catch (...) {
        return failure; // the export's documented failure code
    }
}

} // namespace

#define CV_EXPORT extern "C" __attribute__((visibility("default")))

/// The calling thread's loop descriptor (level-triggered: readable while work is due).
/// \retval >=0 the descriptor, the same on every call from the thread
/// \retval -1 the loop cannot be created
/// Thread-safe: each thread answers its own loop.
CV_EXPORT int CvMessageLoopFd(void)
{
    return guarded(-1, [] { return cvp::MessageLoop::current().fd(); });
}

/// Runs the calling thread's due timers and messages.
/// \param[in] timeoutMs longest wait for work when none is due: 0 none, negative no limit
/// \retval >=0 number of timers and messages handled
/// \retval -1 the loop cannot be created, or a handler failed (the rest stays queued)
/// Thread-safe: each thread dispatches its own loop.
CV_EXPORT int CvMessageLoopDispatch(int timeoutMs)
{
    return guarded(-1, [&] { return cvp::MessageLoop::current().dispatch(timeoutMs); });
}
