/*
 * These tests check the image-processing entry points against plain formulas, floating-point 5x5
 * kernels and OpenCV's demosaic, using random or flat mosaics laid out as green-red over
 * blue-green. A helper runs a path into a fresh three-channel buffer with a fresh workspace, so
 * the demosaic tests compare independent runs pixel by pixel. The orientation and sharpening tests
 * run a path with a setting on and compare the result with a plain run that is afterwards remapped
 * or passed through Sharpen. The final test reuses one workspace across frame sizes and paths and
 * requires the same output as a new workspace.
 */
#include "ImageProcess.h"

#include "cvplatform/Rounding.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace camera
{
namespace
{

// ---- tone table ---------------------------------------------------------------------------

TEST(ToneTable, NeutralSettingsGiveTheIdentity)
{
    // The arguments are gamma, contrast and brightness; 1.0, 0.5 and 0.5 is the neutral setting
    // the other tests vary from.
    const auto table = BuildToneTable(1.0, 0.5, 0.5);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[static_cast<size_t>(i)], i);
}

TEST(ToneTable, GammaZeroGivesFullScale)
{
    // std::pow gives 1 for any base raised to the power 0, including 0, so every entry computes to
    // 256 and is capped at 255.
    const auto table = BuildToneTable(0.0, 0.5, 0.5);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[static_cast<size_t>(i)], 255) << i;
}

TEST(ToneTable, FullContrast)
{
    // Full contrast doubles the slope about 128: 64 maps to 0, 100 to 72, 191 to 254, and 192
    // reaches 255.
    const auto table = BuildToneTable(1.0, 1.0, 0.5);
    for (int i = 0; i < 256; ++i) {
        const int expected = i < 64 ? 0 : i < 192 ? 2 * (i - 64) : 255;
        EXPECT_EQ(table[static_cast<size_t>(i)], expected) << i;
    }
}

TEST(ToneTable, FullBrightness)
{
    const auto table = BuildToneTable(1.0, 0.5, 1.0);
    // Full brightness doubles each entry: 127 gives 254, while 128 gives 256 and is capped at 255.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[static_cast<size_t>(i)], std::min(255, 2 * i));
}

TEST(ToneTable, GammaCurveRoundsHalvesToEven)
{
    // Neutral contrast and brightness leave the gamma curve alone.
    for (float gamma : {0.45f, 0.8f, 1.7f, 2.2f}) {
        const auto table = BuildToneTable(gamma, 0.5, 0.5);
        for (int i = 0; i < 256; ++i) {
            // The curve scales by 256, not 255, and is then capped; for gamma 0.45, entry 255
            // computes to about 255.5 and is capped at 255.
            const double curve = std::min(255.0, 256.0 * std::pow(i / 256.0, double{gamma}));
            EXPECT_EQ(table[static_cast<size_t>(i)], cvp::roundHalfEven(curve))
                << "gamma " << gamma << " entry " << i;
        }
    }
    // Brightness 0.75 scales by 1.5: 1.5 -> 2, 4.5 -> 4, 7.5 -> 8, 10.5 -> 10.
    const auto table = BuildToneTable(1.0, 0.5, 0.75);
    EXPECT_EQ(table[1], 2);
    EXPECT_EQ(table[3], 4);
    EXPECT_EQ(table[5], 8);
    EXPECT_EQ(table[7], 10);
}

// ---- white balance ------------------------------------------------------------------------

TEST(WhiteBalance, ScalesRedAndBlueSitesOnly)
{
    struct Case {
        int value, ratio, expected;
    };
    // The expectations read the ratio in hundredths: 200 x 50 gives 100, 200 x 143 gives 286 and
    // saturates to 255, and 99 x 101 gives 99.99, which is truncated to 99. Zero and negative
    // ratios give 0, and very large ratios still saturate at 255.
    const Case cases[] = {{200, 143, 255},        {200, 50, 100},      {99, 101, 99},
                          {255, 100, 255},        {10, 0, 0},          {10, -50, 0},
                          {255, 2000000000, 255}, {3, 1431655766, 255}};
    for (const Case &c : cases) {
        // One quad: green, red / blue, green; red and blue take the same ratio here.
        uint8_t plane[4] = {77, static_cast<uint8_t>(c.value), static_cast<uint8_t>(c.value), 88};
        // The same ratio is passed for red and blue here; the next test shows which argument goes
        // to which site.
        ApplyWhiteBalance(plane, 2, 2, c.ratio, c.ratio);
        // The green sites at positions 0 and 3 must keep their values.
        EXPECT_EQ(plane[0], 77);
        EXPECT_EQ(plane[1], c.expected) << c.value << " x " << c.ratio;
        EXPECT_EQ(plane[2], c.expected) << c.value << " x " << c.ratio;
        EXPECT_EQ(plane[3], 88);
    }
}

