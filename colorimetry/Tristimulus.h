#pragma once

#include "CieData.h"

#include <optional>

namespace cvcolor
{

struct Xyz {
    double X;
    double Y;
    double Z;
};

// A point of the CIE 1960 uniform chromaticity scale diagram.
struct Uv {
    double u;
    double v;
};

// A pair of chromaticity coordinates on one of the diagrams.
struct Chromaticity {
    double first;
    double second;
};

enum class Chart { Cie1931 = 0, Cie1960 = 1, Cie1976 = 2 };

// CIE 1931 tristimulus values of a spectrum on the standard grid (plain 1 nm sums).
Xyz tristimulus(const SpectrumTable &spectrum);

// The caller's spectrum, scaled so its largest magnitude is 1, or nothing when it cannot be
// evaluated: null, a value that is not finite, or a colour without positive luminance (all
// zeros, negative, or tristimulus values below zero).
std::optional<SpectrumTable> evaluableSpectrum(const double *values);

Uv uv1960(const Xyz &xyz);
double distance(const Uv &a, const Uv &b);

// Coordinates on the given chart: x, y (1931); u, v (1960); u', v' (1976).
Chromaticity chromaticity(const Xyz &xyz, Chart chart);

} // namespace cvcolor
