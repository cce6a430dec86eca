/*
 * Implements the UsbClient operations on the process-wide simulated bus, forwarding each call to
 * the open SimulatedDevice and mapping its cvsim status to a UsbStatus. For the object's lifetime
 * the client listens to the bus and turns arrivals and removals into device-change messages for
 * the window. deviceCount() takes the snapshot that open() indexes into. open() reuses a counted
 * device that stayed plugged since the count; otherwise it takes the device now at that scene
 * place, but only if it shows the asked identity. open_ is written under openMutex_ so that
 * abort() and the removal listener can read it from other threads.
 */
#include "SimulatedClient.h"

#include <algorithm>

namespace cvusb
{

namespace
{

// Failed and any value not listed here fall through to UsbStatus::Failed.
UsbStatus statusOf(cvsim::Status status)
{
    switch (status) {
    case cvsim::Status::Ok:
        return UsbStatus::Ok;
    case cvsim::Status::TimedOut:
        return UsbStatus::TimedOut;
    case cvsim::Status::Aborted:
        return UsbStatus::Aborted;
    case cvsim::Status::NoDevice:
        return UsbStatus::NoDevice;
    case cvsim::Status::Failed:
        break;
    }
    return UsbStatus::Failed;
}

} // namespace

SimulatedClient::SimulatedClient(cvp::HWND window, const std::string &scenePath)
    : bus_(cvsim::SimulatedBus::instance()), window_(window)
{
    bus_.useScene(scenePath);
    bus_.addListener(this);
    bus_.watchScene(true); // an edit of the scene reaches the window as a real bus tells it
}

SimulatedClient::~SimulatedClient()
{
    bus_.watchScene(false);
    bus_.removeListener(this); // no notice is posted after this
    close();
}

int SimulatedClient::deviceCount()
{
    bus_.refreshScene();
    snapshot_.clear();
    for (auto &device : bus_.pluggedDevices()) {
        // The generation at count time lets Counted::neverLeft() tell whether this same object was
        // unplugged and replugged since.
        const uint64_t generation = device->plugGeneration();
        snapshot_.push_back({std::move(device), generation});
    }
    // Only the reported count is capped at 255; the snapshot keeps every plugged device.
    return static_cast<int>(std::min<size_t>(snapshot_.size(), 255));
}

std::shared_ptr<cvsim::SimulatedDevice> SimulatedClient::atThePlaceOf(const Counted &counted)
{
    bus_.refreshScene(); // an edit of the scene that the watcher has not applied yet
    // Matching by scene index and section rather than by object finds the new object made for an
    // entry dropped from the scene and added again.
    for (auto &device : bus_.pluggedDevices())
        if (device->index() == counted.device->index() &&
            device->section() == counted.device->section())
            return device;
    return nullptr;
}

bool SimulatedClient::open(int index, const DeviceIdentity *unit)
{
    close();
    // An open() without an earlier count takes the count now.
    if (snapshot_.empty()) deviceCount();
    if (index < 0 || static_cast<size_t>(index) >= snapshot_.size()) return false;
    Counted &counted = snapshot_[static_cast<size_t>(index)];
    // A device that stayed on the bus since the count is opened without the identity check, even
    // when `unit` is given.
    if (counted.neverLeft()) return openDevice(counted.device);
    const auto found = atThePlaceOf(counted);
    if (!found) return false;
    const uint64_t generation =
        found->plugGeneration(); // before the check, which holds for this stay
    if (!openDevice(found)) return false;
    // The identity can only be read from an open device, so a mismatch closes it again, leaving
    // nothing open.
    if (!isUnit(unit)) {
        close();
        return false;
    }
    // The entry now holds the found device and its current generation, so the next open() of this
    // index takes the neverLeft() path.
    counted = {found, generation};
    return true;
}

bool SimulatedClient::openDevice(const std::shared_ptr<cvsim::SimulatedDevice> &device)
{
    if (!device->open()) return false;
    // Every opening resets each endpoint to the default transfer size, discarding sizes set during
    // an earlier opening.
    for (const cvsim::EndpointDescriptor &endpoint : device->endpoints())
        device->setTransferSize(endpoint.address, kDefaultTransferSize);
    std::lock_guard lock(openMutex_);
    open_ = device;
    return true;
}

void SimulatedClient::close()
{
    // Does nothing when no device is open; the device is closed before open_ is cleared under the
    // lock.
    if (!open_) return;
    open_->close();
    std::lock_guard lock(openMutex_);
    open_.reset();
}

bool SimulatedClient::identity(DeviceIdentity &out)
{
    if (!open_) return false;
    out.vendorId = open_->vendorId();
    out.productId = open_->productId();
    out.manufacturer = open_->manufacturerDescriptor();
    out.serialNumber = open_->serialNumberDescriptor();
    return true;
}

uint64_t SimulatedClient::busAddress()
{
    return open_ ? open_->busAddress() : 0;
}

std::vector<EndpointInfo> SimulatedClient::endpoints()
{
    std::vector<EndpointInfo> endpoints;
    if (!open_) return endpoints;
    for (const cvsim::EndpointDescriptor &endpoint : open_->endpoints())
        endpoints.push_back({endpoint.address, true, endpoint.maxPacketSize});
    return endpoints;
}

UsbStatus SimulatedClient::transfer(uint8_t endpoint, std::span<uint8_t> buffer, Millis timeout,
                                    size_t &done)
{
    if (!open_) return UsbStatus::Failed;
    // Bit 7 set marks an IN endpoint, so the transfer is a read; otherwise it is a write.
    if (endpoint & 0x80) return statusOf(open_->read(endpoint, buffer, timeout, done));
    return statusOf(open_->write(endpoint, buffer, timeout, done));
}

UsbStatus SimulatedClient::beginRead(uint8_t endpoint, std::span<uint8_t> buffer,
                                     cvp::AutoResetEvent &completed)
{
    if (!open_) return UsbStatus::Failed;
    // The device's completion callback sets `completed`, which the lambda holds by reference.
    return statusOf(open_->beginRead(endpoint, buffer, [&completed] { completed.set(); }));
}

UsbStatus SimulatedClient::finishRead(size_t &done)
{
    if (!open_) return UsbStatus::Failed;
    return statusOf(open_->finishRead(done));
}

void SimulatedClient::abort()
{
    std::shared_ptr<cvsim::SimulatedDevice> device;
    {
        std::lock_guard lock(openMutex_);
        // The copy keeps the device alive while its endpoints are aborted, even if close() resets
        // open_ meanwhile.
        device = open_;
    }
    if (!device) return;
    // Aborting every endpoint cuts short both a synchronous transfer and the queued read.
    for (const cvsim::EndpointDescriptor &endpoint : device->endpoints())
        device->abort(endpoint.address);
}

void SimulatedClient::setTransferSize(uint8_t endpoint, size_t bytes)
{
    if (open_) open_->setTransferSize(endpoint, bytes);
}

bool SimulatedClient::resetPort()
{
    if (!open_) return false;
    open_->resetPort();
    return true;
}

bool SimulatedClient::cyclePort()
{
    if (!open_) return false;
    const auto index = static_cast<size_t>(open_->index());
    bus_.unplug(index);
    bus_.replug(index);
    close(); // the opening ended when the device left the bus
    // Always false: the unplug ended the opening, so a caller must open the device again.
    return false;
}

void SimulatedClient::deviceArrived(cvsim::SimulatedDevice &)
{
    cvp::postDeviceChange(window_, cvp::DBT_DEVICEARRIVAL, cvp::DBT_DEVTYP_DEVICEINTERFACE);
}

void SimulatedClient::deviceRemoved(cvsim::SimulatedDevice &device)
{
    bool wasOpen = false;
    {
        std::lock_guard lock(openMutex_);
        wasOpen = open_.get() == &device;
    }
    // For the open device, the handle notice (type 6) is posted before the interface notice (type
    // 5).
    if (wasOpen)
        cvp::postDeviceChange(window_, cvp::DBT_DEVICEREMOVECOMPLETE, cvp::DBT_DEVTYP_HANDLE);
    cvp::postDeviceChange(window_, cvp::DBT_DEVICEREMOVECOMPLETE, cvp::DBT_DEVTYP_DEVICEINTERFACE);
}

} // namespace cvusb
