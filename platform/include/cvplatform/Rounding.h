#pragma once
// Rounding of reals to integers: to the nearest, halves to the even neighbour.

#include <cmath>
#include <cstdint>

namespace cvp
{

/// Nearest integer, halves to even (banker's rounding), as a double.
inline double roundHalfEven(double v) noexcept
{
    // nearbyint honours the current rounding mode, which is round-to-nearest-even
    // unless a caller changed it; we never do.
    return std::nearbyint(v);
}

/// roundHalfEven clamped into int32; NaN gives 0.
int32_t roundToInt32(double v) noexcept;

/// roundHalfEven clamped into int64; NaN gives 0.
int64_t roundToInt64(double v) noexcept;

} // namespace cvp
