#pragma once
// One camera's queue of command packets, from the host's thread to the grabber.

#include "Queue.h"

#include <array>
#include <cstdint>

namespace camera
{

/// One command packet: Code, Length and up to 16 payload bytes; Length + 2 bytes go out.
struct TUSBCommand {
    uint8_t Code = 0;
    uint8_t Length = 0;
    uint8_t Payload[16] = {};
};
static_assert(sizeof(TUSBCommand) == 18, "a command slot is 18 bytes");

class TCommandQueue : public TElement<TUSBCommand>
{
public:
    static constexpr int32_t SlotCount = 64;

    /// All slots on the free list.
    TCommandQueue();

    /// Copies the command into a free slot and queues it for the grabber. False when every
    /// slot is taken: the command is dropped and the caller must not signal the grabber.
    bool Push(const TUSBCommand &command);

private:
    std::array<TUSBCommand, SlotCount> slots_;
};

} // namespace camera
