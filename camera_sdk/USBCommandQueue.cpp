#include "USBCommandQueue.h"

namespace camera
{

TCommandQueue::TCommandQueue() : TElement(SlotCount)
{
    for (TUSBCommand &slot : slots_) PutFree(&slot);
}

bool TCommandQueue::Push(const TUSBCommand &command)
{
    TUSBCommand *slot = TakeFree();
    if (!slot) return false;
    *slot = command; // filled outside the lock: the slot belongs to this thread now
    PostUsed(slot);
    return true;
}

} // namespace camera
