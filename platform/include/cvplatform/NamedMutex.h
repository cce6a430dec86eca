#pragma once
// A process-wide named mutex (single-instance guard) built on flock() of a lock file in
// the user's runtime folder. Released when the holder is destroyed or the process dies.

#include <memory>
#include <string>

namespace cvp
{

class NamedMutex
{
public:
    /// Takes the mutex, or answers nullptr when it is held already, by this process or
    /// another one, or when the lock file cannot be created.
    static std::unique_ptr<NamedMutex> tryAcquire(const std::string &name);
    ~NamedMutex();
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    /// The folder that holds the lock files: $XDG_RUNTIME_DIR, or a per-user folder under
    /// the temporary directory when that is unset.
    static std::string lockFolder();

private:
    explicit NamedMutex(int fd);
    int fd_;
};

} // namespace cvp
