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
constexpr double kToleranceMired = 1e-6;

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

// Golden-section search for the locus point nearest to the target within [low, high].
double nearestMiredBetween(const Uv &target, double low, double high)
{
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    auto gap = [&](double m) { return distance(locusPoint(m), target); };
    double a = high - ratio * (high - low), b = low + ratio * (high - low);
    double gapA = gap(a), gapB = gap(b);
    while (high - low > kToleranceMired) {
        if (gapA < gapB) {
            high = b;
            b = a;
            gapB = gapA;
            a = high - ratio * (high - low);
            gapA = gap(a);
        } else {
            low = a;
            a = b;
            gapA = gapB;
            b = low + ratio * (high - low);
            gapB = gap(b);
        }
    }
    return (low + high) / 2;
}

} // namespace

std::optional<double> correlatedColourTemperature(const Uv &chromaticity, bool withinCieLimit)
{
    const std::vector<Uv> &scan = scannedLocus();
    std::size_t best = 0;
    for (std::size_t i = 1; i < scan.size(); ++i)
        if (distance(scan[i], chromaticity) < distance(scan[best], chromaticity)) best = i;
    const double low = kLowestMired + kScanStepMired * (best == 0 ? 0 : best - 1);
    const double high = std::min(kHighestMired, kLowestMired + kScanStepMired * (best + 1));
    const double mired = nearestMiredBetween(chromaticity, low, high);

    if (mired - kLowestMired < 2 * kToleranceMired || kHighestMired - mired < 2 * kToleranceMired)
        return std::nullopt;
    if (withinCieLimit && distance(locusPoint(mired), chromaticity) > kCieLocusDistanceLimit)
        return std::nullopt;
    return 1e6 / mired;
}

} // namespace cvcolor
