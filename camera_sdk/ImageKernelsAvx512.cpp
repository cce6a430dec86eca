// The row kernels built for AVX-512 with byte permutes (this file alone is compiled with
// -mavx512f -mavx512bw -mavx512vbmi): the tone table and the interleaving of the three
// colour planes become two or three permutes per 64 bytes.
#include "ImageKernels.h"

#include <immintrin.h>

namespace camera
{
namespace
{

constexpr size_t kBlock = 64;

__mmask64 tailMask(size_t n)
{
    return n >= kBlock ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// 256 entries: bits 0..6 of the index choose among two 128-byte halves, bit 7 between them.
inline __m512i lookUp64(__m512i index, const __m512i table[4])
{
    const __m512i low = _mm512_permutex2var_epi8(table[0], index, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], index, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Looks up the bytes whose lanes are set in `lanes` (every lane, the odd or the even ones).
template <__mmask64 Lanes> void lookUpLanes(uint8_t *bytes, size_t n, const uint8_t *table)
{
    __m512i t[4];
    for (int k = 0; k < 4; ++k) t[k] = _mm512_loadu_si512(table + kBlock * static_cast<size_t>(k));
    for (size_t x = 0; x < n; x += kBlock) {
        const __mmask64 m = tailMask(n - x) & Lanes;
        const __m512i v = _mm512_maskz_loadu_epi8(m, bytes + x);
        _mm512_mask_storeu_epi8(bytes + x, m, lookUp64(v, t));
    }
}
constexpr __mmask64 kAllLanes = ~__mmask64{0};
constexpr __mmask64 kOddLanes = 0xAAAAAAAAAAAAAAAAull;
constexpr __mmask64 kEvenLanes = 0x5555555555555555ull;

// Output byte m of a run of 64 pixels is channel m % 3 of pixel m / 3. For each of the three
// 64-byte output blocks: indices into blue (0..63) and green (64..127), and into red.
struct InterleaveIndex {
    alignas(64) uint8_t blueGreen[3][kBlock];
    alignas(64) uint8_t red[3][kBlock];
    __mmask64 redLanes[3];
};

constexpr InterleaveIndex makeInterleaveIndex()
{
    InterleaveIndex ix{};
    for (size_t block = 0; block < 3; ++block)
        for (size_t t = 0; t < kBlock; ++t) {
            const size_t m = block * kBlock + t, channel = m % 3, pixel = m / 3;
            ix.blueGreen[block][t] = static_cast<uint8_t>(channel == 1 ? kBlock + pixel : pixel);
            ix.red[block][t] = static_cast<uint8_t>(pixel);
            if (channel == 2) ix.redLanes[block] |= __mmask64{1} << t;
        }
    return ix;
}
constexpr InterleaveIndex kInterleave = makeInterleaveIndex();

void interleaveVbmi(const uint8_t *blue, const uint8_t *green, const uint8_t *red, uint8_t *out,
                    size_t n)
{
    size_t k = 0;
    for (; k + kBlock <= n; k += kBlock, out += 3 * kBlock) {
        const __m512i b = _mm512_loadu_si512(blue + k);
        const __m512i g = _mm512_loadu_si512(green + k);
        const __m512i r = _mm512_loadu_si512(red + k);
        for (size_t block = 0; block < 3; ++block) {
            const __m512i bg =
                _mm512_permutex2var_epi8(b, _mm512_load_si512(kInterleave.blueGreen[block]), g);
            const __m512i bgr = _mm512_mask_permutexvar_epi8(
                bg, kInterleave.redLanes[block], _mm512_load_si512(kInterleave.red[block]), r);
            _mm512_storeu_si512(out + block * kBlock, bgr);
        }
    }
    interleaveBytes(blue + k, green + k, red + k, out, n - k);
}

} // namespace

const TKernelSet &Avx512Kernels()
{
    static constexpr TKernelSet set{splitRow,
                                    gradientRow,
                                    bilinearRow,
                                    sharpenRow,
                                    lookUpLanes<kAllLanes>,
                                    lookUpLanes<kOddLanes>,
                                    lookUpLanes<kEvenLanes>,
                                    interleaveVbmi};
    return set;
}

} // namespace camera
