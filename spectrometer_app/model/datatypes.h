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

/// Exposure ranges of the device control frame, in ms: the slider's full scale in each.
inline constexpr std::array<int32_t, 7> ExposureRanges{5, 10, 100, 750, 7500, 30000, 200000};

/// The sensor name of a device type; empty for a type the table does not hold.
constexpr std::string_view SensorName(int32_t deviceType)
{
    if (deviceType < 0 || deviceType >= static_cast<int32_t>(SensorNames.size())) return {};
    return SensorNames[static_cast<std::size_t>(deviceType)];
}

} // namespace nox
