/*
 * Answers the usbdevfs ioctls that umockdev forwards for one device node by driving a simulated
 * device, and tells libusb through the node's pipe when finished URBs wait to be reaped. Each
 * ioctl goes through onIoctl to handle, which sends it to submit, reap, discard or reset. Once the
 * client has its answer, startSubmitted marks the queued URBs as ready. Bulk URBs on the frame
 * endpoint run one at a time: the device's read callback wakes the frame thread, which finishes
 * the read. All other bulk URBs run one at a time on the command thread, as blocking reads and
 * writes. Every finished URB passes through complete into reapable_ (or held_), and reap hands it
 * back and returns its bytes to the shared UsbfsMemory.
 */
#include "UsbfsDevice.h"

#include <umockdev.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace cvtest
{

namespace
{

// What usbfs offers on a host controller with scatter-gather (as xHCI has): libusb then
// submits each bulk transfer as one URB, whatever its length.
constexpr uint32_t kCapabilities =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
// A control URB's buffer begins with the 8-byte setup packet, and the data stage follows it.
constexpr size_t kSetupBytes = 8;
constexpr uint8_t kGetDescriptor = 6;
constexpr uint8_t kStringDescriptor = 3;
constexpr uint16_t kEnglish = 0x0409;
constexpr int kHighSpeed = 3; // USB_SPEED_HIGH

using Answer = std::pair<long, int>;
// An ioctl answer is its return value and errno; kDone returns 0 with no errno.
constexpr Answer kDone{0, 0};

// A failed ioctl returns -1, and umockdev passes `error` to the host as errno.
Answer failure(int error)
{
    return {-1, error};
}

/// The URB status usbfs reports for what the simulated device answered.
int urbStatusOf(cvsim::Status status, bool discarded)
{
    // An abort or time-out reads as -ENOENT once the host has discarded the URB, which is what
    // usbfs reports for a killed URB. Otherwise it reads as -ETIMEDOUT. A Failed status falls
    // through to -EPIPE, the status of a stalled endpoint.
    switch (status) {
    case cvsim::Status::Ok:
        return 0;
    case cvsim::Status::NoDevice:
        return -ESHUTDOWN;
    case cvsim::Status::Aborted:
    case cvsim::Status::TimedOut:
        return discarded ? -ENOENT : -ETIMEDOUT;
    case cvsim::Status::Failed:
        break;
    }
    return -EPIPE;
}

/// A string descriptor: length, type 3, the text in UTF-16LE.
std::vector<uint8_t> stringDescriptor(const std::u16string &text)
{
    std::vector<uint8_t> out{0, kStringDescriptor};
    for (char16_t c : text) {
        // bLength is one byte, so text stops at 126 characters (254 bytes). For example "AB" gives
        // {6, 3, 'A', 0, 'B', 0}.
        if (out.size() + 2 > 255) break;
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The length is known only after the loop, so it is written into the first byte last.
    out[0] = static_cast<uint8_t>(out.size());
    return out;
}

} // namespace

// ---- usbfs memory ----

void UsbfsMemory::setLimit(size_t bytes)
{
    std::lock_guard lock(mutex_);
    limit_ = bytes;
}

bool UsbfsMemory::take(size_t bytes)
{
    std::lock_guard lock(mutex_);
    // A refused take leaves the in-flight count as it was. With 15 MiB in flight under the 16 MiB
    // default, a 2 MiB take fails and is counted in refused_.
    if (inFlight_ + bytes > limit_) {
        ++refused_;
        return false;
    }
    inFlight_ += bytes;
    peak_ = std::max(peak_, inFlight_);
    return true;
}

void UsbfsMemory::give(size_t bytes)
{
    std::lock_guard lock(mutex_);
    // The subtraction is clamped at zero, so giving back more than is in flight cannot wrap the
    // unsigned count.
    inFlight_ -= std::min(inFlight_, bytes);
}

size_t UsbfsMemory::peak() const
{
    std::lock_guard lock(mutex_);
    return peak_;
}

int UsbfsMemory::refused() const
{
    std::lock_guard lock(mutex_);
    return refused_;
}

void UsbfsMemory::reset()
{
    std::lock_guard lock(mutex_);
    limit_ = kLinuxDefault;
    // The peak starts again from the bytes still in flight, not from zero, because URBs submitted
    // before the reset still hold memory.
    peak_ = inFlight_;
    refused_ = 0;
}

// ---- URBs ----

struct UsbfsDevice::Urb {
    UMockdevIoctlData *data = nullptr;   ///< the host's usbdevfs_urb, written back when reaped
    UMockdevIoctlData *buffer = nullptr; ///< its buffer
    uintptr_t address = 0;               ///< where the host keeps it: DISCARDURB names it so
    uint8_t type = 0;
    uint8_t endpoint = 0;
    size_t length = 0;
    // The command thread and the device's blocking read or write read this flag without taking the
    // mutex.
    std::atomic<bool> discarded{false};
    /// The submit was answered: umockdev no longer copies the URB back, so it may be worked on.
    bool submitted = false;
    // Both a discard and the device can end a URB; this flag lets only the first of them set the
    // status.
    bool completed = false;
    int status = 0; ///< written into the URB when it is reaped
    size_t actual = 0;
    /// A frame read whose length is not whole packets reads whole packets here, as the
    /// host controller would, and overflows when the device sends more than fits.
    std::vector<uint8_t> packets;

    // Drops the references that umockdev_ioctl_data_resolve handed out in submit.
    ~Urb()
    {
        if (buffer) g_object_unref(buffer);
        if (data) g_object_unref(data);
    }
    // This is the copy of the host's struct that umockdev holds; changes to it reach the host when
    // the reap completes.
    usbdevfs_urb &urb() { return *reinterpret_cast<usbdevfs_urb *>(data->data); }
    std::span<uint8_t> bytes() { return {buffer ? buffer->data : nullptr, length}; }
};

UsbfsDevice::UsbfsDevice(std::shared_ptr<cvsim::SimulatedDevice> device, UsbfsMemory &memory,
                         const std::string &node, uint8_t deviceNumber)
    : device_(std::move(device)), memory_(memory), deviceNumber_(deviceNumber)
{
    // A pipe in place of the node: libusb polls it for POLLOUT to learn that URBs wait.
    ::unlink(node.c_str());
    // The old node file is unlinked first so that mkfifo does not fail on an existing file.
    if (::mkfifo(node.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + node);
    pipe_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe_ < 0) throw std::runtime_error("open " + node);
    ::fcntl(pipe_, F_SETPIPE_SZ, 4096);
    // Nothing is reapable yet, so the pipe starts full and a poll for POLLOUT stays quiet.
    setReapable(false);

    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
    // The threads start last, once the pipe and the handler exist.
    commandThread_ = std::thread([this] { runCommands(); });
    frameThread_ = std::thread([this] { runFrames(); });
}

UsbfsDevice::~UsbfsDevice()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Both threads are woken and every endpoint is aborted, so that blocking device reads and
    // writes and awaitDiscard return before the joins.
    changed_.notify_all();
    device_->abort(cvsim::kCommandEndpoint);
    device_->abort(cvsim::kReplyEndpoint);
    device_->abort(cvsim::kFrameEndpoint);
    commandThread_.join();
    frameThread_.join();
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(handler_);
    ::close(pipe_);
    std::lock_guard lock(mutex_);
    // URBs that were never reaped still count against the shared budget, so their bytes are given
    // back here.
    for (const UrbPtr &urb : inFlight_) memory_.give(urb->length);
}

int UsbfsDevice::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    auto &device = *static_cast<UsbfsDevice *>(self);
    const Answer answer = device.handle(client);
    // The client is completed first because umockdev may copy the URB back until the submit is
    // answered. Device work on the URB starts only after that.
    umockdev_ioctl_client_complete(client, answer.first, answer.second);
    device.startSubmitted();
    return TRUE;
}

