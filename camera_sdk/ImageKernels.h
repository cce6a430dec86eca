#pragma once
// Row kernels of the frame conversion. Each formula is written once as a template over the
// value type: plain int for single pixels, a vector of int16 lanes for 8, 16 or 32 pixels at
// a time, as wide as the instruction set of the build. This header is compiled into more than one
// file with different instruction sets (see ImageKernelSet.h); it has internal linkage only and
// uses no library templates, so no instruction set leaks into code shared between those files.
//
// Ranges: sums of the gradient kernels stay within -1530..3570 and sharpening sums within
// -1020..2040, so 16-bit lanes never overflow.

#include "ImageKernelSet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace camera
{
namespace
{

// Pixels per step: as many 16-bit lanes as the widest integer vector of the build holds.
#if defined(__AVX512BW__)
constexpr int kLanes = 32;
#elif defined(__AVX2__)
constexpr int kLanes = 16;
#else
constexpr int kLanes = 8;
#endif
typedef int16_t Lanes __attribute__((vector_size(2 * kLanes))); // pixels, widened
typedef uint8_t Bytes __attribute__((vector_size(kLanes)));     // pixels as stored

inline int splat(int v, int)
{
    return v;
}
inline Lanes splat(int v, Lanes)
{
    return Lanes{} + static_cast<int16_t>(v);
}

inline int load(const uint8_t *p, int)
{
    return *p;
}
inline Lanes load(const uint8_t *p, Lanes)
{
    // One widening load where the instruction set has it; the generic conversion is split
    // into halves by the compiler.
#if defined(__AVX512BW__)
    return reinterpret_cast<Lanes>(
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))));
#elif defined(__AVX2__)
    return reinterpret_cast<Lanes>(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
#else
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
#endif
}
inline void store(uint8_t *p, int v)
{
    *p = static_cast<uint8_t>(v);
}
inline void store(uint8_t *p, Lanes v)
{
    const Bytes b = __builtin_convertvector(v, Bytes);
    std::memcpy(p, &b, sizeof b);
}

// Parity of the column: true (all ones) on odd columns. Vector runs start at even columns.
inline bool oddColumn(ptrdiff_t j, int)
{
    return (j & 1) != 0;
}
inline Lanes oddColumn(ptrdiff_t, Lanes)
{
    Lanes odd{};
    for (int k = 1; k < kLanes; k += 2) odd[k] = -1;
    return odd;
}

template <class V> V clampToByte(V v)
{
    v = v < 0 ? V{} : v;
    return v > 255 ? V{} + 255 : v;
}
// A sum of eighths truncated toward zero: negative sums end at 0 after clamping anyway.
template <class V> V eighth(V sum)
{
    return clampToByte(sum < 0 ? V{} : sum >> 3);
}

inline int load(const int16_t *p, int)
{
    return *p;
}
inline Lanes load(const int16_t *p, Lanes)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The 5x5 neighbourhood of column j = 2k + Parity, read from the rows split by column
// parity: the same parity two columns away is k -+ 1 of the same half, the other parity one
// column away is o and o + 1 of the other half.
template <class V> struct Taps {
    V own, left1, right1, left2, right2, up1, down1, up2, down2, diagonals;
};

template <int Parity, class V>
[[gnu::always_inline]] inline Taps<V> tapsAt(const SplitWindow &n, ptrdiff_t k)
{
    const V z{};
    const int16_t *const *same = Parity ? n.odd : n.even; // rows i-2 .. i+2
    const int16_t *const *other = Parity ? n.even : n.odd;
    const ptrdiff_t o = k - 1 + Parity;
    Taps<V> t;
    t.own = load(same[2] + k, z);
    t.left2 = load(same[2] + k - 1, z);
    t.right2 = load(same[2] + k + 1, z);
    t.left1 = load(other[2] + o, z);
    t.right1 = load(other[2] + o + 1, z);
    t.up2 = load(same[0] + k, z);
    t.up1 = load(same[1] + k, z);
    t.down1 = load(same[3] + k, z);
    t.down2 = load(same[4] + k, z);
    t.diagonals = load(other[1] + o, z) + load(other[1] + o + 1, z) + load(other[3] + o, z) +
                  load(other[3] + o + 1, z);
    return t;
}

