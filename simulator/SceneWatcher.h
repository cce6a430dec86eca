#pragma once
// Watches one scene file with inotify and calls back each time it was written or replaced, so
// a running program sees an edit at once. The folder is watched rather than the file: editors
// and atomic writers put a new file in place by renaming it over the old one.

#include <functional>
#include <string>
#include <thread>

namespace cvsim
{

class SceneWatcher
{
public:
    /// Starts watching `path`; `changed` runs on the watcher's own thread.
    SceneWatcher(const std::string &path, std::function<void()> changed);
    /// Stops the watcher; `changed` does not run after it returns.
    ~SceneWatcher();
    SceneWatcher(const SceneWatcher &) = delete;
    SceneWatcher &operator=(const SceneWatcher &) = delete;

    /// False when the folder could not be watched (no inotify, no such folder).
    bool watching() const { return thread_.joinable(); }

private:
    enum class Wake { Events, Quiet, Stop };

    void run();
    Wake waitForEvents(int timeoutMs) const;
    bool readEvents() const;
    /// True when the events in `buffer` tell of a finished write or rename of the file.
    bool touchesTheFile(const char *buffer, size_t length) const;

    std::string name_;
    std::function<void()> changed_;
    int inotify_ = -1;
    int stop_ = -1; ///< eventfd that ends run()
    std::thread thread_;
};

} // namespace cvsim
