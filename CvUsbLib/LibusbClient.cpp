#include "LibusbClient.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace cvusb
{

namespace
{

UsbStatus statusOfError(int rc)
{
    switch (rc) {
    case LIBUSB_SUCCESS:
        return UsbStatus::Ok;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbStatus::TimedOut;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbStatus::NoDevice;
    case LIBUSB_ERROR_INTERRUPTED:
        return UsbStatus::Aborted;
    default:
        return UsbStatus::Failed;
    }
}

UsbStatus statusOfTransfer(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbStatus::Ok;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return UsbStatus::TimedOut;
    case LIBUSB_TRANSFER_CANCELLED:
        return UsbStatus::Aborted;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbStatus::NoDevice;
    default:
        return UsbStatus::Failed;
    }
}

/// Enumeration order that does not depend on libusb's list order: bus, then port path.
bool busOrder(libusb_device *a, libusb_device *b)
{
    std::array<uint8_t, 8> pathA{}, pathB{};
    const int lengthA = libusb_get_port_numbers(a, pathA.data(), pathA.size());
    const int lengthB = libusb_get_port_numbers(b, pathB.data(), pathB.size());
    const auto keyA = std::make_pair(libusb_get_bus_number(a), pathA);
    const auto keyB = std::make_pair(libusb_get_bus_number(b), pathB);
    return keyA != keyB ? keyA < keyB : lengthA < lengthB;
}

constexpr int kEventPollMs = 100;

} // namespace

unsigned libusbTimeoutOf(Millis timeout)
{
    // libusb reads 0 as "no limit"; its shortest bounded wait is one millisecond.
    if (timeout < 0) return 0;
    return timeout == 0 ? 1u : static_cast<unsigned>(timeout);
}

LibusbClient::LibusbClient(cvp::HWND window, std::vector<VidPid> allowList)
    : window_(window), allowList_(std::move(allowList))
{
    // Without libusb (no USB on this machine) the client simply presents no device.
    if (libusb_init(&context_) != LIBUSB_SUCCESS) {
        context_ = nullptr;
        return;
    }
    read_ = libusb_alloc_transfer(0);
    if (window_ != 0) registerHotplug();
    try {
        events_ = std::thread([this] { runEvents(); });
    } catch (...) {
        releaseContext();
        throw;
    }
}

LibusbClient::~LibusbClient()
{
    close();
    releaseSnapshot();
    if (!context_) return;
    deregisterHotplug(); // no notice is posted while the client goes
    stopEvents_.store(true);
    libusb_interrupt_event_handler(context_);
    events_.join();
    releaseContext();
}

void LibusbClient::deregisterHotplug()
{
    for (int handle : hotplugHandles_) libusb_hotplug_deregister_callback(context_, handle);
    hotplugHandles_.clear();
}

void LibusbClient::releaseContext()
{
    deregisterHotplug();
    libusb_free_transfer(read_);
    read_ = nullptr;
    libusb_exit(context_);
    context_ = nullptr;
}

void LibusbClient::registerHotplug()
{
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return;
    const auto callback = [](libusb_context *, libusb_device *device, libusb_hotplug_event event,
                             void *self) -> int {
        static_cast<LibusbClient *>(self)->onHotplug(device,
                                                     event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
        return 0; // stay registered
    };
    const int events = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    for (const VidPid &id : allowList_) {
        libusb_hotplug_callback_handle handle = 0;
        if (libusb_hotplug_register_callback(context_, events, 0, id.vendorId, id.productId,
                                             LIBUSB_HOTPLUG_MATCH_ANY, callback, this,
                                             &handle) == LIBUSB_SUCCESS)
            hotplugHandles_.push_back(handle);
    }
}

// Runs wherever libusb handles events (the event thread, or a thread inside a synchronous
// libusb call): only posts messages and takes no caller's lock.
void LibusbClient::onHotplug(libusb_device *device, bool arrived)
{
    if (arrived)
        cvp::postDeviceChange(window_, cvp::DBT_DEVICEARRIVAL, cvp::DBT_DEVTYP_DEVICEINTERFACE);
    else
        postRemoval(device == openDevice_.load());
}

void LibusbClient::postRemoval(bool openDevice)
{
    if (openDevice)
        cvp::postDeviceChange(window_, cvp::DBT_DEVICEREMOVECOMPLETE, cvp::DBT_DEVTYP_HANDLE);
    cvp::postDeviceChange(window_, cvp::DBT_DEVICEREMOVECOMPLETE, cvp::DBT_DEVTYP_DEVICEINTERFACE);
}

UsbStatus LibusbClient::noted(UsbStatus status)
{
    // Without hot-plug support a lost device is only seen here: tell the window once.
    if (status == UsbStatus::NoDevice && hotplugHandles_.empty() && window_ != 0 &&
        !removalPosted_.exchange(true))
        postRemoval(true);
    return status;
}

void LibusbClient::runEvents()
{
    while (!stopEvents_.load()) {
        timeval poll{0, kEventPollMs * 1000};
        // A persistent error would return at once every time: wait the poll time instead of
        // spinning.
        if (libusb_handle_events_timeout_completed(context_, &poll, nullptr) != LIBUSB_SUCCESS)
            std::this_thread::sleep_for(std::chrono::milliseconds(kEventPollMs));
    }
}

bool LibusbClient::isAllowed(libusb_device *device) const
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    const VidPid id{descriptor.idVendor, descriptor.idProduct};
    return std::find(allowList_.begin(), allowList_.end(), id) != allowList_.end();
}

