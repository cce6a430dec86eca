/*
 * Records each command and clock time under one mutex, then hands the call to the handler given at
 * construction, if any.
 */
#include "ScriptedFirmware.h"

namespace cvsim
{

ScriptedFirmware::ScriptedFirmware(CommandHandler onCommand, ClockHandler onClock)
    : commandHandler_(std::move(onCommand)), clockHandler_(std::move(onClock))
{
}

void ScriptedFirmware::onCommand(std::span<const uint8_t> packet, DeviceIo &io)
{
    {
        std::lock_guard lock(mutex_);
        commands_.emplace_back(packet.begin(), packet.end());
    }
    // Called after the lock is released, so a handler may call commands() or clockTimes() without
    // deadlocking on the non-recursive mutex.
    if (commandHandler_) commandHandler_(packet, io);
}

void ScriptedFirmware::onClock(DeviceIo &io)
{
    {
        std::lock_guard lock(mutex_);
        clockTimes_.push_back(io.now());
    }
    if (clockHandler_) clockHandler_(io);
}

std::vector<Bytes> ScriptedFirmware::commands() const
{
    std::lock_guard lock(mutex_);
    // A copy, readable while new commands arrive.
    return commands_;
}

std::vector<Micros> ScriptedFirmware::clockTimes() const
{
    std::lock_guard lock(mutex_);
    return clockTimes_;
}

} // namespace cvsim