void UsbfsDevice::startSubmitted()
{
    {
        std::lock_guard lock(mutex_);
        for (const UrbPtr &urb : inFlight_) urb->submitted = true;
    }
    changed_.notify_all();
    startFrameRead();
}

Answer UsbfsDevice::handle(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // GET_CAPABILITIES and REAPURBNDELAY are served even after a disconnect, so libusb can still
    // reap what ended and then see ENODEV.
    if (request == USBDEVFS_GET_CAPABILITIES) {
        g_autoptr(UMockdevIoctlData) caps = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
        std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
        return kDone;
    }
    if (request == USBDEVFS_REAPURBNDELAY) return reap(client);
    {
        std::lock_guard lock(mutex_);
        if (disconnected_) return failure(ENODEV);
    }
    switch (request) {
    case USBDEVFS_SUBMITURB:
        return submit(client);
    case USBDEVFS_DISCARDURB:
        return discard(client);
    case USBDEVFS_RESET:
        return reset();
    case USBDEVFS_CLAIMINTERFACE:
    // Both ways of claiming the interface open the device.
    case USBDEVFS_DISCONNECT_CLAIM:
        // Claiming the interface is the host's opening of the device, releasing it the end.
        device_->open();
        return kDone;
    case USBDEVFS_RELEASEINTERFACE:
        device_->close();
        return kDone;
    case USBDEVFS_SETINTERFACE:
    // These are accepted but have no effect on the simulated device.
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        return kDone;
    case USBDEVFS_GETDRIVER:
        return failure(ENODATA); // no kernel driver is bound to the camera
    case USBDEVFS_GET_SPEED:
        return {kHighSpeed, 0};
    case USBDEVFS_CONNECTINFO: {
        g_autoptr(UMockdevIoctlData) info =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), nullptr);
        auto *connect = reinterpret_cast<usbdevfs_connectinfo *>(info->data);
        connect->devnum = deviceNumber_;
        connect->slow = 0;
        return kDone;
    }
    default:
        return failure(ENOTTY);
    }
}

