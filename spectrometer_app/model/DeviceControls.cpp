/*
 * Helpers for the device control frame: they map an exposure in µs to a range, a slider step and a
 * slider position, build the control captions, and read the slice setup access code from the
 * settings file.
 */
#include "DeviceControls.h"

#include "dataoperator.h"
#include "datatypes.h"

#include <cvplatform/IniFile.h>
#include <cvplatform/Locale.h>

#include <algorithm>

namespace nox
{

int32_t ExposureRangeIndex(int32_t us)
{
    // The product is widened to 64 bits so that a large range in ms cannot overflow when it is
    // compared in µs.
    const auto covering = std::find_if(ExposureRanges.begin(), ExposureRanges.end(),
                                       [us](int32_t ms) { return int64_t{ms} * 1000 >= us; });
    // Only a hand-edited Para.Ini holds a longer exposure: the largest range shows it in full.
    if (covering == ExposureRanges.end()) return static_cast<int32_t>(ExposureRanges.size()) - 1;
    return static_cast<int32_t>(covering - ExposureRanges.begin());
}

int32_t ExposureStep(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(ExposureRanges.size())) return 0;
    return ExposureRanges[static_cast<std::size_t>(index)] * 10;
}

int32_t ExposureSliderPosition(int32_t us, int32_t index)
{
    const int32_t step = ExposureStep(index);
    if (step == 0) return ExposureSliderMin;
    // Position 100 times a step of ms*10 µs is the range's full scale. In a 50-ms range the step
    // is 500 µs, so 7500 µs sits at position 15.
    return std::min(us / step, ExposureSliderMax);
}

std::string ExposureLabel(int32_t us, char decimalSeparator)
{
    return "Exposure Time: ( " + cvp::formatGeneral(us / 1000.0, decimalSeparator, 6) + "ms )";
}

std::string OpticBlackLabel(int32_t position)
{
    return "Optical Black Value: (" + std::to_string(position) + ")";
}

std::string GainCaption(int32_t position)
{
    return "Gain:" + std::to_string(position);
}

std::string ProgramSettingsPath(const std::string &dataPath)
{
    // The file name is appended as it is, so dataPath must already end with a path separator.
    return dataPath + "Corvane_NOX_App.ini";
}

int32_t SliceSetupAccessCode(const std::string &path)
{
    return ReadIniInteger(cvp::IniFile(path), "DeviceControl", "AccessCode",
                          DefaultSliceSetupAccessCode);
}

} // namespace nox
