#include "dataoperator.h"

#include "PolyFit.h"

#include <cvplatform/IniFile.h>
#include <cvplatform/Rounding.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace nox
{

namespace
{

// Decimal digits, or hexadecimal digits after "$", with an optional sign before either.
std::optional<int32_t> parseIniInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // from_chars would take a sign of its own; the digits must start right here.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text.front()))) return {};
    long long magnitude = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, base);
    if (ec != std::errc() || ptr != end) return {};
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return {};
    return static_cast<int32_t>(value);
}

constexpr double NoLeftCrossing = -99999.0;
constexpr double NoRightCrossing = 99999.0;

struct Flank {
    int32_t valley;
    int32_t top;
};

bool between(double x, int32_t a, int32_t b)
{
    return std::isfinite(x) && x >= std::min(a, b) && x <= std::max(a, b);
}

// The index where the samples `indices` (in the given order) cross the value h, fitted as a
// polynomial of the value with `terms` terms.
std::optional<double> indexAtValue(std::span<const double> Y, const std::vector<int32_t> &indices,
                                   int32_t terms, double h)
{
    std::vector<double> values;
    std::vector<double> positions;
    for (const int32_t k : indices) {
        values.push_back(Y[static_cast<std::size_t>(k)]);
        positions.push_back(k);
    }
    std::array<double, MaxGaussOrder> coeffs{};
    if (!PolynomialFit(values, positions, terms, coeffs)) return std::nullopt;
    return PolynomialValue(std::span(coeffs).first(static_cast<std::size_t>(terms)), h);
}

// The half-height crossing of one flank, found from the valley towards the top. `noCrossing`
// when the flank is too short, never reaches h, or the crossing falls outside the flank.
std::optional<double> flankCrossing(std::span<const double> Y, int32_t last, Flank f, double h,
                                    double noCrossing)
{
    const int32_t width = std::abs(f.top - f.valley);
    if (width < 2) return noCrossing;
    const int32_t step = f.top > f.valley ? 1 : -1;
    std::vector<int32_t> indices;
    int32_t terms = 3;
    if (Y[static_cast<std::size_t>(f.valley)] > h) {
        // The flank never comes down to half height: fit all of it, low index first.
        terms = std::min(width, MaxGaussOrder);
        for (int32_t k = std::min(f.valley, f.top); k <= std::max(f.valley, f.top); ++k)
            indices.push_back(k);
    } else {
        int32_t k = f.valley;
        while (k != f.top + step && Y[static_cast<std::size_t>(k)] < h) k += step;
        if (k == f.top + step) return noCrossing;
        // At the array's ends one neighbour is missing: no crossing on that side.
        if (std::min(k - 1, k + 1) < 0 || std::max(k - 1, k + 1) > last) return noCrossing;
        indices = {k - step, k, k + step};
    }
    const auto x = indexAtValue(Y, indices, terms, h);
    if (!x) return std::nullopt;
    return between(*x, f.valley, f.top) ? *x : noCrossing;
}

} // namespace

int32_t ReadIniInteger(const cvp::IniFile &ini, const std::string &section, const std::string &key,
                       int32_t fallback)
{
    const auto text = ini.value(section, key);
    if (!text) return fallback;
    return parseIniInteger(*text).value_or(fallback);
}

int32_t QuickSortPartition(std::span<double> A, int32_t lo, int32_t hi)
{
    const int32_t mid = (lo + hi) / 2;
    const double pivot = A[mid];
    A[mid] = A[lo]; // the slot at lo is free now
    int32_t i = lo;
    int32_t j = hi;
    while (i != j) {
        while (A[j] >= pivot && j > i) --j;
        if (j > i) A[i++] = A[j];
        while (A[i] <= pivot && j > i) ++i;
        if (j > i) A[j--] = A[i];
    }
    A[i] = pivot;
    return i;
}

void QuickSort(std::span<double> A, int32_t lo, int32_t hi)
{
    if (lo < 0 || hi < 0 || static_cast<std::size_t>(hi) >= A.size()) return;
    // Recursing into the smaller part only keeps the stack shallow.
    while (lo < hi) {
        const int32_t p = QuickSortPartition(A, lo, hi);
        if (p - lo < hi - p) {
            QuickSort(A, lo, p - 1);
            lo = p + 1;
        } else {
            QuickSort(A, p + 1, hi);
            hi = p - 1;
        }
    }
}

int32_t FindPeakTop(int32_t s, std::span<const double> Y, int32_t last)
{
    int32_t i = s;
    while (i < last && Y[i + 1] >= Y[i]) ++i;
    if (i == s) {
        while (i > 0 && Y[i - 1] > Y[i]) --i;
    }
    return i;
}

int32_t FindLeftValley(int32_t i, std::span<const double> Y)
{
    while (i > 1 && Y[i - 1] < Y[i]) --i;
    return i;
}

int32_t FindRightValley(int32_t i, std::span<const double> Y, int32_t last)
{
    while (i < last - 1 && Y[i] > Y[i + 1]) ++i;
    return i;
}

std::optional<double> FindPeakCentre(int32_t s, std::span<const double> Y, int32_t last)
{
    if (Y.empty()) return s;
    last = std::clamp(last, 0, static_cast<int32_t>(Y.size()) - 1);
    s = std::clamp(s, 0, last);
    const int32_t top = FindPeakTop(s, Y, last);
    const int32_t left = FindLeftValley(top, Y);
    const int32_t right = FindRightValley(top, Y, last);
    const double h = Y[top] * 0.5;

    const auto xl = flankCrossing(Y, last, {left, top}, h, NoLeftCrossing);
    const auto xr = flankCrossing(Y, last, {right, top}, h, NoRightCrossing);
    if (!xl || !xr) return std::nullopt;
    if (*xl == NoLeftCrossing || *xr == NoRightCrossing) return top;
    return cvp::roundHalfEven((*xl + *xr) * 0.5);
}

int32_t CalcPixelFromWavelength(const TWavelengthCalibPara &para, double wavelength)
{
    const double *b = para.PCalCoeff;
    const double w = wavelength;
    return cvp::roundToInt32(b[0] + b[1] * w + b[2] * w * w + b[3] * w * w * w);
}

std::string SecondsToMinSec(int32_t seconds)
{
    return std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60);
}

} // namespace nox
