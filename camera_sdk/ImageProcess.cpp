#include "ImageProcess.h"

#include "cvplatform/Rounding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace camera
{

namespace
{

// A sum of eighths, truncated toward zero and clamped: negative sums end at 0 either way.
inline uint8_t eighth(int sum)
{
    return static_cast<uint8_t>(std::min(std::max(sum, 0) >> 3, 255));
}

inline int half(int v)
{
    return v >> 1;
}
inline int threeHalves(int v)
{
    return (3 * v) >> 1;
}

double toneOf(double x)
{
    return cvp::roundHalfEven(std::clamp(x, 0.0, 255.0));
}

// Planar working rows of one output row: the interpolated values before the tone table.
struct RowWork {
    std::vector<uint8_t> blue, green, red;
    void fit(int32_t columns)
    {
        const auto n = static_cast<size_t>(columns);
        if (blue.size() < n) {
            blue.resize(n);
            green.resize(n);
            red.resize(n);
        }
    }
};

// The processing thread converts one frame at a time; its working rows are kept between
// frames so that nothing is allocated per frame.
RowWork &rowWork(int32_t columns)
{
    thread_local RowWork work;
    work.fit(columns);
    return work;
}

uint8_t *outputRow(uint8_t *out, int32_t i, int32_t rows, int32_t rowBytes, bool keepRowOrder)
{
    const int32_t r = keepRowOrder ? i : rows - 1 - i;
    return out + static_cast<ptrdiff_t>(r) * rowBytes;
}

// Quad rule for columns [j0, j1) of row i: the pixel's 2x2 quad (top-left at the even row
// and column at or before it) gives red and blue; green is the pixel's own on a green site,
// else the truncated mean of the quad's two greens.
void quadRow(const TPlane &raw, int32_t i, int32_t j0, int32_t j1, RowWork &w)
{
    const uint8_t *top = raw.Row(i & ~1);
    const uint8_t *bottom = raw.Row((i & ~1) + 1);
    const uint8_t *own = raw.Row(i);
    for (int32_t j = j0; j < j1; ++j) {
        const int32_t q = j & ~1;
        const bool greenSite = ((i + j) & 1) == 0;
        w.blue[j] = bottom[q];
        w.red[j] = top[q + 1];
        w.green[j] = greenSite ? own[j] : static_cast<uint8_t>((top[q] + bottom[q + 1]) / 2);
    }
}

// Five rows around the current one, for the 5x5 neighbourhoods of the interior.
struct Window {
    const uint8_t *u2, *u1, *p, *d1, *d2;
    Window(const TPlane &raw, int32_t i)
        : u2(raw.Row(i - 2)), u1(raw.Row(i - 1)), p(raw.Row(i)), d1(raw.Row(i + 1)),
          d2(raw.Row(i + 2))
    {
    }
};

// Gradient-corrected interpolation of columns [j0, j1). Every column evaluates the four
// sums and picks by its Bayer site, so the loop has no branch and vectorises.
template <bool EvenRow> void gradientRow(const Window &n, int32_t j0, int32_t j1, RowWork &w)
{
    const uint8_t *u2 = n.u2, *u1 = n.u1, *p = n.p, *d1 = n.d1, *d2 = n.d2;
    uint8_t *blue = w.blue.data(), *green = w.green.data(), *red = w.red.data();
    for (int32_t j = j0; j < j1; ++j) {
        const int own = p[j];
        const int diagonals = u1[j - 1] + u1[j + 1] + d1[j - 1] + d1[j + 1];
        const int vertical1 = u1[j] + d1[j];
        const int horizontal1 = p[j - 1] + p[j + 1];
        const int vertical2 = u2[j] + d2[j];
        const int horizontal2 = p[j - 2] + p[j + 2];
        // Green site, colour above and below: 5, 4 vertical, 1/2 horizontal at 2, -1 rest.
        const int byVertical =
            5 * own + 4 * vertical1 + half(p[j - 2]) + half(p[j + 2]) - vertical2 - diagonals;
        // Green site, colour left and right.
        const int byHorizontal =
            5 * own + 4 * horizontal1 + half(u2[j]) + half(d2[j]) - horizontal2 - diagonals;
        // Red or blue site, the other colour on the diagonals.
        const int byDiagonal = 6 * own + 2 * diagonals - threeHalves(u2[j]) - threeHalves(d2[j]) -
                               threeHalves(p[j - 2]) - threeHalves(p[j + 2]);
        // Red or blue site, green on the cross.
        const int greenAt = 4 * own + 2 * (vertical1 + horizontal1) - horizontal2 - vertical2;
        const int itself = 8 * own;
        const bool odd = (j & 1) != 0;
        if constexpr (EvenRow) { // green, red, green, red ...
            blue[j] = eighth(odd ? byDiagonal : byVertical);
            green[j] = eighth(odd ? greenAt : itself);
            red[j] = eighth(odd ? itself : byHorizontal);
        } else { // blue, green, blue, green ...
            blue[j] = eighth(odd ? byHorizontal : itself);
            green[j] = eighth(odd ? itself : greenAt);
            red[j] = eighth(odd ? byVertical : byDiagonal);
        }
    }
}

template <bool EvenRow> void bilinearRow(const Window &n, int32_t j0, int32_t j1, RowWork &w)
{
    const uint8_t *u1 = n.u1, *p = n.p, *d1 = n.d1;
    uint8_t *blue = w.blue.data(), *green = w.green.data(), *red = w.red.data();
    for (int32_t j = j0; j < j1; ++j) {
        const int own = p[j];
        const int vertical = (u1[j] + d1[j]) / 2;
        const int horizontal = (p[j - 1] + p[j + 1]) / 2;
        const int diagonal = (u1[j - 1] + u1[j + 1] + d1[j - 1] + d1[j + 1]) / 4;
        const int cross = (u1[j] + d1[j] + p[j - 1] + p[j + 1]) / 4;
        const bool odd = (j & 1) != 0;
        if constexpr (EvenRow) {
            blue[j] = static_cast<uint8_t>(odd ? diagonal : vertical);
            green[j] = static_cast<uint8_t>(odd ? cross : own);
            red[j] = static_cast<uint8_t>(odd ? own : horizontal);
        } else {
            blue[j] = static_cast<uint8_t>(odd ? horizontal : own);
            green[j] = static_cast<uint8_t>(odd ? own : cross);
            red[j] = static_cast<uint8_t>(odd ? vertical : diagonal);
        }
    }
}

// Tone table, grey output and column order for one row of blue, green, red bytes.
void storeColourRow(const RowWork &w, int32_t columns, const TImageSettings &s, uint8_t *dst)
{
    const uint8_t *lut = s.LookUpTable.data();
    ptrdiff_t step = 3;
    if (!s.KeepColumnOrder) {
        dst += 3 * static_cast<ptrdiff_t>(columns - 1);
        step = -3;
    }
    for (int32_t j = 0; j < columns; ++j, dst += step) {
        const uint8_t g = lut[w.green[j]];
        dst[0] = s.GreyOutput ? g : lut[w.blue[j]];
        dst[1] = g;
        dst[2] = s.GreyOutput ? g : lut[w.red[j]];
    }
}

template <class InteriorRow>
void demosaic(const TPlane &raw, uint8_t *out, const TImageSettings &s, InteriorRow interior)
{
    const int32_t rows = raw.Rows, columns = raw.Columns;
    RowWork &w = rowWork(columns);
    const int32_t interiorEnd = std::max(columns - 2, 2);
    for (int32_t i = 0; i < rows; ++i) {
        if (i < 2 || i >= rows - 2 || columns < 5) {
            quadRow(raw, i, 0, columns, w);
        } else {
            quadRow(raw, i, 0, 2, w);
            interior(Window(raw, i), (i & 1) == 0, 2, interiorEnd, w);
            quadRow(raw, i, interiorEnd, columns, w);
        }
        storeColourRow(w, columns, s, outputRow(out, i, rows, 3 * columns, s.KeepRowOrder));
    }
}

// One grey row through the table, `channels` copies per pixel, in the column order set.
template <int Channels>
void storeGreyRow(const uint8_t *src, int32_t columns, const TImageSettings &s, uint8_t *dst)
{
    const uint8_t *lut = s.LookUpTable.data();
    ptrdiff_t step = Channels;
    if (!s.KeepColumnOrder) {
        dst += Channels * static_cast<ptrdiff_t>(columns - 1);
        step = -Channels;
    }
    for (int32_t j = 0; j < columns; ++j, dst += step) {
        const uint8_t v = lut[src[j]];
        for (int c = 0; c < Channels; ++c) dst[c] = v;
    }
}

template <int Channels> void convertGrey(const TPlane &raw, uint8_t *out, const TImageSettings &s)
{
    for (int32_t i = 0; i < raw.Rows; ++i)
        storeGreyRow<Channels>(raw.Row(i), raw.Columns, s,
                               outputRow(out, i, raw.Rows, Channels * raw.Columns, s.KeepRowOrder));
}

std::array<uint8_t, 256> ratioTable(int32_t ratio)
{
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        // Wide: the ratios compound without bound in the settings table.
        const int64_t scaled = int64_t{v} * ratio / 100;
        table[static_cast<size_t>(v)] = static_cast<uint8_t>(std::clamp<int64_t>(scaled, 0, 255));
    }
    return table;
}

} // namespace