void LibusbClient::releaseSnapshot()
{
    for (const Counted &counted : snapshot_) libusb_unref_device(counted.device);
    snapshot_.clear();
}

LibusbClient::BusPlace LibusbClient::placeOf(libusb_device *device)
{
    BusPlace place;
    place.bus = libusb_get_bus_number(device);
    place.depth = libusb_get_port_numbers(device, place.ports.data(), place.ports.size());
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS) {
        place.vendorId = descriptor.idVendor;
        place.productId = descriptor.idProduct;
    }
    return place;
}

int LibusbClient::deviceCount()
{
    releaseSnapshot();
    if (!context_) return 0;
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < n; ++i)
        if (isAllowed(list[i])) snapshot_.push_back({libusb_ref_device(list[i]), placeOf(list[i])});
    if (n >= 0) libusb_free_device_list(list, 1);
    std::sort(snapshot_.begin(), snapshot_.end(),
              [](const Counted &a, const Counted &b) { return busOrder(a.device, b.device); });
    return static_cast<int>(std::min<size_t>(snapshot_.size(), 255));
}

std::vector<libusb_device *> LibusbClient::candidatesFor(const Counted &counted)
{
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(context_, &list);
    // The bus cannot be listed: try the device of the count.
    if (n < 0) return {libusb_ref_device(counted.device)};
    // libusb keeps one device object while the device stays on the bus, so the one of the
    // count is still listed unless it left.
    const bool stayed = std::find(list, list + n, counted.device) != list + n;
    std::vector<libusb_device *> candidates;
    for (ssize_t i = 0; i < n; ++i)
        if (stayed ? list[i] == counted.device : placeOf(list[i]) == counted.place)
            candidates.push_back(libusb_ref_device(list[i]));
    libusb_free_device_list(list, 1);
    return candidates;
}

bool LibusbClient::open(int index, const DeviceIdentity *unit)
{
    close();
    if (snapshot_.empty()) deviceCount();
    if (index < 0 || static_cast<size_t>(index) >= snapshot_.size()) return false;
    Counted &counted = snapshot_[static_cast<size_t>(index)];
    const std::vector<libusb_device *> candidates = candidatesFor(counted);
    libusb_device *taken = nullptr;
    for (libusb_device *device : candidates) {
        if (!openDevice(device)) continue;
        if (device == counted.device || isUnit(unit)) {
            taken = device;
            break;
        }
        close();
    }
    if (taken && taken != counted.device) {
        libusb_unref_device(counted.device);
        counted.device = libusb_ref_device(taken);
    }
    for (libusb_device *device : candidates) libusb_unref_device(device);
    return taken != nullptr;
}

bool LibusbClient::openDevice(libusb_device *device)
{
    libusb_device_handle *handle = nullptr;
    if (libusb_open(device, &handle) != LIBUSB_SUCCESS) return false;
    {
        std::lock_guard lock(mutex_);
        handle_ = handle;
        transferSizes_.clear(); // every opening starts with the default transfer sizes
        carry_.clear();
    }
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS &&
        config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor &interface = config->interface[0].altsetting[0];
        if (libusb_claim_interface(handle_, interface.bInterfaceNumber) == LIBUSB_SUCCESS) {
            claimedInterface_ = interface.bInterfaceNumber;
            for (int e = 0; e < interface.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor &ep = interface.endpoint[e];
                const bool bulk = (ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_BULK;
                endpoints_.push_back(
                    {ep.bEndpointAddress, bulk, static_cast<uint16_t>(ep.wMaxPacketSize & 0x7FF)});
            }
        }
    }
    libusb_free_config_descriptor(config);
    if (claimedInterface_ < 0) {
        close();
        return false;
    }
    openDevice_.store(device);
    removalPosted_ = false;
    return true;
}

