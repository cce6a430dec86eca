/*
 * Turns a spectrum on the 1 nm grid into CIE 1931 tristimulus values, and those into chromaticity
 * coordinates on the 1931, 1960 or 1976 diagram. evaluableSpectrum screens and rescales caller
 * input before any of these are used on it.
 */
#include "Tristimulus.h"

#include <algorithm>
#include <cmath>

namespace cvcolor
{

Xyz tristimulus(const SpectrumTable &spectrum)
{
    const auto &[xBar, yBar, zBar] = kColourMatching1931;
    // No wavelength step or normalising constant is applied, so X, Y, Z carry the spectrum's units
    // and only their ratios are meaningful.
    Xyz sum{0, 0, 0};
    for (std::size_t i = 0; i < kSamples; ++i) {
        sum.X += spectrum[i] * xBar[i];
        sum.Y += spectrum[i] * yBar[i];
        sum.Z += spectrum[i] * zBar[i];
    }
    return sum;
}

std::optional<SpectrumTable> evaluableSpectrum(const double *values)
{
    if (values == nullptr) return std::nullopt;
    double largest = 0;
    for (std::size_t i = 0; i < kSamples; ++i) {
        // A NaN or infinity anywhere rejects the spectrum before anything is scaled.
        if (!std::isfinite(values[i])) return std::nullopt;
        largest = std::max(largest, std::fabs(values[i]));
    }
    if (largest == 0) return std::nullopt;
    // Scaling keeps the sums finite whatever the caller's units; the results are ratios.
    SpectrumTable scaled;
    for (std::size_t i = 0; i < kSamples; ++i) scaled[i] = values[i] / largest;
    const Xyz xyz = tristimulus(scaled);
    // Written as a negation so that a NaN sum also fails.
    if (!(xyz.Y > 0 && xyz.X >= 0 && xyz.Z >= 0)) return std::nullopt;
    return scaled;
}

Uv uv1960(const Xyz &xyz)
{
    // For equal energy X = Y = Z = 1: d = 19, u = 4/19 ≈ 0.2105, v = 6/19 ≈ 0.3158.
    const double d = xyz.X + 15 * xyz.Y + 3 * xyz.Z;
    return {4 * xyz.X / d, 6 * xyz.Y / d};
}

double distance(const Uv &a, const Uv &b)
{
    return std::hypot(a.u - b.u, a.v - b.v);
}

Chromaticity chromaticity(const Xyz &xyz, Chart chart)
{
    switch (chart) {
    case Chart::Cie1931: {
        const double sum = xyz.X + xyz.Y + xyz.Z;
        return {xyz.X / sum, xyz.Y / sum};
    }
    case Chart::Cie1960: {
        const Uv uv = uv1960(xyz);
        return {uv.u, uv.v};
    }
    case Chart::Cie1976: {
        const Uv uv = uv1960(xyz);
        // u' equals u, and v' is 1.5 v.
        return {uv.u, 1.5 * uv.v};
    }
    }
    // Reached only for a value outside the three enumerators.
    return {0, 0};
}

} // namespace cvcolor
