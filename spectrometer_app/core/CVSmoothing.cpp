/*
 * Replaces interior spectrum values with running means of B neighbours, in place.
 */
#include "CVSmoothing.h"

namespace nox
{

void BoxcarSmooth(std::span<double> data, int32_t H, int32_t B)
{
    // H indexes the last value used, so it must lie inside data.
    if (B < 1 || H < 0 || static_cast<std::size_t>(H) >= data.size()) return;
    const int32_t h = B / 2;
    for (int32_t i = h; i <= H - h; ++i) {
        double sum = 0.0;
        for (int32_t j = i - h; j <= i + h; ++j) sum += data[j];
        data[i] = sum / B;
    }
}

} // namespace nox
