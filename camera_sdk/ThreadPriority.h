#pragma once
// The grabber's priority. It should win the processor over the rest of the process and over
// other programs, so that frames leave the camera's small memory in time; how far it may go
// is the system's decision (real-time limit, nice limit, CAP_SYS_NICE), never an error.

namespace camera
{

enum class ThreadPriority {
    Normal,   ///< as it was: the process may not raise it
    Nice,     ///< its nice value was lowered, as far as allowed
    RealTime, ///< it runs with real-time scheduling
};

/// Real-time priority asked for: modest, below the system's own interrupt threads (50).
inline constexpr int kGrabberRealTimePriority = 10;
/// Nice value asked for where real-time scheduling is not allowed.
inline constexpr int kGrabberNiceValue = -10;

/// Raises the calling thread: real-time round-robin scheduling at kGrabberRealTimePriority
/// (or the highest the real-time limit allows below it), else the lowest nice value down to
/// kGrabberNiceValue that the nice limit allows. A thread that runs real-time or below that
/// nice value already keeps its priority. Where nothing is allowed it goes on as it was.
ThreadPriority RaiseThreadPriority();

} // namespace camera
