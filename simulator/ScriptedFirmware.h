#pragma once
// A firmware for tests: it keeps every command it receives and answers through handlers
// the test gives it.

#include "Firmware.h"

#include <functional>
#include <mutex>

namespace cvsim
{

class ScriptedFirmware final : public Firmware
{
public:
    using CommandHandler = std::function<void(std::span<const uint8_t>, DeviceIo &)>;
    using ClockHandler = std::function<void(DeviceIo &)>;

    explicit ScriptedFirmware(CommandHandler onCommand = {}, ClockHandler onClock = {});

    void onCommand(std::span<const uint8_t> packet, DeviceIo &io) override;
    void onClock(DeviceIo &io) override;

    /// The commands received so far, oldest first. Thread-safe.
    std::vector<Bytes> commands() const;
    /// The clock times the firmware was shown. Thread-safe.
    std::vector<Micros> clockTimes() const;

private:
    const CommandHandler commandHandler_;
    const ClockHandler clockHandler_;
    /// Protects the records below.
    mutable std::mutex mutex_;
    std::vector<Bytes> commands_;
    std::vector<Micros> clockTimes_;
};

} // namespace cvsim
