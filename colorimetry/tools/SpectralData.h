#pragma once

// Reading and resampling of tabulated spectral curves (build-time generator and tests).

#include <cstddef>
#include <string>
#include <vector>

namespace cvcolor::spectral
{

// Curves sampled at a regular step from startNm.
struct SampledCurves {
    double startNm = 0;
    double stepNm = 0;
    std::vector<std::vector<double>> curves;

    double endNm() const;
};

// Spectral text files of the colour-management data package: keyword lines
// (SPECTRAL_START_NM, SPECTRAL_END_NM, SPECTRAL_BANDS) and one line of values per curve between
// BEGIN_DATA and END_DATA. Throws std::runtime_error on a file it cannot read.
SampledCurves readSpectralFile(const std::string &path);

// CSV: a header line "nm,name,..." then one line per wavelength; one curve per column after
// the first. Throws std::runtime_error on a file it cannot read.
SampledCurves readCsvColumns(const std::string &path);

// Sprague's quintic keeps smooth curves smooth; linear suits curves tabulated as straight
// segments (the daylight components) and line spectra.
enum class Interpolation { Linear, Sprague };

// Value of one curve at a wavelength; 0 outside the tabulated range.
double valueAt(const SampledCurves &data, std::size_t curve, double nm, Interpolation method);

} // namespace cvcolor::spectral
