#include "cvplatform/Rounding.h"

#include <limits>

namespace cvp
{

namespace
{

template <typename Int> Int roundClamped(double v) noexcept
{
    if (std::isnan(v)) return 0;
    const double r = roundHalfEven(v);
    // Both limits' magnitudes as powers of two are exact doubles: min() is -2^n and
    // max() + 1 is 2^n.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double beyond = -lowest;
    if (r >= beyond) return std::numeric_limits<Int>::max();
    if (r <= lowest) return std::numeric_limits<Int>::min();
    return static_cast<Int>(r);
}

} // namespace

int32_t roundToInt32(double v) noexcept
{
    return roundClamped<int32_t>(v);
}

int64_t roundToInt64(double v) noexcept
{
    return roundClamped<int64_t>(v);
}

} // namespace cvp
