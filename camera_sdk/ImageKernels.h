#pragma once
// Row kernels of the frame conversion. Each formula is written once as a template over the
// value type: plain int for single pixels, a vector of 16 int16 lanes for 16 pixels at a
// time. This header is compiled into more than one file with different instruction sets
// (see ImageKernelSet.h); it has internal linkage only and uses no library templates, so no
// instruction set leaks into code shared between those files.
//
// Ranges: sums of the gradient kernels stay within -1530..3570 and sharpening sums within
// -1020..2040, so 16-bit lanes never overflow.

#include "ImageKernelSet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    Bytes b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, Lanes);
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

// Gradient-corrected 5x5 interpolation of the pixels at j .. j + width(V) - 1.
template <bool EvenRow, class V> void gradientAt(const Window &n, ptrdiff_t j, const Planar &out)
{
    const V z{};
    const V own = load(n.p + j, z);
    const V left2 = load(n.p + j - 2, z), right2 = load(n.p + j + 2, z);
    const V up2 = load(n.u2 + j, z), down2 = load(n.d2 + j, z);
    const V diagonals = load(n.u1 + j - 1, z) + load(n.u1 + j + 1, z) + load(n.d1 + j - 1, z) +
                        load(n.d1 + j + 1, z);
    const V vertical1 = load(n.u1 + j, z) + load(n.d1 + j, z);
    const V horizontal1 = load(n.p + j - 1, z) + load(n.p + j + 1, z);
    const V vertical2 = up2 + down2;
    const V horizontal2 = left2 + right2;
    // Green site, the colour above and below it.
    const V byVertical =
        5 * own + 4 * vertical1 + (left2 >> 1) + (right2 >> 1) - vertical2 - diagonals;
    // Green site, the colour left and right of it.
    const V byHorizontal =
        5 * own + 4 * horizontal1 + (up2 >> 1) + (down2 >> 1) - horizontal2 - diagonals;
    // Red or blue site, the other colour on its diagonals.
    const V byDiagonal = 6 * own + 2 * diagonals - ((3 * up2) >> 1) - ((3 * down2) >> 1) -
                         ((3 * left2) >> 1) - ((3 * right2) >> 1);
    // Red or blue site, green on its cross.
    const V greenAt = 4 * own + 2 * (vertical1 + horizontal1) - horizontal2 - vertical2;
    const V itself = own << 3;
    const auto odd = oddColumn(j, z);
    if constexpr (EvenRow) { // green, red, green, red ...
        store(out.blue + j, eighth(odd ? byDiagonal : byVertical));
        store(out.green + j, eighth(odd ? greenAt : itself));
        store(out.red + j, eighth(odd ? itself : byHorizontal));
    } else { // blue, green, blue, green ...
        store(out.blue + j, eighth(odd ? byHorizontal : itself));
        store(out.green + j, eighth(odd ? itself : greenAt));
        store(out.red + j, eighth(odd ? byVertical : byDiagonal));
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

// Runs Step<Lanes> over whole vectors of [j0, j1), then Step<int> over the rest. The
// arguments are copied first: byte stores may alias anything the caller points to, and
// locals let the compiler keep the row pointers in registers.
template <template <class> class Step, class... Args>
void runRow(ptrdiff_t j0, ptrdiff_t j1, Args... args)
{
    ptrdiff_t j = j0;
    for (; j + kLanes <= j1; j += kLanes) Step<Lanes>::at(j, args...);
    for (; j < j1; ++j) Step<int>::at(j, args...);
}

template <bool EvenRow> struct GradientStep {
    template <class V> struct Of {
        static void at(ptrdiff_t j, const Window &n, const Planar &out)
        {
            gradientAt<EvenRow, V>(n, j, out);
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

inline void gradientRow(bool evenRow, const Window &n, ptrdiff_t j0, ptrdiff_t j1,
                        const Planar &out)
{
    if (evenRow)
        runRow<GradientStep<true>::template Of>(j0, j1, n, out);
    else
        runRow<GradientStep<false>::template Of>(j0, j1, n, out);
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

} // namespace
} // namespace camera

namespace camera
{
namespace
{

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

inline void interleaveBytes(const uint8_t *blue, const uint8_t *green, const uint8_t *red,
                            uint8_t *out, size_t n)
{
    for (size_t k = 0; k < n; ++k, out += 3) {
        out[0] = blue[k];
        out[1] = green[k];
        out[2] = red[k];
    }
}

} // namespace
} // namespace camera
