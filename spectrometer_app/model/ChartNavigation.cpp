/*
 * Pure functions turn a held button's count k into a new axis range and format the cursor
 * position; TRapidFire holds the only state.
 */
#include "ChartNavigation.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Rounding.h>

namespace nox
{

namespace
{

double steps(int32_t k)
{
    // k + 1 base steps: k = 0 moves one step, k = 2 three.
    return static_cast<double>(k) + 1.0;
}

TAxisRange shifted(TAxisRange axis, double by)
{
    return {axis.Min + by, axis.Max + by};
}

// Fixed notation without trailing zeros or a bare separator; "-0" reads "0".
std::string trimmedFixed(double value, int decimals, char separator)
{
    std::string text = cvp::formatFixed(value, decimals, separator);
    if (text.find(separator) != std::string::npos) {
        // Zeros are trimmed only after a separator: 12.500 reads 12.5, 3.000 reads 3, and -0.000
        // trims to -0, which then reads 0.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == separator) text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

} // namespace

bool TRapidFire::Press()
{
    // A press while running is ignored and answers false, so a second timer is not started.
    if (running_) return false;
    count_ = 0;
    running_ = true;
    return true;
}

void TRapidFire::Release()
{
    running_ = false;
    count_ = 0;
}

TAxisRange MoveLeft(TAxisRange bottom, int32_t k)
{
    return shifted(bottom, 10.0 * steps(k));
}

TAxisRange MoveRight(TAxisRange bottom, int32_t k)
{
    return shifted(bottom, -10.0 * steps(k));
}

TAxisRange Shrink(TAxisRange bottom, int32_t k)
{
    const double min = bottom.Min + 2.0 * steps(k);
    // Example: 400..800 with k = 1 gives 404..800; a Min that would reach Max leaves the range
    // unchanged.
    if (min < bottom.Max) bottom.Min = min;
    return bottom;
}

TAxisRange Expand(TAxisRange bottom, int32_t k)
{
    const double max = bottom.Max - steps(k);
    if (max > bottom.Min) bottom.Max = max;
    return bottom;
}

double VerticalStep(TAxisRange left)
{
    // A span of 250 gives 2.5, rounded half to even to 2; a span of 40 gives 0.4, rounded to 0, so
    // 1 is used.
    const double step = cvp::roundHalfEven((left.Max - left.Min) / 100.0);
    return step > 0.0 ? step : 1.0;
}

TAxisRange MoveUp(TAxisRange left, int32_t k)
{
    return shifted(left, -VerticalStep(left) * steps(k));
}

TAxisRange MoveDown(TAxisRange left, int32_t k)
{
    return shifted(left, VerticalStep(left) * steps(k));
}

TAxisRange Zoom(TAxisRange axis, double percent)
{
    // A span of 200 at 95 percent gives d = -10, so 400..600 becomes 390..610.
    const double d = (axis.Max - axis.Min) * (percent - 100.0) / 100.0;
    return {axis.Min + d, axis.Max - d};
}

std::string CursorText(double x, double y, uint8_t axisMode, char separator)
{
    // Axis mode 0 rounds x to a whole pixel; any other mode shows three decimals.
    const std::string xText = axisMode == 0 ? cvp::formatGeneral(cvp::roundHalfEven(x), separator)
                                            : trimmedFixed(x, 3, separator);
    return "x: " + xText + ";y: " + trimmedFixed(y, 1, separator);
}

} // namespace nox
