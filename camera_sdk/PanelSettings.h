#pragma once
// Site settings of the factory control panel, read from an INI file when the panel is shown:
// the key that turns an adapter address into the factory access code.
//
//   [FactoryPanel]
//   AccessCodeKey=<text>

#include <string>

namespace camera
{

inline constexpr const char *kDefaultAccessCodeKey = "ZAPCCDUSB-factory";

struct PanelSettings {
    std::string accessCodeKey = kDefaultAccessCodeKey;
};

/// The settings in `path`; defaults for a missing file or key.
PanelSettings LoadPanelSettings(const std::string &path);

/// The settings file of this user: ZAP_USBCCDCamera_SDK.ini in the "corvane" folder of
/// $XDG_CONFIG_HOME, else of ~/.config.
std::string PanelSettingsPath();

} // namespace camera