Answer UsbfsDevice::submit(UMockdevIoctlClient *client)
{
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    auto urb = std::make_shared<Urb>();
    urb->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    // The host's URB pointer could not be read.
    if (!urb->data) return failure(EFAULT);
    urb->address = urb->data->client_addr;
    const usbdevfs_urb &request = urb->urb();
    if (request.buffer_length < 0) return failure(EINVAL);
    urb->type = request.type;
    urb->endpoint = request.endpoint;
    urb->length = static_cast<size_t>(request.buffer_length);
    if (urb->length > 0) {
        // The buffer is resolved through the pointer stored in the URB's buffer field.
        urb->buffer = umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                                  urb->length, nullptr);
        if (!urb->buffer) return failure(EFAULT);
    }
    // A refused URB is never listed; its Urb destructor drops the resolved data.
    if (!memory_.take(urb->length)) return failure(ENOMEM); // usbfs's memory limit
    {
        std::lock_guard lock(mutex_);
        // The URB is listed before it can complete, so that reap can erase it and discard can find
        // it.
        inFlight_.push_back(urb);
    }
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        // A control URB is answered inside the submit and is reapable at once.
        const auto [status, actual] = answerControl(urb->bytes());
        complete(urb, status, actual);
        return kDone;
    }
    // Any other URB type (isochronous, interrupt) ends at once with a stall.
    if (urb->type != USBDEVFS_URB_TYPE_BULK) {
        complete(urb, -EPIPE, 0);
        return kDone;
    }
    // Worked on once the submit is answered (startSubmitted).
    std::lock_guard lock(mutex_);
    (urb->endpoint == cvsim::kFrameEndpoint ? frames_ : commands_).push_back(urb);
    return kDone;
}

std::pair<int, size_t> UsbfsDevice::answerControl(std::span<uint8_t> bytes) const
{
    // Only GET_DESCRIPTOR of a string: the languages, the manufacturer and the serial number.
    if (bytes.size() < kSetupBytes || bytes[1] != kGetDescriptor || bytes[3] != kStringDescriptor)
        return {-EPIPE, 0};
    // The setup packet holds bRequest at byte 1, the descriptor index at byte 2, the descriptor
    // type at byte 3 and wLength at bytes 6 and 7. Index 0 asks for the list of languages.
    std::vector<uint8_t> answer;
    if (bytes[2] == 0)
        answer = {4, kStringDescriptor, kEnglish & 0xFF, kEnglish >> 8};
    else if (bytes[2] == kManufacturerString)
        answer = stringDescriptor(device_->manufacturerDescriptor());
    else if (bytes[2] == kSerialNumberString)
        answer = stringDescriptor(device_->serialNumberDescriptor());
    else
        return {-EPIPE, 0};
    const size_t wanted = static_cast<size_t>(bytes[6] | bytes[7] << 8);
    // The copy is the smallest of the descriptor, the room after the setup packet and wLength. An
    // 18-byte descriptor with wLength 2 copies 2 bytes.
    const size_t n = std::min({answer.size(), bytes.size() - kSetupBytes, wanted});
    std::copy_n(answer.begin(), n, bytes.begin() + kSetupBytes);
    return {0, n};
}

// ---- frame endpoint: one URB at a time on the device's queued read ----

