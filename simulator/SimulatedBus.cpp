/*
 * Keeps the one process-wide bus: scene files become devices matched to sections by position,
 * advance steps a shared clock and ticks plugged devices, and record keeps a bounded packet log.
 * Separate mutexes guard scene and devices, watcher, clock, log and listeners; pull-outs and
 * listener notices happen after the scene lock is released.
 */
#include "SimulatedBus.h"

#include "SceneCheck.h"

#include <cvplatform/IniFile.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace cvsim
{

namespace
{

constexpr auto kFreeClockStep = std::chrono::milliseconds(1);

/// `[Bus] Clock=free` lets the clock follow real time, as a demonstration needs; tests step it.
bool wantsFreeClock(const cvp::IniFile &scene)
{
    return scene.readString("Bus", "Clock", "manual") == "free";
}

/// What an entry holds in the log.
size_t logCost(const Packet &packet)
{
    return sizeof(Packet) + packet.data.capacity();
}

} // namespace

SimulatedBus &SimulatedBus::instance()
{
    // Never destroyed: clients in other libraries may still reach it while the process ends.
    static SimulatedBus *bus = new SimulatedBus;
    return *bus;
}

SimulatedBus::SceneStamp SimulatedBus::stampOf(const std::string &path)
{
    struct stat st {
    };
    // A missing file gives the all -1 stamp that refreshScene treats as gone for a moment.
    if (::stat(path.c_str(), &st) != 0) return {};
    // Time in nanoseconds plus size and inode: a rename-replace or a rewrite within the same
    // second still changes the stamp.
    return {static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<long long>(st.st_size), static_cast<long long>(st.st_ino)};
}

void SimulatedBus::useScene(const std::string &path)
{
    std::vector<std::shared_ptr<SimulatedDevice>> dropped;
    bool freeClock = false;
    bool newPath = false;
    {
        std::lock_guard lock(mutex_);
        newPath = path != scenePath_;
        if (newPath) {
            // A new path drops every old device without notices; they are pulled out below,
            // outside the lock.
            dropped.swap(devices_);
            scenePath_ = path;
            sceneStamp_ = stampOf(path);
            const cvp::IniFile scene(path);
            const auto sections = deviceSections(scene);
            for (size_t i = 0; i < sections.size(); ++i)
                devices_.push_back(makeDevice(scene, static_cast<int>(i), sections[i]));
            // Only switches free running on; a scene without Clock=free leaves the clock as it
            // was.
            freeClock = wantsFreeClock(scene);
        }
    }
    for (auto &device : dropped) device->pullOut();
    // Outside the bus lock: the clock thread takes it on every step.
    if (freeClock) setFreeRunning(true);
    if (newPath) {
        std::lock_guard watch(watchMutex_);
        restartWatcher();
    }
    // After a new path the stamp was just taken, so this rereads only if the file changed in
    // between.
    refreshScene(); // a no-op unless the same path names a changed file
}

std::shared_ptr<SimulatedDevice> SimulatedBus::makeDevice(const cvp::IniFile &scene, int index,
                                                          const std::string &section)
{
    auto device = std::make_shared<SimulatedDevice>(*this, index, section);
    // Configured before plugIn, so the device arrives with the scene's keys applied.
    device->configure(scene);
    device->plugIn(now());
    return device;
}

bool SimulatedBus::refreshScene()
{
    std::vector<std::shared_ptr<SimulatedDevice>> arrived;
    std::vector<std::shared_ptr<SimulatedDevice>> left;
    {
        std::lock_guard lock(mutex_);
        if (scenePath_.empty()) return false;
        const SceneStamp stamp = stampOf(scenePath_);
        // A file that is gone for a moment (an editor saving) removes no device.
        if (stamp == sceneStamp_ || stamp == SceneStamp{}) return false;
        sceneStamp_ = stamp;
        const cvp::IniFile scene(scenePath_);
        const auto sections = deviceSections(scene);
        for (size_t i = 0; i < sections.size(); ++i) {
            // Device i takes section i's keys and keeps its state. Example: three devices and a
            // file with two sections reconfigure devices 0 and 1 and remove device 2.
            if (i < devices_.size()) {
                devices_[i]->configure(scene);
                continue;
            }
            auto device = makeDevice(scene, static_cast<int>(i), sections[i]);
            devices_.push_back(device);
            arrived.push_back(std::move(device));
        }
        while (devices_.size() > sections.size()) {
            left.push_back(devices_.back());
            devices_.pop_back();
        }
    }
    for (auto &device : left) {
        // Read before pullOut, so a device already unplugged leaves without a second removal
        // notice.
        const bool wasPlugged = device->plugged();
        device->pullOut();
        if (wasPlugged) notify(*device, false);
    }
    // Removals are announced before arrivals, both outside mutex_.
    for (auto &device : arrived) notify(*device, true);
    return true;
}

void SimulatedBus::watchScene(bool on)
{
    std::lock_guard watch(watchMutex_);
    // Floored at 0, so an unmatched watchScene(false) cannot drive the count negative.
    watchers_ = std::max(0, watchers_ + (on ? 1 : -1));
    restartWatcher();
}

void SimulatedBus::restartWatcher()
{
    watcher_.reset(); // joins: no refresh of the old scene runs after this
    std::string path;
    {
        std::lock_guard lock(mutex_);
        path = scenePath_;
    }
    if (watchers_ > 0 && !path.empty())
        watcher_ = std::make_unique<SceneWatcher>(path, [this] { refreshScene(); });
}

void SimulatedBus::clear()
{
    // Stopped first so the clock thread is not ticking devices while they are dropped.
    setFreeRunning(false);
    std::vector<std::shared_ptr<SimulatedDevice>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(devices_);
        scenePath_.clear();
        sceneStamp_ = {};
    }
    for (auto &device : dropped) device->pullOut();
    {
        std::lock_guard watch(watchMutex_);
        restartWatcher(); // no scene: nothing to watch
    }
    clearPacketLog();
    // Held so the reset cannot land in the middle of an advance().
    std::lock_guard clock(clockMutex_);
    now_.store(0);
}

