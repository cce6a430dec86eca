#pragma once

#include <array>
#include <cstddef>

namespace cvcolor
{

// The standard spectral grid: 360..830 nm in steps of 1 nm.
inline constexpr int kFirstNm = 360;
inline constexpr int kLastNm = 830;
inline constexpr std::size_t kSamples = kLastNm - kFirstNm + 1;

using SpectrumTable = std::array<double, kSamples>;

// Tables generated at build time (see tools/GenerateCieTables.cpp).
extern const std::array<SpectrumTable, 3> kColourMatching1931; // x-bar, y-bar, z-bar (2 degree)
extern const std::array<SpectrumTable, 3> kDaylightComponents; // S0, S1, S2
extern const std::array<SpectrumTable, 14> kTestColourSamples; // reflectances TCS01..TCS14

} // namespace cvcolor
