#include "UmockdevBus.h"

#include <umockdev.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace cvtest
{

namespace
{

constexpr int kBusNumber = 1;

/// The number Linux gives a device at its arrival (1..127, the root hub has 1): from the
/// address the simulated bus gave it, so a new testbed in the same process numbers on, as the
/// kernel does, instead of giving the next camera the number of the last one.
int deviceNumberOf(const cvsim::SimulatedDevice &device)
{
    return 2 + static_cast<int>((device.busAddress() - 1) % 126);
}

uint8_t lowByte(unsigned v)
{
    return static_cast<uint8_t>(v & 0xFF);
}

uint8_t highByte(unsigned v)
{
    return static_cast<uint8_t>(v >> 8 & 0xFF);
}

/// The device and configuration descriptors the camera presents: one interface with its
/// endpoints, bulk, 512-byte packets, and the manufacturer and serial-number strings.
std::vector<uint8_t> descriptorsOf(const cvsim::SimulatedDevice &device)
{
    const auto endpoints = device.endpoints();
    const unsigned total = 9 + 9 + 7 * static_cast<unsigned>(endpoints.size());
    std::vector<uint8_t> bytes = {18,
                                  1,
                                  0x00,
                                  0x02,
                                  0xFF,
                                  0,
                                  0,
                                  64, // USB 2.0, vendor class
                                  lowByte(device.vendorId()),
                                  highByte(device.vendorId()), //
                                  lowByte(device.productId()),
                                  highByte(device.productId()), //
                                  0x00,
                                  0x01,
                                  kManufacturerString,
                                  0,
                                  kSerialNumberString,
                                  1, // strings, one configuration
                                  9,
                                  2,
                                  lowByte(total),
                                  highByte(total),
                                  1,
                                  1,
                                  0,
                                  0x80,
                                  250, // one configuration
                                  9,
                                  4,
                                  0,
                                  0,
                                  static_cast<uint8_t>(endpoints.size()),
                                  0xFF,
                                  0,
                                  0,
                                  0}; // one interface
    for (const cvsim::EndpointDescriptor &e : endpoints)
        bytes.insert(bytes.end(), {7, 5, e.address, 0x02, lowByte(e.maxPacketSize),
                                   highByte(e.maxPacketSize), 0});
    return bytes;
}

std::string threeDigits(int n)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

} // namespace

#if defined(__SANITIZE_THREAD__)
// umockdev's testbed worker and GLib, which it runs on, are not built for ThreadSanitizer:
// their hand-over of ioctl data and the teardown of their own locks look like races from
// outside. The same holds for libusb's hand-over of a finished transfer between the thread
// that handled its completion and the one that frees it. Only their frames are suppressed.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions()
{
    return "race:libumockdev.so\nrace:libglib-2.0.so\nrace:libgobject-2.0.so\n"
           "race:libusb-1.0.so\n";
}
#endif

bool UmockdevBus::preloaded()
{
    return umockdev_in_mock_environment();
}

UmockdevBus::UmockdevBus() : testbed_(umockdev_testbed_new()) {}

UmockdevBus::~UmockdevBus()
{
    if (bus_) bus_->removeListener(this);
    present_.clear();
    gone_.clear();
    g_object_unref(testbed_);
}

void UmockdevBus::mirror(cvsim::SimulatedBus &bus)
{
    bus_ = &bus;
    for (const auto &device : bus.pluggedDevices()) add(device);
    bus.addListener(this);
}

void UmockdevBus::withdraw()
{
    if (bus_) bus_->removeListener(this);
    bus_ = nullptr;
    std::map<int, Entry> present;
    std::vector<Entry> gone;
    {
        std::lock_guard lock(mutex_);
        for (auto &[index, entry] : present_) {
            entry.usbfs->disconnect();
            umockdev_testbed_uevent(testbed_, entry.sysfsPath.c_str(), "remove");
            umockdev_testbed_remove_device(testbed_, entry.sysfsPath.c_str());
        }
        present.swap(present_);
        gone.swap(gone_);
        devices_.clear();
        // The testbed keeps the handler of a node, and its socket, until told to let go.
        for (const auto &[index, entry] : present)
            umockdev_testbed_detach_ioctl(testbed_, entry.node.c_str(), nullptr);
        for (const Entry &entry : gone)
            umockdev_testbed_detach_ioctl(testbed_, entry.node.c_str(), nullptr);
    }
    // Outside the lock: each usbfs side joins its threads as it goes.
    present.clear();
    gone.clear();
}

void UmockdevBus::add(const std::shared_ptr<cvsim::SimulatedDevice> &device)
{
    std::lock_guard lock(mutex_);
    devices_[device.get()] = device;
    const int number = deviceNumberOf(*device);
    const std::string port = std::to_string(kBusNumber) + "-" + std::to_string(device->index() + 1);
    const std::string node = "bus/usb/" + threeDigits(kBusNumber) + "/" + threeDigits(number);
    const std::string record =
        "P: /devices/" + port + "\nN: " + node +
        "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/" + node +
        "\nE: BUSNUM=" + threeDigits(kBusNumber) + "\nE: DEVNUM=" + threeDigits(number) +
        "\nA: busnum=" + std::to_string(kBusNumber) + "\nA: devnum=" + std::to_string(number) +
        "\nA: speed=480\nA: bConfigurationValue=1\n";
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev: " + message);
    }
    const std::string sysfs = "/sys/devices/" + port;
    auto descriptors = descriptorsOf(*device);
    umockdev_testbed_set_attribute_binary(testbed_, sysfs.c_str(), "descriptors",
                                          descriptors.data(), static_cast<int>(descriptors.size()));
    g_autofree gchar *root = umockdev_testbed_get_root_dir(testbed_);
    auto usbfs = std::make_unique<UsbfsDevice>(device, memory_, std::string(root) + "/dev/" + node,
                                               static_cast<uint8_t>(number));
    if (!umockdev_testbed_attach_ioctl(testbed_, ("/dev/" + node).c_str(), usbfs->handler(),
                                       &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("umockdev: " + message);
    }
    umockdev_testbed_uevent(testbed_, sysfs.c_str(), "add");
    present_[device->index()] = {sysfs, "/dev/" + node, std::move(usbfs)};
}

UsbfsDevice &UmockdevBus::device(int index)
{
    std::lock_guard lock(mutex_);
    return *present_.at(index).usbfs;
}

void UmockdevBus::deviceArrived(cvsim::SimulatedDevice &device)
{
    std::shared_ptr<cvsim::SimulatedDevice> shared;
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(&device);
        if (it != devices_.end()) shared = it->second;
    }
    if (shared) add(shared);
}

void UmockdevBus::deviceRemoved(cvsim::SimulatedDevice &device)
{
    std::lock_guard lock(mutex_);
    const auto it = present_.find(device.index());
    if (it == present_.end()) return;
    it->second.usbfs->disconnect();
    umockdev_testbed_uevent(testbed_, it->second.sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, it->second.sysfsPath.c_str());
    gone_.push_back(std::move(it->second));
    present_.erase(it);
}

} // namespace cvtest