TEST(WhiteBalance, RedAndBlueTakeTheirOwnRatio)
{
    // Every site starts at 100, so each scaled site ends up equal to its own ratio.
    uint8_t plane[4] = {100, 100, 100, 100};
    ApplyWhiteBalance(plane, 2, 2, 150, 50);
    EXPECT_EQ(plane[1], 150); // red site: even row, odd column
    EXPECT_EQ(plane[2], 50);  // blue site: odd row, even column
}

// ---- demosaics ----------------------------------------------------------------------------

std::vector<uint8_t> randomMosaic(int rows, int columns, unsigned seed)
{
    // A fixed seed per call makes a given seed always produce the same plane.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<uint8_t> plane(static_cast<size_t>(rows * columns));
    for (uint8_t &v : plane) v = static_cast<uint8_t>(value(rng));
    return plane;
}

// Mosaic of a uniform colour: green sites g, red sites r, blue sites b.
std::vector<uint8_t> flatMosaic(int rows, int columns, int r, int g, int b)
{
    std::vector<uint8_t> plane(static_cast<size_t>(rows * columns));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const bool evenRow = i % 2 == 0, evenColumn = j % 2 == 0;
            // (0,0) and (1,1) are green, (0,1) is red and (1,0) is blue, which is the green-red
            // over blue-green quad.
            const int v = evenRow == evenColumn ? g : evenRow ? r : b;
            plane[static_cast<size_t>(i * columns + j)] = static_cast<uint8_t>(v);
        }
    return plane;
}

using Demosaic = void (*)(const TPlane &, uint8_t *, const TImageSettings &, TImageWorkspace &);

// Each call allocates three bytes per pixel and a new workspace, so no state carries over between
// runs.
std::vector<uint8_t> run(Demosaic demosaic, const std::vector<uint8_t> &plane, int rows,
                         int columns, const TImageSettings &settings = {})
{
    std::vector<uint8_t> out(static_cast<size_t>(rows * columns * 3));
    TImageWorkspace work;
    demosaic(TPlane{plane.data(), rows, columns}, out.data(), settings, work);
    return out;
}

struct DemosaicCase {
    const char *name;
    Demosaic demosaic;
};
const DemosaicCase kDemosaics[] = {{"gradient", DemosaicGradient}, {"bilinear", DemosaicBilinear}};

TEST(Demosaic, FlatFieldsStayFlat)
{
    // Even levels: the half-pixel terms of the gradient sums are exact.
    struct Colour {
        int r, g, b;
    };
    for (const DemosaicCase &d : kDemosaics)
        for (Colour c :
             {Colour{0, 0, 0}, Colour{200, 100, 50}, Colour{254, 254, 254}, Colour{12, 240, 130}}) {
            // A 12 x 14 frame has both a border and an interior, so both code paths must reproduce
            // the colour exactly.
            const auto out = run(d.demosaic, flatMosaic(12, 14, c.r, c.g, c.b), 12, 14);
            for (size_t k = 0; k < out.size(); k += 3) {
                // Output bytes are in blue, green, red order for each pixel.
                ASSERT_EQ(out[k], c.b) << d.name << " pixel " << k / 3;
                ASSERT_EQ(out[k + 1], c.g) << d.name << " pixel " << k / 3;
                ASSERT_EQ(out[k + 2], c.r) << d.name << " pixel " << k / 3;
            }
        }
}

