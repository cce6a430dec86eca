/*
 * Builds reference spectra on the library's 1 nm grid and measures them with the library's
 * chromaticity function. illuminantA evaluates Planck's law at 2848 K, normalised to 100 at 560
 * nm. colordIlluminant reads a data-package file through the spectral readers and resamples it
 * linearly.
 */
#include "TestSpectra.h"

#include "SpectralData.h"

#include <cmath>
#include <limits>

namespace cvcolor::test
{

SpectrumTable illuminantA()
{
    // expm1 gives exp(x) - 1, the denominator of Planck's law, with 1.435e7 in nm·K. Dividing
    // term(560) by term(nm) normalises the curve to 100 at 560 nm.
    auto term = [](double nm) { return std::expm1(1.435e7 / (2848 * nm)); };
    SpectrumTable spd;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double nm = kFirstNm + static_cast<double>(i);
        spd[i] = 100 * std::pow(560 / nm, 5) * term(560) / term(nm);
    }
    return spd;
}

SpectrumTable colordIlluminant(const std::string &name)
{
    const auto data =
        spectral::readSpectralFile(std::string(CV_COLORD_ILLUMINANT_DIR) + "/" + name + ".sp");
    SpectrumTable spd;
    for (std::size_t i = 0; i < kSamples; ++i)
        spd[i] = spectral::valueAt(data, 0, kFirstNm + static_cast<double>(i),
                                   spectral::Interpolation::Linear);
    return spd;
}

Chromaticity coordinates(const SpectrumTable &spectrum, TCIEChart chart)
{
    Chromaticity c{};
    // Any answer other than 1 yields a NaN pair, so comparisons against it fail.
    if (LE_CIEChromaticityCoords(spectrum.data(), chart, &c.first, &c.second) != 1)
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    return c;
}

double uvDistance(const SpectrumTable &a, const SpectrumTable &b)
{
    // Both spectra go through the 1960 chart, so the distance is measured in uv.
    const Chromaticity p = coordinates(a, CIEChart1960), q = coordinates(b, CIEChart1960);
    return std::hypot(p.first - q.first, p.second - q.second);
}

} // namespace cvcolor::test
