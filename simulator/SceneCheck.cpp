/*
 * Runs each device section through the scene readers, which append to the findings, and adds a
 * line when a device's light is not finite.
 */
#include "SceneCheck.h"

#include "FrameSource.h"

#include <cvplatform/IniFile.h>

namespace cvsim
{

std::vector<std::string> deviceSections(const cvp::IniFile &scene)
{
    std::vector<std::string> sections;
    // Stops at the first gap: with only [Device1] and [Device3], just Device1 is listed.
    for (int k = 1; scene.sectionExists("Device" + std::to_string(k)); ++k)
        sections.push_back("Device" + std::to_string(k));
    return sections;
}

SceneFindings checkScene(const cvp::IniFile &scene)
{
    SceneFindings findings;
    for (const std::string &section : deviceSections(scene)) {
        readBusIdentity(scene, section, &findings);
        const CameraScene camera = readCameraScene(scene, section, &findings);
        // The FrameSource is built only to ask whether its light is finite; no frame is rendered
        // here.
        if (!FrameSource(camera, sensorForModule(camera.moduleNo)).lightIsFinite())
            findings.push_back("[" + section + "] WavelengthCoeffs=" +
                               scene.readString(section, "WavelengthCoeffs", "") +
                               ": the light is not a finite number at every column; the sensor "
                               "sees no light");
    }
    return findings;
}

} // namespace cvsim
