#pragma once
// The program's constant tables.

#include <array>
#include <cstdint>
#include <string_view>

namespace nox
{

/// Sensor names by eDeviceType.
inline constexpr std::array<std::string_view, 12> SensorNames{
    "ICX424M",  "ICX424C",  "ICX445AL", "ICX445AQ", "ICX205AL", "ICX205AK",
    "ICX285AL", "ICX285AQ", "ICX274AL", "ICX274AQ", "ICX655AL", "ICX655AQ"};

/// The sensor name of a device type; empty for a type the table does not hold.
constexpr std::string_view SensorName(int32_t deviceType)
{
    if (deviceType < 0 || deviceType >= static_cast<int32_t>(SensorNames.size())) return {};
    return SensorNames[static_cast<std::size_t>(deviceType)];
}

} // namespace nox
