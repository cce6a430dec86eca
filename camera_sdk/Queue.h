#pragma once
// TElement: a fixed set of elements that cycle between a free list and a used list under
// one re-entrant lock. Both lists reserve the full capacity at creation, so nothing is
// allocated while frames or commands flow.

#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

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

    /// The k-th oldest element, k below count().
    T *at(int32_t k) const { return slots_[static_cast<size_t>((head_ + k) % capacity_)]; }

    /// Removes the k-th oldest element, k below count(); the others keep their order.
    T *takeAt(int32_t k)
    {
        T *element = at(k);
        for (int32_t j = k; j > 0; --j)
            slots_[static_cast<size_t>((head_ + j) % capacity_)] = at(j - 1);
        head_ = (head_ + 1) % capacity_;
        --count_;
        return element;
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
/// take or put in the lock themselves, which is how every user moves an element, but for the
/// stale frames of minimum-frame-delay mode: those are sorted out in one hold of the lock.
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

    /// The used element of least rank, the oldest of equals, removed from the list; null when
    /// none has one. `rankOf` (element to std::optional rank) answers no rank for an element
    /// not to be taken. Takes the lock itself.
    template <class RankOf> T *TakeUsedLeast(RankOf rankOf)
    {
        std::lock_guard guard(lock_);
        const int32_t k = leastUsed(rankOf);
        return k < 0 ? nullptr : used_.takeAt(k);
    }
    /// What `read` makes of the element TakeUsedLeast would take, left in place; `none` when
    /// there is none. Takes the lock itself.
    template <class RankOf, class Read, class Result>
    Result ReadUsedLeast(RankOf rankOf, Read read, Result none) const
    {
        std::lock_guard guard(lock_);
        const int32_t k = leastUsed(rankOf);
        return k < 0 ? none : read(std::as_const(*used_.at(k)));
    }

    /// The sources of the used elements, bit k set for source k (0..31; others are left out).
    /// `sourceOf` maps an element to its source. Takes the lock itself.
    template <class SourceOf> uint32_t UsedSources(SourceOf sourceOf) const
    {
        std::lock_guard guard(lock_);
        uint32_t sources = 0;
        for (int32_t k = 0; k < used_.count(); ++k) {
            const auto source = sourceOf(std::as_const(*used_.at(k)));
            if (source >= 0 && source < 32) sources |= 1u << source;
        }
        return sources;
    }

    /// Moves to the free list every used element that a newer used element of the same source
    /// (`sourceOf`, element to key) follows; the others stay in their order. `onFreed` sees
    /// each element that moved. Answers how many moved. Takes the lock itself.
    template <class SourceOf, class OnFreed>
    int32_t FreeAllButNewestOfEach(SourceOf sourceOf, OnFreed onFreed)
    {
        std::lock_guard guard(lock_);
        int32_t freed = 0;
        // One turn of the list: each element comes off the front and, unless one of those
        // still ahead of the turn is of its source, goes back at the end.
        for (int32_t ahead = used_.count() - 1; ahead >= 0; --ahead) {
            T *element = used_.pop();
            if (element == nullptr) break;
            if (hasNewerOf(sourceOf(*element), ahead, sourceOf)) {
                onFreed(*element);
                free_.push(element);
                ++freed;
            } else {
                used_.push(element);
            }
        }
        return freed;
    }

protected:
    ~TElement() = default;

    /// Guards both lists; derived pools guard their shared state with it too.
    mutable std::recursive_mutex lock_;

private:
    /// The place in the used list of the element of least rank, the oldest of equals; -1 when
    /// none has one. Caller holds the lock.
    template <class RankOf> int32_t leastUsed(RankOf &rankOf) const
    {
        int32_t best = -1;
        std::invoke_result_t<RankOf &, const T &> bestRank{};
        for (int32_t k = 0; k < used_.count(); ++k) {
            const auto rank = rankOf(std::as_const(*used_.at(k)));
            if (rank && (!bestRank || *rank < *bestRank)) {
                best = k;
                bestRank = rank;
            }
        }
        return best;
    }

    /// Whether one of the `ahead` oldest used elements is of `source`.
    template <class Source, class SourceOf>
    bool hasNewerOf(const Source &source, int32_t ahead, SourceOf &sourceOf) const
    {
        for (int32_t k = 0; k < ahead; ++k)
            if (sourceOf(*used_.at(k)) == source) return true;
        return false;
    }

    ElementFifo<T> free_;
    ElementFifo<T> used_;
    int32_t capacity_;
};

/// The frames a drop of stale frames sent back to a pool's free list: all of them, and those
/// read in the grab it was asked about.
struct TDroppedFrames {
    int32_t frames = 0;
    int32_t ofGrab = 0;
};

} // namespace camera
