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

} // namespace

SpectrumTable planckianRadiator(double kelvin)
{
    SpectrumTable radiance;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double micrometres = (kFirstNm + static_cast<double>(i)) * 1e-3;
        const double exponent = kSecondRadiationConstant / (micrometres * 1e-6 * kelvin);
        radiance[i] = 1.0 / (std::pow(micrometres, 5) * std::expm1(exponent));
    }
    return radiance;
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
