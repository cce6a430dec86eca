/*
 * These tests check the frame and command pools on a single thread. They cover capacities looked
 * up by resolution index, and the first-in-first-out free and used lists of the TElement base.
 * They also cover the base's selection helpers: freeing all but each source's newest element,
 * taking the least-ranked used element, and the bit set of sources waiting. IntPool exposes these
 * lists with plain integers, each holding its own position, so a test can name elements by number.
 * The remaining tests cover command-queue overflow, raw plane layout, default and sharpened image
 * settings, frame-size checks, and processed-buffer allocation.
 */
#include "ProcessedDataQueue.h"
#include "RawImageQueue.h"
#include "USBCommandQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

namespace camera
{
namespace
{

// One table row: a maximum resolution index and working-set count in, and the expected raw and
// processed capacities out.
struct CapacityCase {
    int32_t maxResolutionIndex;
    int32_t workingSetCount;
    int32_t raw;
    int32_t processed;
};

TEST(PoolCapacity, FollowsTheResolutionTables)
{
    // In the first row, index 20 with three cameras gives 5 raw and 4 processed buffers. The
    // processed capacity depends only on the index, and a working set of 0 still gets 4 raw
    // buffers.
    const CapacityCase cases[] = {
        {20, 3, 5, 4}, {14, 1, 4, 4}, {4, 1, 4, 16}, {1, 1, 4, 16}, {5, 2, 5, 16},
        {6, 4, 6, 8},  {11, 5, 6, 8}, {12, 8, 8, 4}, {16, 0, 4, 4},
    };
    for (const CapacityCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "index " << c.maxResolutionIndex << ", working set " << c.workingSetCount);
        EXPECT_EQ(TRawImageQueue::CapacityFor(c.maxResolutionIndex, c.workingSetCount), c.raw);
        EXPECT_EQ(TProcessedDataQueue::CapacityFor(c.maxResolutionIndex), c.processed);
    }
}

TEST(PoolCapacity, RefusesIndicesOutsideTheTable)
{
    // Index 0, a negative index and 21 all give a capacity of 0 from both pools.
    for (int32_t index : {0, -1, 21}) {
        EXPECT_EQ(TRawImageQueue::CapacityFor(index, 1), 0);
        EXPECT_EQ(TProcessedDataQueue::CapacityFor(index), 0);
    }
}

// A bare pool of integers, to see the lists of the base on their own.
class IntPool : public TElement<int>
{
public:
    // The elements enter the free list in order 0..n-1, so TakeFree hands them out by value. The
    // vector is sized once here, so the pointers the lists hold stay valid.
    explicit IntPool(int32_t capacity) : TElement(capacity), items_(static_cast<size_t>(capacity))
    {
        for (size_t k = 0; k < items_.size(); ++k) {
            items_[k] = static_cast<int>(k);
            PutFree(&items_[k]);
        }
    }

private:
    std::vector<int> items_;
};

TEST(TElement, NewPoolHasEverythingFree)
{
    IntPool pool(5);
    EXPECT_EQ(pool.FreeCount(), 5);
    EXPECT_EQ(pool.UsedCount(), 0);
    // GetUsed is called between Lock and Unlock, as GetFree and PutUsed are in LockIsReentrant.
    pool.Lock();
    EXPECT_EQ(pool.GetUsed(), nullptr);
    pool.Unlock();
}

TEST(TElement, ListsAreFirstInFirstOut)
{
    IntPool pool(4);
    std::vector<int *> taken;
    for (int k = 0; k < 4; ++k) taken.push_back(pool.TakeFree());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(*taken[static_cast<size_t>(k)], k);
    // With the free list empty, TakeFree returns null.
    EXPECT_EQ(pool.TakeFree(), nullptr);

    // Used in the order 2, 0, 3, 1 comes out in that order.
    for (int k : {2, 0, 3, 1}) pool.PostUsed(taken[static_cast<size_t>(k)]);
    for (int k : {2, 0, 3, 1}) EXPECT_EQ(*pool.TakeUsed(), k);
    EXPECT_EQ(pool.TakeUsed(), nullptr);
}

TEST(TElement, FreeAndUsedAlwaysAddUpWhenNothingIsHeld)
{
    IntPool pool(6);
    // A fixed walk of takes and puts between the lists.
    for (int round = 0; round < 50; ++round) {
        int *element = pool.TakeFree();
        // Falls back to the used list once the free list is empty, so every round moves exactly
        // one element.
        if (!element) element = pool.TakeUsed();
        ASSERT_NE(element, nullptr);
        if (round % 3 == 0)
            pool.PostFree(element);
        else
            pool.PostUsed(element);
        // Between calls, each element sits on exactly one list.
        EXPECT_EQ(pool.FreeCount() + pool.UsedCount(), 6);
    }
}

// A frame is stale only beside a newer one of its own camera (the element's source here).
TEST(TElement, FreeAllButNewestOfEachKeepsEverySourcesNewestInOrder)
{
    const struct {
        std::vector<int> sources; ///< of the used elements, oldest first
        std::vector<int> kept;    ///< which of them stay used, in order
    } cases[] = {
        {{}, {}},
        {{1}, {0}},
        {{1, 1, 1}, {2}},
        {{1, 2}, {0, 1}},
        {{1, 2, 1}, {1, 2}},
        {{2, 1, 1, 2}, {2, 3}},
        {{1, 2, 3, 1, 2}, {2, 3, 4}},
        {{3, 3, 1, 2, 1, 2}, {1, 4, 5}},
    };
    constexpr int32_t kCapacity = 6;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sources));
        IntPool pool(kCapacity);
        // The free list hands out 0, 1, 2...: each element holds its place in the case.
        for (size_t k = 0; k < c.sources.size(); ++k) pool.PostUsed(pool.TakeFree());
        std::vector<int> seenFreed;
        // The first callback names each element's source, and the second sees each element that is
        // freed. For {3, 3, 1, 2, 1, 2}, the newest of sources 3, 1 and 2 sit at 1, 4 and 5, so
        // three are freed.
        const int32_t freed = pool.FreeAllButNewestOfEach(
            [&](const int &element) { return c.sources[static_cast<size_t>(element)]; },
            [&](const int &element) { seenFreed.push_back(element); });
        EXPECT_EQ(freed, static_cast<int32_t>(c.sources.size() - c.kept.size()));
        EXPECT_EQ(seenFreed.size(), static_cast<size_t>(freed));
        for (int element : seenFreed)
            EXPECT_EQ(std::count(c.kept.begin(), c.kept.end(), element), 0) << element;
        // Freed elements return to the free list, and the kept ones stay used in their old order.
        EXPECT_EQ(pool.FreeCount(), kCapacity - static_cast<int32_t>(c.kept.size()));
        std::vector<int> used;
        while (int *element = pool.TakeUsed()) used.push_back(*element);
        EXPECT_EQ(used, c.kept);
    }
}

