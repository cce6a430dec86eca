#pragma once
// The backend for real cameras: libusb-1.0. It presents only the devices on its allow-list
// and never opens any other. Hot-plug notices come from libusb's hot-plug callbacks, which
// run wherever libusb handles events (the client's event thread, or a thread inside a
// synchronous libusb call) and only post messages to the window.

#include "DeviceAllowList.h"
#include "UsbClient.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace cvusb
{

/// The time-out libusb gets for a transfer: a negative one waits without limit, 0 makes one
/// attempt with the shortest wait libusb can bound.
unsigned libusbTimeoutOf(Millis timeout);

class LibusbClient final : public UsbClient
{
public:
    LibusbClient(cvp::HWND window, std::vector<VidPid> allowList);
    ~LibusbClient() override;
    LibusbClient(const LibusbClient &) = delete;
    LibusbClient &operator=(const LibusbClient &) = delete;

    using UsbClient::open;
    int deviceCount() override;
    bool open(int index, const DeviceIdentity *unit) override;
    void close() override;
    bool identity(DeviceIdentity &out) override;
    uint64_t busAddress() override;
    std::vector<EndpointInfo> endpoints() override;
    UsbStatus transfer(uint8_t endpoint, std::span<uint8_t> buffer, Millis timeout,
                       size_t &done) override;
    UsbStatus beginRead(uint8_t endpoint, std::span<uint8_t> buffer,
                        cvp::AutoResetEvent &completed) override;
    UsbStatus finishRead(size_t &done) override;
    void abort() override;
    void setTransferSize(uint8_t endpoint, size_t bytes) override;
    bool resetPort() override;
    bool cyclePort() override;

private:
    /// Where a device sits on the bus and what it is. A camera plugged in again keeps these,
    /// while libusb gives it a new device and Linux a new address.
    struct BusPlace {
        uint8_t bus = 0;
        std::array<uint8_t, 8> ports{};
        int depth = 0;
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        friend bool operator==(const BusPlace &, const BusPlace &) = default;
    };
    static BusPlace placeOf(libusb_device *device);
    struct Counted;
    /// The devices that may be `counted` now, each referenced: the counted device itself while
    /// it stays on the bus, else every device at its place (cameras of one model on one bus
    /// share a place where libusb cannot tell their ports).
    std::vector<libusb_device *> candidatesFor(const Counted &counted);
    bool openDevice(libusb_device *device);

    bool isAllowed(libusb_device *device) const;
    void registerHotplug();
    void deregisterHotplug();
    /// Frees what libusb_init() and the constructor took: callbacks, transfer, context.
    void releaseContext();
    void runEvents();
    void releaseSnapshot();
    void cancelQueuedRead();
    std::u16string readString(uint8_t index);
    static void readCompleted(libusb_transfer *transfer);
    static void transferCompleted(libusb_transfer *transfer);
    void onHotplug(libusb_device *device, bool arrived);
    void postRemoval(bool openDevice);
    UsbStatus noted(UsbStatus status);

    const cvp::HWND window_;
    const std::vector<VidPid> allowList_;
    libusb_context *context_ = nullptr;
    /// Referenced devices of the last count, in bus order; open() indexes into it. A device
    /// found again at its place takes the entry of the one that left once it is opened as the
    /// same unit.
    struct Counted {
        libusb_device *device = nullptr;
        BusPlace place;
    };
    std::vector<Counted> snapshot_;
    libusb_device_handle *handle_ = nullptr;
    int claimedInterface_ = -1;
    std::vector<EndpointInfo> endpoints_;
    /// The open device, read by the event thread to tell its removal (type 6).
    std::atomic<libusb_device *> openDevice_{nullptr};

    /// The queued read: consecutive pieces of at most the endpoint's transfer size, each
    /// submitted from the completion of the one before straight into the caller's buffer.
    struct QueuedRead {
        bool active = false;   ///< begun and not yet finished by finishRead()
        bool inFlight = false; ///< a piece is with libusb
        bool cancelled = false;
        uint8_t endpoint = 0;
        std::span<uint8_t> buffer;
        size_t done = 0;
        size_t piece = 0;     ///< bytes of the caller's buffer the piece in flight covers
        bool bounced = false; ///< the piece reads one whole packet into bounce_
        UsbStatus status = UsbStatus::Ok;
        cvp::AutoResetEvent *completed = nullptr;
    };
    size_t transferSize(uint8_t endpoint) const;
    uint16_t packetSize(uint8_t endpoint) const;
    bool submitPiece();
    void pieceCompleted();

    /// Protects the open handle and the queued read against the event thread and abort().
    std::mutex mutex_;
    /// Signalled when the queued read has no piece with libusb any more.
    std::condition_variable readIdle_;
    libusb_transfer *read_ = nullptr;
    QueuedRead queued_;
    /// The synchronous transfer while it is with libusb, for abort() to cancel.
    libusb_transfer *sync_ = nullptr;
    bool syncInFlight_ = false;
    /// Signalled when the synchronous transfer has left libusb.
    std::condition_variable syncDone_;
    /// Transfer size of each endpoint of the open device, in bytes (whole packets).
    std::map<uint8_t, size_t> transferSizes_;
    std::vector<uint8_t> bounce_; ///< one packet, for a rest shorter than a packet
    std::vector<uint8_t> carry_;  ///< bytes of that packet beyond the read, for the next one

    std::vector<int> hotplugHandles_;
    /// The loss of the open device was told (only used without hot-plug support).
    std::atomic<bool> removalPosted_{false};
    std::atomic<bool> stopEvents_{false};
    std::thread events_;
};

} // namespace cvusb
