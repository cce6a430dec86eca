// Writes the seed corpus of FramePath_fuzz from the simulated camera: a spectrometer camera
// (1280 x 960, two-byte pixels) is set up with the camera library's own commands to a region of
// 8 rows and sends two frames in one transfer, at several exposures and gains. Each seed is the
// harness's count byte for two frames, the two frames' trailers and one row of the first
// frame's image, a row the scene's lamp lights.
//
//   FramePathSeeds <folder>

#include "CCDCameraProtocol.h"
#include "FuzzSupport.h"

#include <CameraFirmware.h>
#include <cvplatform/IniFile.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace camera;
using Bytes = std::vector<uint8_t>;

constexpr int32_t Columns = 1280, Rows = 8, Top = 96; // the scene lights rows 100-119

// What the camera queues on its frame endpoint, on a clock stepped by hand.
class Io final : public cvsim::DeviceIo
{
public:
    void queueReply(Bytes) override {}
    void queueFrameData(Bytes data, bool) override { frames.push_back(std::move(data)); }
    cvsim::Micros now() const override { return clock; }

    std::vector<Bytes> frames;
    cvsim::Micros clock = 0;
};

struct Seed {
    const char *name;
    int32_t exposureUnits; // 50-microsecond units
    int32_t greenGain;
    int32_t userMark;
};

Bytes seedOf(const cvp::IniFile &scene, const Seed &seed)
{
    cvsim::CameraFirmware camera(cvsim::readCameraScene(scene, "Device1"));
    Io io;
    const auto send = [&](const TUSBCommand &command) {
        camera.onCommand(Packet(command).bytes(), io);
    };
    send(makeSetWorkMode(0, 10));
    send(makeSetResolution(Columns, Rows, 0, 4, 0));
    send(makeSetXYStart(0, Top));
    send(makeSetExposureTime(seed.exposureUnits));
    send(makeSetGains(seed.greenGain, seed.greenGain, seed.greenGain));
    send(makeSetUserMark(seed.userMark));
    // Long enough for two whole frames at this exposure.
    io.clock += 3 * (cvsim::Micros{seed.exposureUnits} * 50 + 1000000);
    camera.onClock(io);
    io.frames.clear();
    send(makeTransferFrames(2));

    cvfuzz::check(io.frames.size() == 2, "two frames were sent");
    const size_t imageBytes = size_t{Columns} * Rows * 2; // a whole number of 512-byte blocks
    Bytes out{1};                                         // two frames
    for (const Bytes &frame : io.frames) {
        cvfuzz::check(frame.size() == imageBytes + 512, "a whole frame was sent");
        out.insert(out.end(), frame.end() - 512, frame.end());
    }
    const auto litRow = io.frames.front().begin() + (100 - Top) * Columns * 2;
    out.insert(out.end(), litRow, litRow + Columns * 2);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const cvfuzz::ScratchFolder scratch("frame-seeds");
    const std::string scenePath = scratch.path() + "scene.ini";
    const std::string text = "[Device1]\nModuleNo=CV-MV31RT\nSerialNo=SN-000001\n"
                             "UserSerialNo=NOX-000001\nSource=lamp\nSlices=100-119\n"
                             "Gain=2000\n";
    cvfuzz::writeAll(scenePath, text.data(), text.size());
    const cvp::IniFile scene(scenePath);

    const Seed seeds[] = {{"exposure-1ms", 20, 14, 0},
                          {"exposure-100ms-gain-20", 2000, 20, 9},
                          {"exposure-longest", 4000000, 6, 255}};
    for (const Seed &seed : seeds) {
        const Bytes bytes = seedOf(scene, seed);
        cvfuzz::writeAll(folder + seed.name, bytes.data(), bytes.size());
        std::printf("%s: %zu bytes\n", seed.name, bytes.size());
    }
    return 0;
}
