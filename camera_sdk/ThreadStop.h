#pragma once
// A stop request for an engine thread: the thread polls it between steps and sleeps on it,
// so a stop wakes every sleep at once and no thread is ever killed.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace camera
{

class ThreadStop
{
public:
    void request()
    {
        {
            std::lock_guard lock(mutex_);
            requested_ = true;
        }
        wake_.notify_all();
    }

    bool requested() const
    {
        std::lock_guard lock(mutex_);
        return requested_;
    }

    /// Sleeps `ms` milliseconds or until a stop is requested; true when it was.
    bool sleepFor(int ms)
    {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
};

} // namespace camera
