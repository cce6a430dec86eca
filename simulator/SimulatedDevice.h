#pragma once
// One simulated camera on the simulated bus: its identity, its three endpoints (0x01 OUT
// commands, 0x81 IN replies, 0x82 IN frames, 512-byte packets), its firmware, and the
// faults a test has injected.
//
// Host side: the USB client calls open/write/read/beginRead/finishRead/abort from its
// thread; abort() and everything on the control side are safe from any thread. Firmware
// calls run with the device's lock held.

#include "Firmware.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace cvsim
{

class SimulatedBus;

/// Outcome of a host transfer.
enum class Status { Ok, Failed, TimedOut, Aborted, NoDevice };

/// Faults a test can inject; each applies to the next matching operation(s).
enum class Fault {
    NoReply,        ///< the next reply the firmware queues is dropped
    ShortReply,     ///< the next reply is cut to half its length
    WriteFails,     ///< the next command write fails; the firmware does not see it
    FrameReadFails, ///< the next frame read completes at once as failed
    ShortFrameRead, ///< the next frame read completes (Ok) with half the bytes it asked for
    Timeout,        ///< the next transfer gets nothing: it runs into its time-out
};

enum class PacketKind {
    Write,      ///< the host wrote `data` to an OUT endpoint
    Read,       ///< a read on an IN endpoint ended; `data` holds what it delivered
    ReadQueued, ///< the host queued a read of `length` bytes
};

/// One entry of the packet log.
struct Packet {
    PacketKind kind = PacketKind::Write;
    int device = 0; ///< scene index: 0 for [Device1]
    uint8_t endpoint = 0;
    Bytes data;        ///< bytes moved, at most the log's data limit
    size_t length = 0; ///< bytes moved; bytes asked for when ReadQueued
    Status status = Status::Ok;
    int timeoutMs = 0; ///< time-out the host gave a synchronous transfer; 0 for queued reads
    std::chrono::steady_clock::time_point at{}; ///< real time the entry was logged
};

struct EndpointDescriptor {
    uint8_t address;
    uint16_t maxPacketSize;
};

constexpr uint8_t kCommandEndpoint = 0x01;
constexpr uint8_t kReplyEndpoint = 0x81;
constexpr uint8_t kFrameEndpoint = 0x82;
constexpr uint16_t kMaxPacketSize = 512;

class SimulatedDevice
{
public:
    SimulatedDevice(SimulatedBus &bus, int index, std::string section);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice &) = delete;
    SimulatedDevice &operator=(const SimulatedDevice &) = delete;

    /// Position in the scene: 0 for [Device1].
    int index() const { return index_; }
    const std::string &section() const { return section_; }
    uint16_t vendorId() const;
    uint16_t productId() const;
    /// Manufacturer string (UTF-8 as in the scene file) and as its UTF-16 descriptor; each
    /// read of the descriptor is counted, as a host reading it costs a request on the bus.
    std::string manufacturer() const;
    std::u16string manufacturerDescriptor() const;
    /// The serial-number string descriptor (the scene's SerialNo), counted as a read too.
    std::u16string serialNumberDescriptor() const;
    std::vector<EndpointDescriptor> endpoints() const;
    bool plugged() const;
    /// Changes whenever the device leaves or comes onto the bus: a host tells by it that the
    /// device was away.
    uint64_t plugGeneration() const;
    /// The address the bus gave the device when it last came onto it.
    uint64_t busAddress() const;

    // ---- control side (tests, demos) ----
    /// Replaces the firmware, e.g. with a test firmware.
    void setFirmware(std::unique_ptr<Firmware> firmware);
    /// Runs `f` with the device's lock held, e.g. to inspect or drive the firmware.
    void withFirmware(const std::function<void(Firmware &, DeviceIo &)> &f);
    void injectFault(Fault fault, int times = 1);
    void clearFaults();
    /// Injected faults of this kind that no operation has taken yet.
    int faultsLeft(Fault fault) const;
    /// A host transfer on the endpoint is on the device and waits there: taken, and neither
    /// answered nor ended yet. A test that means to cut a stalled transfer waits for this.
    bool holdsTransfer(uint8_t endpoint) const;
    /// The transfer size the host last set on an endpoint (0 before any).
    size_t transferSize(uint8_t endpoint) const;
    int openCount() const;
    int resetCount() const;
    int descriptorReads() const;
    size_t queuedReplies() const;
    size_t queuedFrameBytes() const;
    /// The host holds an opening made since the device last came onto the bus.
    bool isOpen() const;

    // ---- host side (the USB client) ----
    /// False when the device is not on the bus. Clears the endpoints' transfer sizes.
    /// Transfers need an opening made since the device last came onto the bus and not
    /// closed since; any other transfer answers NoDevice.
    bool open();
    /// Synchronous transfers; timeoutMs 0 makes one attempt that does not wait, a negative
    /// value waits without limit. A transfer also ends as Aborted once `*cancelled` is set
    /// and abort() is called on its endpoint, however the two race with the start of its wait.
    Status write(uint8_t endpoint, std::span<const uint8_t> data, int timeoutMs, size_t &done,
                 const std::atomic<bool> *cancelled = nullptr);
    Status read(uint8_t endpoint, std::span<uint8_t> buffer, int timeoutMs, size_t &done,
                const std::atomic<bool> *cancelled = nullptr);
    /// Queues the one frame read; `completed` runs (with the device's lock held) when it
    /// ends in any way. The buffer must stay valid until finishRead().
    Status beginRead(uint8_t endpoint, std::span<uint8_t> buffer, std::function<void()> completed);
    Status finishRead(size_t &done);
    /// Ends a blocked read on the endpoint and the queued read as Aborted.
    void abort(uint8_t endpoint);
    void setTransferSize(uint8_t endpoint, size_t bytes);
    void resetPort();
    /// The host lets go of the device: a queued read ends as Aborted and is dropped, and
    /// transfers need a new opening.
    void close();

private:
    friend class SimulatedBus;
    class Io;
    struct Chunk {
        Bytes data;
        size_t offset = 0;
        bool endOfTransfer = false;
    };
    struct QueuedRead {
        bool active = false;
        bool finished = false;
        bool stalled = false;
        std::span<uint8_t> buffer;
        size_t got = 0;
        size_t limit = 0;
        Status status = Status::Ok;
        std::function<void()> completed;
    };
    using Lock = std::unique_lock<std::mutex>;

    // Bus side.
    void configure(const cvp::IniFile &scene);
    void tick();
    void plugIn(Micros now);
    void pullOut();

    /// The host's opening is still valid: a device that was closed or left the bus must be
    /// opened again.
    bool reachable() const { return plugged_ && openGeneration_ == plugGeneration_; }
    bool takeFault(Fault fault);
    Status waitFor(Lock &lock, uint8_t endpoint, int timeoutMs, const std::function<bool()> &ready,
                   const std::atomic<bool> *cancelled = nullptr);
    void fillQueuedRead();
    void completeQueuedRead(Status status);
    void queueReply(Bytes reply);
    void queueFrameData(Bytes data, bool endOfTransfer);
    Status readReply(Lock &lock, std::span<uint8_t> buffer, int timeoutMs, size_t &done,
                     const std::atomic<bool> *cancelled);
    Status readFrameSynchronously(Lock &lock, std::span<uint8_t> buffer, int timeoutMs,
                                  size_t &done);
    Status beginReadLocked(std::span<uint8_t> buffer, std::function<void()> completed);
    void log(PacketKind kind, uint8_t endpoint, std::span<const uint8_t> data, size_t length,
             Status status, int timeoutMs);

    SimulatedBus &bus_;
    const int index_;
    const std::string section_;

    /// Protects everything below; the firmware runs under it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint16_t vendorId_ = 0x04B4;
    uint16_t productId_ = 0x0528;
    std::string manufacturer_;
    std::string serialNumber_;
    std::unique_ptr<Firmware> firmware_;
    bool plugged_ = true;
    uint64_t plugGeneration_ = 0;
    uint64_t busAddress_ = 0;
    static constexpr uint64_t kNotOpen = ~uint64_t{0};
    uint64_t openGeneration_ = kNotOpen;
    Micros pluggedAt_ = 0;
    std::deque<Bytes> replies_;
    std::deque<Chunk> frames_;
    QueuedRead read_;
    std::map<uint8_t, uint64_t> aborts_;
    std::map<uint8_t, int> waiting_; ///< synchronous transfers in waitFor(), by endpoint
    std::map<uint8_t, size_t> transferSizes_;
    std::map<Fault, int> faults_;
    int openCount_ = 0;
    int resetCount_ = 0;
    mutable int descriptorReads_ = 0;
};

} // namespace cvsim
