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
    alignas(inotify_event) char buffer[4096];
    pollfd fds[] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        bool changed = false;
        for (ssize_t n; (n = ::read(inotify_, buffer, sizeof buffer)) > 0;)
            changed = touchesTheFile(buffer, static_cast<size_t>(n)) || changed;
        if (changed) changed_();
    }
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
