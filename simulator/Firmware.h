#pragma once
// The seam between the simulated bus and the simulated camera firmware. The bus owns the
// endpoints, the clock, time-outs, faults and the packet log; a Firmware only decides what a
// camera answers to a command and which frame bytes it sends on endpoint 0x82.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cvp
{
class IniFile;
}

namespace cvsim
{

using Bytes = std::vector<uint8_t>;
/// Simulated time in microseconds since the device was plugged in.
using Micros = int64_t;

/// What the firmware can do to its device's endpoints. Valid only during the call that
/// hands it out.
class DeviceIo
{
public:
    virtual ~DeviceIo() = default;
    /// Queues one reply to be read from endpoint 0x81.
    virtual void queueReply(Bytes reply) = 0;
    /// Queues frame bytes on endpoint 0x82; `endOfTransfer` closes the device-side transfer
    /// with a short (or zero-length) packet, which completes a host read early.
    virtual void queueFrameData(Bytes data, bool endOfTransfer) = 0;
    /// The device's simulated clock.
    virtual Micros now() const = 0;
};

/// One camera's firmware. Called with the device's lock held, from whichever thread drives
/// the bus (host transfers, clock steps); it never blocks.
class Firmware
{
public:
    virtual ~Firmware() = default;
    /// A packet the host wrote to endpoint 0x01.
    virtual void onCommand(std::span<const uint8_t> packet, DeviceIo &io) = 0;
    /// The clock moved on to io.now(): a free-running camera exposes and buffers frames.
    virtual void onClock(DeviceIo &io) = 0;
    /// The device came onto the bus again: a camera powers on afresh (io.now() is 0).
    virtual void onPlugIn(DeviceIo &io) { (void)io; }
    /// The scene file changed: take the new values of this device's keys (a demo switching
    /// the lamp) and keep every setting the host made.
    virtual void onSceneChanged(const cvp::IniFile &scene, const std::string &section)
    {
        (void)scene;
        (void)section;
    }
};

/// The firmware of a device described by section `section` of a scene file.
std::unique_ptr<Firmware> makeCameraFirmware(const cvp::IniFile &scene, const std::string &section);

} // namespace cvsim
