#pragma once
// A process-wide named mutex (single-instance guard) built on flock() of a lock file in one
// private folder per user. Released when the holder is destroyed or the process dies.

#include <memory>
#include <string>

namespace cvp
{

class NamedMutex
{
public:
    enum class Outcome {
        Acquired,
        AlreadyHeld, // by this process or another one of the user
        Failed,      // the folder or lock file cannot be made or trusted
    };

    /// Takes the mutex, or answers nullptr when it is held already or cannot be taken;
    /// `outcome`, when given, tells which.
    static std::unique_ptr<NamedMutex> tryAcquire(const std::string &name,
                                                  Outcome *outcome = nullptr);

    /// As tryAcquire, with the lock files in `folder` instead of lockFolder(); the same
    /// rules hold for it (created 0700, trusted only while it is ours alone).
    static std::unique_ptr<NamedMutex>
    tryAcquireIn(const std::string &folder, const std::string &name, Outcome *outcome = nullptr);

    /// The folder that holds the lock files: /tmp/cvplatform-<uid>. Every process of the
    /// user finds the same one, whatever its environment says.
    static std::string lockFolder();

    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

private:
    explicit NamedMutex(int fd);
    int fd_;
};

} // namespace cvp
