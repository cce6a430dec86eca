#pragma once
// The seam between the transport and the bus it runs on: the operations the transport needs
// of a USB client library. Two backends implement it: LibusbClient (real cameras) and
// SimulatedClient (the simulated bus); makeUsbClient() picks one.
//
// Threading: the transport calls every operation from whichever thread calls it, one call
// at a time (its callers serialise). Only abort() may be called while another call is in
// progress (a stop cuts short the transfer another thread waits in), and close() while
// another thread waits on a queued read's `completed` event: close() cancels the read and
// waits on the backend's own state, so the waiter is released.
// Backends may run threads of their own that only post device-change messages; their
// callbacks never take a caller's lock.

#include <cvplatform/Event.h>
#include <cvplatform/MessageLoop.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cvusb
{

using Millis = int32_t;

/// Every opening of a device gives its endpoints this time-out.
constexpr Millis kDefaultTimeoutMs = 10000;
/// The transfer size an endpoint has after every opening.
constexpr size_t kDefaultTransferSize = 0x10000;

enum class UsbStatus {
    Ok,
    Failed,   ///< the transfer failed (stall, overflow, bad endpoint, no open device)
    TimedOut, ///< nothing (or not enough) arrived within the time-out
    Aborted,  ///< cancelled by abort()
    NoDevice, ///< the device has left the bus
};

struct EndpointInfo {
    uint8_t address = 0; ///< bit 7 set: IN
    bool bulk = false;
    uint16_t maxPacketSize = 0;
};

struct DeviceIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::u16string manufacturer; ///< the manufacturer string descriptor, UTF-16
    std::u16string serialNumber; ///< the serial-number string descriptor; empty without one
    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};

class UsbClient
{
public:
    /// Closes the open device and withdraws every notice registration of the window; no
    /// message is posted after the destructor returns.
    virtual ~UsbClient() = default;

    /// Number of devices the client presents, 0..255. Takes a new snapshot of the bus that
    /// open() indexes into.
    virtual int deviceCount() = 0;

    /// Closes the open device, then opens device `index` (0-based) of the last snapshot
    /// (taken now when there is none). A device that left the bus since the snapshot is looked
    /// for where the snapshot saw it: its place in the scene on the simulated bus; its bus,
    /// port path, vendor and product identifiers on libusb. A device found there may be
    /// another unit of the same model, so it is taken only when its identity equals `unit`
    /// (any device is taken when `unit` is null). False when there is no such device or it
    /// cannot be opened; nothing is open then.
    virtual bool open(int index, const DeviceIdentity *unit) = 0;
    bool open(int index) { return open(index, nullptr); }

    /// Closes the open device; cancels its queued read. Harmless when none is open.
    virtual void close() = 0;

    /// Identity of the open device; false when none is open or it cannot be read.
    virtual bool identity(DeviceIdentity &out) = 0;

    /// The address the bus gave the open device when it came onto it: a device that left the
    /// bus and came back, or another one in its place, has another one (the bus numbers on
    /// and comes back to an address only after many arrivals). 0 when none is open.
    virtual uint64_t busAddress() = 0;

    /// Endpoints of the open device's interface in descriptor order; empty when none open.
    virtual std::vector<EndpointInfo> endpoints() = 0;

    /// Synchronous bulk transfer; the direction follows bit 7 of `endpoint`. Waits up to
    /// `timeout` ms: 0 makes one attempt that does not wait, a negative value waits without
    /// limit. On time-out the transfer is cancelled and its completion awaited before
    /// returning. `done` receives the bytes moved on Ok.
    virtual UsbStatus transfer(uint8_t endpoint, std::span<uint8_t> buffer, Millis timeout,
                               size_t &done) = 0;

    /// Queues one bulk IN read into `buffer`, which must stay valid until finishRead().
    /// `completed` is set once when the read ends in any way. One queued read at a time.
    /// Anything but Ok means nothing was queued and `completed` is not set.
    virtual UsbStatus beginRead(uint8_t endpoint, std::span<uint8_t> buffer,
                                cvp::AutoResetEvent &completed) = 0;

    /// After `completed` was set: the outcome of the queued read and the bytes read.
    virtual UsbStatus finishRead(size_t &done) = 0;

    /// Thread-safe: cancels every transfer in progress, the queued read and a synchronous
    /// transfer another thread waits in; each ends as Aborted, and the call that made it lets
    /// go of its buffer before it returns. A transfer begun after abort() is not affected.
    virtual void abort() = 0;

    /// The maximum transfer size of the endpoint (already a whole number of packets).
    virtual void setTransferSize(uint8_t endpoint, size_t bytes) = 0;

    /// Resets the open device's port. False when the device is gone or has to enumerate
    /// anew: it is closed then, and found again by the next opening or count.
    virtual bool resetPort() = 0;

    /// Cycles the open device's port: the device leaves the bus and enumerates again. False
    /// as resetPort() when the opening did not survive it.
    virtual bool cyclePort() = 0;

protected:
    /// The open device shows the identity of `unit` (always true without one).
    bool isUnit(const DeviceIdentity *unit);
};

/// The backend of this process: the simulated bus when CVUSB_SIMULATOR names a scene file,
/// else libusb. `window` (0 for none) receives WM_DEVICECHANGE arrival and removal notices
/// for the presented devices (type 5) and, for the open device, type 6 on its removal.
std::unique_ptr<UsbClient> makeUsbClient(cvp::HWND window);

} // namespace cvusb