void LibusbClient::close()
{
    if (!handle_) return;
    cancelQueuedRead();
    openDevice_.store(nullptr);
    libusb_device_handle *handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        handle = std::exchange(handle_, nullptr);
        queued_ = QueuedRead{};
    }
    // Outside the lock: closing may complete transfers, whose callbacks take it.
    if (claimedInterface_ >= 0) libusb_release_interface(handle, claimedInterface_);
    claimedInterface_ = -1;
    libusb_close(handle);
    endpoints_.clear();
}

void LibusbClient::cancelQueuedRead()
{
    // The client's own state, not the caller's event: the caller may be waiting on that.
    std::unique_lock lock(mutex_);
    if (!queued_.inFlight) return;
    queued_.cancelled = true;
    libusb_cancel_transfer(read_);
    readIdle_.wait(lock, [this] { return !queued_.inFlight; }); // the buffer is let go
}

std::u16string LibusbClient::readString(uint8_t index)
{
    std::array<uint8_t, 255> raw{};
    if (index == 0) return {};
    // String descriptor 0 lists the languages; ask in the first one.
    const int languages = libusb_get_string_descriptor(handle_, 0, 0, raw.data(), raw.size());
    if (languages < 4) return {};
    const uint16_t language = static_cast<uint16_t>(raw[2] | raw[3] << 8);
    const int length =
        libusb_get_string_descriptor(handle_, index, language, raw.data(), raw.size());
    if (length < 2 || raw[1] != LIBUSB_DT_STRING) return {};
    const int end = std::min(length, static_cast<int>(raw[0]));
    std::u16string text;
    for (int i = 2; i + 1 < end; i += 2)
        text.push_back(static_cast<char16_t>(raw[i] | raw[i + 1] << 8));
    return text;
}

bool LibusbClient::identity(DeviceIdentity &out)
{
    if (!handle_) return false;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(libusb_get_device(handle_), &descriptor) != LIBUSB_SUCCESS)
        return false;
    out.vendorId = descriptor.idVendor;
    out.productId = descriptor.idProduct;
    out.manufacturer = readString(descriptor.iManufacturer);
    out.serialNumber = readString(descriptor.iSerialNumber);
    return true;
}

uint64_t LibusbClient::busAddress()
{
    if (!handle_) return 0;
    libusb_device *device = libusb_get_device(handle_);
    return uint64_t{libusb_get_bus_number(device)} << 8 | libusb_get_device_address(device);
}

std::vector<EndpointInfo> LibusbClient::endpoints()
{
    return endpoints_;
}

// Submitted here and completed on the event thread rather than through libusb's synchronous
// call, so that abort() can cancel it from another thread. libusb cancels it itself when the
// time-out runs out; either way it is awaited, so the buffer is let go before returning.
UsbStatus LibusbClient::transfer(uint8_t endpoint, std::span<uint8_t> buffer, Millis timeout,
                                 size_t &done)
{
    std::unique_lock lock(mutex_);
    if (!handle_) return UsbStatus::Failed;
    libusb_transfer *transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) return UsbStatus::Failed;
    libusb_fill_bulk_transfer(transfer, handle_, endpoint, buffer.data(),
                              static_cast<int>(buffer.size()), transferCompleted, this,
                              libusbTimeoutOf(timeout));
    const int rc = libusb_submit_transfer(transfer);
    UsbStatus status = statusOfError(rc);
    if (rc == LIBUSB_SUCCESS) {
        sync_ = transfer;
        syncInFlight_ = true;
        syncDone_.wait(lock, [this] { return !syncInFlight_; });
        sync_ = nullptr;
        status = statusOfTransfer(transfer->status);
        done = static_cast<size_t>(std::max(transfer->actual_length, 0));
    }
    lock.unlock();
    libusb_free_transfer(transfer);
    return noted(status);
}

// Runs wherever libusb handles events; takes only the client's own lock.
void LibusbClient::transferCompleted(libusb_transfer *transfer)
{
    auto *self = static_cast<LibusbClient *>(transfer->user_data);
    std::lock_guard lock(self->mutex_);
    self->syncInFlight_ = false;
    self->syncDone_.notify_all();
}

void LibusbClient::readCompleted(libusb_transfer *transfer)
{
    static_cast<LibusbClient *>(transfer->user_data)->pieceCompleted();
}

size_t LibusbClient::transferSize(uint8_t endpoint) const
{
    const auto it = transferSizes_.find(endpoint);
    return it == transferSizes_.end() ? kDefaultTransferSize : it->second;
}

uint16_t LibusbClient::packetSize(uint8_t endpoint) const
{
    for (const EndpointInfo &info : endpoints_)
        if (info.address == endpoint && info.maxPacketSize > 0) return info.maxPacketSize;
    return 512;
}

