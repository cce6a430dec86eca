#pragma once
// The simulated USB bus: the devices of a scene file, a simulated clock, hot-plug and a
// packet log. One per process (instance()); the simulated USB client of the transport and
// the tests in the same process share it.
//
// Thread-safe: every function may be called from any thread.

#include "SceneWatcher.h"
#include "SimulatedDevice.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace cvsim
{

/// Hears devices arrive and leave. Called on the thread that caused the change, with no
/// device lock held; it must not call back into the bus.
class BusListener
{
public:
    virtual ~BusListener() = default;
    virtual void deviceArrived(SimulatedDevice &device) = 0;
    virtual void deviceRemoved(SimulatedDevice &device) = 0;
};

class SimulatedBus
{
public:
    static SimulatedBus &instance();

    // ---- scene ----
    /// Builds the devices of the scene file at `path` (a new path replaces every device
    /// without notices); for the same path it only re-reads a changed file.
    void useScene(const std::string &path);
    /// Re-reads the scene file when its time stamp or size changed: devices keep their
    /// state and firmware and take the new keys; added ones arrive, dropped ones leave.
    /// Answers true when the file was read again.
    bool refreshScene();
    /// Forgets scene, devices, packet log and clock (tests start from here).
    void clear();
    /// Watches the scene file while the bus is in use: an edit is applied at once, as
    /// refreshScene() applies it, with the same notices. Counted: every watchScene(true) is
    /// ended by one watchScene(false); the last one stops the watcher.
    void watchScene(bool on);

    // ---- devices ----
    /// Devices of the scene, on the bus or not.
    size_t deviceCount() const;
    /// Device `index` of the scene (0 for [Device1]); throws std::out_of_range.
    SimulatedDevice &device(size_t index) const;
    std::shared_ptr<SimulatedDevice> sharedDevice(size_t index) const;
    /// The devices on the bus in enumeration order (what a USB client presents).
    std::vector<std::shared_ptr<SimulatedDevice>> pluggedDevices() const;
    /// Takes a device off the bus / puts it back; listeners hear it. Pending and blocked
    /// transfers of an unplugged device end as NoDevice.
    void unplug(size_t index);
    void replug(size_t index);

    /// The address the bus gives a device that comes onto it: a new one at every arrival,
    /// never given twice in the process, so a host tells a device that left and came back
    /// (or another one) from the one it knew.
    uint64_t nextAddress() { return ++lastAddress_; }

    // ---- clock ----
    Micros now() const { return now_.load(); }
    /// Moves the clock on and lets every device's firmware see it.
    void advance(Micros by);
    /// Free running: the clock follows real time (for demos). Off by default.
    void setFreeRunning(bool on);

    // ---- packet log ----
    /// The newest entries: at most kMaxLogEntries, and no more than kMaxLogBytes with the
    /// bytes they keep (the newest entry stays), so a long grab does not grow the process.
    std::vector<Packet> packetLog() const;
    void clearPacketLog();
    /// Bytes kept per entry (default 4096); the full length is always in `length`.
    void setPacketDataLimit(size_t bytes);
    /// Logs `packet` with as much of `data` as the limit keeps.
    void record(Packet packet, std::span<const uint8_t> data);
    static constexpr size_t kMaxLogEntries = 65536;
    static constexpr size_t kMaxLogBytes = size_t{16} << 20;

    // ---- listeners ----
    void addListener(BusListener *listener);
    void removeListener(BusListener *listener);

    SimulatedBus(const SimulatedBus &) = delete;
    SimulatedBus &operator=(const SimulatedBus &) = delete;

private:
    SimulatedBus() = default;
    struct SceneStamp {
        long long mtimeNs = -1;
        long long size = -1;
        long long inode = -1; ///< a file written by rename is a new inode
        friend bool operator==(const SceneStamp &, const SceneStamp &) = default;
    };
    static SceneStamp stampOf(const std::string &path);
    std::shared_ptr<SimulatedDevice> makeDevice(const cvp::IniFile &scene, int index,
                                                const std::string &section);
    void notify(SimulatedDevice &device, bool arrived);
    /// Watches the scene in use when anyone asked for it; with watchMutex_ held.
    void restartWatcher();
    void runFreeClock();

    /// Protects the scene and the device list.
    mutable std::mutex mutex_;
    std::string scenePath_;
    SceneStamp sceneStamp_;
    std::vector<std::shared_ptr<SimulatedDevice>> devices_;

    /// Protects watchers_ and watcher_. Never held while taking mutex_ for long: the watcher's
    /// thread takes mutex_ and the listeners' lock, never this one.
    std::mutex watchMutex_;
    int watchers_ = 0;
    std::unique_ptr<SceneWatcher> watcher_;

    std::atomic<uint64_t> lastAddress_{0};

    /// Serialises clock steps, so each firmware sees time move forward.
    std::mutex clockMutex_;
    std::atomic<Micros> now_{0};
    std::atomic<bool> freeRunning_{false};
    std::thread freeClock_;
    std::mutex freeClockMutex_; ///< Protects freeClock_ (start/stop).

    /// Protects the log.
    mutable std::mutex logMutex_;
    std::deque<Packet> log_;
    size_t logBytes_ = 0; ///< entries and the bytes they keep
    size_t dataLimit_ = 4096;

    /// Protects the listeners; held while they are called.
    std::mutex listenersMutex_;
    std::vector<BusListener *> listeners_;
};

} // namespace cvsim