// The frame timer and the processing thread take frames by turn rather than by age: the least
// rank goes first, the oldest of equals, and the others keep their order.
TEST(TElement, TakeUsedLeastTakesTheLeastRankTheOldestOfEquals)
{
    const struct {
        std::vector<int> ranks; ///< of the used elements, oldest first; -1: none
        int taken;              ///< which of them goes; -1: none
    } cases[] = {
        {{}, -1},       {{-1, -1}, -1},      {{5}, 0},       {{3, 1, 2}, 1},
        {{2, 1, 1}, 1}, {{-1, 4, -1, 0}, 3}, {{0, 0, 0}, 0}, {{-1, 7}, 1},
    };
    constexpr int32_t kCapacity = 5;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ranks));
        IntPool pool(kCapacity);
        for (size_t k = 0; k < c.ranks.size(); ++k) pool.PostUsed(pool.TakeFree());
        // An element with no rank is never chosen, so a list of only unranked elements yields
        // none.
        const auto rankOf = [&](const int &element) {
            const int rank = c.ranks[static_cast<size_t>(element)];
            return rank < 0 ? std::nullopt : std::optional(rank);
        };
        // ReadUsedLeast applies the projection to the chosen element without removing it,
        // returning the default when none qualifies. It must pick the same element as
        // TakeUsedLeast: for {2, 1, 1} that is element 1, the oldest of the two ranked 1.
        EXPECT_EQ(pool.ReadUsedLeast(
                      rankOf, [](const int &element) { return element; }, -1),
                  c.taken)
            << "read in place";
        const int *taken = pool.TakeUsedLeast(rankOf);
        EXPECT_EQ(taken == nullptr ? -1 : *taken, c.taken);

        std::vector<int> left, expected;
        for (int k = 0; k < static_cast<int>(c.ranks.size()); ++k)
            if (k != c.taken) expected.push_back(k);
        while (int *element = pool.TakeUsed()) left.push_back(*element);
        EXPECT_EQ(left, expected);
    }
}

