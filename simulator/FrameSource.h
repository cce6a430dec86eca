#pragma once
// The picture a simulated sensor takes: light from the scene's source through the detector
// model, or the camera's digital test pattern. Frames are rendered only when they are sent, so
// a camera holding many large frames costs a few bytes per frame until then.

#include "CameraScene.h"
#include "Firmware.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cvsim
{

/// The part of the sensor that one frame reads.
struct FrameGeometry {
    int columns = 0;
    int rows = 0;
    /// Bin code as the host set it: 0 none, 3 every fourth pixel, 0x81..0x83 sums of 2x2..4x4.
    uint8_t binMode = 0;
    int xStart = 0;
    int yStart = 0;
};

/// How one frame was exposed.
struct FrameExposure {
    Micros exposure = 0;
    /// Analog gain codes of red, green and blue sites (`analogGainFactor`). Monochrome sensors
    /// use green.
    std::array<uint8_t, 3> gains{14, 14, 14};
    /// Running number of the frame since power-on; it seeds the frame's noise.
    uint64_t frameNumber = 0;
};

/// Signal factor of an analog gain code: 14 is unity and every 20 codes multiply the signal by
/// ten, 10^((code - 14) / 20), so the program's gain factor 10^(code / 20) holds up to a constant.
double analogGainFactor(uint8_t code);

/// Relative sensitivity of the `Bell` detector at a wavelength in nm: a Gaussian bell with its
/// peak of 1 at 590 nm and 400 nm full width at half maximum (0.5 at 390 and 790 nm). Smooth:
/// its slope never exceeds 0.4 % per nm.
double detectorResponse(double nm);

class FrameSource
{
public:
    FrameSource(const CameraScene &scene, const SensorInfo &sensor);

    /// 12-bit pixel values, row by row from the top row, each row from its leftmost pixel, in
    /// the sensor's upright orientation. Colour sensors carry a Bayer mosaic: even rows green,
    /// red, ...; odd rows blue, green, ...
    std::vector<uint16_t> render(const FrameGeometry &geometry,
                                 const FrameExposure &exposure) const;

    /// False when the scene's light is not a finite number at some sensor column (a wavelength
    /// cubic far outside the optics); the sensor then sees no light.
    bool lightIsFinite() const { return lightIsFinite_; }

private:
    std::vector<uint16_t> renderPattern(const FrameGeometry &geometry) const;
    /// Light summed over the sensor pixels that make output column `column` (or row `row`):
    /// the light is separable into a column profile (the spectrum) and a row mask (slices).
    std::vector<double> binnedProfile(const std::vector<double> &profile, int start, int count,
                                      uint8_t binMode) const;
    void buildProfiles(const CameraScene &scene);
    void applyResponse(const CameraScene &scene);

    SceneSource source_;
    DetectorModel detector_;
    SensorInfo sensor_;
    std::vector<double> columnLight_; // light per sensor column through the response, 0..1
    std::vector<double> rowLight_;    // 1 where a sensor row is lit, else 0
    bool lightIsFinite_ = true;
};

} // namespace cvsim
