#pragma once
// The row kernels of the frame conversion, built once per instruction set; the conversion
// picks the widest set the processor runs when it first converts a frame.

#include <cstddef>
#include <cstdint>

namespace camera
{

/// Rows i-2 .. i+2 around the current one.
struct Window {
    const uint8_t *u2, *u1, *p, *d1, *d2;
};

/// Rows i-2 .. i+2 split by column parity: even[r][k] is column 2k, odd[r][k] column 2k + 1.
struct SplitWindow {
    const int16_t *even[5];
    const int16_t *odd[5];
};

/// One row's colours split by column parity ([0] even columns, [1] odd columns).
struct Halves {
    uint8_t *blue[2], *green[2], *red[2];
};

/// Planar blue, green and red of one output row before the tone table.
struct Planar {
    uint8_t *blue, *green, *red;
};

/// One row of sharpening: centre weight times the pixel minus its four direct neighbours
/// (`step` bytes left and right, the rows above and below), shifted by the divisor's power.
struct SharpenRow {
    const uint8_t *up, *row, *down;
    uint8_t *out;
    ptrdiff_t step;
    int centre, shift;
};

struct TKernelSet {
    /// Splits `2 * half` bytes of a row by column parity, widened to 16 bits.
    void (*splitRow)(const uint8_t *row, int16_t *even, int16_t *odd, size_t half);
    /// Interior columns 2 * k0 .. 2 * k1 - 1 of a row by gradient-corrected interpolation,
    /// into entries k0 .. k1 - 1 of each half.
    void (*gradientRow)(bool evenRow, const SplitWindow &n, ptrdiff_t k0, ptrdiff_t k1,
                        const Halves &h);
    /// Interior columns [j0, j1) of a row by bilinear interpolation, j0 even.
    void (*bilinearRow)(bool evenRow, const Window &n, ptrdiff_t j0, ptrdiff_t j1,
                        const Planar &out);
    /// Bytes [x0, x1) of a sharpened row.
    void (*sharpenRow)(const SharpenRow &row, ptrdiff_t x0, ptrdiff_t x1);
    /// bytes[k] := table[bytes[k]] for k < n.
    void (*lookUp)(uint8_t *bytes, size_t n, const uint8_t *table);
    /// The same for the odd k only, and for the even k only.
    void (*lookUpOdd)(uint8_t *bytes, size_t n, const uint8_t *table);
    void (*lookUpEven)(uint8_t *bytes, size_t n, const uint8_t *table);
    /// n pixels of three planes through the table into blue, green, red byte triples.
    void (*interleave)(const uint8_t *blue, const uint8_t *green, const uint8_t *red, uint8_t *out,
                       size_t n, const uint8_t *table);
    /// The same for planes that hold the n / 2 even columns, then the odd ones.
    void (*interleaveHalves)(const uint8_t *blue, const uint8_t *green, const uint8_t *red,
                             uint8_t *out, size_t n, const uint8_t *table);
};

/// Kernels for every x86-64 processor.
const TKernelSet &BaselineKernels();
/// Kernels for processors with AVX2.
const TKernelSet &Avx2Kernels();
/// Kernels for processors with AVX-512 byte permutes (VBMI).
const TKernelSet &Avx512Kernels();
/// The widest set this processor runs.
const TKernelSet &BestKernels();

} // namespace camera
