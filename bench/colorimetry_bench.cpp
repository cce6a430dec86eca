// Cost of each colorimetry call for one 471-value spectrum (360..830 nm at 1 nm).
#include "LE_Colorimetry.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{

using Spectrum = std::array<double, 471>;

// A smooth source: CIE illuminant A by its formula.
Spectrum incandescent()
{
    Spectrum s;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double nm = 360.0 + static_cast<double>(i);
        // Index i is the wavelength 360 + i nm, so the array runs from 360 to 830 nm; at 560 nm
        // the power is 1 and the two expm1 terms cancel, which pins the spectrum to 100 there, as
        // illuminant A is normalised.
        s[i] = 100 * std::pow(560 / nm, 5) * std::expm1(1.435e7 / (2848 * 560)) /
               std::expm1(1.435e7 / (2848 * nm));
    }
    return s;
}

// A peaky source: three narrow bands on a weak continuum, like a tri-band fluorescent lamp.
Spectrum triBand()
{
    Spectrum s;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double nm = 360.0 + static_cast<double>(i);
        auto band = [nm](double centre, double height) {
            // A Gaussian of standard deviation 6 nm: it gives the full height at its centre and
            // about 0.61 of it 6 nm away.
            return height * std::exp(-0.5 * std::pow((nm - centre) / 6, 2));
        };
        // The constant 0.05 keeps every wavelength above zero, so the peak near 545 nm is about
        // 1.05 with the other bands' tails.
        s[i] = 0.05 + band(450, 0.8) + band(545, 1.0) + band(611, 0.9);
    }
    return s;
}

// Templated on the source so each spectrum registers under its own name; the spectrum is built
// once, outside the timed loop.
template <Spectrum (*Source)()> void Chromaticity1931(benchmark::State &state)
{
    const Spectrum s = Source();
    double x = 0, y = 0;
    for (auto _ : state) {
        // Passing both the return value and the output to DoNotOptimize keeps the call from being
        // dropped as unused.
        benchmark::DoNotOptimize(LE_CIEChromaticityCoords(s.data(), CIEChart1931, &x, &y));
        benchmark::DoNotOptimize(x);
    }
}

template <Spectrum (*Source)()> void CorrelatedColourTemperature(benchmark::State &state)
{
    const Spectrum s = Source();
    double cct = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LE_CIECCT(s.data(), &cct, true));
        benchmark::DoNotOptimize(cct);
    }
}

template <Spectrum (*Source)()> void ColourRenderingIndices(benchmark::State &state)
{
    const Spectrum s = Source();
    double ra = 0;
    // Room for the 14 values LE_CIECRI writes through r.data().
    std::array<double, 14> r{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(LE_CIECRI(s.data(), &ra, r.data(), true));
        benchmark::DoNotOptimize(ra);
    }
}

} // namespace

BENCHMARK(Chromaticity1931<incandescent>);
BENCHMARK(Chromaticity1931<triBand>);
BENCHMARK(CorrelatedColourTemperature<incandescent>);
BENCHMARK(CorrelatedColourTemperature<triBand>);
BENCHMARK(ColourRenderingIndices<incandescent>);
BENCHMARK(ColourRenderingIndices<triBand>);
