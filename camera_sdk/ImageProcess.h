#pragma once
// Image processing of one frame: tone look-up, white balance, the two Bayer interpolations,
// grey output, mirror, flip and sharpening. Every routine reads its parameters from one
// snapshot taken when the frame's conversion starts, so a frame never mixes two settings.

#include "ImageKernelSet.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace camera
{

/// Colour (Bayer) sensors are the odd device types 1..11; the even ones are monochrome.
constexpr bool IsColourDeviceType(int32_t deviceType)
{
    return deviceType >= 1 && deviceType <= 11 && deviceType % 2 == 1;
}

/// Engine-wide image settings; the raw pool keeps them under its lock.
struct TImageSettings {
    std::array<uint8_t, 256> LookUpTable = IdentityTable();
    int32_t SharpLevel = 0;     ///< sharpening runs only above 0
    int32_t SharpenCentre = 5;  ///< centre weight; the four direct neighbours weigh -1
    int32_t SharpenDivisor = 1; ///< 1, 2 or 4: the weights of each level sum to it
    bool GreyOutput = false;    ///< colour output with blue and red set to green
    bool KeepColumnOrder = true;
    bool KeepRowOrder = true;

    static constexpr std::array<uint8_t, 256> IdentityTable()
    {
        std::array<uint8_t, 256> table{};
        for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        return table;
    }
};

/// Settings of the frame's camera, copied from the settings table for this frame.
struct TCameraProcessing {
    int32_t DeviceType = 0;
    int32_t BinMode = 0;
    int32_t RedGainRatio = 100;  ///< percent applied to red sites
    int32_t BlueGainRatio = 100; ///< percent applied to blue sites
};

/// Engine state the conversion reads, copied once per frame by the processing thread.
struct TFrameSettings {
    int32_t FrameType = FT_RAW;  ///< eFRAME_TYPE; any value but FT_RAW gives processed frames
    int32_t BayerFilterType = 0; ///< not 0: gradient demosaic, 0: bilinear
    TCameraProcessing Camera;
};

/// Everything one frame's conversion reads.
struct TProcessingSettings {
    TFrameSettings Frame;
    TImageSettings Image;
};

/// A frame plane: rows of `columns` bytes, back to back.
struct TPlane {
    const uint8_t *Pixels;
    int32_t Rows;
    int32_t Columns;
    const uint8_t *Row(int32_t i) const { return Pixels + static_cast<ptrdiff_t>(i) * Columns; }
};

/// Working rows of a conversion: three planar rows (blue, green, red); for the gradient
/// demosaic a ring of five raw rows split by column parity; when sharpening, a ring of the
/// three finished rows a sharpened row needs. Whoever converts frames keeps one between frames
/// and hands it to each conversion (the processing thread owns its own), so nothing is
/// allocated per frame. One conversion at a time uses it.
struct TImageWorkspace {
    std::vector<uint8_t> planar;
    std::vector<uint8_t> ring;
    std::vector<int16_t> split; // five raw rows split by column parity
    size_t rowBytes = 0;

    /// Room for rows of `columns` pixels and finished rows of `bytesPerRow` bytes; it only
    /// grows.
    TImageWorkspace &forRow(int32_t columns, size_t bytesPerRow);
    Planar planes(int32_t columns);
    uint8_t *ringRow(int32_t i) { return ring.data() + static_cast<size_t>(i % 3) * rowBytes; }
};

/// The 256 entries of the tone table for gamma g, contrast c and brightness b.
std::array<uint8_t, 256> BuildToneTable(double gamma, double contrast, double brightness);

/// Scales red sites (even rows, odd columns) and blue sites (odd rows, even columns) of a
/// Bayer plane in place by a percentage, clamped to 0..255.
void ApplyWhiteBalance(uint8_t *plane, int32_t rows, int32_t columns, int32_t redRatio,
                       int32_t blueRatio);

// The four image paths below apply the settings' tone table, column and row order and, when
// SharpLevel is above 0, sharpening as their last step. They work in the rows of `work`.

/// Grey output, one byte per pixel.
void ConvertMono(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                 TImageWorkspace &work);

/// As ConvertMono, with each grey value written three times (blue, green, red).
void ConvertGreyToColour(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                         TImageWorkspace &work);

/// Bayer plane (green-red on even rows, blue-green on odd rows) to blue, green, red bytes by
/// gradient-corrected 5x5 interpolation; the two outermost rows and columns use the quad rule.
/// Rows and columns must be even.
void DemosaicGradient(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                      TImageWorkspace &work);

/// As DemosaicGradient with bilinear interpolation in the interior.
void DemosaicBilinear(const TPlane &raw, uint8_t *out, const TImageSettings &settings,
                      TImageWorkspace &work);

/// Sharpens `channels`-byte pixels of src into dst with the centre weight and divisor of the
/// settings; the outermost rows and columns keep their values. src and dst must not overlap.
/// The image paths sharpen row by row as they go; this is the same step on a whole image.
void Sharpen(const uint8_t *src, uint8_t *dst, int32_t rows, int32_t columns, int32_t channels,
             const TImageSettings &settings);

} // namespace camera
