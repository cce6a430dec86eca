#include "ImageProcess.h"

#include "ImageKernels.h"

#include "cvplatform/Rounding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace camera
{

namespace
{

double toneOf(double x)
{
    return cvp::roundHalfEven(std::clamp(x, 0.0, 255.0));
}

// Sharpens row i of an image whose rows i-1, i and i+1 are given; the outermost pixels of the
// row (and whole outermost rows, which the caller copies) keep their values.
void sharpenImageRow(const TKernelSet &k, const uint8_t *up, const uint8_t *row,
                     const uint8_t *down, uint8_t *out, size_t rowBytes, int32_t channels,
                     const TImageSettings &s)
{
    const auto edge = static_cast<size_t>(channels);
    if (rowBytes < 3 * edge) {
        std::memcpy(out, row, rowBytes);
        return;
    }
    // The divisors of the sharpen levels are powers of two; a shift truncates a non-negative
    // sum as the division would, and negative sums clamp to 0 anyway.
    const int shift = std::countr_zero(static_cast<unsigned>(std::max(s.SharpenDivisor, 1)));
    std::memcpy(out, row, edge);
    k.sharpenRow(SharpenRow{up, row, down, out, channels, s.SharpenCentre, shift},
                 static_cast<ptrdiff_t>(edge), static_cast<ptrdiff_t>(rowBytes - edge));
    std::memcpy(out + rowBytes - edge, row + rowBytes - edge, edge);
}

// Builds an image row by row: produce(i, dst) writes the finished row i (tone table, grey
// output and column order applied). Rows land flipped when set; with sharpening each row is
// sharpened from a ring of its neighbours as soon as the row below it is finished. The
// kernel is symmetric, so sharpening before or after the flip gives the same image.
template <class Produce>
void buildImage(int32_t rows, int32_t channels, uint8_t *out, const TImageSettings &s,
                TImageWorkspace &work, Produce produce)
{
    const size_t rowBytes = work.rowBytes;
    if (rows <= 0 || rowBytes == 0) return; // no pixels: nothing to read or write
    auto place = [&](int32_t i) {
        const int32_t r = s.KeepRowOrder ? i : rows - 1 - i;
        return out + static_cast<size_t>(r) * rowBytes;
    };
    if (s.SharpLevel <= 0) {
        for (int32_t i = 0; i < rows; ++i) produce(i, place(i));
        return;
    }
    const TKernelSet &k = BestKernels();
    auto finish = [&](int32_t i) {
        if (i == 0 || i == rows - 1)
            std::memcpy(place(i), work.ringRow(i), rowBytes);
        else
            sharpenImageRow(k, work.ringRow(i - 1), work.ringRow(i), work.ringRow(i + 1), place(i),
                            rowBytes, channels, s);
    };
    for (int32_t i = 0; i < rows; ++i) {
        produce(i, work.ringRow(i));
        if (i >= 1) finish(i - 1);
    }
    if (rows > 0) finish(rows - 1);
}

// Colours are held in column order, or split: the even columns, then the odd ones.
size_t positionOf(int32_t j, int32_t columns, bool split)
{
    const auto column = static_cast<size_t>(j);
    return split ? (column & 1) * static_cast<size_t>(columns / 2) + column / 2 : column;
}

// Quad rule for columns [j0, j1) of row i: the pixel's 2x2 quad (top-left at the even row
// and column at or before it) gives red and blue; green is the pixel's own on a green site,
// else the truncated mean of the quad's two greens.
void quadRow(const TPlane &raw, int32_t i, int32_t j0, int32_t j1, const Planar &w, bool split)
{
    const uint8_t *top = raw.Row(i & ~1);
    const uint8_t *bottom = raw.Row((i & ~1) + 1);
    const uint8_t *own = raw.Row(i);
    for (int32_t j = j0; j < j1; ++j) {
        const int32_t q = j & ~1;
        const bool greenSite = ((i + j) & 1) == 0;
        const size_t at = positionOf(j, raw.Columns, split);
        w.blue[at] = bottom[q];
        w.red[at] = top[q + 1];
        w.green[at] = greenSite ? own[j] : static_cast<uint8_t>((top[q] + bottom[q + 1]) / 2);
    }
}

// Grey output and column order, then blue, green, red triples through the tone table into
// dst. Both steps commute with the table, which is the same for every colour. Reversing a
// split row mirrors it too: the reversed odd columns become the even ones and vice versa.
void storeColourRow(const TKernelSet &k, const Planar &w, int32_t columns, const TImageSettings &s,
                    bool split, uint8_t *dst)
{
    const auto n = static_cast<size_t>(columns);
    if (s.GreyOutput) {
        std::memcpy(w.blue, w.green, n);
        std::memcpy(w.red, w.green, n);
    }
    if (!s.KeepColumnOrder)
        for (uint8_t *plane : {w.blue, w.green, w.red}) std::reverse(plane, plane + n);
    (split ? k.interleaveHalves : k.interleave)(w.blue, w.green, w.red, dst, n,
                                                s.LookUpTable.data());
}

// Colour rows: the two outermost rows and columns by the quad rule, the interior by
// interior(i, w) for rows 2 .. rows-3 and columns 2 .. columns-3; colours held split by
// column parity or in column order.
template <class Interior>
void demosaic(const TPlane &raw, uint8_t *out, const TImageSettings &s, TImageWorkspace &work,
              bool split, Interior interior)
{
    const TKernelSet &k = BestKernels();
    const int32_t rows = raw.Rows, columns = raw.Columns;
    const Planar w = work.planes(columns);
    buildImage(rows, 3, out, s, work, [&](int32_t i, uint8_t *dst) {
        if (i < 2 || i >= rows - 2 || columns < 6) {
            quadRow(raw, i, 0, columns, w, split);
        } else {
            quadRow(raw, i, 0, 2, w, split);
            interior(i, w);
            quadRow(raw, i, columns - 2, columns, w, split);
        }
        storeColourRow(k, w, columns, s, split, dst);
    });
}

TImageWorkspace &colourWorkspace(TImageWorkspace &work, int32_t columns)
{
    return work.forRow(columns, 3 * static_cast<size_t>(columns));
}

// Grey rows through the table in the order set, one byte or three equal bytes per pixel.
void convertGrey(const TPlane &raw, uint8_t *out, const TImageSettings &s, int32_t channels,
                 TImageWorkspace &work)
{
    const TKernelSet &k = BestKernels();
    const auto n = static_cast<size_t>(raw.Columns);
    work.forRow(raw.Columns, n * static_cast<size_t>(channels));
    uint8_t *grey = work.planar.data();
    buildImage(raw.Rows, channels, out, s, work, [&](int32_t i, uint8_t *dst) {
        if (channels == 3) {
            std::memcpy(grey, raw.Row(i), n);
            if (!s.KeepColumnOrder) std::reverse(grey, grey + n);
            k.interleave(grey, grey, grey, dst, n, s.LookUpTable.data());
            return;
        }
        std::memcpy(dst, raw.Row(i), n);
        k.lookUp(dst, n, s.LookUpTable.data());
        if (!s.KeepColumnOrder) std::reverse(dst, dst + n);
    });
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

TImageWorkspace &TImageWorkspace::forRow(int32_t columns, size_t bytesPerRow)
{
    const auto n = static_cast<size_t>(columns);
    if (planar.size() < 3 * n) planar.resize(3 * n);
    if (ring.size() < 3 * bytesPerRow) ring.resize(3 * bytesPerRow);
    if (split.size() < 5 * n) split.resize(5 * n);
    rowBytes = bytesPerRow;
    return *this;
}

Planar TImageWorkspace::planes(int32_t columns)
{
    const auto n = static_cast<size_t>(columns);
    return Planar{planar.data(), planar.data() + n, planar.data() + 2 * n};
}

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
    const TKernelSet &k = BestKernels();
    const std::array<uint8_t, 256> redTable = ratioTable(redRatio);
    const std::array<uint8_t, 256> blueTable = ratioTable(blueRatio);
    const auto n = static_cast<size_t>(columns);
    for (int32_t i = 0; i < rows; ++i) {
        uint8_t *row = plane + static_cast<size_t>(i) * n;
        if (i % 2 == 0)
            k.lookUpOdd(row, n, redTable.data()); // red sites: odd columns of even rows
        else
            k.lookUpEven(row, n, blueTable.data()); // blue sites: even columns of odd rows
    }
}

void ConvertMono(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                 TImageWorkspace &work)
{
    convertGrey(raw, out, settings, 1, work);
}

void ConvertGreyToColour(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                         TImageWorkspace &work)
{
    convertGrey(raw, out, settings, 3, work);
}

void DemosaicGradient(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                      TImageWorkspace &work)
{
    const TKernelSet &k = BestKernels();
    colourWorkspace(work, raw.Columns);
    // Raw rows are split by column parity once, as the 5-row window reaches them, into a
    // ring of five; the interior then reads both halves without shuffling.
    const auto n = static_cast<size_t>(raw.Columns), half = n / 2;
    auto evenHalf = [&](int32_t r) { return work.split.data() + static_cast<size_t>(r % 5) * n; };
    int32_t splitRows = 0;
    demosaic(raw, out, settings, work, true, [&](int32_t i, const Planar &w) {
        for (; splitRows <= i + 2; ++splitRows)
            k.splitRow(raw.Row(splitRows), evenHalf(splitRows), evenHalf(splitRows) + half, half);
        SplitWindow window{};
        for (int32_t r = 0; r < 5; ++r) {
            window.even[r] = evenHalf(i - 2 + r);
            window.odd[r] = evenHalf(i - 2 + r) + half;
        }
        const Halves h{{w.blue, w.blue + half}, {w.green, w.green + half}, {w.red, w.red + half}};
        k.gradientRow((i & 1) == 0, window, 1, static_cast<ptrdiff_t>(half) - 1, h);
    });
}

void DemosaicBilinear(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                      TImageWorkspace &work)
{
    const TKernelSet &k = BestKernels();
    demosaic(raw, out, settings, colourWorkspace(work, raw.Columns), false,
             [&](int32_t i, const Planar &w) {
                 const Window n{raw.Row(i - 2), raw.Row(i - 1), raw.Row(i), raw.Row(i + 1),
                                raw.Row(i + 2)};
                 k.bilinearRow((i & 1) == 0, n, 2, raw.Columns - 2, w);
             });
}

void Sharpen(const uint8_t *src, uint8_t *dst, int32_t rows, int32_t columns, int32_t channels,
             const TImageSettings &settings)
{
    const TKernelSet &k = BestKernels();
    const size_t rowBytes = static_cast<size_t>(columns) * static_cast<size_t>(channels);
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t *row = src + static_cast<size_t>(i) * rowBytes;
        uint8_t *out = dst + static_cast<size_t>(i) * rowBytes;
        if (i == 0 || i == rows - 1)
            std::memcpy(out, row, rowBytes);
        else
            sharpenImageRow(k, row - rowBytes, row, row + rowBytes, out, rowBytes, channels,
                            settings);
    }
}

const TKernelSet &BaselineKernels()
{
    static constexpr TKernelSet set{splitRow,   gradientRow,     bilinearRow,
                                    sharpenRow, lookUpBytes,     lookUpOdd,
                                    lookUpEven, interleaveBytes, interleaveHalves};
    return set;
}

const TKernelSet &BestKernels()
{
    static const TKernelSet &best = []() -> const TKernelSet & {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
            return Avx512Kernels();
        if (__builtin_cpu_supports("avx2")) return Avx2Kernels();
        return BaselineKernels();
    }();
    return best;
}

} // namespace camera
