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

// Looks up the bytes whose lanes are set in Lanes (every lane, the odd or the even ones).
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
// 64-byte output blocks: indices into blue (0..63) and green (64..127), and into red. The
// pixel's lane is the pixel itself, or, for colours held as 32 even then 32 odd columns,
// (pixel odd) x 32 + pixel / 2.
struct InterleaveIndex {
    alignas(64) uint8_t blueGreen[3][kBlock];
    alignas(64) uint8_t red[3][kBlock];
    __mmask64 redLanes[3];
};

constexpr InterleaveIndex makeInterleaveIndex(bool halves)
{
    InterleaveIndex ix{};
    for (size_t block = 0; block < 3; ++block)
        for (size_t t = 0; t < kBlock; ++t) {
            const size_t m = block * kBlock + t, channel = m % 3, pixel = m / 3;
            const size_t lane = halves ? (pixel & 1) * kBlock / 2 + pixel / 2 : pixel;
            ix.blueGreen[block][t] = static_cast<uint8_t>(channel == 1 ? kBlock + lane : lane);
            ix.red[block][t] = static_cast<uint8_t>(lane);
            if (channel == 2) ix.redLanes[block] |= __mmask64{1} << t;
        }
    return ix;
}
constexpr InterleaveIndex kInterleave = makeInterleaveIndex(false);
constexpr InterleaveIndex kInterleaveHalves = makeInterleaveIndex(true);

// Three 64-byte blocks of blue, green, red triples from 64 pixels of each colour, through
// the table.
struct Table {
    __m512i part[4];
    explicit Table(const uint8_t *table)
    {
        for (size_t k = 0; k < 4; ++k) part[k] = _mm512_loadu_si512(table + kBlock * k);
    }
};

inline void interleave64(__m512i b, __m512i g, __m512i r, const InterleaveIndex &ix, const Table &t,
                         uint8_t *out)
{
    b = lookUp64(b, t.part);
    g = lookUp64(g, t.part);
    r = lookUp64(r, t.part);
    for (size_t block = 0; block < 3; ++block) {
        const __m512i bg = _mm512_permutex2var_epi8(b, _mm512_load_si512(ix.blueGreen[block]), g);
        const __m512i bgr = _mm512_mask_permutexvar_epi8(bg, ix.redLanes[block],
                                                         _mm512_load_si512(ix.red[block]), r);
        _mm512_storeu_si512(out + block * kBlock, bgr);
    }
}

// Runs block(p) for the 64-pixel blocks of n pixels; a last block that would run past n
// starts at n - 64 instead and writes some pixels twice with the same values.
template <class Block> void forBlocks(size_t n, Block block)
{
    size_t p = 0;
    for (; p + kBlock <= n; p += kBlock) block(p);
    if (p < n) block(n - kBlock);
}

void interleaveVbmi(const uint8_t *blue, const uint8_t *green, const uint8_t *red, uint8_t *out,
                    size_t n, const uint8_t *table)
{
    if (n < kBlock) return interleaveBytes(blue, green, red, out, n, table);
    const Table t(table);
    forBlocks(n, [&](size_t p) {
        interleave64(_mm512_loadu_si512(blue + p), _mm512_loadu_si512(green + p),
                     _mm512_loadu_si512(red + p), kInterleave, t, out + 3 * p);
    });
}

// 32 even columns and the 32 odd columns that follow them, as one register: the low lanes
// from the even half, the high lanes from the odd half (masked lanes are never read).
inline __m512i halvesAt(const uint8_t *colour, size_t half, size_t k)
{
    const __m512i even = _mm512_maskz_loadu_epi8(0x00000000FFFFFFFFull, colour + k);
    return _mm512_mask_loadu_epi8(even, 0xFFFFFFFF00000000ull, colour + half + k - kBlock / 2);
}

void interleaveHalvesVbmi(const uint8_t *blue, const uint8_t *green, const uint8_t *red,
                          uint8_t *out, size_t n, const uint8_t *table)
{
    if (n < kBlock) return interleaveHalves(blue, green, red, out, n, table);
    const Table t(table);
    const size_t half = n / 2;
    forBlocks(n, [&](size_t p) { // n is even, so every block starts at an even pixel
        interleave64(halvesAt(blue, half, p / 2), halvesAt(green, half, p / 2),
                     halvesAt(red, half, p / 2), kInterleaveHalves, t, out + 3 * p);
    });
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
                                    interleaveVbmi,
                                    interleaveHalvesVbmi};
    return set;
}

} // namespace camera
