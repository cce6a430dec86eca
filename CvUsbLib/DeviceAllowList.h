#pragma once
// Which devices the libusb backend may present and open: vendor and product identifiers
// from CVUSB_DEVICES=vid:pid[,vid:pid...] (hexadecimal), else the cameras' own pair.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cvusb
{

struct VidPid {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    friend bool operator==(const VidPid &, const VidPid &) = default;
};

/// The default list: 04B4:0528.
std::vector<VidPid> defaultAllowList();

/// Parses "vid:pid[,vid:pid...]" (hexadecimal, 1 to 4 digits each, optional 0x prefix,
/// blanks around entries allowed). Answers nothing when any entry is malformed or the text
/// is empty, so a typing error never widens the list.
std::optional<std::vector<VidPid>> parseAllowList(std::string_view text);

/// The list from CVUSB_DEVICES, or the default when it is unset or malformed.
std::vector<VidPid> allowListFromEnvironment();

} // namespace cvusb
