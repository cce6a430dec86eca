#pragma once
// Numbers typed into grids and edits: read with the user's decimal separator, and the
// messages that refuse a text that is not one.

#include <cvplatform/Locale.h>

#include <optional>
#include <string>
#include <string_view>

namespace nox
{

inline std::string InvalidFloatMessage(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid floating point value";
}

inline std::string InvalidIntegerMessage(std::string_view text)
{
    return "'" + std::string(text) + "' is not a valid integer value";
}

/// A real, or the message that refuses the text.
struct RealOrMessage {
    std::optional<double> Value;
    std::string Message;
};

inline RealOrMessage ReadRealText(std::string_view text, char separator)
{
    if (const auto value = cvp::parseReal(text, separator)) return {*value, {}};
    return {std::nullopt, InvalidFloatMessage(text)};
}

} // namespace nox