std::array<uint8_t, 256> BuildToneTable(double gamma, double contrast, double brightness)
{
    const double below = 2.0 * (1.0 - contrast); // slope below 64 and from 192
    const double between = 2.0 * contrast;       // slope from 64 to 191
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double curve = std::min(256.0 * std::pow(i * 0.00390625, gamma), 255.0);
        double x = 2.0 * brightness * cvp::roundHalfEven(curve);
        if (x < 64)
            x *= below;
        else if (x < 192)
            x = 64 * below + (x - 64) * between;
        else if (x <= 255)
            x = 64 * below + 128 * between + (x - 192) * below;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(toneOf(x));
    }
    return table;
}

void ApplyWhiteBalance(uint8_t *plane, int32_t rows, int32_t columns, int32_t redRatio,
                       int32_t blueRatio)
{
    const std::array<uint8_t, 256> redTable = ratioTable(redRatio);
    const std::array<uint8_t, 256> blueTable = ratioTable(blueRatio);
    for (int32_t i = 0; i < rows; ++i) {
        uint8_t *row = plane + static_cast<ptrdiff_t>(i) * columns;
        const bool evenRow = (i & 1) == 0;
        const uint8_t *table = evenRow ? redTable.data() : blueTable.data();
        for (int32_t j = evenRow ? 1 : 0; j < columns; j += 2) row[j] = table[row[j]];
    }
}

