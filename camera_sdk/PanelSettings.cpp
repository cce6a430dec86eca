/*
 * Reads the factory panel's access-code key from an INI file, which is found under the user's
 * configuration folder or else the working directory.
 */
#include "PanelSettings.h"

#include <cvplatform/IniFile.h>

#include <cstdlib>

namespace camera
{

PanelSettings LoadPanelSettings(const std::string &path)
{
    const cvp::IniFile ini(path);
    PanelSettings settings;
    settings.accessCodeKey =
        ini.readString("FactoryPanel", "AccessCodeKey", settings.accessCodeKey);
    return settings;
}

std::string PanelSettingsPath()
{
    std::string folder;
    // Only an absolute XDG_CONFIG_HOME is used; a relative one falls through to HOME.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else if (const char *home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    else
        folder = ".";
    return folder + "/corvane/ZAP_USBCCDCamera_SDK.ini";
}

} // namespace camera
