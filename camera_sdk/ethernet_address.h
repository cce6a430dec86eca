#pragma once
// The machine's Ethernet adapters and the factory access code formed from the first one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camera
{

/// Where the kernel lists the network interfaces.
inline constexpr std::string_view kSystemNetFolder = "/sys/class/net";

/// One text per Ethernet adapter (wired, not wireless, not virtual), in interface index order: the
/// hardware address as two lower-case hexadecimal digits per byte, without separators.
/// Interfaces without an address are left out; an unreadable folder gives an empty list.
std::vector<std::string>
GetEthernetAddresses(const std::string &netFolder = std::string(kSystemNetFolder));

/// The code derived from an adapter address text and the site's key: six decimal digits.
int32_t AccessCodeOf(std::string_view address, std::string_view key);

/// The factory access code of this machine: AccessCodeOf the first Ethernet adapter; none
/// when the machine has no Ethernet adapter.
std::optional<int32_t>
FactoryAccessCode(std::string_view key,
                  const std::string &netFolder = std::string(kSystemNetFolder));

/// Factory mode: the code's decimal text occurs anywhere within the password.
bool PasswordOpensFactoryMode(std::string_view password, std::optional<int32_t> code);

} // namespace camera