// Gradient-corrected 5x5 interpolation, in eighths.
// Green site, the colour above and below it.
template <class V> V byVertical(const Taps<V> &t)
{
    return 5 * t.own + 4 * (t.up1 + t.down1) + (t.left2 >> 1) + (t.right2 >> 1) - t.up2 - t.down2 -
           t.diagonals;
}
// Green site, the colour left and right of it.
template <class V> V byHorizontal(const Taps<V> &t)
{
    return 5 * t.own + 4 * (t.left1 + t.right1) + (t.up2 >> 1) + (t.down2 >> 1) - t.left2 -
           t.right2 - t.diagonals;
}
// Red or blue site, the other colour on its diagonals.
template <class V> V byDiagonal(const Taps<V> &t)
{
    return 6 * t.own + 2 * t.diagonals - ((3 * t.up2) >> 1) - ((3 * t.down2) >> 1) -
           ((3 * t.left2) >> 1) - ((3 * t.right2) >> 1);
}
// Red or blue site, green on its cross.
template <class V> V greenAt(const Taps<V> &t)
{
    return 4 * t.own + 2 * (t.up1 + t.down1 + t.left1 + t.right1) - t.left2 - t.right2 - t.up2 -
           t.down2;
}

// Columns 2k and 2k + 1 for the k of one step; results go to the halves of each colour.
template <bool EvenRow, class V>
[[gnu::always_inline]] inline void gradientAt(const SplitWindow &n, ptrdiff_t k, const Halves &h)
{
    const Taps<V> even = tapsAt<0, V>(n, k), odd = tapsAt<1, V>(n, k);
    if constexpr (EvenRow) { // green, red, green, red ...
        store(h.blue[0] + k, eighth(byVertical(even)));
        store(h.green[0] + k, even.own);
        store(h.red[0] + k, eighth(byHorizontal(even)));
        store(h.blue[1] + k, eighth(byDiagonal(odd)));
        store(h.green[1] + k, eighth(greenAt(odd)));
        store(h.red[1] + k, odd.own);
    } else { // blue, green, blue, green ...
        store(h.blue[0] + k, even.own);
        store(h.green[0] + k, eighth(greenAt(even)));
        store(h.red[0] + k, eighth(byDiagonal(even)));
        store(h.blue[1] + k, eighth(byHorizontal(odd)));
        store(h.green[1] + k, odd.own);
        store(h.red[1] + k, eighth(byVertical(odd)));
    }
}

// Bilinear interpolation of the pixels at j .. j + width(V) - 1.
template <bool EvenRow, class V> void bilinearAt(const Window &n, ptrdiff_t j, const Planar &out)
{
    const V z{};
    const V own = load(n.p + j, z);
    const V up = load(n.u1 + j, z), down = load(n.d1 + j, z);
    const V left = load(n.p + j - 1, z), right = load(n.p + j + 1, z);
    const V vertical = (up + down) >> 1;
    const V horizontal = (left + right) >> 1;
    const V diagonal = (load(n.u1 + j - 1, z) + load(n.u1 + j + 1, z) + load(n.d1 + j - 1, z) +
                        load(n.d1 + j + 1, z)) >>
                       2;
    const V cross = (up + down + left + right) >> 2;
    const auto odd = oddColumn(j, z);
    if constexpr (EvenRow) {
        store(out.blue + j, odd ? diagonal : vertical);
        store(out.green + j, odd ? cross : own);
        store(out.red + j, odd ? own : horizontal);
    } else {
        store(out.blue + j, odd ? horizontal : own);
        store(out.green + j, odd ? own : cross);
        store(out.red + j, odd ? vertical : diagonal);
    }
}

