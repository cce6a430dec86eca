/*
 * Simulates one camera on the simulated bus, with one mutex guarding all of its state for host
 * transfers, firmware callbacks and bus events. A host write on the command endpoint reaches the
 * firmware's onCommand, and the firmware answers through the Io adapter, which appends replies and
 * frame chunks to queues that host reads drain. Synchronous waits block on one condition variable
 * and end when their data arrives, the endpoint's abort counter moves, the plug generation changes
 * or a cancel flag is set. An opening stays valid only while openGeneration_ equals
 * plugGeneration_, so an unplug or close() forces a new open().
 */
#include "SimulatedDevice.h"

#include "CameraScene.h"
#include "SimulatedBus.h"

#include <cvplatform/IniFile.h>

#include <algorithm>
#include <chrono>

namespace cvsim
{

namespace
{

/// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf16Of(const std::string &utf8)
{
    // Each pass decodes one sequence starting at i and emits one or two UTF-16 units.
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // extra is the number of continuation bytes the lead announces, for example 2 for 0xE2; a
        // stray continuation byte (0x80..0xBF) gives -1.
        const int extra = lead < 0x80    ? 0
                          : lead >= 0xF0 ? 3
                          : lead >= 0xE0 ? 2
                          : lead >= 0xC0 ? 1
                                         : -1;
        // For multi-byte leads the mask keeps only the payload bits: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        // The whole sequence must lie inside the string; the extra == 0 term always accepts a
        // single ASCII byte.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size() + (extra == 0);
        // Each continuation byte must have the form 10xxxxxx; the loop stops at the first one that
        // doesn't.
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // On failure only the lead byte is consumed, so a valid sequence right after it still
        // decodes.
        i += ok ? static_cast<size_t>(extra) + 1 : 1;
        // A four-byte lead above 0xF4 can yield values past U+10FFFF, and these become U+FFFD as
        // well.
        if (!ok || c > 0x10FFFF) c = 0xFFFD;
        // Example: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD800+0x3D = 0xD83D and
        // the low unit 0xDC00+0x200 = 0xDE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

} // namespace

/// The firmware's view of its device; used only while the device's lock is held.
class SimulatedDevice::Io final : public DeviceIo
{
public:
    explicit Io(SimulatedDevice &device) : device_(device) {}
    // Forwards without locking: the device's lock is already held wherever an Io exists.
    void queueReply(Bytes reply) override { device_.queueReply(std::move(reply)); }
    void queueFrameData(Bytes data, bool endOfTransfer) override
    {
        device_.queueFrameData(std::move(data), endOfTransfer);
    }
    // Time since the last plugIn, so the firmware's clock restarts at zero each time the device
    // comes onto the bus.
    Micros now() const override { return device_.bus_.now() - device_.pluggedAt_; }

private:
    SimulatedDevice &device_;
};

// Manufacturer and serial start from a default BusIdentity, and the ids from their member
// defaults, until configure() runs.
SimulatedDevice::SimulatedDevice(SimulatedBus &bus, int index, std::string section)
    : bus_(bus), index_(index), section_(std::move(section)),
      manufacturer_(BusIdentity{}.manufacturer), serialNumber_(BusIdentity{}.serialNumber)
{
}

SimulatedDevice::~SimulatedDevice() = default;

void SimulatedDevice::configure(const cvp::IniFile &scene)
{
    std::lock_guard lock(mutex_);
    const BusIdentity id = readBusIdentity(scene, section_);
    vendorId_ = id.vendorId;
    productId_ = id.productId;
    manufacturer_ = id.manufacturer;
    serialNumber_ = id.serialNumber;
    // An existing firmware keeps its state and only hears of the new scene; a firmware is built
    // from the scene only when none exists yet.
    if (firmware_)
        firmware_->onSceneChanged(scene, section_);
    else
        firmware_ = makeCameraFirmware(scene, section_);
}

uint16_t SimulatedDevice::vendorId() const
{
    std::lock_guard lock(mutex_);
    return vendorId_;
}

uint16_t SimulatedDevice::productId() const
{
    std::lock_guard lock(mutex_);
    return productId_;
}

std::string SimulatedDevice::manufacturer() const
{
    std::lock_guard lock(mutex_);
    return manufacturer_;
}

std::u16string SimulatedDevice::manufacturerDescriptor() const
{
    std::lock_guard lock(mutex_);
    // Each descriptor read is counted; the counter is mutable because this method is const.
    ++descriptorReads_;
    return utf16Of(manufacturer_);
}

std::u16string SimulatedDevice::serialNumberDescriptor() const
{
    std::lock_guard lock(mutex_);
    ++descriptorReads_;
    return utf16Of(serialNumber_);
}

std::vector<EndpointDescriptor> SimulatedDevice::endpoints() const
{
    // A fixed list that reads no member state, so no lock is taken.
    return {{kCommandEndpoint, kMaxPacketSize},
            {kReplyEndpoint, kMaxPacketSize},
            {kFrameEndpoint, kMaxPacketSize}};
}

bool SimulatedDevice::plugged() const
{
    std::lock_guard lock(mutex_);
    return plugged_;
}

uint64_t SimulatedDevice::plugGeneration() const
{
    std::lock_guard lock(mutex_);
    return plugGeneration_;
}

uint64_t SimulatedDevice::busAddress() const
{
    std::lock_guard lock(mutex_);
    return busAddress_;
}

void SimulatedDevice::setFirmware(std::unique_ptr<Firmware> firmware)
{
    std::lock_guard lock(mutex_);
    firmware_ = std::move(firmware);
}

void SimulatedDevice::withFirmware(const std::function<void(Firmware &, DeviceIo &)> &f)
{
    std::lock_guard lock(mutex_);
    Io io(*this);
    // Without firmware, f is not called.
    if (firmware_) f(*firmware_, io);
}

void SimulatedDevice::injectFault(Fault fault, int times)
{
    std::lock_guard lock(mutex_);
    // Counts add up: injecting a fault twice with times 1 leaves 2 to be taken.
    faults_[fault] += times;
}

void SimulatedDevice::clearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

int SimulatedDevice::faultsLeft(Fault fault) const
{
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(fault);
    return it == faults_.end() ? 0 : it->second;
}

bool SimulatedDevice::holdsTransfer(uint8_t endpoint) const
{
    std::lock_guard lock(mutex_);
    // True while a queued frame read is unfinished, or while a synchronous transfer is counted in
    // waiting_ by waitFor.
    const bool queuedRead = endpoint == kFrameEndpoint && read_.active && !read_.finished;
    const auto waiting = waiting_.find(endpoint);
    return queuedRead || (waiting != waiting_.end() && waiting->second > 0);
}

size_t SimulatedDevice::transferSize(uint8_t endpoint) const
{
    std::lock_guard lock(mutex_);
    const auto it = transferSizes_.find(endpoint);
    return it == transferSizes_.end() ? 0 : it->second;
}

int SimulatedDevice::openCount() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

int SimulatedDevice::descriptorReads() const
{
    std::lock_guard lock(mutex_);
    return descriptorReads_;
}

int SimulatedDevice::resetCount() const
{
    std::lock_guard lock(mutex_);
    return resetCount_;
}

size_t SimulatedDevice::queuedReplies() const
{
    std::lock_guard lock(mutex_);
    return replies_.size();
}

bool SimulatedDevice::isOpen() const
{
    std::lock_guard lock(mutex_);
    return reachable();
}

size_t SimulatedDevice::queuedFrameBytes() const
{
    std::lock_guard lock(mutex_);
    size_t bytes = 0;
    // The offset is subtracted because fillQueuedRead may already have consumed part of the front
    // chunk.
    for (const Chunk &chunk : frames_) bytes += chunk.data.size() - chunk.offset;
    return bytes;
}

// The caller holds the lock. Each call uses up one injection, and the entry is erased at zero; for
// example, injectFault(Timeout, 2) lasts for two takes.
bool SimulatedDevice::takeFault(Fault fault)
{
    const auto it = faults_.find(fault);
    if (it == faults_.end() || it->second <= 0) return false;
    if (--it->second == 0) faults_.erase(it);
    return true;
}

void SimulatedDevice::log(PacketKind kind, uint8_t endpoint, std::span<const uint8_t> data,
                          size_t length, Status status, int timeoutMs)
{
    Packet packet;
    packet.kind = kind;
    packet.device = index_;
    packet.endpoint = endpoint;
    // length is kept apart from data, so a failed write logs its bytes with a length of 0.
    packet.length = length;
    packet.status = status;
    packet.timeoutMs = timeoutMs;
    bus_.record(std::move(packet), data);
}

// ---- host side ----

bool SimulatedDevice::open()
{
    std::lock_guard lock(mutex_);
    if (!plugged_) return false;
    ++openCount_;
    // Records the current plug generation; a later plug change makes reachable() false until the
    // next open().
    openGeneration_ = plugGeneration_;
    transferSizes_.clear();
    return true;
}

Status SimulatedDevice::waitFor(Lock &lock, uint8_t endpoint, int timeoutMs,
                                const std::function<bool()> &ready,
                                const std::atomic<bool> *cancelled)
{
    // These snapshots are taken before waiting, so any abort or replug during the wait ends it.
    // operator[] inserts 0 for an endpoint not seen before.
    const uint64_t aborts = aborts_[endpoint];
    const uint64_t generation = plugGeneration_;
    const auto isCancelled = [&] { return cancelled != nullptr && cancelled->load(); };
    const auto ended = [&] {
        return ready() || aborts_[endpoint] != aborts || plugGeneration_ != generation ||
               isCancelled();
    };
    bool timedOut = false;
    if (timeoutMs == 0) {
        // What is there now. A timed wait of no time would still cost the timer's slack, tens
        // of microseconds a look.
        timedOut = !ended();
    } else {
        ++waiting_[endpoint]; // seen by holdsTransfer() while the wait lets go of the lock
        // A negative time-out waits without limit.
        if (timeoutMs > 0)
            timedOut = !changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
        else
            changed_.wait(lock, ended);
        --waiting_[endpoint];
    }
    // A time-out means ended() was false at the deadline. Otherwise NoDevice takes precedence over
    // Aborted when an unplug and an abort coincide.
    if (timedOut) return Status::TimedOut;
    if (plugGeneration_ != generation || !plugged_) return Status::NoDevice;
    if (aborts_[endpoint] != aborts || isCancelled()) return Status::Aborted;
    return Status::Ok;
}

Status SimulatedDevice::write(uint8_t endpoint, std::span<const uint8_t> data, int timeoutMs,
                              size_t &done, const std::atomic<bool> *cancelled)
{
    Lock lock(mutex_);
    Status status = Status::Ok;
    // The order matters: an off-endpoint write fails without using up a WriteFails injection,
    // thanks to the short-circuit.
    if (!reachable())
        status = Status::NoDevice;
    else if (endpoint != kCommandEndpoint || takeFault(Fault::WriteFails))
        status = Status::Failed;
    else if (takeFault(Fault::Timeout)) // never ready: ends by time-out, abort or unplug
        status = waitFor(
            lock, endpoint, timeoutMs, [] { return false; }, cancelled);
    // A failed write is logged with its data but with a length of 0, and the firmware never sees
    // it.
    if (status != Status::Ok) {
        log(PacketKind::Write, endpoint, data, 0, status, timeoutMs);
        return status;
    }
    log(PacketKind::Write, endpoint, data, data.size(), Status::Ok, timeoutMs);
    done = data.size();
    // The firmware runs under the lock after done is set, so any reply it queues is in replies_
    // before write() returns.
    if (firmware_) {
        Io io(*this);
        firmware_->onCommand(data, io);
    }
    return Status::Ok;
}

Status SimulatedDevice::read(uint8_t endpoint, std::span<uint8_t> buffer, int timeoutMs,
                             size_t &done, const std::atomic<bool> *cancelled)
{
    Lock lock(mutex_);
    if (endpoint == kReplyEndpoint) return readReply(lock, buffer, timeoutMs, done, cancelled);
    if (endpoint == kFrameEndpoint) return readFrameSynchronously(lock, buffer, timeoutMs, done);
    // Any endpoint other than reply or frame is logged as a failed read.
    log(PacketKind::Read, endpoint, {}, 0, Status::Failed, timeoutMs);
    return Status::Failed;
}

Status SimulatedDevice::readReply(Lock &lock, std::span<uint8_t> buffer, int timeoutMs,
                                  size_t &done, const std::atomic<bool> *cancelled)
{
    Status status = reachable() ? Status::Ok : Status::NoDevice;
    if (status == Status::Ok) {
        // Taken once per read: a stalled read ignores queued replies and ends only by time-out,
        // abort, unplug or cancel, leaving the replies for the next read.
        const bool stalled = takeFault(Fault::Timeout);
        status = waitFor(
            lock, kReplyEndpoint, timeoutMs, [&] { return !stalled && !replies_.empty(); },
            cancelled);
    }
    if (status == Status::Ok) {
        // The front reply is consumed even when it turns out to be too long.
        Bytes reply = std::move(replies_.front());
        replies_.pop_front();
        // A reply longer than the buffer is a babble: the bytes are lost, as on a real bus.
        if (reply.size() > buffer.size()) {
            log(PacketKind::Read, kReplyEndpoint, reply, 0, Status::Failed, timeoutMs);
            return Status::Failed;
        }
        std::copy(reply.begin(), reply.end(), buffer.begin());
        done = reply.size();
        log(PacketKind::Read, kReplyEndpoint, reply, reply.size(), Status::Ok, timeoutMs);
        return Status::Ok;
    }
    log(PacketKind::Read, kReplyEndpoint, {}, 0, status, timeoutMs);
    return status;
}

Status SimulatedDevice::readFrameSynchronously(Lock &lock, std::span<uint8_t> buffer, int timeoutMs,
                                               size_t &done)
{
    // Reuses the queued-read path with a no-op completion callback.
    const Status begun = beginReadLocked(buffer, [] {});
    if (begun != Status::Ok) return begun;
    // waitFor's status is ignored here. An abort or unplug has already completed the read with its
    // own status, so only a time-out leaves it unfinished.
    waitFor(lock, kFrameEndpoint, timeoutMs, [&] { return read_.finished; });
    if (!read_.finished) completeQueuedRead(Status::TimedOut);
    // Clearing active lets the next read begin without a call to finishRead().
    read_.active = false;
    done = read_.got;
    return read_.status;
}

Status SimulatedDevice::beginRead(uint8_t endpoint, std::span<uint8_t> buffer,
                                  std::function<void()> completed)
{
    Lock lock(mutex_);
    if (endpoint != kFrameEndpoint) return Status::Failed;
    return beginReadLocked(buffer, std::move(completed));
}

// The caller holds the lock. Only one queued read exists at a time, and a second one fails while
// the first is active.
Status SimulatedDevice::beginReadLocked(std::span<uint8_t> buffer, std::function<void()> completed)
{
    if (!reachable()) return Status::NoDevice;
    if (read_.active) return Status::Failed;
    read_ = QueuedRead{};
    read_.active = true;
    read_.buffer = buffer;
    read_.limit = buffer.size();
    read_.completed = std::move(completed);
    log(PacketKind::ReadQueued, kFrameEndpoint, {}, buffer.size(), Status::Ok, 0);
    // The failure is reported through completion, not through the return value.
    if (takeFault(Fault::FrameReadFails)) {
        completeQueuedRead(Status::Failed);
        return Status::Ok;
    }
    // Example: a 1000-byte buffer completes Ok after 500 bytes. The injection is used up even when
    // the buffer is a single byte and so is not halved.
    if (takeFault(Fault::ShortFrameRead) && read_.limit > 1) read_.limit /= 2;
    read_.stalled = takeFault(Fault::Timeout);
    // Frame data already queued can complete the read at once, so completed may run before
    // beginRead returns.
    fillQueuedRead();
    return Status::Ok;
}

Status SimulatedDevice::finishRead(size_t &done)
{
    std::lock_guard lock(mutex_);
    // Fails while no read exists or while it is still running.
    if (!read_.active || !read_.finished) return Status::Failed;
    read_.active = false;
    done = read_.got;
    return read_.status;
}

void SimulatedDevice::fillQueuedRead()
{
    // Called by beginReadLocked and by queueFrameData, in either order of data and request.
    if (!read_.active || read_.finished || read_.stalled) return;
    bool endOfTransfer = false;
    while (!frames_.empty() && read_.got < read_.limit && !endOfTransfer) {
        Chunk &chunk = frames_.front();
        // Example: a limit of 512 against a 600-byte chunk copies 512 and breaks; the read
        // completes and 88 bytes stay queued for the next read.
        const size_t n = std::min(read_.limit - read_.got, chunk.data.size() - chunk.offset);
        std::copy_n(chunk.data.begin() + static_cast<std::ptrdiff_t>(chunk.offset), n,
                    read_.buffer.begin() + static_cast<std::ptrdiff_t>(read_.got));
        read_.got += n;
        chunk.offset += n;
        if (chunk.offset < chunk.data.size()) break;
        // endOfTransfer applies only once the chunk is fully consumed.
        endOfTransfer = chunk.endOfTransfer; // a short packet ends the host's transfer early
        frames_.pop_front();
    }
    if (endOfTransfer || read_.got >= read_.limit) completeQueuedRead(Status::Ok);
}

void SimulatedDevice::completeQueuedRead(Status status)
{
    read_.finished = true;
    read_.status = status;
    // A failed or aborted read logs no data, yet got keeps the bytes already copied, and done
    // reports them.
    const size_t delivered = status == Status::Ok ? read_.got : 0;
    log(PacketKind::Read, kFrameEndpoint, read_.buffer.first(delivered), delivered, status, 0);
    // The callback runs with the non-recursive mutex held, so it must not call device methods that
    // lock.
    if (read_.completed) read_.completed();
    changed_.notify_all();
}

void SimulatedDevice::abort(uint8_t endpoint)
{
    std::lock_guard lock(mutex_);
    // Every synchronous wait on this endpoint that started earlier sees the counter change and
    // ends as Aborted.
    ++aborts_[endpoint];
    if (endpoint == kFrameEndpoint && read_.active && !read_.finished)
        completeQueuedRead(Status::Aborted);
    changed_.notify_all();
}

void SimulatedDevice::setTransferSize(uint8_t endpoint, size_t bytes)
{
    std::lock_guard lock(mutex_);
    transferSizes_[endpoint] = bytes;
}

void SimulatedDevice::resetPort()
{
    std::lock_guard lock(mutex_);
    ++resetCount_;
    // Drops queued data but leaves the queued read, the faults and the opening as they are.
    replies_.clear();
    frames_.clear();
}

void SimulatedDevice::close()
{
    std::lock_guard lock(mutex_);
    if (read_.active && !read_.finished) completeQueuedRead(Status::Aborted);
    read_ = QueuedRead{};
    // kNotOpen differs from every plug generation the counter can reach in practice, so
    // reachable() stays false until open().
    openGeneration_ = kNotOpen;
}

// ---- firmware side ----

void SimulatedDevice::queueReply(Bytes reply)
{
    // The caller holds the lock, since this is reached through Io. NoReply drops the reply, and
    // ShortReply halves it: a 7-byte reply keeps 3 bytes.
    if (takeFault(Fault::NoReply)) return;
    if (takeFault(Fault::ShortReply)) reply.resize(reply.size() / 2);
    replies_.push_back(std::move(reply));
    changed_.notify_all();
}

void SimulatedDevice::queueFrameData(Bytes data, bool endOfTransfer)
{
    // The new chunk starts at offset 0 and may complete a pending read at once, which then
    // notifies waiters.
    frames_.push_back({std::move(data), 0, endOfTransfer});
    fillQueuedRead();
}

// ---- bus side ----

void SimulatedDevice::tick()
{
    std::lock_guard lock(mutex_);
    // No clock ticks reach the firmware while the device is unplugged.
    if (!plugged_ || !firmware_) return;
    Io io(*this);
    firmware_->onClock(io);
}

void SimulatedDevice::plugIn(Micros now)
{
    std::lock_guard lock(mutex_);
    plugged_ = true;
    ++plugGeneration_;
    // A fresh address is taken on each plug-in.
    busAddress_ = bus_.nextAddress();
    pluggedAt_ = now;
    // Without firmware the device still comes onto the bus, but nothing runs onPlugIn.
    if (!firmware_) return;
    Io io(*this);
    firmware_->onPlugIn(io);
}

void SimulatedDevice::pullOut()
{
    std::lock_guard lock(mutex_);
    // Returns early so that a repeated pull-out does not bump the generation again.
    if (!plugged_) return;
    plugged_ = false;
    // The bump voids the host's opening and makes waiting transfers end as NoDevice.
    ++plugGeneration_;
    replies_.clear();
    frames_.clear();
    if (read_.active && !read_.finished) completeQueuedRead(Status::NoDevice);
    changed_.notify_all();
}

} // namespace cvsim