TEST(Demosaic, OddFlatLevelsMoveAtMostOneDown)
{
    // Halves of odd pixel values are truncated one by one before summing, so an odd flat
    // level may come out one lower; it never rises and never moves further.
    for (const DemosaicCase &d : kDemosaics)
        for (int level : {1, 101, 255}) {
            const auto out = run(d.demosaic, flatMosaic(10, 10, level, level, level), 10, 10);
            for (uint8_t v : out) {
                // Each byte must fall in [level - 1, level]; for level 101, that means 100 or 101.
                ASSERT_LE(v, level) << d.name;
                ASSERT_GE(v, level - 1) << d.name;
            }
        }
}

// The published 5x5 gradient-corrected kernels in floating point, in eighths.
using Kernel = double[5][5];
// Every kernel's weights sum to 8, so a flat field maps to itself; for this kernel, -1 + 2 + 6 + 2
// - 1 = 8.
const Kernel kGreenAtRedOrBlue = {
    {0, 0, -1, 0, 0}, {0, 0, 2, 0, 0}, {-1, 2, 4, 2, -1}, {0, 0, 2, 0, 0}, {0, 0, -1, 0, 0}};
// The weights sum to 0.5 - 2 + 11 - 2 + 0.5 = 8.
const Kernel kColourLeftRightOfGreen = {
    {0, 0, 0.5, 0, 0}, {0, -1, 0, -1, 0}, {-1, 4, 5, 4, -1}, {0, -1, 0, -1, 0}, {0, 0, 0.5, 0, 0}};
const Kernel kColourAboveBelowGreen = {
    {0, 0, -1, 0, 0}, {0, -1, 4, -1, 0}, {0.5, 0, 5, 0, 0.5}, {0, -1, 4, -1, 0}, {0, 0, -1, 0, 0}};
// The weights sum to -1.5 + 4 + 3 + 4 - 1.5 = 8.
const Kernel kColourOnDiagonals = {{0, 0, -1.5, 0, 0},
                                   {0, 2, 0, 2, 0},
                                   {-1.5, 0, 6, 0, -1.5},
                                   {0, 2, 0, 2, 0},
                                   {0, 0, -1.5, 0, 0}};

// Sums the 5 x 5 window centred on (i, j), so the caller must keep i and j at least 2 from every
// edge; the sum is divided by 8, rounded half to even and clamped to 0..255.
int convolve(const std::vector<uint8_t> &plane, int columns, int i, int j, const Kernel &k)
{
    double sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            sum += k[dy + 2][dx + 2] * plane[static_cast<size_t>((i + dy) * columns + j + dx)];
    return static_cast<int>(std::clamp(cvp::roundHalfEven(sum / 8), 0.0, 255.0));
}

TEST(Demosaic, GradientInteriorMatchesTheFloatingPointKernels)
{
    constexpr int rows = 40, columns = 150; // whole vector blocks and a tail
    const auto plane = randomMosaic(rows, columns, 7);
    const auto out = run(DemosaicGradient, plane, rows, columns);
    // The loops skip the two-pixel border, where the window would reach outside the plane.
    for (int i = 2; i < rows - 2; ++i)
        for (int j = 2; j < columns - 2; ++j) {
            const int own = plane[static_cast<size_t>(i * columns + j)];
            int b, g, r;
            if (i % 2 == 0 && j % 2 == 0) { // green, red to the left and right
                g = own;
                r = convolve(plane, columns, i, j, kColourLeftRightOfGreen);
                b = convolve(plane, columns, i, j, kColourAboveBelowGreen);
            } else if (i % 2 == 1 && j % 2 == 1) { // green, blue to the left and right
                g = own;
                b = convolve(plane, columns, i, j, kColourLeftRightOfGreen);
                r = convolve(plane, columns, i, j, kColourAboveBelowGreen);
            } else if (i % 2 == 0) { // red
                r = own;
                g = convolve(plane, columns, i, j, kGreenAtRedOrBlue);
                b = convolve(plane, columns, i, j, kColourOnDiagonals);
            } else { // blue
                b = own;
                g = convolve(plane, columns, i, j, kGreenAtRedOrBlue);
                r = convolve(plane, columns, i, j, kColourOnDiagonals);
            }
            const uint8_t *px = &out[static_cast<size_t>((i * columns + j) * 3)];
            // Each channel may differ by one from the rounded floating-point value.
            ASSERT_NEAR(px[0], b, 1) << "blue at " << i << "," << j;
            ASSERT_NEAR(px[1], g, 1) << "green at " << i << "," << j;
            ASSERT_NEAR(px[2], r, 1) << "red at " << i << "," << j;
        }
}

