#pragma once
// The simulated bus seen by libusb as Linux presents USB devices: a umockdev testbed with one
// USB device (sysfs entry, descriptors, device node) per plugged device of the simulated bus,
// each node answered by a UsbfsDevice. Unplugging and replugging on the simulated bus removes
// and adds the testbed device with its uevent, which libusb's hot-plug monitor hears.
// Test code only; the process must run with umockdev's preload library.

#include "UsbfsDevice.h"

#include <SimulatedBus.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace cvtest
{

class UmockdevBus final : public cvsim::BusListener
{
public:
    /// True when umockdev's preload library is loaded, so libusb sees the testbed.
    static bool preloaded();

    UmockdevBus();
    ~UmockdevBus() override;
    UmockdevBus(const UmockdevBus &) = delete;
    UmockdevBus &operator=(const UmockdevBus &) = delete;

    /// Puts every plugged device of `bus` into the testbed and follows its hot-plug.
    void mirror(cvsim::SimulatedBus &bus);
    /// Takes every device out of the testbed and stops following the bus, so that a later
    /// mirror() presents other devices in the same testbed: a process that makes testbed after
    /// testbed runs out of file descriptors, as each one leaves two open when it goes. Only
    /// while no host holds a device node (the transport is not started): their usbfs sides go
    /// at once.
    void withdraw();

    /// The usbfs memory budget shared by all devices.
    UsbfsMemory &memory() { return memory_; }
    /// The usbfs side of scene device `index` as it is now on the bus; throws when absent.
    UsbfsDevice &device(int index);

    void deviceArrived(cvsim::SimulatedDevice &device) override;
    void deviceRemoved(cvsim::SimulatedDevice &device) override;

private:
    struct Entry {
        std::string sysfsPath;
        std::string node; ///< "/dev/bus/usb/..."
        std::unique_ptr<UsbfsDevice> usbfs;
    };
    void add(const std::shared_ptr<cvsim::SimulatedDevice> &device);

    UMockdevTestbed *testbed_ = nullptr;
    cvsim::SimulatedBus *bus_ = nullptr;
    UsbfsMemory memory_;
    /// Protects the maps; held while the testbed changes.
    std::mutex mutex_;
    std::map<const cvsim::SimulatedDevice *, std::shared_ptr<cvsim::SimulatedDevice>> devices_;
    std::map<int, Entry> present_; ///< by scene index
    /// Devices that left the bus: the host may still hold their node and ask it things.
    std::vector<Entry> gone_;
};

} // namespace cvtest