TEST(TElement, UsedSourcesSetsABitForEachSourceWaiting)
{
    IntPool pool(6);
    // A repeated source sets its bit once, and 40 and -2 fall outside the 32 bits.
    const int sources[] = {3, 1, 3, 40, -2, 0};
    for (size_t k = 0; k < std::size(sources); ++k) pool.PostUsed(pool.TakeFree());
    const uint32_t set =
        pool.UsedSources([&](const int &element) { return sources[static_cast<size_t>(element)]; });
    EXPECT_EQ(set, 1u << 0 | 1u << 1 | 1u << 3); // sources outside 0..31 are left out
}

TEST(TElement, LockIsReentrant)
{
    IntPool pool(2);
    pool.Lock();
    int *element = pool.GetFree();
    EXPECT_EQ(pool.FreeCount(), 1); // takes the lock again while held
    pool.PutUsed(element);
    pool.Unlock();
    EXPECT_EQ(pool.UsedCount(), 1);
}

// The serial byte lets the overflow test check the order in which commands come back.
TUSBCommand command(uint8_t code, uint8_t serial)
{
    TUSBCommand c;
    c.Code = code;
    c.Length = 1;
    c.Payload[0] = serial;
    return c;
}

TEST(TCommandQueue, DropsThe65thCommandAndKeepsTheOrder)
{
    TCommandQueue queue;
    EXPECT_EQ(queue.FreeCount(), 64);
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(queue.Push(command(0x63, static_cast<uint8_t>(k))));
    // The 65th push is refused and not stored, leaving the first 64 untouched.
    EXPECT_FALSE(queue.Push(command(0x36, 99)));
    EXPECT_EQ(queue.UsedCount(), 64);
    for (int k = 0; k < 64; ++k) {
        TUSBCommand *slot = queue.TakeUsed();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->Code, 0x63);
        EXPECT_EQ(slot->Payload[0], k);
        queue.PostFree(slot);
    }
    EXPECT_EQ(queue.FreeCount(), 64);
}

TEST(TRawImageQueue, OneBytePixelsHaveNoSecondPlane)
{
    // With 8 bits per pixel each element has one plane, and every element has its own.
    TRawImageQueue pool(1040, 1392, 4, 8);
    EXPECT_EQ(pool.FreeCount(), 4);
    std::set<uint8_t *> planes;
    while (TRawElement *element = pool.TakeFree()) {
        EXPECT_EQ(element->Plane1, nullptr);
        planes.insert(element->Plane0);
    }
    EXPECT_EQ(planes.size(), 4u);
}

TEST(TRawImageQueue, TwoBytePixelsHaveTwoSeparatePlanes)
{
    // With 10 bits per pixel each element gets two planes at least rows × columns bytes apart,
    // giving 10 distinct pointers for 5 elements.
    TRawImageQueue pool(16, 32, 5, 10);
    std::set<uint8_t *> planes;
    while (TRawElement *element = pool.TakeFree()) {
        ASSERT_NE(element->Plane1, nullptr);
        EXPECT_GE(element->Plane1 - element->Plane0, 16 * 32);
        planes.insert(element->Plane0);
        planes.insert(element->Plane1);
    }
    EXPECT_EQ(planes.size(), 10u);
}