void UsbfsDevice::startFrameRead()
{
    UrbPtr urb;
    {
        std::lock_guard lock(mutex_);
        // Only the head of frames_ is considered, and only once its submit was answered, so frame
        // reads keep submit order.
        if (frameOnDevice_ || frames_.empty() || !frames_.front()->submitted || stopping_) return;
        urb = frames_.front();
        frames_.pop_front();
        frameOnDevice_ = urb;
    }
    std::span<uint8_t> target = urb->bytes();
    if (urb->length % cvsim::kMaxPacketSize != 0) {
        // The length is rounded up to whole packets. With 512-byte packets, a 1000-byte URB reads
        // into a 1024-byte scratch buffer.
        urb->packets.resize((urb->length / cvsim::kMaxPacketSize + 1) * cvsim::kMaxPacketSize);
        target = urb->packets;
    }
    const cvsim::Status begun = device_->beginRead(cvsim::kFrameEndpoint, target, [this] {
        // Runs with the device's lock held: the frame thread finishes the read.
        {
            std::lock_guard lock(mutex_);
            frameEnded_ = true;
        }
        changed_.notify_all();
    });
    // If the device refuses the read, the URB ends with that status and the next queued frame URB
    // is tried.
    if (begun != cvsim::Status::Ok) {
        {
            std::lock_guard lock(mutex_);
            frameOnDevice_.reset();
        }
        complete(urb, urbStatusOf(begun, false), 0);
        startFrameRead();
    }
}

void UsbfsDevice::runFrames()
{
    std::unique_lock lock(mutex_);
    while (true) {
        // Each time the callback sets frameEnded_, the read that was on the device is finished.
        changed_.wait(lock, [this] { return stopping_ || frameEnded_; });
        if (stopping_) return;
        frameEnded_ = false;
        lock.unlock();
        frameReadEnded();
        lock.lock();
    }
}

void UsbfsDevice::frameReadEnded()
{
    size_t got = 0;
    const cvsim::Status status = device_->finishRead(got);
    UrbPtr urb;
    {
        std::lock_guard lock(mutex_);
        urb = std::exchange(frameOnDevice_, nullptr);
    }
    // Returns when no URB is on the device any more.
    if (!urb) return;
    int urbStatus = urbStatusOf(status, urb->discarded.load());
    size_t actual = got;
    // Reading into the scratch buffer copies only the URB's length. With a 1000-byte URB and 1024
    // bytes received, actual is 1000 and the status becomes -EOVERFLOW.
    if (!urb->packets.empty()) {
        actual = std::min(got, urb->length);
        std::copy_n(urb->packets.begin(), actual, urb->bytes().begin());
        if (got > urb->length && urbStatus == 0) urbStatus = -EOVERFLOW; // babble
    }
    complete(urb, urbStatus, actual);
    // Finishing one read starts the next queued one.
    startFrameRead();
}

// ---- command and reply endpoints: synchronous on the device, one at a time ----

void UsbfsDevice::runCommands()
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] {
            return stopping_ || (!commands_.empty() && commands_.front()->submitted);
        });
        if (stopping_) return;
        // The URB stays at the front of commands_ while it is transferred, so the next one waits
        // until it is popped.
        const UrbPtr urb = commands_.front();
        lock.unlock();
        transferCommand(urb);
        lock.lock();
        commands_.pop_front();
    }
}

void UsbfsDevice::transferCommand(const UrbPtr &urb)
{
    size_t done = 0;
    cvsim::Status status = cvsim::Status::Aborted;
    // Waits without limit: libusb keeps the time-out and discards the URB when it runs out.
    if (urb->discarded.load())
        status = cvsim::Status::Aborted;
    else if (urb->endpoint & 0x80)
        status = device_->read(urb->endpoint, urb->bytes(), -1, done, &urb->discarded);
    else
        status = device_->write(urb->endpoint, urb->bytes(), -1, done, &urb->discarded);
    // With replyAsTheReadTimesOut set, a reply read that succeeded waits for the host's discard
    // and then still completes with status 0 and the bytes read. The discard succeeds because the
    // URB has not completed yet.
    if (status == cvsim::Status::Ok && urb->endpoint == cvsim::kReplyEndpoint &&
        replyAsTheReadTimesOut_.exchange(false))
        awaitDiscard(*urb);
    complete(urb, urbStatusOf(status, urb->discarded.load()), done);
}

void UsbfsDevice::awaitDiscard(const Urb &urb)
{
    std::unique_lock lock(mutex_);
    // The discard sets the flag and then calls notify_all on changed_, which ends this wait.
    changed_.wait(lock, [&] { return urb.discarded.load() || stopping_; });
}

// ---- completion, reaping, discarding ----

