#pragma once
// The backend for the simulated bus: the devices of the scene file named by CVUSB_SIMULATOR.
// Unplug and replug on the bus reach the window as the same notices a real bus gives.

#include "UsbClient.h"

#include <SimulatedBus.h>

#include <mutex>

namespace cvusb
{

class SimulatedClient final : public UsbClient, private cvsim::BusListener
{
public:
    SimulatedClient(cvp::HWND window, const std::string &scenePath);
    ~SimulatedClient() override;
    SimulatedClient(const SimulatedClient &) = delete;
    SimulatedClient &operator=(const SimulatedClient &) = delete;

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
    void deviceArrived(cvsim::SimulatedDevice &device) override;
    void deviceRemoved(cvsim::SimulatedDevice &device) override;
    /// A device of the count, and its plug generation then.
    struct Counted {
        std::shared_ptr<cvsim::SimulatedDevice> device;
        uint64_t generation = 0;
        bool neverLeft() const
        {
            return device->plugGeneration() == generation && device->plugged();
        }
    };
    /// The device at the place of `counted` on the bus now, if any.
    std::shared_ptr<cvsim::SimulatedDevice> atThePlaceOf(const Counted &counted);
    bool openDevice(const std::shared_ptr<cvsim::SimulatedDevice> &device);

    cvsim::SimulatedBus &bus_;
    const cvp::HWND window_;
    /// The devices of the last count; open() indexes into it. A device is known by its place
    /// in the scene: one dropped from the scene file and added again is a new device object,
    /// which takes the old one's entry once it is opened as the same unit.
    std::vector<Counted> snapshot_;
    /// Protects open_ against the listener (which runs on the thread that unplugs). Only
    /// the transport's thread writes open_.
    std::mutex openMutex_;
    std::shared_ptr<cvsim::SimulatedDevice> open_;
};

} // namespace cvusb
