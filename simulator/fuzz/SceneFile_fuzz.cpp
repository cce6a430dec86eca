// Scene files from outside, through the scene check and the frame source: whatever a scene
// holds, checking it and rendering a frame of its first device never faults, light that is
// not finite is reported, and every pixel is a 12-bit count.
//
// Input: one control byte (bits 0-1: bin mode; bits 2-7: exposure and window), then the file.

#include <CameraScene.h>
#include <FrameSource.h>
#include <SceneCheck.h>

#include <cvplatform/IniFile.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

struct Folder {
    std::string path;
    Folder()
    {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        path = (base / ("scene-fuzz-" + std::to_string(::getpid()))).string();
        fs::create_directories(path);
    }
    ~Folder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string file() const { return path + "/scene.ini"; }
};

const Folder &folder()
{
    static const Folder f;
    return f;
}

void check(bool holds, const char *what)
{
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

constexpr uint8_t BinModes[4] = {0, 3, 0x81, 0x83};
constexpr int MaxColumns = 160;
constexpr int MaxRows = 24;

void run(const uint8_t *data, size_t size)
{
    if (size < 1) return;
    const uint8_t control = data[0];
    {
        std::ofstream(folder().file(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(data + 1),
                   static_cast<std::streamsize>(size - 1));
    }
    const cvp::IniFile ini(folder().file());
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
