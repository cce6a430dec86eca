// The pipeline's kernels of every instruction set give the same values, bit for bit, the
// absorbance's vector logarithm included.

#include "SpectrumKernelSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace cvvelda
{
namespace
{

// 4099 leaves elements over after the last full vector (with four doubles to an AVX2 register,
// 4099 = 1024 x 4 + 3), so the wide kernels' tail handling is compared too.
constexpr int Count = 4099; // no multiple of any vector width

// Values of the 12-bit scale with every kind of awkward value among them.
std::vector<double> values(uint64_t seed, double scale)
{
    // Signed zeros, values just either side of 0.01, negatives, near-overflow values, the smallest
    // subnormal, NaN and both infinities: edge cases where two instruction sets are most likely to
    // round or branch differently.
    static constexpr double awkward[] = {0.0,
                                         -0.0,
                                         0.01,
                                         0.0100001,
                                         -5.0,
                                         1e308,
                                         -1e308,
                                         5e-324,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
    // A fixed seed gives the same vector on every call, so each input below is identical for both
    // kernel sets.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> counts(-100.0, 4200.0);
    std::vector<double> v(Count);
    for (double &x : v)
        x = rng() % 9 == 0 ? awkward[rng() % std::size(awkward)] : counts(rng) * scale;
    return v;
}

bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    // Bytes are compared rather than values, because NaN never equals itself and 0.0 equals -0.0,
    // which would hide or invent differences.
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class SpectrumKernelSetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Fills the processor feature data that __builtin_cpu_supports reads; without AVX2 the
        // wide kernels could not run at all.
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
    }

    // Runs `kernel` of both sets on its own copy of the inputs and compares what they wrote.
    template <class Run> void expectSameOutput(Run run)
    {
        // Both outputs start at -1.0, so an element only one set writes shows up as a difference.
        std::vector<double> baseline(Count, -1.0), wide(Count, -1.0);
        run(BaselineSpectrumKernels(), baseline);
        run(Avx2SpectrumKernels(), wide);
        EXPECT_TRUE(sameBits(baseline, wide));
    }

    // Dark values are a tenth and factors a thousandth of the count scale, each from its own seed.
    const std::vector<double> raw = values(1, 1.0), ref = values(2, 1.0), dark = values(3, 0.1),
                              factors = values(4, 1e-3);
};

TEST_F(SpectrumKernelSetTest, EveryKernelGivesTheSameValues)
{
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        k.floorValues(raw.data(), out.data(), Count);
    });
    const double coeffs[4] = {1e-4, 1.0, 1e-6, -1e-10};
    for (int degree : {0, 1, 4}) {
        expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
            k.polynomial(coeffs, degree, raw.data(), out.data(), Count);
        });
    }
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        // In-place kernels overwrite their input, so each set starts from its own copy of raw.
        out = raw;
        k.scaleAndFloor(1.01, out.data(), Count);
    });
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        out = raw;
        k.multiplyAndFloor(out.data(), factors.data(), Count);
    });
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        k.subtract(raw.data(), dark.data(), out.data(), Count);
    });
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        k.transmission(raw.data(), ref.data(), dark.data(), out.data(), Count);
    });
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        k.irradiance(raw.data(), factors.data(), 20000.0 * 1.99, out.data(), Count);
    });
}

// The logarithm over ratios spread across many orders of magnitude.
TEST_F(SpectrumKernelSetTest, AbsorbanceIsTheSameAtEveryWidth)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> exponent(-12.0, 12.0);
    for (int round = 0; round < 200; ++round) {
        std::vector<double> darkSub(Count);
        // Each ratio is 10 to a power between -12 and 12, spanning 24 decades for the logarithm.
        for (double &v : darkSub) v = std::pow(10.0, exponent(rng));
        expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
            k.absorbance(darkSub.data(), ref.data(), dark.data(), out.data(), Count);
        });
    }
    // A final round with raw, which carries the awkward values, including NaN and infinities.
    expectSameOutput([&](const TSpectrumKernelSet &k, std::vector<double> &out) {
        k.absorbance(raw.data(), ref.data(), dark.data(), out.data(), Count);
    });
}

} // namespace
} // namespace cvvelda