TEST(Demosaic, BilinearInteriorMatchesOpenCV)
{
    constexpr int rows = 48, columns = 64;
    const auto plane = randomMosaic(rows, columns, 11);
    const auto out = run(DemosaicBilinear, plane, rows, columns);
    // OpenCV names a pattern by its second row; green-red over blue-green is its GB.
    cv::Mat mosaic(rows, columns, CV_8UC1, const_cast<uint8_t *>(plane.data()));
    cv::Mat reference;
    // The reference is BGR, the same channel order as the output, so channel c compares directly.
    cv::cvtColor(mosaic, reference, cv::COLOR_BayerGB2BGR);
    // Only the interior is compared; the border follows the quad rule tested below.
    for (int i = 2; i < rows - 2; ++i)
        for (int j = 2; j < columns - 2; ++j) {
            const cv::Vec3b expected = reference.at<cv::Vec3b>(i, j);
            const uint8_t *px = &out[static_cast<size_t>((i * columns + j) * 3)];
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(px[c], expected[c], 1) << "channel " << c << " at " << i << "," << j;
        }
}

// Each pixel in the outer two rows or columns takes its colours from the 2 x 2 quad at the even
// corner (ti, tj). Blue comes from (ti+1, tj) and red from (ti, tj+1); green sites keep their own
// value, and other sites use the truncated mean of the quad's two greens.
TEST(Demosaic, BorderFollowsTheQuadRule)
{
    constexpr int rows = 10, columns = 12;
    const auto plane = randomMosaic(rows, columns, 3);
    for (const DemosaicCase &d : kDemosaics) {
        const auto out = run(d.demosaic, plane, rows, columns);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                if (i >= 2 && i < rows - 2 && j >= 2 && j < columns - 2) continue;
                // Clearing the low bit moves to the quad's corner; for example, 5 becomes 4.
                const int ti = i & ~1, tj = j & ~1;
                auto at = [&](int y, int x) { return plane[static_cast<size_t>(y * columns + x)]; };
                const bool greenSite = (i + j) % 2 == 0;
                // For pixel (0,1), a red site, green is (at(0,0) + at(1,1)) / 2.
                const int green = greenSite ? at(i, j) : (at(ti, tj) + at(ti + 1, tj + 1)) / 2;
                const uint8_t *px = &out[static_cast<size_t>((i * columns + j) * 3)];
                ASSERT_EQ(px[0], at(ti + 1, tj)) << d.name << " blue at " << i << "," << j;
                ASSERT_EQ(px[1], green) << d.name << " green at " << i << "," << j;
                ASSERT_EQ(px[2], at(ti, tj + 1)) << d.name << " red at " << i << "," << j;
            }
    }
}

TEST(Demosaic, SmallestFramesAreAllBorder)
{
    for (const DemosaicCase &d : kDemosaics)
        for (int size : {2, 4}) {
            // Frames of 2 x 2 and 4 x 4 are entirely border, so the quad rule alone must give blue
            // 90, green 60 and red 30 everywhere.
            const auto plane = flatMosaic(size, size, 30, 60, 90);
            const auto out = run(d.demosaic, plane, size, size);
            for (size_t k = 0; k < out.size(); k += 3) {
                EXPECT_EQ(out[k], 90);
                EXPECT_EQ(out[k + 1], 60);
                EXPECT_EQ(out[k + 2], 30);
            }
        }
}