TEST(TRawImageQueue, DefaultImageSettings)
{
    TRawImageQueue pool(8, 8, 4, 8);
    const TImageSettings s = pool.ImageSettings();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(s.LookUpTable[static_cast<size_t>(i)], i);
    EXPECT_EQ(s.SharpLevel, 0);
    EXPECT_EQ(s.SharpenCentre, 5);
    EXPECT_EQ(s.SharpenDivisor, 1);
    EXPECT_FALSE(s.GreyOutput);
    EXPECT_TRUE(s.KeepColumnOrder);
    EXPECT_TRUE(s.KeepRowOrder);
}

TEST(TRawImageQueue, SharpenLevels)
{
    struct Level {
        int32_t level, centre, divisor;
    };
    TRawImageQueue pool(8, 8, 4, 8);
    // Levels 1, 2 and 3 have their own kernels, while 0, negative and larger levels fall back to
    // centre 5 and divisor 1. SharpLevel still stores the value as given.
    for (const Level &l : {Level{1, 8, 4}, Level{2, 6, 2}, Level{3, 5, 1}, Level{0, 5, 1},
                           Level{-2, 5, 1}, Level{7, 5, 1}}) {
        pool.SetSharpenLevel(l.level);
        const TImageSettings s = pool.ImageSettings();
        EXPECT_EQ(s.SharpLevel, l.level);
        EXPECT_EQ(s.SharpenCentre, l.centre) << "level " << l.level;
        EXPECT_EQ(s.SharpenDivisor, l.divisor) << "level " << l.level;
        // The kernel's weights sum to the divisor: four neighbours at -1.
        EXPECT_EQ(s.SharpenCentre - 4, s.SharpenDivisor);
    }
}

TEST(TRawImageQueue, FrameSizesMustFitThePool)
{
    struct Size {
        int32_t rows, columns;
        bool fits;
    };
    TRawImageQueue pool(1040, 1392, 4, 8);
    // Each dimension alone does not decide the fit: 512 × 2448 is wider than the pool yet fits,
    // while 1039 × 1392 is smaller yet does not.
    const Size sizes[] = {{1040, 1392, true},  {512, 2448, true},   {480, 640, true},
                          {2048, 2448, false}, {1048, 1392, false}, {0, 1392, false},
                          {1040, 0, false},    {-8, 1392, false},   {-1040, -1392, false},
                          {1039, 1392, false}, {1040, 1391, false}};
    for (const Size &s : sizes)
        EXPECT_EQ(pool.FitsFrame(s.rows, s.columns), s.fits) << s.rows << " x " << s.columns;
}

TEST(TProcessedDataQueue, ElementsHaveTheirOwnBuffers)
{
    TProcessedDataQueue pool(8, 10, 16);
    EXPECT_EQ(pool.Rows(), 8);
    // Thirty bytes per row is 10 columns at three bytes per pixel.
    EXPECT_EQ(pool.BytesPerRow(), 30);
    std::set<uint8_t *> buffers;
    while (TProcessedElement *element = pool.TakeFree()) {
        EXPECT_EQ(element->Property.CameraID, 0);
        buffers.insert(element->Pixels);
    }
    EXPECT_EQ(buffers.size(), 16u);
}

TEST(TProcessedDataQueue, CurrentFrameBufferIsMadeOnce)
{
    TProcessedDataQueue pool(8, 10, 4);
    // The current-frame buffer is not allocated with the pool. It is made only by the first
    // EnsureCurrentFrameBuffer, and later calls keep that pointer.
    EXPECT_FALSE(pool.CurrentFrameBufferAllocated());
    pool.EnsureCurrentFrameBuffer();
    uint8_t *first = pool.CurrentFrameBuffer();
    ASSERT_NE(first, nullptr);
    pool.EnsureCurrentFrameBuffer();
    EXPECT_EQ(pool.CurrentFrameBuffer(), first);
}

} // namespace
} // namespace camera
