// The grabber's priority under each thing the system may allow: CAP_SYS_NICE, the real-time
// limit, the nice limit, or nothing. Each case sets the limits itself and keeps or gives up
// CAP_SYS_NICE; a case this machine cannot set up (a hard limit it may not raise, a
// capability it does not have) is skipped.

#include "ThreadPriority.h"

#include "ChildProcess.h"
#include "EngineTest.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace camera
{
namespace
{

/// The soft limit becomes `value`; the hard one is raised to it where it is lower, which
/// needs CAP_SYS_RESOURCE. False when that is not allowed here.
template <class Resource> bool limitTo(Resource resource, rlim_t value)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return false;
    limit.rlim_cur = value;
    if (limit.rlim_max != RLIM_INFINITY) limit.rlim_max = std::max(limit.rlim_max, value);
    return ::setrlimit(resource, &limit) == 0;
}

/// With `keep` false, the calling thread, and every thread it starts from now on, loses
/// CAP_SYS_NICE. With `keep` true: whether it has it.
bool capSysNice(bool keep)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    __user_cap_data_struct &word = data[CAP_SYS_NICE / 32];
    if (keep) return (word.effective & bit) != 0;
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

/// The calling thread, and every thread it starts from now on, is refused real-time
/// scheduling whatever it may do, as where the system gives real-time threads no time.
bool refuseRealTime()
{
    return cvp::test::refusingCalls({SYS_sched_setscheduler, SYS_sched_setattr}, EPERM);
}

/// What a process is allowed, and what its grabber then runs at.
struct Allowance {
    const char *name;
    rlim_t realTimeLimit; ///< RLIMIT_RTPRIO
    rlim_t niceLimit;     ///< RLIMIT_NICE: nice values down to 20 - n
    bool sysNice;         ///< CAP_SYS_NICE, which allows both whatever the limits say
    bool realTimeRefused; ///< the system refuses real-time scheduling all the same
    ThreadPriority raised;
    int policy;
    int realTimePriority;
    int niceValue;

    /// Sets the limits and keeps or drops CAP_SYS_NICE on the calling thread; false when
    /// that is not possible here.
    bool apply() const
    {
        return limitTo(RLIMIT_RTPRIO, realTimeLimit) && limitTo(RLIMIT_NICE, niceLimit) &&
               capSysNice(sysNice) && (!realTimeRefused || refuseRealTime());
    }
};

void PrintTo(const Allowance &allowance, std::ostream *out)
{
    *out << allowance.name;
}

const Allowance kAllowances[] = {
    {"NothingAllowed", 0, 0, false, false, ThreadPriority::Normal, SCHED_OTHER, 0, 0},
    {"CapSysNice", 0, 0, true, false, ThreadPriority::RealTime, SCHED_RR, kGrabberRealTimePriority,
     0},
    {"CapSysNiceWithoutRealTime", 0, 0, true, true, ThreadPriority::Nice, SCHED_OTHER, 0,
     kGrabberNiceValue},
    {"RealTimeLimit", 99, 0, false, false, ThreadPriority::RealTime, SCHED_RR,
     kGrabberRealTimePriority, 0},
    {"RealTimeLimitBelowTheModestPriority", 4, 0, false, false, ThreadPriority::RealTime, SCHED_RR,
     4, 0},
    {"NiceLimit", 0, 40, false, false, ThreadPriority::Nice, SCHED_OTHER, 0, kGrabberNiceValue},
    {"NiceLimitOnlyPartly", 0, 25, false, false, ThreadPriority::Nice, SCHED_OTHER, 0, -5},
    {"NiceLimitWithoutRealTime", 99, 40, false, true, ThreadPriority::Nice, SCHED_OTHER, 0,
     kGrabberNiceValue},
    {"BothLimits", 99, 40, false, false, ThreadPriority::RealTime, SCHED_RR,
     kGrabberRealTimePriority, 0},
};

/// How one thread of this process is scheduled.
struct Scheduling {
    pid_t thread = 0;
    int policy = -1;
    int realTimePriority = -1;
    int niceValue = 99;
};

Scheduling schedulingOf(pid_t thread)
{
    Scheduling s;
    s.thread = thread;
    s.policy = ::sched_getscheduler(thread);
    sched_param param{};
    if (::sched_getparam(thread, &param) == 0) s.realTimePriority = param.sched_priority;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == 0) s.niceValue = nice;
    return s;
}