size_t SimulatedBus::deviceCount() const
{
    std::lock_guard lock(mutex_);
    return devices_.size();
}

std::shared_ptr<SimulatedDevice> SimulatedBus::sharedDevice(size_t index) const
{
    std::lock_guard lock(mutex_);
    if (index >= devices_.size()) throw std::out_of_range("no such simulated device");
    return devices_[index];
}

SimulatedDevice &SimulatedBus::device(size_t index) const
{
    // The reference stays valid while the bus lists the device; a pointer from sharedDevice
    // outlives a scene change.
    return *sharedDevice(index);
}

std::vector<std::shared_ptr<SimulatedDevice>> SimulatedBus::pluggedDevices() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<SimulatedDevice>> plugged;
    for (const auto &device : devices_)
        if (device->plugged()) plugged.push_back(device);
    return plugged;
}

void SimulatedBus::unplug(size_t index)
{
    const auto device = sharedDevice(index);
    // Already off the bus: no change and no notice; replug likewise ignores a plugged device.
    if (!device->plugged()) return;
    device->pullOut();
    notify(*device, false);
}

void SimulatedBus::replug(size_t index)
{
    const auto device = sharedDevice(index);
    if (device->plugged()) return;
    device->plugIn(now());
    notify(*device, true);
}

void SimulatedBus::notify(SimulatedDevice &device, bool arrived)
{
    // Listeners run with listenersMutex_ held, so one that adds or removes a listener would
    // deadlock.
    std::lock_guard lock(listenersMutex_);
    for (BusListener *listener : listeners_) {
        if (arrived)
            listener->deviceArrived(device);
        else
            listener->deviceRemoved(device);
    }
}

void SimulatedBus::advance(Micros by)
{
    // Held for the whole step so two advances never interleave; pluggedDevices returns a snapshot,
    // so ticks run without mutex_.
    std::lock_guard clock(clockMutex_);
    now_.fetch_add(by);
    for (const auto &device : pluggedDevices()) device->tick();
}

void SimulatedBus::setFreeRunning(bool on)
{
    std::lock_guard lock(freeClockMutex_);
    // Repeat calls do nothing, so a running clock thread is never replaced.
    if (on == freeRunning_.load()) return;
    freeRunning_.store(on);
    // Stopping stores false first; the loop sees it after at most one step and the join returns.
    if (on)
        freeClock_ = std::thread([this] { runFreeClock(); });
    else
        freeClock_.join();
}

void SimulatedBus::runFreeClock()
{
    auto last = std::chrono::steady_clock::now();
    while (freeRunning_.load()) {
        std::this_thread::sleep_for(kFreeClockStep);
        const auto now = std::chrono::steady_clock::now();
        // Advances by the measured interval, not the nominal 1 ms: a sleep that took 1.3 ms moves
        // the clock 1300 microseconds.
        advance(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
        last = now;
    }
}

std::vector<Packet> SimulatedBus::packetLog() const
{
    std::lock_guard lock(logMutex_);
    return {log_.begin(), log_.end()};
}

void SimulatedBus::clearPacketLog()
{
    std::lock_guard lock(logMutex_);
    log_.clear();
    logBytes_ = 0;
}

void SimulatedBus::setPacketDataLimit(size_t bytes)
{
    std::lock_guard lock(logMutex_);
    dataLimit_ = bytes;
}

void SimulatedBus::record(Packet packet, std::span<const uint8_t> data)
{
    // Stamped with real time before waiting for the log lock.
    packet.at = std::chrono::steady_clock::now();
    std::lock_guard lock(logMutex_);
    // Only what is kept is copied: a frame read moves megabytes.
    const auto kept = data.first(std::min(data.size(), dataLimit_));
    packet.data.assign(kept.begin(), kept.end());
    logBytes_ += logCost(packet);
    log_.push_back(std::move(packet));
    // Oldest entries go first; the byte test stops at one entry, so a single entry over
    // kMaxLogBytes is still kept.
    while (log_.size() > kMaxLogEntries || (logBytes_ > kMaxLogBytes && log_.size() > 1)) {
        logBytes_ -= logCost(log_.front());
        log_.pop_front();
    }
}

void SimulatedBus::addListener(BusListener *listener)
{
    std::lock_guard lock(listenersMutex_);
    // A listener added twice hears each change twice; std::erase in removeListener drops every
    // copy.
    listeners_.push_back(listener);
}

void SimulatedBus::removeListener(BusListener *listener)
{
    std::lock_guard lock(listenersMutex_);
    std::erase(listeners_, listener);
}

} // namespace cvsim
