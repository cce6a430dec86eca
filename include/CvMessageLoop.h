#pragma once
// The message loop that carries a library's callbacks, for hosts written in C or any
// toolkit. Every thread that starts an engine has its own loop; callbacks arrive only while
// that thread dispatches it. Pump it from the host's own event loop: watch the descriptor
// for readability and call CvMessageLoopDispatch(0) when it is readable.

#ifdef __cplusplus
extern "C" {
#endif

/// The calling thread's loop descriptor, or -1 when the loop cannot be created. It is
/// level-triggered: readable for as long as timers or messages are due, and no longer once
/// a dispatch has handled them. The host never reads, writes or closes it. The same
/// descriptor is answered on every call from the thread.
int CvMessageLoopFd(void);

/// Runs the due timers and messages of the calling thread's loop, after waiting up to
/// timeoutMs for work when none is due (0: no wait, negative: wait without limit).
/// Answers the number handled (0 when nothing was due), or -1 when the loop cannot be
/// created or a handler failed (work not yet handled stays queued).
int CvMessageLoopDispatch(int timeoutMs);

#ifdef __cplusplus
}
#endif
