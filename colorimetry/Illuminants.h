#pragma once

#include "CieData.h"

namespace cvcolor
{

// Second radiation constant in m*K (ITS-90 value used by CIE colorimetry).
inline constexpr double kSecondRadiationConstant = 1.4388e-2;

// Relative spectral radiance of a Planckian radiator at the given temperature in kelvin.
SpectrumTable planckianRadiator(double kelvin);

// The same radiance and its derivative with respect to the temperature (per kelvin).
struct PlanckianWithSlope {
    SpectrumTable radiance;
    SpectrumTable perKelvin;
};
PlanckianWithSlope planckianRadiatorWithSlope(double kelvin);

// CIE daylight of the given correlated colour temperature (from S0, S1, S2).
SpectrumTable cieDaylight(double kelvin);

} // namespace cvcolor
