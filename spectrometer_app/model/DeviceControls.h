#pragma once
// What the device control frame computes, free of widgets: the exposure range and slider
// position of an exposure, the captions of its controls and the access code of the slice
// setup page.

#include <cstdint>
#include <string>

namespace nox
{

/// Positions of the exposure slider: position 100 is the range's full scale.
inline constexpr int32_t ExposureSliderMin = 1;
inline constexpr int32_t ExposureSliderMax = 100;

/// The first range whose full scale covers `us`; the largest range for a longer exposure.
int32_t ExposureRangeIndex(int32_t us);
/// The slider step of range `index` in µs (range in ms x 10); 0 outside 0..6.
int32_t ExposureStep(int32_t index);
/// us div the range's step, at most the slider maximum (the slider clamps below 1 itself).
int32_t ExposureSliderPosition(int32_t us, int32_t index);
/// "Exposure Time: ( 7.5ms )": ms with 6 significant digits and the given separator.
std::string ExposureLabel(int32_t us, char decimalSeparator);
std::string OpticBlackLabel(int32_t position);
std::string GainCaption(int32_t position);

/// The code that reveals the slice setup page unless the program's settings say otherwise.
inline constexpr int32_t DefaultSliceSetupAccessCode = 720583;

/// The program's own settings file in the data folder.
std::string ProgramSettingsPath(const std::string &dataPath);
/// [DeviceControl] AccessCode of the settings file at `path`; the default when the file or
/// key is missing or the value is not a decimal integer.
int32_t SliceSetupAccessCode(const std::string &path);

} // namespace nox