TEST(Demosaic, EveryValuePassesTheTable)
{
    TImageSettings inverting;
    for (int i = 0; i < 256; ++i)
        inverting.LookUpTable[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    const auto plane = randomMosaic(12, 16, 5);
    for (const DemosaicCase &d : kDemosaics) {
        const auto plain = run(d.demosaic, plane, 12, 16);
        const auto mapped = run(d.demosaic, plane, 12, 16, inverting);
        // Each byte must equal 255 minus the unmapped result, so the table applies to every output
        // byte after interpolation.
        for (size_t k = 0; k < plain.size(); ++k) ASSERT_EQ(mapped[k], 255 - plain[k]) << d.name;
    }
}

TEST(Demosaic, GreyOutputCopiesGreenIntoBlueAndRed)
{
    TImageSettings grey;
    grey.GreyOutput = true;
    const auto plane = randomMosaic(12, 16, 9);
    for (const DemosaicCase &d : kDemosaics) {
        const auto colour = run(d.demosaic, plane, 12, 16);
        const auto out = run(d.demosaic, plane, 12, 16, grey);
        // The green channel must match the colour run, and blue and red must be replaced by that
        // green.
        for (size_t k = 0; k < out.size(); k += 3) {
            ASSERT_EQ(out[k + 1], colour[k + 1]);
            ASSERT_EQ(out[k], colour[k + 1]);
            ASSERT_EQ(out[k + 2], colour[k + 1]);
        }
    }
}

// ---- mirror and flip ----------------------------------------------------------------------

struct Orientation {
    bool keepColumns, keepRows;
};
// These are the three non-identity combinations; the unmirrored run is the reference.
const Orientation kOrientations[] = {{false, true}, {true, false}, {false, false}};

// Pixel (i, j) of the unmirrored image lands at (r, k) of the mirrored or flipped one.
void expectReoriented(const std::vector<uint8_t> &plain, const std::vector<uint8_t> &turned,
                      int rows, int columns, int channels, Orientation o)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // With 14 rows and rows not kept, raw row 0 lands in row 13.
            const int r = o.keepRows ? i : rows - 1 - i;
            const int k = o.keepColumns ? j : columns - 1 - j;
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(turned[static_cast<size_t>((r * columns + k) * channels + c)],
                          plain[static_cast<size_t>((i * columns + j) * channels + c)])
                    << "pixel " << i << "," << j;
        }
}

TEST(Orientation, DemosaicsMirrorAndFlipTheFinishedImage)
{
    constexpr int rows = 14, columns = 146;
    const auto plane = randomMosaic(rows, columns, 21);
    for (const DemosaicCase &d : kDemosaics) {
        const auto plain = run(d.demosaic, plane, rows, columns);
        for (Orientation o : kOrientations) {
            TImageSettings s;
            s.KeepColumnOrder = o.keepColumns;
            s.KeepRowOrder = o.keepRows;
            // The Bayer phase is still judged in raw coordinates.
            expectReoriented(plain, run(d.demosaic, plane, rows, columns, s), rows, columns, 3, o);
        }
    }
}

TEST(Orientation, FirstMirroredColumnIsTheLastRawColumn)
{
    TImageSettings mirrored;
    mirrored.KeepColumnOrder = false;
    // The plane is two rows of four; mirrored, the first row reads 4, 3, 2, 1 and the second row
    // starts with 8.
    const uint8_t plane[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[2 * 4];
    TImageWorkspace work;
    ConvertMono(TPlane{plane, 2, 4}, out, mirrored, work);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[4], 8);
}

TEST(Orientation, GreyPathsMirrorAndFlip)
{
    constexpr int rows = 6, columns = 10;
    const auto plane = randomMosaic(rows, columns, 4);
    const TPlane raw{plane.data(), rows, columns};
    std::vector<uint8_t> plainMono(rows * columns), plainColour(rows * columns * 3);
    TImageWorkspace work;
    // With default settings, mono copies the raw bytes and grey-to-colour repeats each one in all
    // three channels, as the loop below checks.
    ConvertMono(raw, plainMono.data(), {}, work);
    ConvertGreyToColour(raw, plainColour.data(), {}, work);
    for (size_t k = 0; k < plainMono.size(); ++k) {
        EXPECT_EQ(plainMono[k], plane[k]);
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(plainColour[3 * k + c], plane[k]);
    }
    for (Orientation o : kOrientations) {
        TImageSettings s;
        s.KeepColumnOrder = o.keepColumns;
        s.KeepRowOrder = o.keepRows;
        std::vector<uint8_t> mono(plainMono.size()), colour(plainColour.size());
        ConvertMono(raw, mono.data(), s, work);
        ConvertGreyToColour(raw, colour.data(), s, work);
        expectReoriented(plainMono, mono, rows, columns, 1, o);
        expectReoriented(plainColour, colour, rows, columns, 3, o);
    }
}

// ---- sharpening ---------------------------------------------------------------------------