// Called with mutex_ held. Whole packets go straight into the caller's buffer; a rest shorter
// than a packet is read as one whole packet into bounce_, since a device that sends a full
// packet into a shorter buffer makes the transfer fail as an overflow.
bool LibusbClient::submitPiece()
{
    const size_t packet = packetSize(queued_.endpoint);
    const size_t left = queued_.buffer.size() - queued_.done;
    const size_t wholePackets = left - left % packet;
    const size_t most = std::max(transferSize(queued_.endpoint) / packet * packet, packet);
    queued_.bounced = wholePackets == 0;
    queued_.piece = queued_.bounced ? left : std::min(wholePackets, most);
    bounce_.resize(packet);
    uint8_t *target = queued_.bounced ? bounce_.data() : queued_.buffer.data() + queued_.done;
    const size_t length = queued_.bounced ? packet : queued_.piece;
    libusb_fill_bulk_transfer(read_, handle_, queued_.endpoint, target, static_cast<int>(length),
                              readCompleted, this, 0);
    const int rc = libusb_submit_transfer(read_);
    queued_.inFlight = rc == LIBUSB_SUCCESS;
    if (!queued_.inFlight) queued_.status = statusOfError(rc);
    return queued_.inFlight;
}

// Runs wherever libusb handles events: the event thread, or a thread inside a synchronous
// libusb call. Takes only the client's own lock.
void LibusbClient::pieceCompleted()
{
    std::lock_guard lock(mutex_);
    const auto got = static_cast<size_t>(std::max(read_->actual_length, 0));
    const size_t taken = std::min(got, queued_.piece);
    if (queued_.bounced) {
        // What does not fit stays for the next read, so the stream loses no byte.
        std::copy_n(bounce_.begin(), taken, queued_.buffer.begin() + queued_.done);
        carry_.assign(bounce_.begin() + taken, bounce_.begin() + got);
    }
    queued_.done += taken;
    queued_.status = statusOfTransfer(read_->status);
    queued_.inFlight = false;
    // A full piece with more to read goes on; a short piece ends the read, as one transfer.
    const bool unfinished = queued_.status == UsbStatus::Ok && got == queued_.piece &&
                            queued_.done < queued_.buffer.size();
    // A cancel that came when the piece had already completed finds nothing to cancel, yet it
    // stops the read part-way all the same: the rest is still on its way.
    if (unfinished && queued_.cancelled) queued_.status = UsbStatus::Aborted;
    const bool more = unfinished && !queued_.cancelled;
    if (more && submitPiece()) return;
    readIdle_.notify_all();
    queued_.completed->set();
}

UsbStatus LibusbClient::beginRead(uint8_t endpoint, std::span<uint8_t> buffer,
                                  cvp::AutoResetEvent &completed)
{
    std::lock_guard lock(mutex_);
    if (!handle_ || !read_ || queued_.active) return UsbStatus::Failed;
    queued_ = QueuedRead{};
    queued_.endpoint = endpoint;
    queued_.buffer = buffer;
    queued_.completed = &completed;
    // Bytes left over from the packet that ended the last read come first.
    const size_t carried = std::min(carry_.size(), buffer.size());
    std::copy_n(carry_.begin(), carried, buffer.begin());
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(carried));
    queued_.done = carried;
    if (queued_.done == buffer.size()) {
        queued_.active = true;
        completed.set();
        return UsbStatus::Ok;
    }
    if (!submitPiece()) return noted(queued_.status);
    queued_.active = true;
    return UsbStatus::Ok;
}

UsbStatus LibusbClient::finishRead(size_t &done)
{
    UsbStatus status = UsbStatus::Failed;
    {
        std::lock_guard lock(mutex_);
        if (!queued_.active || queued_.inFlight) return UsbStatus::Failed;
        queued_.active = false;
        done = queued_.done;
        status = queued_.status;
    }
    return noted(status);
}

void LibusbClient::abort()
{
    std::lock_guard lock(mutex_);
    if (syncInFlight_) libusb_cancel_transfer(sync_);
    if (!queued_.inFlight) return;
    queued_.cancelled = true;
    libusb_cancel_transfer(read_);
}

void LibusbClient::setTransferSize(uint8_t endpoint, size_t bytes)
{
    std::lock_guard lock(mutex_);
    transferSizes_[endpoint] = bytes;
}

bool LibusbClient::resetPort()
{
    if (!handle_) return false;
    const int rc = libusb_reset_device(handle_);
    if (rc != LIBUSB_ERROR_NOT_FOUND && rc != LIBUSB_ERROR_NO_DEVICE) return true;
    // The handle is dead: let it go. The next opening finds the device again at its place.
    close();
    return false;
}

// libusb cannot power-cycle a port; a reset makes the device enumerate again.
bool LibusbClient::cyclePort()
{
    return resetPort();
}

} // namespace cvusb
