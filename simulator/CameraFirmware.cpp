/*
 * Builds a camera firmware from the scene file's camera section.
 */
#include "CameraFirmware.h"

namespace cvsim
{

std::unique_ptr<Firmware> makeCameraFirmware(const cvp::IniFile &scene, const std::string &section)
{
    return std::make_unique<CameraFirmware>(readCameraScene(scene, section));
}

} // namespace cvsim
