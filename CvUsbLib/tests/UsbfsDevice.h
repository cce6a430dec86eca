#pragma once
// One simulated camera seen through Linux's usbfs, for libusb under umockdev's preload
// library: answers the usbdevfs ioctls of the device node (claim interface, submit, reap and
// discard URB, reset) with the SimulatedDevice of the simulated bus, so libusb talks to the
// same firmware the simulated backend does. Test code only.
//
// Like usbfs it refuses a submit that would take the bytes of all URBs in flight past a
// limit (UsbfsMemory), and it tells libusb that URBs wait to be reaped by making the device
// node writable: the node is a pipe that the harness keeps full while nothing is reapable.

#include <SimulatedDevice.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace cvtest
{

/// Indices of the string descriptors the device presents.
constexpr uint8_t kManufacturerString = 1;
constexpr uint8_t kSerialNumberString = 2;

/// usbfs's budget for the buffers of all URBs in flight, shared by every device (as the
/// kernel's usbfs_memory_mb is). Thread-safe.
class UsbfsMemory
{
public:
    static constexpr size_t kLinuxDefault = size_t{16} << 20;

    void setLimit(size_t bytes);
    /// Takes `bytes` for a URB; false (nothing taken) when the limit would be passed.
    bool take(size_t bytes);
    void give(size_t bytes);
    /// The most bytes in flight at once since the last reset, and the submits refused.
    size_t peak() const;
    int refused() const;
    void reset();

private:
    mutable std::mutex mutex_;
    size_t limit_ = kLinuxDefault;
    size_t inFlight_ = 0;
    size_t peak_ = 0;
    int refused_ = 0;
};

class UsbfsDevice
{
public:
    /// `node` is the device node's file inside the testbed; it is made a pipe.
    UsbfsDevice(std::shared_ptr<cvsim::SimulatedDevice> device, UsbfsMemory &memory,
                const std::string &node, uint8_t deviceNumber);
    ~UsbfsDevice();
    UsbfsDevice(const UsbfsDevice &) = delete;
    UsbfsDevice &operator=(const UsbfsDevice &) = delete;

    /// The handler to attach to the device node.
    UMockdevIoctlBase *handler() const { return handler_; }

    /// The device left the bus: URBs in flight end as after a disconnect, and every further
    /// request fails with ENODEV.
    void disconnect();

    /// While held, URBs that end are not handed to the host, as URBs the kernel completed
    /// before the host came to reap them: a discard finds them no longer in flight (EINVAL).
    /// Letting go hands them over.
    void holdCompletions(bool hold);
    /// URBs that ended while completions were held and wait to be handed over.
    size_t heldCompletions();

    /// The next read of the reply endpoint takes its reply but ends only once the host has
    /// discarded it, as a reply that arrives just when the host's time-out cancels the read.
    void replyAsTheReadTimesOut() { replyAsTheReadTimesOut_.store(true); }

    /// Resets the host asked for.
    int resets() const { return resets_.load(); }
    /// The next reset fails as for a device that went away during it.
    void failNextReset() { failNextReset_.store(true); }

private:
    struct Urb;
    using UrbPtr = std::shared_ptr<Urb>;

    static int onIoctl(UMockdevIoctlBase *base, UMockdevIoctlClient *client, void *self);
    /// Answers one request: the ioctl's result and errno.
    std::pair<long, int> handle(UMockdevIoctlClient *client);
    std::pair<long, int> submit(UMockdevIoctlClient *client);
    std::pair<long, int> reap(UMockdevIoctlClient *client);
    std::pair<long, int> discard(UMockdevIoctlClient *client);
    std::pair<long, int> reset();
    /// Hands the URBs whose submit was just answered to the device.
    void startSubmitted();

    /// A control URB's status and length: only string descriptors are asked for.
    std::pair<int, size_t> answerControl(std::span<uint8_t> bytes) const;
    void startFrameRead();
    void runFrames();
    void frameReadEnded();
    void runCommands();
    void transferCommand(const UrbPtr &urb);
    /// Waits until the host has discarded `urb` (or the device goes).
    void awaitDiscard(const Urb &urb);
    void complete(const UrbPtr &urb, int status, size_t actual);
    void setReapable(bool reapable);

    const std::shared_ptr<cvsim::SimulatedDevice> device_;
    UsbfsMemory &memory_;
    const uint8_t deviceNumber_;
    UMockdevIoctlBase *handler_ = nullptr;
    int pipe_ = -1; ///< our end of the device node

    /// Protects the URB lists and the flags below; never held while calling the device.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<UrbPtr> commands_; ///< bulk URBs of 0x01 and 0x81, in submit order
    std::deque<UrbPtr> frames_;   ///< bulk URBs of 0x82; the first one is on the device
    UrbPtr frameOnDevice_;
    std::deque<UrbPtr> reapable_;
    bool holding_ = false;
    std::deque<UrbPtr> held_;     ///< ended while completions were held
    std::deque<UrbPtr> inFlight_; ///< every URB submitted and not reaped
    bool frameEnded_ = false;     ///< the device ended the frame read it was given
    bool disconnected_ = false;
    bool stopping_ = false;

    std::atomic<int> resets_{0};
    std::atomic<bool> failNextReset_{false};
    std::atomic<bool> replyAsTheReadTimesOut_{false};
    std::thread commandThread_;
    std::thread frameThread_;
};

} // namespace cvtest
