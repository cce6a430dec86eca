#include "FrameSource.h"

#include <cvplatform/Rounding.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace cvsim
{

namespace
{

struct EmissionLine {
    double nm;
    double strength;
};

// Mercury and argon lines of a calibration lamp (air wavelengths), strengths relative.
constexpr EmissionLine kHgArLines[] = {
    {253.65, 0.30}, {296.73, 0.05}, {302.15, 0.03}, {313.16, 0.10}, {334.15, 0.02}, {365.02, 0.25},
    {404.66, 0.35}, {407.78, 0.05}, {435.83, 1.00}, {546.07, 0.90}, {576.96, 0.20}, {579.07, 0.22},
    {696.54, 0.10}, {706.72, 0.08}, {714.70, 0.02}, {727.29, 0.05}, {738.40, 0.07}, {750.39, 0.30},
    {763.51, 0.50}, {772.38, 0.15}, {794.82, 0.12}, {800.62, 0.12}, {811.53, 0.35}, {826.45, 0.15},
    {842.46, 0.20}, {852.14, 0.08}, {912.30, 0.25}, {922.45, 0.08},
};
constexpr double kLineFwhmNm = 1.5;

double wavelengthAt(const std::array<double, 4> &c, double x)
{
    return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
}

double hgArLight(double nm)
{
    const double sigma = kLineFwhmNm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    double sum = 0.0;
    for (const auto &line : kHgArLines) {
        double d = (nm - line.nm) / sigma;
        sum += line.strength * std::exp(-0.5 * d * d);
    }
    return sum;
}

/// Planck's law up to a constant factor.
double blackbody(double nm, double kelvin)
{
    if (nm <= 0.0) return 0.0;
    constexpr double hcOverK = 1.438776877e-2; // m K
    double metres = nm * 1e-9;
    return 1.0 / (std::pow(metres, 5) * std::expm1(hcOverK / (metres * kelvin)));
}

void normaliseToPeak(std::vector<double> &values)
{
    double peak = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    if (peak <= 0.0) return;
    for (auto &v : values) v = std::min(1.0, v / peak);
}

bool allFinite(const std::vector<double> &values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

/// Sensor pixels per output pixel along one axis, and whether they are summed.
struct BinStep {
    int step;
    bool sum;
};

BinStep binStep(uint8_t binMode)
{
    switch (binMode) {
    case 0x81:
        return {2, true};
    case 0x82:
        return {3, true};
    case 0x83:
        return {4, true};
    case 0x03:
        return {4, false};
    default:
        return {1, true};
    }
}

/// Index into FrameExposure::gains of the Bayer site at row i, column j.
int bayerChannel(int i, int j)
{
    if ((i & 1) == 0 && (j & 1) == 1) return 0; // red
    if ((i & 1) == 1 && (j & 1) == 0) return 2; // blue
    return 1;
}

/// Quantiles of the standard normal distribution at (k + 0.5) / 65536: sixteen random bits
/// pick a Gaussian sample with one table read, which keeps large noisy frames cheap.
const std::vector<float> &normalQuantiles()
{
    // Never destroyed: a camera engine's grabber may still have a frame rendered while the
    // process ends, after the static destructors ran.
    static const auto *table = new std::vector<float>([] {
        auto cdf = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
        auto pdf = [](double x) {
            return std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi);
        };
        std::vector<float> q(0x10000);
        double x = -8.0, hi = 0.0;
        for (size_t k = 0; k < q.size(); ++k) {
            const double p = (static_cast<double>(k) + 0.5) / static_cast<double>(q.size());
            if (k == 0) { // far in the tail Newton's method needs a start close by
                for (int step = 0; step < 48; ++step) {
                    const double mid = 0.5 * (x + hi);
                    (cdf(mid) < p ? x : hi) = mid;
                }
            }
            // Each quantile starts from its neighbour, so a few Newton steps suffice.
            for (int step = 0; step < 4; ++step) x -= (cdf(x) - p) / pdf(x);
            q[k] = static_cast<float>(x);
        }
        return q;
    }());
    return *table;
}

/// Gaussian read noise of one frame, drawn two samples per 32-bit random number.
class ReadNoise
{
public:
    ReadNoise(uint32_t seed, uint64_t frameNumber, double sigma)
        : quantiles_(normalQuantiles()), sigma_(sigma)
    {
        std::seed_seq seeds{seed, static_cast<uint32_t>(frameNumber),
                            static_cast<uint32_t>(frameNumber >> 32)};
        rng_.seed(seeds);
    }

    double next()
    {
        if (spare_ == 0) {
            bits_ = static_cast<uint32_t>(rng_());
            spare_ = 2;
        }
        const uint32_t index = bits_ & 0xFFFF;
        bits_ >>= 16;
        --spare_;
        return sigma_ * quantiles_[index];
    }

private:
    const std::vector<float> &quantiles_;
    double sigma_;
    std::mt19937 rng_;
    uint32_t bits_ = 0;
    int spare_ = 0;
};

} // namespace

double analogGainFactor(uint8_t code)
{
    return std::pow(10.0, (code - 14) / 20.0);
}

double detectorResponse(double nm)
{
    constexpr double kPeakNm = 590.0, kFwhmNm = 400.0;
    const double d = (nm - kPeakNm) / kFwhmNm;
    return std::exp(-4.0 * std::numbers::ln2 * d * d);
}

FrameSource::FrameSource(const CameraScene &scene, const SensorInfo &sensor)
    : source_(scene.source), detector_(scene.detector), sensor_(sensor)
{
    buildProfiles(scene);
}

void FrameSource::buildProfiles(const CameraScene &scene)
{
    columnLight_.assign(sensor_.columns, 0.0);
    rowLight_.assign(sensor_.rows, 1.0);
    switch (source_) {
    case SceneSource::Pattern:
    case SceneSource::Dark:
        return;
    case SceneSource::Flat:
        std::fill(columnLight_.begin(), columnLight_.end(), 1.0);
        return;
    case SceneSource::HgAr:
    case SceneSource::Lamp:
        break;
    }
    for (int x = 0; x < sensor_.columns; ++x) {
        double nm = wavelengthAt(scene.wavelengthCoeffs, x);
        columnLight_[x] =
            source_ == SceneSource::HgAr ? hgArLight(nm) : blackbody(nm, scene.lampTemperature);
    }
    // A wavelength cubic can leave the range Planck's law and the line shapes work in.
    lightIsFinite_ = allFinite(columnLight_);
    if (!lightIsFinite_) std::fill(columnLight_.begin(), columnLight_.end(), 0.0);
    normaliseToPeak(columnLight_);
    if (lightIsFinite_) applyResponse(scene);
    if (scene.slices.empty()) return;
    std::fill(rowLight_.begin(), rowLight_.end(), 0.0);
    for (auto [first, last] : scene.slices)
        for (int y = std::max(first, 0); y <= last && y < sensor_.rows; ++y) rowLight_[y] = 1.0;
}

// The source is normalised first, so its brightest column reads 1 only with a flat response.
void FrameSource::applyResponse(const CameraScene &scene)
{
    if (detector_.response == SpectralResponse::Flat) return;
    for (int x = 0; x < sensor_.columns; ++x)
        columnLight_[x] *= detectorResponse(wavelengthAt(scene.wavelengthCoeffs, x));
}

std::vector<double> FrameSource::binnedProfile(const std::vector<double> &profile, int start,
                                               int count, uint8_t binMode) const
{
    auto [step, sum] = binStep(binMode);
    const int span = sum ? step : 1;
    std::vector<double> binned(count, 0.0);
    for (int k = 0; k < count; ++k) {
        long first = start + static_cast<long>(k) * step;
        for (long s = first; s < first + span; ++s)
            if (s >= 0 && s < static_cast<long>(profile.size())) binned[k] += profile[s];
    }
    return binned;
}

std::vector<uint16_t> FrameSource::render(const FrameGeometry &geometry,
                                          const FrameExposure &exposure) const
{
    if (source_ == SceneSource::Pattern) return renderPattern(geometry);

    const auto columns =
        binnedProfile(columnLight_, geometry.xStart, geometry.columns, geometry.binMode);
    const auto rows = binnedProfile(rowLight_, geometry.yStart, geometry.rows, geometry.binMode);
    const double countsPerLight = detector_.gain * static_cast<double>(exposure.exposure) / 1000.0;
    std::array<double, 3> gainFactors{};
    for (size_t c = 0; c < gainFactors.size(); ++c)
        gainFactors[c] = analogGainFactor(exposure.gains[c]);

    ReadNoise noise(detector_.seed, exposure.frameNumber, detector_.readNoise);
    const bool noisy = detector_.readNoise > 0.0;

    std::vector<uint16_t> pixels(static_cast<size_t>(geometry.columns) * geometry.rows);
    size_t n = 0;
    for (int i = 0; i < geometry.rows; ++i) {
        for (int j = 0; j < geometry.columns; ++j) {
            int channel = sensor_.colour ? bayerChannel(i, j) : 1;
            double signal = countsPerLight * columns[j] * rows[i] * gainFactors[channel];
            signal *=
                1.0 - detector_.nonlinearity * std::min(signal, 1.0 * kFullScale) / kFullScale;
            double counts = detector_.darkLevel + signal + (noisy ? noise.next() : 0.0);
            pixels[n++] = static_cast<uint16_t>(
                cvp::roundHalfEven(std::clamp(counts, 0.0, 1.0 * kFullScale)));
        }
    }
    return pixels;
}

std::vector<uint16_t> FrameSource::renderPattern(const FrameGeometry &geometry) const
{
    // Monochrome: the top eight bits count along the diagonal, the low four along the row, so
    // every pixel tells where it sits. Colour: eight vertical bars seen through the mosaic.
    static constexpr uint8_t kBars[8] = {0b111, 0b110, 0b011, 0b010, 0b101, 0b100, 0b001, 0};
    constexpr uint16_t kOn = 0xC00, kOff = 0x040;
    std::vector<uint16_t> pixels(static_cast<size_t>(geometry.columns) * geometry.rows);
    size_t n = 0;
    for (int i = 0; i < geometry.rows; ++i) {
        for (int j = 0; j < geometry.columns; ++j) {
            if (!sensor_.colour) {
                pixels[n++] = static_cast<uint16_t>((((i + j) & 0xFF) << 4) | (j & 0xF));
                continue;
            }
            uint8_t bar = kBars[static_cast<long>(j) * 8 / geometry.columns];
            uint8_t mask = static_cast<uint8_t>(0b100 >> bayerChannel(i, j)); // red, green, blue
            pixels[n++] = (bar & mask) ? kOn : kOff;
        }
    }
    return pixels;
}

} // namespace cvsim
