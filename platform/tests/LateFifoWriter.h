#pragma once
// Opens a FIFO for writing after a while, so that a reader stuck opening it gets an empty
// file and its test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace cvp::test
{

class LateFifoWriter
{
public:
    explicit LateFifoWriter(std::string fifo, std::chrono::seconds after = std::chrono::seconds(5))
        : fifo_(std::move(fifo)), thread_([this, after] {
              std::unique_lock lock(mutex_);
              if (wake_.wait_for(lock, after, [this] { return done_; })) return;
              // Not blocking: with no reader waiting this simply fails.
              const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) ::close(fd);
          })
    {
    }
    ~LateFifoWriter()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    LateFifoWriter(const LateFifoWriter &) = delete;
    LateFifoWriter &operator=(const LateFifoWriter &) = delete;

private:
    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace cvp::test