TImageSettings sharpenLevel(int centre, int divisor)
{
    // SharpLevel 1 turns sharpening on; the centre weight and divisor set its strength.
    TImageSettings s;
    s.SharpLevel = 1;
    s.SharpenCentre = centre;
    s.SharpenDivisor = divisor;
    return s;
}

TEST(EmptyFrames, EveryPathReadsAndWritesNothing)
{
    using Path = void (*)(const TPlane &, uint8_t *, const TImageSettings &, TImageWorkspace &);
    const Path paths[] = {ConvertMono, ConvertGreyToColour, DemosaicGradient, DemosaicBilinear};
    TImageWorkspace work;
    TImageSettings mirroredSharp = sharpenLevel(8, 4);
    mirroredSharp.KeepColumnOrder = false;
    mirroredSharp.GreyOutput = true;
    // Null data with zero rows, zero columns or both; any read or write would show up through the
    // filled buffer below.
    const TPlane empties[] = {{nullptr, 4, 0}, {nullptr, 0, 4}, {nullptr, 0, 0}};
    for (const TPlane &raw : empties) {
        // The second settings add mirroring, sharpening and grey output, so those branches also
        // get empty frames.
        for (const TImageSettings &s : {TImageSettings{}, mirroredSharp}) {
            for (Path path : paths) {
                // The buffer is pre-filled with 0xA5 and must come back unchanged.
                std::vector<uint8_t> out(16, 0xA5);
                path(raw, out.data(), s, work);
                EXPECT_EQ(out, std::vector<uint8_t>(16, 0xA5)) << raw.Rows << "x" << raw.Columns;
            }
        }
    }
}

struct SharpenCase {
    int centre, divisor;
};
// In each pair, centre minus four equals the divisor (8 - 4 = 4, 6 - 4 = 2, 5 - 4 = 1), so a flat
// area keeps its value.
const SharpenCase kLevels[] = {{8, 4}, {6, 2}, {5, 1}};

TEST(Sharpen, ImpulseSpreadsToTheFourNeighbours)
{
    constexpr int rows = 7, columns = 7, background = 100, peak = 120;
    for (const SharpenCase &l : kLevels)
        for (int channels : {1, 3}) {
            std::vector<uint8_t> src(rows * columns * channels, background);
            for (int c = 0; c < channels; ++c) src[(3 * columns + 3) * channels + c] = peak;
            std::vector<uint8_t> dst(src.size());
            Sharpen(src.data(), dst.data(), rows, columns, channels,
                    sharpenLevel(l.centre, l.divisor));
            // For centre 8 and divisor 4: (8 x 120 - 4 x 100) / 4 = 140.
            const int centre = (l.centre * peak - 4 * background) / l.divisor;
            // A neighbour sees the peak once and background three times: (800 - 120 - 300) / 4 =
            // 95.
            const int neighbour = (l.centre * background - peak - 3 * background) / l.divisor;
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < columns; ++j) {
                    const int distance = std::abs(i - 3) + std::abs(j - 3);
                    const int expected = distance == 0   ? centre
                                         : distance == 1 ? neighbour
                                                         : background;
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(dst[(i * columns + j) * channels + c], expected)
                            << "centre " << l.centre << " at " << i << "," << j;
                }
        }
}

TEST(Sharpen, ClampsToTheByteRange)
{
    std::vector<uint8_t> src(5 * 5, 0);
    src[12] = 255; // 5 x 255 exceeds the range; its neighbours go below 0
    std::vector<uint8_t> dst(src.size());
    // The centre computes to 5 x 255 = 1275 and clamps to 255; each neighbour computes to 0 - 255
    // and clamps to 0.
    Sharpen(src.data(), dst.data(), 5, 5, 1, sharpenLevel(5, 1));
    EXPECT_EQ(dst[12], 255);
    EXPECT_EQ(dst[7], 0);
    EXPECT_EQ(dst[11], 0);
}

