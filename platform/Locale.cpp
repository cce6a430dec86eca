#include "cvplatform/Locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <langinfo.h>
#include <locale.h>

namespace cvp
{

namespace
{

constexpr int maxPrecision = 17; // enough to tell every double apart
// Every double's exact binary value ends within this many decimals (2^-1074 needs them all).
constexpr int maxFixedDecimals = 1074;
constexpr int maxFixedLength = 1 + 309 + 1 + maxFixedDecimals; // sign, DBL_MAX's digits, point

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> nonFiniteText(double value)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    return std::nullopt;
}

char readDecimalSeparator()
{
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return '.';
    const char *radix = ::nl_langinfo_l(RADIXCHAR, loc);
    // A separator of more than one byte cannot be written through a char: keep '.'.
    const char sep = radix && std::strlen(radix) == 1 ? radix[0] : '.';
    ::freelocale(loc);
    return sep;
}

// Rounds to `precision` significant digits: the digits (trailing zeros dropped) and the
// decimal exponent of the first one.
struct Decimal {
    std::string digits;
    int exponent;
};

Decimal toDecimal(double magnitude, int precision)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, magnitude);
    const char *e = std::strchr(buf, 'e');
    Decimal d{std::string(), std::atoi(e + 1)};
    for (const char *p = buf; p != e; ++p)
        if (isDigit(*p)) d.digits += *p;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Built by appending: chains of operator+ inline into copies GCC cannot prove disjoint.
std::string plainNotation(const Decimal &d, char separator)
{
    std::string out;
    if (d.exponent < 0) {
        out.append(1, '0').append(1, separator);
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        return out.append(d.digits);
    }
    const auto integerDigits = static_cast<std::size_t>(d.exponent) + 1;
    if (d.digits.size() <= integerDigits)
        return out.append(d.digits).append(integerDigits - d.digits.size(), '0');
    out.append(d.digits, 0, integerDigits).append(1, separator);
    return out.append(d.digits, integerDigits);
}

std::string scientificNotation(const Decimal &d, char separator)
{
    std::string out = d.digits.substr(0, 1);
    if (d.digits.size() > 1) out.append(1, separator).append(d.digits, 1);
    return out.append("E").append(std::to_string(d.exponent));
}

// Checks the shape [sign] digits [separator digits] [E [sign] digits], with at least one
// mantissa digit, and answers it with '.' as separator and no '+' (what from_chars takes).
std::optional<std::string> normalisedReal(std::string_view s, char separator)
{
    std::string out;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') out += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    bool seenSeparator = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            out += s[i];
            ++mantissaDigits;
        } else if (s[i] == separator && !seenSeparator) {
            out += '.';
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
        const std::size_t start = i;
        while (i < s.size() && isDigit(s[i])) out += s[i++];
        if (i == start) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    return out;
}

// A text from_chars found out of range: a tiny value reads as the nearest double (a denormal
// or a signed zero), a huge one as infinity. The text is already in the C locale's form.
double underflowOrOverflow(const std::string &normal)
{
    static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c) return std::numeric_limits<double>::infinity();
    return ::strtod_l(normal.c_str(), nullptr, c);
}

} // namespace

char decimalSeparator()
{
    static const char separator = readDecimalSeparator();
    return separator;
}

std::string formatGeneral(double value, char separator, int precision)
{
    if (auto text = nonFiniteText(value)) return *text;
    if (value == 0) return "0";
    precision = std::clamp(precision, 1, maxPrecision);
    const Decimal d = toDecimal(std::fabs(value), precision);
    const bool plain = d.exponent >= -5 && d.exponent < precision;
    std::string out = value < 0 ? "-" : "";
    return out.append(plain ? plainNotation(d, separator) : scientificNotation(d, separator));
}

std::string formatFixed(double value, int decimals, char separator)
{
    if (auto text = nonFiniteText(value)) return *text;
    decimals = std::clamp(decimals, 0, maxFixedDecimals);
    // to_chars, unlike printf, ignores the process locale, which a GUI toolkit sets to the
    // user's: the separator is always the one asked for.
    char buf[maxFixedLength];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string out(buf, result.ptr);
    std::replace(out.begin(), out.end(), '.', separator);
    // "-0.00": the value rounded to zero, which has no sign.
    if (out.front() == '-' &&
        std::all_of(out.begin() + 1, out.end(), [&](char c) { return c == '0' || c == separator; }))
        out.erase(0, 1);
    return out;
}

std::optional<double> parseReal(std::string_view text, char separator)
{
    const std::optional<std::string> normal = normalisedReal(trimBlanks(text), separator);
    if (!normal) return std::nullopt;
    double value = 0;
    const char *end = normal->data() + normal->size();
    const auto [ptr, ec] = std::from_chars(normal->data(), end, value);
    if (ec == std::errc::result_out_of_range)
        value = underflowOrOverflow(*normal);
    else if (ec != std::errc() || ptr != end)
        return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text)
{
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    long long value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

} // namespace cvp
