/*
 * Computes the colour rendering indices of a source spectrum. It finds the source's correlated
 * colour temperature and builds a reference illuminant of that temperature, then takes the
 * fourteen test colour samples under both. Each sample's chromaticity under the source is carried
 * by a von Kries transform to the reference white. Both versions are then expressed as U*, V*, W*
 * against the reference white, and each special index drops by 4.6 per unit of their distance. The
 * general index is the mean of the first eight.
 */
#include "ColourRendering.h"

#include "Cct.h"
#include "Illuminants.h"
#include "Tristimulus.h"

#include <cmath>
#include <numeric>

namespace cvcolor
{

namespace
{

constexpr double kDaylightReferenceFromKelvin = 5000;
constexpr std::size_t kGeneralIndexSamples = 8;

// CIE 1964 U*, V*, W* of a colour relative to a white point.
struct Uvw {
    double U;
    double V;
    double W;
};

// W* = 25 Y^(1/3) - 17 with Y on a 0..100 scale, so a sample as bright as the white (Y = 100) gets
// W* ≈ 99.04. U* and V* scale the chromaticity offset from the white by 13 W*, so a colour at the
// white point has U* = V* = 0.
Uvw uvwStar(double luminance, const Uv &colour, const Uv &white)
{
    const double w = 25 * std::cbrt(luminance) - 17;
    return {13 * w * (colour.u - white.u), 13 * w * (colour.v - white.v), w};
}

// The c and d terms of the von Kries transform in the CIE 1960 diagram.
struct VonKriesTerms {
    double c;
    double d;
};

// Both terms divide by p.v, so a chromaticity with v = 0 gives infinite terms that later show up
// as a non-finite index.
VonKriesTerms vonKriesTerms(const Uv &p)
{
    return {(4 - p.u - 10 * p.v) / p.v, (1.708 * p.v + 0.404 - 1.481 * p.u) / p.v};
}

// A sample colour seen under the test source, carried to the reference white.
Uv adaptedToReference(const Uv &sample, const VonKriesTerms &test, const VonKriesTerms &reference)
{
    // Maps the sample to c, d and scales each by the ratio of reference to test terms, then
    // converts back to u, v. The conversion inverts vonKriesTerms, so when the test and reference
    // whites coincide the ratios are 1 and the sample comes back unchanged.
    const VonKriesTerms s = vonKriesTerms(sample);
    const double c = reference.c / test.c * s.c;
    const double d = reference.d / test.d * s.d;
    const double denominator = 16.518 + 1.481 * c - d;
    return {(10.872 + 0.404 * c - 4 * d) / denominator, 5.520 / denominator};
}

// Luminance factor (source white = 100) and chromaticity of each test colour sample.
struct SampleColour {
    double luminance;
    Uv uv;
};

std::array<SampleColour, kTestColourSampleCount> sampleColours(const SpectrumTable &illuminant)
{
    // Luminances are relative to the illuminant's own Y, so a perfect white scores 100 and the
    // illuminant's absolute scale cancels. This lets a Planckian and a daylight reference in
    // different units be compared alike.
    const double whiteY = tristimulus(illuminant).Y;
    std::array<SampleColour, kTestColourSampleCount> colours;
    for (std::size_t s = 0; s < kTestColourSampleCount; ++s) {
        SpectrumTable reflected;
        for (std::size_t i = 0; i < kSamples; ++i)
            reflected[i] = illuminant[i] * kTestColourSamples[s][i];
        const Xyz xyz = tristimulus(reflected);
        colours[s] = {100 * xyz.Y / whiteY, uv1960(xyz)};
    }
    return colours;
}

} // namespace

std::optional<RenderingIndices> colourRendering(const SpectrumTable &source, bool withinCieLimit)
{
    const Uv sourceWhite = uv1960(tristimulus(source));
    const std::optional<double> kelvin = correlatedColourTemperature(sourceWhite, withinCieLimit);
    if (!kelvin) return std::nullopt;
    // 4999 K takes the Planckian radiator; 5000 K and above takes CIE daylight.
    const SpectrumTable reference =
        *kelvin < kDaylightReferenceFromKelvin ? planckianRadiator(*kelvin) : cieDaylight(*kelvin);
    const Uv referenceWhite = uv1960(tristimulus(reference));

    const auto underSource = sampleColours(source);
    const auto underReference = sampleColours(reference);
    const VonKriesTerms sourceTerms = vonKriesTerms(sourceWhite);
    const VonKriesTerms referenceTerms = vonKriesTerms(referenceWhite);

    RenderingIndices indices{};
    for (std::size_t s = 0; s < kTestColourSampleCount; ++s) {
        // Only the source colours need adapting; reference colours already sit at the reference
        // white, and both sets are measured against referenceWhite.
        const Uv adapted = adaptedToReference(underSource[s].uv, sourceTerms, referenceTerms);
        const Uvw test = uvwStar(underSource[s].luminance, adapted, referenceWhite);
        const Uvw ref = uvwStar(underReference[s].luminance, underReference[s].uv, referenceWhite);
        const double deltaE =
            std::sqrt((test.U - ref.U) * (test.U - ref.U) + (test.V - ref.V) * (test.V - ref.V) +
                      (test.W - ref.W) * (test.W - ref.W));
        // deltaE 0 gives 100; deltaE 1 gives 95.4.
        indices.special[s] = 100 - 4.6 * deltaE;
    }
    // Uses R1..R8 only; for example, eight special indices of 90 give a general index of 90.
    indices.general = std::accumulate(indices.special.begin(),
                                      indices.special.begin() + kGeneralIndexSamples, 0.0) /
                      kGeneralIndexSamples;
    // A NaN or infinity in any special index turns the whole result into nothing rather than a
    // partly filled one. The general index is a mean of these values, so it needs no separate
    // check.
    for (double r : indices.special)
        if (!std::isfinite(r)) return std::nullopt;
    return indices;
}

} // namespace cvcolor
