#pragma once

#include "CieData.h"

#include <array>
#include <optional>

namespace cvcolor
{

inline constexpr std::size_t kTestColourSampleCount = 14;

struct RenderingIndices {
    double general;                                     // Ra, mean of R1..R8
    std::array<double, kTestColourSampleCount> special; // R1..R14
};

// Colour rendering indices of a light source by the test-colour-sample method (CIE 13.3):
// the reference is a Planckian radiator below 5000 K and CIE daylight from 5000 K, at the
// source's correlated colour temperature. Nothing when the source has none (withinCieLimit as
// for correlatedColourTemperature).
std::optional<RenderingIndices> colourRendering(const SpectrumTable &source, bool withinCieLimit);

} // namespace cvcolor
