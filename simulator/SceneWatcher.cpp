#include "SceneWatcher.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace cvsim
{

namespace
{

// A write in place ends with the file's close; a replacement arrives by rename. Creation is
// not enough: the new file is still empty then.
constexpr uint32_t kWritten = IN_CLOSE_WRITE | IN_MOVED_TO;

constexpr int kQuietMs = 50;

void closeIfOpen(int fd)
{
    if (fd >= 0) ::close(fd);
}

} // namespace

SceneWatcher::SceneWatcher(const std::string &path, std::function<void()> changed)
    : name_(std::filesystem::path(path).filename().string()), changed_(std::move(changed))
{
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotify_ < 0 || stop_ < 0 || ::inotify_add_watch(inotify_, folder.c_str(), kWritten) < 0)
        return;
    thread_ = std::thread([this] { run(); });
}

SceneWatcher::~SceneWatcher()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    closeIfOpen(inotify_);
    closeIfOpen(stop_);
}

void SceneWatcher::run()
{
    bool changed = false;
    while (true) {
        // Once the file was touched, wait for a quiet spell: an editor that replaces the file
        // and then writes it again in place would otherwise be read while it is truncated.
        switch (waitForEvents(changed ? kQuietMs : -1)) {
        case Wake::Stop:
            return;
        case Wake::Events:
            changed = readEvents() || changed;
            break;
        case Wake::Quiet:
            changed = false;
            changed_();
            break;
        }
    }
}

SceneWatcher::Wake SceneWatcher::waitForEvents(int timeoutMs) const
{
    pollfd fds[] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) return errno == EINTR ? Wake::Events : Wake::Stop;
    if (fds[1].revents != 0) return Wake::Stop;
    return ready == 0 ? Wake::Quiet : Wake::Events;
}

bool SceneWatcher::readEvents() const
{
    alignas(inotify_event) char buffer[4096];
    bool touched = false;
    for (ssize_t n; (n = ::read(inotify_, buffer, sizeof buffer)) > 0;)
        touched = touchesTheFile(buffer, static_cast<size_t>(n)) || touched;
    return touched;
}

bool SceneWatcher::touchesTheFile(const char *buffer, size_t length) const
{
    bool touched = false;
    for (size_t offset = 0; offset + sizeof(inotify_event) <= length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
        if ((event->mask & kWritten) != 0 && event->len > 0 && name_ == event->name) touched = true;
        offset += sizeof(inotify_event) + event->len;
    }
    return touched;
}

} // namespace cvsim
