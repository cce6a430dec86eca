#pragma once

// Light sources for the colorimetry tests, on the library's 360..830 nm grid.

#include "CieData.h"
#include "LE_Colorimetry.h"

#include <string>

namespace cvcolor::test
{

// CIE standard illuminant A by its defining formula.
SpectrumTable illuminantA();

// A spectral file of the colour-management data package's illuminant folder, linearly
// interpolated to 1 nm and 0 outside its range.
SpectrumTable colordIlluminant(const std::string &name);

// Coordinates on a chart through the library; NaN when it refuses.
struct Chromaticity {
    double first;
    double second;
};

Chromaticity coordinates(const SpectrumTable &spectrum, TCIEChart chart);

// Distance in the CIE 1960 uv diagram, measured through the library.
double uvDistance(const SpectrumTable &a, const SpectrumTable &b);

} // namespace cvcolor::test
