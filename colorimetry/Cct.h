#pragma once

#include "Tristimulus.h"

#include <optional>

namespace cvcolor
{

// Temperatures searched along the Planckian locus, in kelvin.
inline constexpr double kLowestKelvin = 500;
inline constexpr double kHighestKelvin = 100000;

// Beyond this distance from the locus (CIE 1960 uv) a colour has no correlated colour
// temperature.
inline constexpr double kCieLocusDistanceLimit = 5e-2;

// Correlated colour temperature: the temperature of the Planckian radiator nearest to the
// chromaticity in the CIE 1960 uv plane. Nothing when the nearest point lies at or beyond an
// end of the searched range, or, with withinCieLimit, when the colour is farther from the locus
// than kCieLocusDistanceLimit.
std::optional<double> correlatedColourTemperature(const Uv &chromaticity, bool withinCieLimit);

} // namespace cvcolor