void ConvertMono(const TPlane &raw, uint8_t *out, const TImageSettings &settings)
{
    convertGrey<1>(raw, out, settings);
}

void ConvertGreyToColour(const TPlane &raw, uint8_t *out, const TImageSettings &settings)
{
    convertGrey<3>(raw, out, settings);
}

void DemosaicGradient(const TPlane &raw, uint8_t *out, const TImageSettings &settings)
{
    demosaic(raw, out, settings,
             [](const Window &n, bool evenRow, int32_t j0, int32_t j1, RowWork &w) {
                 if (evenRow)
                     gradientRow<true>(n, j0, j1, w);
                 else
                     gradientRow<false>(n, j0, j1, w);
             });
}

void DemosaicBilinear(const TPlane &raw, uint8_t *out, const TImageSettings &settings)
{
    demosaic(raw, out, settings,
             [](const Window &n, bool evenRow, int32_t j0, int32_t j1, RowWork &w) {
                 if (evenRow)
                     bilinearRow<true>(n, j0, j1, w);
                 else
                     bilinearRow<false>(n, j0, j1, w);
             });
}

void Sharpen(const uint8_t *src, uint8_t *dst, int32_t rows, int32_t columns, int32_t channels,
             const TImageSettings &settings)
{
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(columns) * channels;
    const int centre = settings.SharpenCentre;
    // The divisors of the sharpen levels are powers of two; a shift truncates a
    // non-negative sum as the division would, and negative sums clamp to 0 anyway.
    const int shift = std::countr_zero(static_cast<unsigned>(std::max(settings.SharpenDivisor, 1)));
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t *s = src + i * rowBytes;
        uint8_t *d = dst + i * rowBytes;
        if (i == 0 || i == rows - 1 || columns < 3) {
            std::memcpy(d, s, static_cast<size_t>(rowBytes));
            continue;
        }
        const uint8_t *up = s - rowBytes, *down = s + rowBytes;
        std::memcpy(d, s, static_cast<size_t>(channels));
        for (ptrdiff_t x = channels; x < rowBytes - channels; ++x) {
            const int sum = centre * s[x] - s[x - channels] - s[x + channels] - up[x] - down[x];
            d[x] = static_cast<uint8_t>(std::min(std::max(sum, 0) >> shift, 255));
        }
        std::memcpy(d + rowBytes - channels, s + rowBytes - channels,
                    static_cast<size_t>(channels));
    }
}

} // namespace camera
