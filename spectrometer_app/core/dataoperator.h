#pragma once
// Small operators on spectra and settings shared by the calibration tools: INI integers,
// sorting, peak centres, wavelength to pixel, and minutes:seconds text.

#include "CV_VELDA_SDK.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cvp
{
class IniFile;
}

namespace nox
{

/// The key's value when it reads as an int32 (optional leading blanks and sign, then decimal
/// digits or "$" and hexadecimal digits); `fallback` for a missing file, section or key and
/// for any other text.
int32_t ReadIniInteger(const cvp::IniFile &ini, const std::string &section, const std::string &key,
                       int32_t fallback);

/// Sorts A[lo..hi] ascending in place; nothing when lo >= hi or the range leaves A.
void QuickSort(std::span<double> A, int32_t lo, int32_t hi);
/// Puts A[(lo + hi) / 2] in its final place within A[lo..hi], smaller values below and larger
/// above, and answers that place. Needs 0 <= lo <= hi < A.size().
int32_t QuickSortPartition(std::span<double> A, int32_t lo, int32_t hi);

/// The walkers below read Y[0..last] and need 0 <= start <= last < Y.size().
/// A local maximum reached from s: uphill to the right across plateaus, else strictly to the left.
int32_t FindPeakTop(int32_t s, std::span<const double> Y, int32_t last);
/// The foot of the rising flank that ends at i; never below 1 unless i is.
int32_t FindLeftValley(int32_t i, std::span<const double> Y);
/// The foot of the falling flank that starts at i; never beyond last - 1 unless i is.
int32_t FindRightValley(int32_t i, std::span<const double> Y, int32_t last);

/// The index (a whole number) halfway between the half-maximum crossings of the peak reached
/// from s in Y[0..last]; the top's index when a side has no crossing between its valley and
/// the top. nullopt when a flank cannot be fitted (show CanNotProcessFitting). `last` is held
/// to the array and s to 0..last; an empty array answers s.
std::optional<double> FindPeakCentre(int32_t s, std::span<const double> Y, int32_t last);

/// The pixel of a wavelength in nm by the b0..b3 cubic, to the nearest (halves to even);
/// saturated to int32, 0 for a value that is not a number.
int32_t CalcPixelFromWavelength(const TWavelengthCalibPara &para, double wavelength);

/// "minutes:seconds" without leading zeros, both truncated toward zero: 125 gives "2:5".
std::string SecondsToMinSec(int32_t seconds);

} // namespace nox
