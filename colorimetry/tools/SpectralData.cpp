/*
 * Parses two tabulated-spectrum formats into SampledCurves: a start, a step and one vector per
 * curve. Both readers throw std::runtime_error through fail() on input they cannot open or parse,
 * and readCsvColumns also checks that the wavelengths are evenly spaced. valueAt maps a wavelength
 * to a fractional sample position and either interpolates linearly or passes the index and
 * fraction to sprague, which clamps neighbour indices at the table ends.
 */
#include "SpectralData.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cvcolor::spectral
{

namespace
{

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what);
}

std::ifstream openInput(const std::string &path)
{
    std::ifstream in(path);
    if (!in) fail("cannot open " + path);
    return in;
}

// Sprague interpolation between samples i and i + 1 at fraction t; the curve is held at its
// end values beyond the table, where the tails carry next to no weight.
double sprague(const std::vector<double> &f, int i, double t)
{
    const int last = static_cast<int>(f.size()) - 1;
    // Indices outside the table repeat the end sample; at i = 0, fm2 and fm1 both equal f[0].
    auto at = [&](int k) { return f[static_cast<std::size_t>(std::clamp(k, 0, last))]; };
    const double fm2 = at(i - 2), fm1 = at(i - 1), f0 = at(i), f1 = at(i + 1), f2 = at(i + 2),
                 f3 = at(i + 3);
    // These are the quintic's coefficients in t over one interval. At t = 0 the result is f0, and
    // at t = 1 the coefficients sum to f1 - f0, so both ends return the samples exactly.
    const double a1 = (2 * fm2 - 16 * fm1 + 16 * f1 - 2 * f2) / 24;
    const double a2 = (-fm2 + 16 * fm1 - 30 * f0 + 16 * f1 - f2) / 24;
    const double a3 = (-9 * fm2 + 39 * fm1 - 70 * f0 + 66 * f1 - 33 * f2 + 7 * f3) / 24;
    const double a4 = (13 * fm2 - 64 * fm1 + 126 * f0 - 124 * f1 + 61 * f2 - 12 * f3) / 24;
    const double a5 = (-5 * fm2 + 25 * fm1 - 50 * f0 + 50 * f1 - 25 * f2 + 5 * f3) / 24;
    return f0 + t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5))));
}

double parseNumber(const std::string &text, const std::string &path)
{
    std::size_t used = 0;
    double value = 0;
    try {
        // stod skips leading whitespace and reports in used how many characters it read.
        // logic_error covers both invalid_argument and out_of_range.
        value = std::stod(text, &used);
    } catch (const std::logic_error &) {
        fail(path + ": not a number: " + text);
    }
    // Trailing spaces, tabs and a carriage return are allowed, but anything else after the number,
    // as in "1x", is refused.
    if (text.find_first_not_of(" \t\r", used) != std::string::npos)
        fail(path + ": not a number: " + text);
    return value;
}

} // namespace

double SampledCurves::endNm() const
{
    // The end comes from the first curve's length; for 3 samples at 10 nm from 400 it is 420. With
    // no curves it is startNm.
    return curves.empty() ? startNm : startNm + stepNm * static_cast<double>(curves[0].size() - 1);
}

SampledCurves readSpectralFile(const std::string &path)
{
    std::ifstream in = openInput(path);
    // NaN makes end > start false when either keyword is missing.
    double start = NAN, end = NAN;
    int bands = 0;
    bool inData = false;
    SampledCurves result;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        // Without END_DATA, data lines run to the end of the file.
        if (key == "END_DATA") break;
        if (inData) {
            // The whole line is parsed again because reading key already consumed the first value.
            std::istringstream valuesText(line);
            std::vector<double> values;
            for (double v; valuesText >> v;) values.push_back(v);
            if (static_cast<int>(values.size()) != bands) fail(path + ": wrong number of values");
            result.curves.push_back(std::move(values));
        } else if (key == "SPECTRAL_START_NM") {
            words >> start;
        } else if (key == "SPECTRAL_END_NM") {
            words >> end;
        } else if (key == "SPECTRAL_BANDS") {
            words >> bands;
        } else if (key == "BEGIN_DATA") {
            inData = true;
        }
    }
    // Requiring bands > 1 keeps the division below away from zero.
    if (!(bands > 1 && end > start) || result.curves.empty()) fail(path + ": no spectral data");
    result.startNm = start;
    result.stepNm = (end - start) / (bands - 1);
    return result;
}

SampledCurves readCsvColumns(const std::string &path)
{
    std::ifstream in = openInput(path);
    std::string line;
    std::getline(in, line);
    SampledCurves result;
    std::vector<double> wavelengths;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream cells(line);
        std::vector<double> row;
        for (std::string cell; std::getline(cells, cell, ',');)
            row.push_back(parseNumber(cell, path));
        if (row.size() < 2) fail(path + ": row without values");
        // The first data row fixes the number of curves, and every later row must match it.
        if (result.curves.empty()) result.curves.resize(row.size() - 1);
        if (row.size() != result.curves.size() + 1) fail(path + ": ragged row");
        wavelengths.push_back(row[0]);
        for (std::size_t c = 1; c < row.size(); ++c) result.curves[c - 1].push_back(row[c]);
    }
    if (wavelengths.size() < 2) fail(path + ": no data");
    result.startNm = wavelengths[0];
    result.stepNm = wavelengths[1] - wavelengths[0];
    // With a 5 nm step from 360, a wavelength of 371 is 1 nm off and is refused.
    for (std::size_t i = 0; i < wavelengths.size(); ++i)
        if (std::fabs(wavelengths[i] - (result.startNm + static_cast<double>(i) * result.stepNm)) >
            1e-9)
            fail(path + ": wavelengths not evenly spaced");
    return result;
}

double valueAt(const SampledCurves &data, std::size_t curve, double nm, Interpolation method)
{
    // at() throws std::out_of_range for a curve index past the end.
    const std::vector<double> &f = data.curves.at(curve);
    const double position = (nm - data.startNm) / data.stepNm;
    const double last = static_cast<double>(f.size() - 1);
    // Both ends are inclusive: position 0 and position last are still interpolated.
    if (position < 0 || position > last) return 0;
    // The min keeps i + 1 inside the table. With 10 samples at position 9, i becomes 8 and t
    // becomes 1, which returns the last sample.
    const int i = std::min(static_cast<int>(std::floor(position)), static_cast<int>(last) - 1);
    const double t = position - i;
    const auto k = static_cast<std::size_t>(i);
    if (method == Interpolation::Linear) return f[k] + t * (f[k + 1] - f[k]);
    return sprague(f, i, t);
}

} // namespace cvcolor::spectral