// Runs Step<Lanes> over [j0, j1) and Step<int> where the run is shorter than a vector. A
// step only writes what it computes from its inputs, so a last vector that overlaps the one
// before it writes the same values again; that is cheaper than a scalar tail. Vector starts
// keep the parity of j0 as long as j1 - j0 is even. The arguments are copied first: byte
// stores may alias anything the caller points to, and locals let the compiler keep the row
// pointers in registers.
template <template <class> class Step, class... Args>
void runRow(ptrdiff_t j0, ptrdiff_t j1, Args... args)
{
    if (j1 - j0 < kLanes) {
        for (ptrdiff_t j = j0; j < j1; ++j) Step<int>::at(j, args...);
        return;
    }
    ptrdiff_t j = j0;
    for (; j + kLanes <= j1; j += kLanes) Step<Lanes>::at(j, args...);
    if (j < j1) Step<Lanes>::at(j1 - kLanes, args...);
}

template <bool EvenRow> struct GradientStep {
    template <class V> struct Of {
        static void at(ptrdiff_t k, const SplitWindow &n, const Halves &h)
        {
            gradientAt<EvenRow, V>(n, k, h);
        }
    };
};
template <bool EvenRow> struct BilinearStep {
    template <class V> struct Of {
        static void at(ptrdiff_t j, const Window &n, const Planar &out)
        {
            bilinearAt<EvenRow, V>(n, j, out);
        }
    };
};

inline void splitRow(const uint8_t *__restrict row, int16_t *__restrict even,
                     int16_t *__restrict odd, size_t half)
{
    for (size_t k = 0; k < half; ++k) {
        even[k] = row[2 * k];
        odd[k] = row[2 * k + 1];
    }
}

inline void gradientRow(bool evenRow, const SplitWindow &n, ptrdiff_t k0, ptrdiff_t k1,
                        const Halves &h)
{
    if (evenRow)
        runRow<GradientStep<true>::template Of>(k0, k1, n, h);
    else
        runRow<GradientStep<false>::template Of>(k0, k1, n, h);
}

inline void bilinearRow(bool evenRow, const Window &n, ptrdiff_t j0, ptrdiff_t j1,
                        const Planar &out)
{
    if (evenRow)
        runRow<BilinearStep<true>::template Of>(j0, j1, n, out);
    else
        runRow<BilinearStep<false>::template Of>(j0, j1, n, out);
}

template <class V> struct SharpenStep {
    static void at(ptrdiff_t x, const SharpenRow &r)
    {
        const V z{};
        const V sum = splat(r.centre, z) * load(r.row + x, z) - load(r.row + x - r.step, z) -
                      load(r.row + x + r.step, z) - load(r.up + x, z) - load(r.down + x, z);
        store(r.out + x, clampToByte(sum < 0 ? V{} : sum >> r.shift));
    }
};

inline void sharpenRow(const SharpenRow &r, ptrdiff_t x0, ptrdiff_t x1)
{
    runRow<SharpenStep>(x0, x1, r);
}

inline void lookUpBytes(uint8_t *bytes, size_t n, const uint8_t *table)
{
    for (size_t k = 0; k < n; ++k) bytes[k] = table[bytes[k]];
}

inline void lookUpOdd(uint8_t *bytes, size_t n, const uint8_t *table)
{
    for (size_t k = 1; k < n; k += 2) bytes[k] = table[bytes[k]];
}

inline void lookUpEven(uint8_t *bytes, size_t n, const uint8_t *table)
{
    for (size_t k = 0; k < n; k += 2) bytes[k] = table[bytes[k]];
}

// n pixels of three colours each held as the even columns, then the odd ones, through the
// table.
inline void interleaveHalves(const uint8_t *blue, const uint8_t *green, const uint8_t *red,
                             uint8_t *out, size_t n, const uint8_t *table)
{
    const size_t half = n / 2;
    for (size_t p = 0; p < n; ++p, out += 3) {
        const size_t at = (p & 1) * half + (p >> 1);
        out[0] = table[blue[at]];
        out[1] = table[green[at]];
        out[2] = table[red[at]];
    }
}

inline void interleaveBytes(const uint8_t *blue, const uint8_t *green, const uint8_t *red,
                            uint8_t *out, size_t n, const uint8_t *table)
{
    for (size_t k = 0; k < n; ++k, out += 3) {
        out[0] = table[blue[k]];
        out[1] = table[green[k]];
        out[2] = table[red[k]];
    }
}

} // namespace
} // namespace camera
