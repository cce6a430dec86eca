/*
 * Builds the list of vendor and product identifiers the backend accepts, from the CVUSB_DEVICES
 * text or else the built-in pair. The text is split at commas, each entry is trimmed and split at
 * its first colon, and both halves are read as hexadecimal; one bad entry rejects the whole text.
 */
#include "DeviceAllowList.h"

#include <charconv>
#include <cstdlib>

namespace cvusb
{

namespace
{

std::string_view trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // The length runs from the first to the last non-blank character: in "  ab " first is 2, last
    // is 3, giving "ab".
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::optional<uint16_t> parseHex16(std::string_view s)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    // At most four digits keeps the value within 16 bits, so the cast below never truncates.
    if (s.empty() || s.size() > 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 16);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::optional<VidPid> parseEntry(std::string_view entry)
{
    entry = trimmed(entry);
    const auto colon = entry.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto vid = parseHex16(entry.substr(0, colon));
    const auto pid = parseHex16(entry.substr(colon + 1));
    if (!vid || !pid) return std::nullopt;
    return VidPid{*vid, *pid};
}

} // namespace

std::vector<VidPid> defaultAllowList()
{
    return {{0x04B4, 0x0528}};
}

std::optional<std::vector<VidPid>> parseAllowList(std::string_view text)
{
    std::vector<VidPid> list;
    while (true) {
        // An empty text or a trailing comma yields an empty entry, which fails to parse, so the
        // whole list is rejected.
        const auto comma = text.find(',');
        const auto entry = parseEntry(text.substr(0, comma));
        if (!entry) return std::nullopt;
        list.push_back(*entry);
        if (comma == std::string_view::npos) return list;
        text.remove_prefix(comma + 1);
    }
}

std::vector<VidPid> allowListFromEnvironment()
{
    const char *text = std::getenv("CVUSB_DEVICES");
    if (text == nullptr) return defaultAllowList();
    return parseAllowList(text).value_or(defaultAllowList());
}

} // namespace cvusb
