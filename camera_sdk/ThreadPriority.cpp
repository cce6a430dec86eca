#include "ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace camera
{

namespace
{

/// The soft limit of `resource`; 0 when it cannot be read.
template <class Resource> long softLimit(Resource resource)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return LONG_MAX;
    return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, LONG_MAX));
}

bool runsRealTime()
{
    int policy = SCHED_OTHER;
    sched_param param{};
    if (::pthread_getschedparam(::pthread_self(), &policy, &param) != 0) return false;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

bool setRealTime(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0;
}

bool raiseToRealTime()
{
    // A host that runs its threads real-time already chose their priority.
    if (runsRealTime()) return true;
    if (setRealTime(kGrabberRealTimePriority)) return true;
    // Without CAP_SYS_NICE the real-time limit is the highest priority allowed.
    const long limit = softLimit(RLIMIT_RTPRIO);
    return limit >= 1 && limit < kGrabberRealTimePriority && setRealTime(static_cast<int>(limit));
}

bool lowerNiceValue()
{
    // The nice value of one thread: Linux keeps it per thread, not per process.
    const pid_t thread = ::gettid();
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0 || current <= kGrabberNiceValue) return false;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kGrabberNiceValue) == 0) return true;
    // Without CAP_SYS_NICE a nice limit of n allows values down to 20 - n.
    const int lowest = static_cast<int>(20 - std::min(softLimit(RLIMIT_NICE), 40L));
    const int target = std::max(kGrabberNiceValue, lowest);
    return target < current && ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), target) == 0;
}

} // namespace

ThreadPriority RaiseThreadPriority()
{
    if (raiseToRealTime()) return ThreadPriority::RealTime;
    if (lowerNiceValue()) return ThreadPriority::Nice;
    return ThreadPriority::Normal;
}

} // namespace camera
