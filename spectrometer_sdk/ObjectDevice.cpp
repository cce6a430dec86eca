/*
 * Forwards the folder-name rule to cvp::deviceFolderName, unchanged.
 */
#include "ObjectDevice.h"

#include <cvplatform/Paths.h>

namespace cvvelda
{

std::optional<std::string> DeviceFolderName(std::string_view moduleNo, std::string_view serialNo)
{
    return cvp::deviceFolderName(moduleNo, serialNo);
}

} // namespace cvvelda
