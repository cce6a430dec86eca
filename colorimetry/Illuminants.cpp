#include "Illuminants.h"

#include <cmath>

namespace cvcolor
{

namespace
{

struct DaylightXy {
    double x;
    double y;
};

// Chromaticity of CIE daylight of a correlated colour temperature; the upper branch also
// serves temperatures above its nominal 25000 K end.
DaylightXy daylightChromaticity(double kelvin)
{
    const double t = kelvin, t2 = t * t, t3 = t2 * t;
    const double x = kelvin <= 7000 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                                    : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
    return {x, -3.000 * x * x + 2.870 * x - 0.275};
}

// Per-wavelength factors of Planck's law, worked out once: 1 / lambda^5 (lambda in
// micrometres, keeping the numbers moderate) and c2 / lambda in kelvin.
struct PlanckFactors {
    SpectrumTable inverseFifthPower;
    SpectrumTable c2OverWavelength;
};

const PlanckFactors &planckFactors()
{
    static const PlanckFactors factors = [] {
        PlanckFactors f;
        for (std::size_t i = 0; i < kSamples; ++i) {
            const double micrometres = (kFirstNm + static_cast<double>(i)) * 1e-3;
            f.inverseFifthPower[i] = 1 / std::pow(micrometres, 5);
            f.c2OverWavelength[i] = kSecondRadiationConstant / (micrometres * 1e-6);
        }
        return f;
    }();
    return factors;
}

} // namespace

PlanckianWithSlope planckianRadiatorWithSlope(double kelvin)
{
    const PlanckFactors &f = planckFactors();
    PlanckianWithSlope p;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double x = f.c2OverWavelength[i] / kelvin;
        const double em1 = std::expm1(x);
        p.radiance[i] = f.inverseFifthPower[i] / em1;
        // d/dT of 1 / (e^x - 1) with x = c2 / (lambda T) is x e^x / ((e^x - 1)^2 T).
        p.perKelvin[i] = p.radiance[i] * x * (1 + 1 / em1) / kelvin;
    }
    return p;
}

SpectrumTable planckianRadiator(double kelvin)
{
    return planckianRadiatorWithSlope(kelvin).radiance;
}

SpectrumTable cieDaylight(double kelvin)
{
    const auto [x, y] = daylightChromaticity(kelvin);
    const double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    const double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / m;
    const double m2 = (0.0300 - 31.4424 * x + 30.0717 * y) / m;
    const auto &[s0, s1, s2] = kDaylightComponents;
    SpectrumTable spd;
    for (std::size_t i = 0; i < kSamples; ++i) spd[i] = s0[i] + m1 * s1[i] + m2 * s2[i];
    return spd;
}

} // namespace cvcolor
