#pragma once
// Steps of a test that need a process of their own: one run as a user without privileges, so
// that permission bits mean for it what they mean for an ordinary user, and one run with
// little memory to spare, with files that fail as a full quota or a failing disk would, or one
// that dies in the middle of a save. A step answers a small number (0..252) that the parent
// checks.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <vector>

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cvp::test
{

inline constexpr uid_t NobodyId = 65534;
/// What a child answers when its step threw.
inline constexpr int ThrewInChild = 253;

/// Runs `step` in a child process after `prepare`, and answers what it answered (ThrewInChild
/// when it threw), or -1 when the child failed to prepare or died.
inline int runInChild(const std::function<bool()> &prepare, const std::function<int()> &step)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!prepare()) ::_exit(255);
        int answer = ThrewInChild;
        try {
            answer = step();
        } catch (...) {
        }
        // Never back into the test runner: its cases belong to the parent.
        ::_exit(answer & 0xff);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

/// Lets this process run as an ordinary user: root, which writes any file whatever its mode,
/// gives up root for the ids of "nobody"; true when it runs as an ordinary user.
inline bool becomeOrdinaryUser()
{
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(NobodyId) == 0 && ::setuid(NobodyId) == 0 &&
           ::geteuid() == NobodyId;
}

/// Runs `step` as an ordinary user: in this process when it is one, else in a child.
inline int runUnprivileged(const std::function<int()> &step)
{
    if (::geteuid() != 0) return step();
    return runInChild(becomeOrdinaryUser, step);
}

/// Runs `step` as an ordinary user in a child after `prepare`.
inline int runUnprivilegedAfter(const std::function<bool()> &prepare,
                                const std::function<int()> &step)
{
    return runInChild([&] { return becomeOrdinaryUser() && prepare(); }, step);
}

/// What becomes of a process that writes past its limit on a file's size: the kernel's SIGXFSZ
/// ignored (the write fails with EFBIG), or at its default action, as in an ordinary program
/// (the signal ends the process).
enum class SizeSignal { Ignored, Default };

/// Prepares a process whose writes past `bytes` into a file meet `signal`.
inline std::function<bool()> fileSizeLimit(rlim_t bytes, SizeSignal signal = SizeSignal::Ignored)
{
    return [bytes, signal] {
        const rlimit cap{bytes, bytes};
        const auto action = signal == SizeSignal::Ignored ? SIG_IGN : SIG_DFL;
        return std::signal(SIGXFSZ, action) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
    };
}

/// The architecture system calls are filtered for; 0 where it is not known here.
inline constexpr std::uint32_t FilteredArch =
#if defined(__x86_64__)
    AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    AUDIT_ARCH_AARCH64;
#else
    0;
#endif

/// Prepares a process, and every thread it starts from now on, in which each of `calls` meets
/// the filter's `action` instead; false where calls cannot be filtered here.
inline bool filteringCalls(std::initializer_list<std::uint32_t> calls, std::uint32_t action)
{
    if (FilteredArch == 0) return false;
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FilteredArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // A match jumps over the tests after it and the allow, to the refusal.
    auto after = static_cast<std::uint8_t>(calls.size());
    for (const std::uint32_t call : calls)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, after--, 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

/// Prepares a process in which each of `calls` fails with `error` whatever it may do.
inline bool refusingCalls(std::initializer_list<std::uint32_t> calls, int error)
{
    return filteringCalls(calls, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error));
}

/// Prepares a process whose every fsync fails with EIO, as on a disk that fails.
inline bool failingSyncs()
{
    return refusingCalls({SYS_fsync}, EIO);
}

/// Prepares a process that dies at its first fsync, as a writer dies in the middle of a save.
inline bool dyingAtSync()
{
    return filteringCalls({SYS_fsync}, SECCOMP_RET_KILL_PROCESS);
}

/// Sanitizers reserve far more address space than a process uses, so a limit on it cannot
/// stand for "little memory" there.
inline constexpr bool CanLimitMemory =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

/// Runs `step` in a child whose address space may grow by `spareBytes` at most.
inline int runWithSpareMemory(unsigned long spareBytes, const std::function<int()> &step)
{
    return runInChild(
        [spareBytes] {
            unsigned long pages = 0;
            FILE *statm = std::fopen("/proc/self/statm", "r");
            if (statm == nullptr) return false;
            const bool read = std::fscanf(statm, "%lu", &pages) == 1;
            std::fclose(statm);
            const rlim_t limit =
                pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + spareBytes;
            const rlimit cap{limit, limit};
            return read && ::setrlimit(RLIMIT_AS, &cap) == 0;
        },
        step);
}

} // namespace cvp::test
