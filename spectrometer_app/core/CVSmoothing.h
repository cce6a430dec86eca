#pragma once
// Boxcar smoothing of a spectrum in place.

#include <cstdint>
#include <span>

namespace nox
{

/// For i = h .. H - h ascending (h = B div 2), data[i] := mean of data[i-h .. i+h], written
/// back at once, so each window's left half already holds smoothed values. The first and the
/// last h values stay; nothing changes when H - h < h, when B < 1 or when H is beyond data.
void BoxcarSmooth(std::span<double> data, int32_t H, int32_t B);

} // namespace nox
