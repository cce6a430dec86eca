/*
 * Two plain formulas for the calibration tools.
 */
#include "ToolHost.h"

#include <algorithm>
#include <cmath>

namespace nox
{

int32_t ResultTickLimit(int32_t exposureUs, int32_t averageFrames)
{
    constexpr double SpareTicks = 10.0;
    const double frames = 2.0 * std::max(averageFrames, 1);
    const double seconds = frames * std::max(exposureUs, 0) * 1.3 / 1e6;
    // 100000 us at 4 frames: 8 frames x 0.13 s = 1.04 s, ceiling 2, plus 10 = 12 ticks; capped at
    // a million.
    return static_cast<int32_t>(std::min(std::ceil(seconds) + SpareTicks, 1e6));
}

double GainFactor(uint8_t gain)
{
    return std::pow(10.0, gain / 20.0);
}

} // namespace nox