TEST(Sharpen, FlatImagesStayFlatAndTheOutermostPixelsNeverChange)
{
    // The noise buffer is 9 rows of 11 three-channel pixels.
    const auto noise = randomMosaic(9, 11 * 3, 8);
    for (const SharpenCase &l : kLevels) {
        std::vector<uint8_t> flat(9 * 11 * 3, 77), out(flat.size());
        Sharpen(flat.data(), out.data(), 9, 11, 3, sharpenLevel(l.centre, l.divisor));
        // A flat 77 gives (8 x 77 - 4 x 77) / 4 = 77, and likewise for the other levels.
        EXPECT_EQ(out, flat);

        Sharpen(noise.data(), out.data(), 9, 11, 3, sharpenLevel(l.centre, l.divisor));
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 11; ++j) {
                // Only the outermost ring is checked here; its pixels must be copied through
                // unchanged.
                if (i != 0 && i != 8 && j != 0 && j != 10) continue;
                for (int c = 0; c < 3; ++c) {
                    const size_t k = static_cast<size_t>((i * 11 + j) * 3 + c);
                    ASSERT_EQ(out[k], noise[k]);
                }
            }
    }
}

} // namespace
} // namespace camera

namespace camera
{
namespace
{

// Every image path sharpens as it goes; the result equals sharpening its finished image,
// in every orientation.
using ImagePath = void (*)(const TPlane &, uint8_t *, const TImageSettings &, TImageWorkspace &);
struct ImagePathCase {
    const char *name;
    ImagePath path;
    int channels;
};
const ImagePathCase kImagePaths[] = {{"mono", ConvertMono, 1},
                                     {"grey colour", ConvertGreyToColour, 3},
                                     {"gradient", DemosaicGradient, 3},
                                     {"bilinear", DemosaicBilinear, 3}};

// This covers every path, level and orientation, including the unmirrored one. A non-neutral tone
// table is used, so equality shows that sharpening works on table-mapped values.
TEST(Sharpen, ImagePathsSharpenTheirFinishedImage)
{
    constexpr int rows = 10, columns = 142;
    const auto plane = randomMosaic(rows, columns, 31);
    const TPlane raw{plane.data(), rows, columns};
    for (const ImagePathCase &p : kImagePaths)
        for (const SharpenCase &l : kLevels)
            for (Orientation o : {Orientation{true, true}, Orientation{false, true},
                                  Orientation{true, false}, Orientation{false, false}}) {
                TImageSettings plain;
                plain.KeepColumnOrder = o.keepColumns;
                plain.KeepRowOrder = o.keepRows;
                plain.LookUpTable = BuildToneTable(0.7, 0.6, 0.5);
                TImageSettings sharp = plain;
                sharp.SharpLevel = 1;
                sharp.SharpenCentre = l.centre;
                sharp.SharpenDivisor = l.divisor;
                const size_t bytes = static_cast<size_t>(rows * columns * p.channels);
                std::vector<uint8_t> unsharpened(bytes), expected(bytes), out(bytes);
                // One workspace serves both the plain run and the sharpened run.
                TImageWorkspace work;
                p.path(raw, unsharpened.data(), plain, work);
                Sharpen(unsharpened.data(), expected.data(), rows, columns, p.channels, sharp);
                p.path(raw, out.data(), sharp, work);
                EXPECT_EQ(out, expected) << p.name << " centre " << l.centre << " columns kept "
                                         << o.keepColumns << " rows kept " << o.keepRows;
            }
}

TEST(Workspace, OneWorkspaceServesFramesOfEverySizeAndPathInTurn)
{
    struct Size {
        int rows, columns;
    };
    // The 10 x 142 size comes back last, so the kept workspace returns to a large frame after
    // small ones.
    const Size sizes[] = {{10, 142}, {4, 6}, {12, 16}, {2, 2}, {10, 142}};
    TImageSettings s = sharpenLevel(6, 2);
    s.KeepColumnOrder = false;
    TImageWorkspace kept;
    for (const Size &size : sizes) {
        const auto plane = randomMosaic(size.rows, size.columns, 5);
        const TPlane raw{plane.data(), size.rows, size.columns};
        for (const ImagePathCase &p : kImagePaths) {
            const auto bytes = static_cast<size_t>(size.rows * size.columns * p.channels);
            std::vector<uint8_t> reused(bytes), fresh(bytes);
            TImageWorkspace own;
            p.path(raw, reused.data(), s, kept);
            // A new workspace for each path is the reference the reused workspace must match.
            p.path(raw, fresh.data(), s, own);
            EXPECT_EQ(reused, fresh) << p.name << " " << size.rows << "x" << size.columns;
        }
    }
}

} // namespace
} // namespace camera
