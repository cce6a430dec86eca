#include "ObjectDevice.h"

namespace cvvelda
{

namespace
{

// Longest name a folder can have.
constexpr size_t MaxFolderNameLength = 255;

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isPlainXmlName(std::string_view name)
{
    if (name.empty() || name.size() > MaxFolderNameLength) return false;
    if (!isAsciiLetter(name.front()) && name.front() != '_') return false;
    for (char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

} // namespace

std::optional<std::string> DeviceFolderName(std::string_view moduleNo, std::string_view serialNo)
{
    std::string name;
    name.reserve(moduleNo.size() + 1 + serialNo.size());
    name.append(moduleNo).append("_").append(serialNo);
    if (!isPlainXmlName(name)) return std::nullopt;
    return name;
}

} // namespace cvvelda
