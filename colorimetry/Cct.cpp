#include "Cct.h"

#include "Illuminants.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cvcolor
{

namespace
{

// The search runs in mired (1e6 / K), where the locus is spaced evenly enough for a coarse
// scan to bracket the nearest point.
constexpr double kLowestMired = 1e6 / kHighestKelvin;
constexpr double kHighestMired = 1e6 / kLowestKelvin;
constexpr double kScanStepMired = 5;
constexpr double kToleranceMired = 1e-7;
constexpr int kMaxRefinements = 100;

Uv locusPoint(double mired)
{
    return uv1960(tristimulus(planckianRadiator(1e6 / mired)));
}

const std::vector<Uv> &scannedLocus()
{
    static const std::vector<Uv> points = [] {
        std::vector<Uv> scan;
        for (double m = kLowestMired; m <= kHighestMired + 1e-9; m += kScanStepMired)
            scan.push_back(locusPoint(m));
        return scan;
    }();
    return points;
}

// Half the derivative, along the locus in mired, of the squared distance from the target: it
// is zero at the nearest point, negative before it and positive after it.
double distanceSlope(double mired, const Uv &target)
{
    const double kelvin = 1e6 / mired;
    const PlanckianWithSlope p = planckianRadiatorWithSlope(kelvin);
    const Xyz xyz = tristimulus(p.radiance);
    const Xyz perKelvin = tristimulus(p.perKelvin);
    const double d = xyz.X + 15 * xyz.Y + 3 * xyz.Z;
    const double dPerKelvin = perKelvin.X + 15 * perKelvin.Y + 3 * perKelvin.Z;
    const double kelvinPerMired = -kelvin * kelvin / 1e6;
    const double du = 4 * (perKelvin.X * d - xyz.X * dPerKelvin) / (d * d) * kelvinPerMired;
    const double dv = 6 * (perKelvin.Y * d - xyz.Y * dPerKelvin) / (d * d) * kelvinPerMired;
    const Uv at = uv1960(xyz);
    return (at.u - target.u) * du + (at.v - target.v) * dv;
}

// Root of the distance slope between low (slope below 0) and high (slope above 0): regula
// falsi with the Illinois modification, which keeps both ends of the bracket moving.
double slopeRoot(const Uv &target, double low, double slopeLow, double high, double slopeHigh)
{
    int keptSide = 0;
    double m = low;
    for (int i = 0; i < kMaxRefinements && high - low > kToleranceMired; ++i) {
        m = (low * slopeHigh - high * slopeLow) / (slopeHigh - slopeLow);
        const double slope = distanceSlope(m, target);
        if (slope == 0) break;
        if (slope < 0) {
            low = m;
            slopeLow = slope;
            if (keptSide < 0) slopeHigh /= 2;
            keptSide = -1;
        } else {
            high = m;
            slopeHigh = slope;
            if (keptSide > 0) slopeLow /= 2;
            keptSide = 1;
        }
    }
    return m;
}

// The nearest locus point in mired, or nothing when it lies at or beyond an end of the range.
std::optional<double> nearestMired(const Uv &target)
{
    const std::vector<Uv> &scan = scannedLocus();
    std::size_t best = 0;
    for (std::size_t i = 1; i < scan.size(); ++i)
        if (distance(scan[i], target) < distance(scan[best], target)) best = i;
    const double low =
        kLowestMired + kScanStepMired * static_cast<double>(best == 0 ? 0 : best - 1);
    const double high =
        std::min(kHighestMired, kLowestMired + kScanStepMired * static_cast<double>(best + 1));
    const double slopeLow = distanceSlope(low, target);
    const double slopeHigh = distanceSlope(high, target);
    if (slopeLow >= 0) return low > kLowestMired ? std::optional(low) : std::nullopt;
    if (slopeHigh <= 0) return high < kHighestMired ? std::optional(high) : std::nullopt;
    return slopeRoot(target, low, slopeLow, high, slopeHigh);
}

} // namespace

std::optional<double> correlatedColourTemperature(const Uv &chromaticity, bool withinCieLimit)
{
    const std::optional<double> mired = nearestMired(chromaticity);
    if (!mired) return std::nullopt;
    if (withinCieLimit && distance(locusPoint(*mired), chromaticity) > kCieLocusDistanceLimit)
        return std::nullopt;
    return 1e6 / *mired;
}

} // namespace cvcolor