void UsbfsDevice::complete(const UrbPtr &urb, int status, size_t actual)
{
    std::lock_guard lock(mutex_);
    // The first completion wins; any later one is ignored.
    if (urb->completed) return;
    urb->completed = true;
    urb->status = status;
    urb->actual = actual;
    if (holding_) {
        held_.push_back(urb);
        return;
    }
    reapable_.push_back(urb);
    // Draining the pipe makes the node writable, which is the signal that libusb polls for.
    setReapable(true);
}

void UsbfsDevice::holdCompletions(bool hold)
{
    std::lock_guard lock(mutex_);
    holding_ = hold;
    if (hold || held_.empty()) return;
    // Releasing the hold moves held URBs in order behind those already reapable.
    reapable_.insert(reapable_.end(), held_.begin(), held_.end());
    held_.clear();
    setReapable(true);
}

size_t UsbfsDevice::heldCompletions()
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

Answer UsbfsDevice::reap(UMockdevIoctlClient *client)
{
    UrbPtr urb;
    {
        std::lock_guard lock(mutex_);
        if (reapable_.empty()) {
            // After a disconnect the node stays quiet once everything was reaped.
            setReapable(false);
            // An empty queue refills the pipe. After a disconnect the host gets ENODEV rather than
            // EAGAIN.
            return failure(disconnected_ ? ENODEV : EAGAIN);
        }
        urb = reapable_.front();
        reapable_.pop_front();
        std::erase(inFlight_, urb);
        if (reapable_.empty()) setReapable(false);
    }
    // The URB's bytes are freed at reap time, not at completion, as in usbfs.
    memory_.give(urb->length);
    urb->urb().status = urb->status;
    urb->urb().actual_length = static_cast<int>(urb->actual);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    g_autoptr(UMockdevIoctlData) slot =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), nullptr);
    // Writes the host's own URB address into its pointer slot, so the host finds the URB it
    // submitted.
    if (!slot || !umockdev_ioctl_data_set_ptr(slot, 0, urb->data)) return failure(EFAULT);
    return kDone; // the URB and its buffer go back to the host when the ioctl completes
}

Answer UsbfsDevice::discard(UMockdevIoctlClient *client)
{
    uintptr_t address = 0;
    // DISCARDURB passes the URB's address as the argument itself, so the first bytes of arg are
    // that address.
    std::memcpy(&address, umockdev_ioctl_client_get_arg(client)->data, sizeof address);
    UrbPtr urb;
    bool waiting = false;
    {
        std::lock_guard lock(mutex_);
        for (const UrbPtr &u : inFlight_)
            if (u->address == address && !u->completed) urb = u;
        // An unknown URB, or one already completed but not yet reaped, cannot be discarded.
        if (!urb) return failure(EINVAL);
        urb->discarded.store(true);
        const auto queued = std::find(frames_.begin(), frames_.end(), urb);
        waiting = queued != frames_.end();
        if (waiting) frames_.erase(queued);
    }
    changed_.notify_all();
    // A frame URB that is still queued ends here. A URB on the device ends when the aborted
    // transfer returns, and reads as -ENOENT through the discarded flag.
    if (waiting)
        complete(urb, -ENOENT, 0);
    else
        device_->abort(urb->endpoint); // ends the transfer the device is working on
    return kDone;
}

Answer UsbfsDevice::reset()
{
    // The count includes resets that fail.
    ++resets_;
    if (failNextReset_.exchange(false)) return failure(ENODEV);
    device_->resetPort();
    return kDone;
}

void UsbfsDevice::disconnect()
{
    std::vector<UrbPtr> waiting;
    {
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        waiting.assign(frames_.begin(), frames_.end());
        frames_.clear();
    }
    // Only queued frame URBs end here. A URB on the device ends through the device's own answer.
    for (const UrbPtr &urb : waiting) complete(urb, -ESHUTDOWN, 0);
    std::lock_guard lock(mutex_);
    // The node is made writable even when nothing is reapable, so libusb polls, reaps what is left
    // and then gets ENODEV.
    setReapable(true);
}

void UsbfsDevice::setReapable(bool reapable)
{
    std::array<uint8_t, 4096> bytes{};
    if (reapable) {
        // Reading the pipe empty makes it writable. Writing until the non-blocking write fails
        // fills it.
        while (::read(pipe_, bytes.data(), bytes.size()) > 0) {
        }
    } else {
        while (::write(pipe_, bytes.data(), bytes.size()) > 0) {
        }
    }
}

} // namespace cvtest
