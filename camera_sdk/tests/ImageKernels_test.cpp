// Every instruction-set build of the row kernels against the baseline build, on lengths that
// cover whole vectors and every tail.
#include "ImageKernelSet.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace camera
{
namespace
{

// One parameter row: a name used as the test suffix, a getter that returns the kernel set under
// test, and the processor feature SetUp checks before running it.
struct KernelSetCase {
    const char *name;
    const TKernelSet &(*kernels)();
    const char *feature; // processor feature the set needs, or null
};

// Each test feeds the parameterised set and BaselineKernels the same random inputs and requires
// byte-identical output, so the baseline serves as the reference for every instruction-set build.
class KernelSets : public testing::TestWithParam<KernelSetCase>
{
protected:
    // The test is skipped rather than run when the processor lacks the feature, so a build is
    // never called on hardware that cannot execute it; __builtin_cpu_init runs before any
    // __builtin_cpu_supports query.
    void SetUp() override
    {
        const char *feature = GetParam().feature;
        __builtin_cpu_init();
        if (feature && !cpuSupports(feature)) GTEST_SKIP() << "no " << feature << " here";
    }
    // Any name other than "avx2" is treated as the AVX-512 request, which needs both the VBMI and
    // BW extensions.
    static bool cpuSupports(const char *feature)
    {
        // __builtin_cpu_supports needs a literal.
        if (std::string(feature) == "avx2") return __builtin_cpu_supports("avx2");
        return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    }
    const TKernelSet &set() const { return GetParam().kernels(); }
    const TKernelSet &baseline() const { return BaselineKernels(); }

    // Keeps the low 8 bits of each 32-bit draw; every test gets a new fixture, so rng_ restarts
    // from seed 17 and each test sees the same bytes on every run.
    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (uint8_t &b : v) b = static_cast<uint8_t>(rng_());
        return v;
    }
    std::mt19937 rng_{17};
};

// Every length is even, so the demosaic test's n / 2 halves cover the whole row; 70 leaves 6 bytes
// after one 64-byte block, and 190 leaves 62 after 64-byte blocks or 30 after 32-byte blocks.
const size_t kLengths[] = {6, 8, 22, 64, 70, 128, 190, 200, 254, 2448};

TEST_P(KernelSets, LookUpsAndInterleavesMatch)
{
    // One random 256-entry table serves every length and every kernel, so any byte value is a
    // valid index.
    const auto table = bytes(256);
    using LookUp = void (*)(uint8_t *, size_t, const uint8_t *);
    for (size_t n : kLengths) {
        const auto source = bytes(n);
        for (LookUp TKernelSet::*entry :
             {&TKernelSet::lookUp, &TKernelSet::lookUpOdd, &TKernelSet::lookUpEven}) {
            // The lookups work in place, so both buffers are fresh copies of the same source for
            // each variant.
            auto expected = source, actual = source;
            (baseline().*entry)(expected.data(), n, table.data());
            (set().*entry)(actual.data(), n, table.data());
            ASSERT_EQ(actual, expected) << "length " << n;
        }
        // The lookup source is reused as the first plane, with two more random planes beside it.
        const auto green = bytes(n), red = bytes(n);
        using Interleave = void (*)(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *,
                                    size_t, const uint8_t *);
        for (Interleave TKernelSet::*entry :
             {&TKernelSet::interleave, &TKernelSet::interleaveHalves}) {
            // Output is three bytes per input position, so both buffers hold 3 * n.
            std::vector<uint8_t> expected(3 * n), actual(3 * n);
            (baseline().*entry)(source.data(), green.data(), red.data(), expected.data(), n,
                                table.data());
            (set().*entry)(source.data(), green.data(), red.data(), actual.data(), n, table.data());
            ASSERT_EQ(actual, expected) << "length " << n;
        }
    }
}

// splitRow is checked first; the baseline's split output then feeds both gradientRow calls, so a
// gradient mismatch points at gradientRow alone.
TEST_P(KernelSets, DemosaicRowsMatch)
{
    for (size_t n : kLengths) {
        const size_t half = n / 2;
        std::vector<std::vector<uint8_t>> rows;
        std::vector<std::vector<int16_t>> even(5, std::vector<int16_t>(half)),
            odd(5, std::vector<int16_t>(half));
        SplitWindow split{};
        for (size_t r = 0; r < 5; ++r) {
            rows.push_back(bytes(n));
            std::vector<int16_t> e(half), o(half);
            // The count is half: for n = 22, each row yields 11 even and 11 odd int16 values.
            baseline().splitRow(rows[r].data(), even[r].data(), odd[r].data(), half);
            set().splitRow(rows[r].data(), e.data(), o.data(), half);
            ASSERT_EQ(e, even[r]);
            ASSERT_EQ(o, odd[r]);
            split.even[r] = even[r].data();
            split.odd[r] = odd[r].data();
        }
        const Window window{rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                            rows[4].data()};
        for (bool evenRow : {true, false}) {
            std::vector<uint8_t> expected(3 * n, 0), actual(3 * n, 0);
            // Each of the three planes of length n is split at half; for n = 22 the second plane's
            // halves start at 22 and 33.
            auto halves = [&](std::vector<uint8_t> &v) {
                return Halves{{v.data(), v.data() + half},
                              {v.data() + n, v.data() + n + half},
                              {v.data() + 2 * n, v.data() + 2 * n + half}};
            };
            // The range is 1 to half - 1, which is 1 to 10 for n = 22.
            baseline().gradientRow(evenRow, split, 1, static_cast<ptrdiff_t>(half) - 1,
                                   halves(expected));
            set().gradientRow(evenRow, split, 1, static_cast<ptrdiff_t>(half) - 1, halves(actual));
            ASSERT_EQ(actual, expected) << "gradient, length " << n;

            auto planar = [&](std::vector<uint8_t> &v) {
                return Planar{v.data(), v.data() + n, v.data() + 2 * n};
            };
            // Both buffers are zeroed again so bytes left by gradientRow cannot mask a bilinearRow
            // difference.
            std::fill(expected.begin(), expected.end(), 0);
            std::fill(actual.begin(), actual.end(), 0);
            // The range is 2 to n - 2, which is 2 to 4 for the shortest length, 6.
            const auto end = static_cast<ptrdiff_t>(n) - 2;
            baseline().bilinearRow(evenRow, window, 2, end, planar(expected));
            set().bilinearRow(evenRow, window, 2, end, planar(actual));
            ASSERT_EQ(actual, expected) << "bilinear, length " << n;
        }
    }
}

TEST_P(KernelSets, SharpenRowsMatch)
{
    struct Level {
        int centre, shift;
    };
    // In each level, centre minus four equals 1 << shift: 8 - 4 = 4 = 1 << 2, 6 - 4 = 2 = 1 << 1,
    // and 5 - 4 = 1 = 1 << 0.
    for (size_t n : kLengths)
        for (Level level : {Level{8, 2}, Level{6, 1}, Level{5, 0}})
            for (ptrdiff_t step : {1, 3}) {
                const auto up = bytes(n), row = bytes(n), down = bytes(n);
                std::vector<uint8_t> expected(n, 0), actual(n, 0);
                // The same step is both the start and the margin; for n = 6 and step 3 the range
                // runs from 3 to 3.
                const auto end = static_cast<ptrdiff_t>(n) - step;
                baseline().sharpenRow(SharpenRow{up.data(), row.data(), down.data(),
                                                 expected.data(), step, level.centre, level.shift},
                                      step, end);
                set().sharpenRow(SharpenRow{up.data(), row.data(), down.data(), actual.data(), step,
                                            level.centre, level.shift},
                                 step, end);
                ASSERT_EQ(actual, expected) << "length " << n << " centre " << level.centre;
            }
}

// The "best" case has a null feature, so it runs on every machine.
INSTANTIATE_TEST_SUITE_P(, KernelSets,
                         testing::Values(KernelSetCase{"avx2", Avx2Kernels, "avx2"},
                                         KernelSetCase{"avx512", Avx512Kernels, "avx512"},
                                         KernelSetCase{"best", BestKernels, nullptr}),
                         [](const testing::TestParamInfo<KernelSetCase> &param) {
                             return std::string(param.param.name);
                         });

// The baseline set itself against plain formulas for the simplest kernels.
TEST(BaselineKernels, InterleaveHalvesPutsEvenAndOddColumnsBack)
{
    const uint8_t blue[6] = {0, 2, 4, 1, 3, 5}; // columns 0, 2, 4, then 1, 3, 5
    const uint8_t green[6] = {10, 12, 14, 11, 13, 15};
    const uint8_t red[6] = {20, 22, 24, 21, 23, 25};
    uint8_t identity[256];
    std::iota(identity, identity + 256, uint8_t{0});
    uint8_t out[18];
    // The identity table leaves values unchanged, so output pixel p must receive column p from
    // each plane's even-then-odd order; pixel 1 comes from blue[3], which is 1.
    BaselineKernels().interleaveHalves(blue, green, red, out, 6, identity);
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(out[3 * p], p);
        EXPECT_EQ(out[3 * p + 1], 10 + p);
        EXPECT_EQ(out[3 * p + 2], 20 + p);
    }
}

} // namespace
} // namespace camera
