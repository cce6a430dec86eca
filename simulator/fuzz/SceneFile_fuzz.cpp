// Scene files from outside, through the scene check and the frame source: whatever a scene
// holds, checking it and rendering a frame of its first device never faults, light that is
// not finite is reported, and every pixel is a 12-bit count.
//
// Input: one control byte (bits 0-1: bin mode; bits 2-7: exposure and window), then the file.

#include "FuzzSupport.h"

#include <CameraScene.h>
#include <FrameSource.h>
#include <SceneCheck.h>

#include <cvplatform/IniFile.h>

#include <algorithm>
#include <string>

namespace
{

using cvfuzz::check;

std::string scenePath()
{
    static const cvfuzz::ScratchFolder folder("scene-fuzz");
    return folder.path() + "scene.ini";
}

constexpr uint8_t BinModes[4] = {0, 3, 0x81, 0x83};
constexpr int MaxColumns = 160;
constexpr int MaxRows = 24;

void run(const uint8_t *data, size_t size)
{
    if (size < 1) return;
    const uint8_t control = data[0];
    cvfuzz::writeAll(scenePath(), data + 1, size - 1);
    const cvp::IniFile ini(scenePath());
    const cvsim::SceneFindings findings = cvsim::checkScene(ini);
    const cvsim::CameraScene scene = cvsim::readCameraScene(ini, "Device1");
    const cvsim::SensorInfo sensor = cvsim::sensorForModule(scene.moduleNo);
    const cvsim::FrameSource source(scene, sensor);
    check(source.lightIsFinite() || !findings.empty(), "light that is not finite is reported");

    // A window of the sensor as a host may set it, kept small so that a run stays quick.
    cvsim::FrameGeometry geometry;
    geometry.binMode = BinModes[control & 3];
    const int step = geometry.binMode >= 0x81 ? geometry.binMode - 0x7F : 1;
    geometry.columns = std::min(sensor.columns / step, MaxColumns);
    geometry.rows = std::min(sensor.rows / step, MaxRows);
    geometry.xStart = (control >> 2) % (sensor.columns - geometry.columns * step + 1);
    geometry.yStart = (control >> 4) % (sensor.rows - geometry.rows * step + 1);
    cvsim::FrameExposure exposure;
    exposure.exposure = cvsim::Micros{1} << (control >> 2); // 1 us .. about 1 min
    exposure.frameNumber = control;

    for (const uint16_t pixel : source.render(geometry, exposure))
        check(pixel <= cvsim::kFullScale, "every pixel is a 12-bit count");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run(data, size);
    return 0;
}
