#include "ethernet_address.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace camera
{

namespace
{

/// ARPHRD_ETHER: the link type Linux gives wired and wireless Ethernet alike.
constexpr int kEthernetLinkType = 1;

namespace fs = std::filesystem;

std::optional<long> readNumber(const fs::path &file)
{
    std::ifstream in(file);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

/// "00:1a:2b:3c:4d:5e" -> "001a2b3c4d5e".
std::string addressText(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    std::string text;
    for (char c : line)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// A network adapter: an interface backed by a device on a bus. Virtual interfaces (bridges,
/// tunnels, veth pairs, ifb) have no device and often a random address each boot.
bool isWiredEthernetAdapter(const fs::path &interface)
{
    std::error_code error;
    if (!fs::exists(interface / "device", error)) return false;
    // Wireless adapters carry these entries; Windows lists them apart from Ethernet too.
    if (fs::exists(interface / "wireless", error) || fs::exists(interface / "phy80211", error))
        return false;
    return readNumber(interface / "type") == kEthernetLinkType;
}

struct Adapter {
    long index;
    std::string address;
};

} // namespace

std::vector<std::string> GetEthernetAddresses(const std::string &netFolder)
{
    std::vector<Adapter> adapters;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(netFolder, error)) {
        const fs::path interface = entry.path();
        const std::optional<long> index = readNumber(interface / "ifindex");
        if (!index || !isWiredEthernetAdapter(interface)) continue;
        std::string address = addressText(interface / "address");
        if (!address.empty()) adapters.push_back({*index, std::move(address)});
    }
    std::sort(adapters.begin(), adapters.end(),
              [](const Adapter &a, const Adapter &b) { return a.index < b.index; });
    std::vector<std::string> texts;
    for (Adapter &adapter : adapters) texts.push_back(std::move(adapter.address));
    return texts;
}

int32_t AccessCodeOf(std::string_view address, std::string_view key)
{
    // FNV-1a over the key and the address: stable, and unknown without the key.
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](std::string_view text) {
        for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    };
    mix(key);
    mix(":");
    mix(address);
    return static_cast<int32_t>(100000 + hash % 900000);
}

std::optional<int32_t> FactoryAccessCode(std::string_view key, const std::string &netFolder)
{
    const std::vector<std::string> addresses = GetEthernetAddresses(netFolder);
    if (addresses.empty()) return std::nullopt;
    return AccessCodeOf(addresses.front(), key);
}

bool PasswordOpensFactoryMode(std::string_view password, std::optional<int32_t> code)
{
    return code && password.find(std::to_string(*code)) != std::string_view::npos;
}

} // namespace camera