std::vector<Scheduling> threadsOfThisProcess()
{
    std::vector<Scheduling> threads;
    DIR *tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (const dirent *entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') threads.push_back(schedulingOf(std::stoi(entry->d_name)));
    ::closedir(tasks);
    return threads;
}

/// What a thread of a child process with these allowances reported.
struct Report {
    bool applied = false;
    ThreadPriority raised = ThreadPriority::Normal;
    Scheduling after;
};

/// In a child process, so that the limits and capabilities of this one stay as they were.
Report raiseInAChild(const Allowance &allowance)
{
    Report report;
    int fds[2];
    if (::pipe(fds) != 0) return report;
    const pid_t child = ::fork();
    if (child == 0) {
        Report r;
        r.applied = allowance.apply();
        std::thread([&r] {
            r.raised = RaiseThreadPriority();
            r.after = schedulingOf(static_cast<pid_t>(::gettid()));
        }).join();
        const bool written = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    const bool got =
        child > 0 && ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (!got) report = Report{};
    return report;
}

class RaiseThreadPriorityTest : public ::testing::TestWithParam<Allowance>
{
};

TEST_P(RaiseThreadPriorityTest, TheThreadRunsAsHighAsAllowed)
{
    const Allowance &allowance = GetParam();
    if (schedulingOf(static_cast<pid_t>(::gettid())).niceValue != 0)
        GTEST_SKIP() << "this test process runs at a nice value of its own";
    const Report report = raiseInAChild(allowance);
    if (!report.applied) GTEST_SKIP() << "these limits cannot be set here";
    EXPECT_EQ(report.raised, allowance.raised);
    EXPECT_EQ(report.after.policy, allowance.policy);
    EXPECT_EQ(report.after.realTimePriority, allowance.realTimePriority);
    EXPECT_EQ(report.after.niceValue, allowance.niceValue);
}

std::string nameOf(const ::testing::TestParamInfo<Allowance> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Limits, RaiseThreadPriorityTest, ::testing::ValuesIn(kAllowances), nameOf);

// ---- the grabber of a running engine ----

class GrabberPriority : public EngineTest, public ::testing::WithParamInterface<Allowance>
{
};

TEST_P(GrabberPriority, OnlyTheGrabberIsRaisedAndFramesArrive)
{
    const Allowance &allowance = GetParam();
    const Scheduling host = schedulingOf(static_cast<pid_t>(::gettid()));
    if (host.policy != SCHED_OTHER || host.niceValue != 0)
        GTEST_SKIP() << "this test process runs at a priority of its own";
    // The engine's threads are started by this one, and take its limits and capabilities.
    if (!allowance.apply()) GTEST_SKIP() << "these limits cannot be set here";
    startBoth();
    configure();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(5), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= 5; }, 10000, kFramePeriodUs));

    std::vector<Scheduling> raised;
    for (const Scheduling &s : threadsOfThisProcess())
        if (s.policy != SCHED_OTHER || s.niceValue != 0) raised.push_back(s);
    if (allowance.raised == ThreadPriority::Normal) {
        EXPECT_TRUE(raised.empty());
    } else {
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].policy, allowance.policy);
        EXPECT_EQ(raised[0].realTimePriority, allowance.realTimePriority);
        EXPECT_EQ(raised[0].niceValue, allowance.niceValue);
    }
    for (const SeenFrame &frame : seen_) expectSettingsIn(frame);
}

INSTANTIATE_TEST_SUITE_P(Limits, GrabberPriority,
                         ::testing::Values(kAllowances[0], kAllowances[1], kAllowances[2],
                                           kAllowances[3], kAllowances[5]),
                         nameOf);

} // namespace
} // namespace camera
