#pragma once
// Numbers as text with an explicit decimal separator, so files and grids follow the
// user's locale without anyone calling setlocale().

#include <optional>
#include <string>
#include <string_view>

namespace cvp
{

/// The decimal separator of the environment's LC_NUMERIC locale, read once
/// (newlocale + nl_langinfo_l(RADIXCHAR)); '.' when the locale cannot be loaded.
char decimalSeparator();

/// Shortest general form with at most `precision` significant digits: trailing zeros
/// dropped, plain notation when 1e-5 <= |v| < 10^precision, otherwise mantissa, "E" and an
/// exponent without plus sign or leading zeros ("1.5E-7", "1E20"). 0 is "0".
/// Non-finite values are written "NAN", "INF" and "-INF".
std::string formatGeneral(double value, char separator, int precision = 15);

/// Fixed notation with `decimals` digits after the separator, rounded half to even on the
/// exact binary value; "-" only for a negative result. At most 1074 decimals, which
/// hold the exact value of every double.
std::string formatFixed(double value, int decimals, char separator);

/// Parses a real written with `separator` (optional sign, digits, separator, digits,
/// optional exponent E/e). Leading and trailing blanks are allowed; anything else, an
/// empty text, a foreign separator or a non-finite result answers nullopt. A value too small
/// for a double reads as the nearest one (a denormal or zero).
std::optional<double> parseReal(std::string_view text, char separator);

/// Parses a decimal integer (optional sign, surrounding blanks allowed).
std::optional<long long> parseInteger(std::string_view text);

} // namespace cvp
