#pragma once
// TElement: a fixed set of elements that cycle between a free list and a used list under
// one re-entrant lock. Both lists reserve the full capacity at creation, so nothing is
// allocated while frames or commands flow.

#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>

namespace camera
{

/// A first-in first-out ring of element pointers with a fixed capacity.
template <class T> class ElementFifo
{
public:
    explicit ElementFifo(int32_t capacity)
        : slots_(std::make_unique<T *[]>(static_cast<size_t>(capacity))), capacity_(capacity)
    {
    }

    int32_t count() const { return count_; }

    void push(T *element)
    {
        // An element lives in one list at a time, so a list never holds more than the pool.
        assert(count_ < capacity_);
        if (count_ == capacity_) return;
        slots_[static_cast<size_t>((head_ + count_) % capacity_)] = element;
        ++count_;
    }

    T *pop()
    {
        if (count_ == 0) return nullptr;
        T *element = slots_[static_cast<size_t>(head_)];
        head_ = (head_ + 1) % capacity_;
        --count_;
        return element;
    }

private:
    std::unique_ptr<T *[]> slots_;
    int32_t capacity_;
    int32_t head_ = 0;
    int32_t count_ = 0;
};

/// Base of the pools. The derived pool owns the elements and puts them on the free list.
/// Get/Put need the caller to hold the lock (Lock/Unlock); the Take/Post helpers wrap one
/// take or put in the lock themselves, which is how every user moves an element.
template <class T> class TElement
{
public:
    explicit TElement(int32_t capacity) : free_(capacity), used_(capacity), capacity_(capacity) {}
    TElement(const TElement &) = delete;
    TElement &operator=(const TElement &) = delete;

    int32_t Capacity() const { return capacity_; }

    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

    int32_t UsedCount() const
    {
        std::lock_guard guard(lock_);
        return used_.count();
    }
    int32_t FreeCount() const
    {
        std::lock_guard guard(lock_);
        return free_.count();
    }

    // Caller holds the lock.
    void PutFree(T *element) { free_.push(element); }
    T *GetFree() { return free_.pop(); }
    void PutUsed(T *element) { used_.push(element); }
    T *GetUsed() { return used_.pop(); }

    /// The oldest free element, or null; takes the lock itself.
    T *TakeFree()
    {
        std::lock_guard guard(lock_);
        return GetFree();
    }
    /// The oldest used element, or null; takes the lock itself.
    T *TakeUsed()
    {
        std::lock_guard guard(lock_);
        return GetUsed();
    }
    void PostFree(T *element)
    {
        std::lock_guard guard(lock_);
        PutFree(element);
    }
    void PostUsed(T *element)
    {
        std::lock_guard guard(lock_);
        PutUsed(element);
    }

protected:
    ~TElement() = default;

    /// Guards both lists; derived pools guard their shared state with it too.
    mutable std::recursive_mutex lock_;

private:
    ElementFifo<T> free_;
    ElementFifo<T> used_;
    int32_t capacity_;
};

} // namespace camera
