// Long runs of the engine: many engine and grab cycles and many frames, all ending cleanly.
// The default run takes seconds; CV_ENGINE_SOAK=long runs the full length (hundreds of
// cycles, tens of thousands of frames). The AddressSanitizer build checks for leaks.

#include "EngineTest.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace camera
{
namespace
{

struct SoakLength {
    int engineCycles;
    int grabCycles;
    size_t frames;
};

SoakLength soakLength()
{
    const char *mode = std::getenv("CV_ENGINE_SOAK");
    if (mode != nullptr && std::string(mode) == "long") return {300, 500, 20000};
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    return {15, 40, 300}; // the sanitizers slow every frame copy and check down many times
#else
    return {40, 150, 2000};
#endif
}

/// Resident memory of this process in bytes.
size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

class EngineSoak : public EngineTest
{
protected:
    /// Small frames, short exposures: many frames per second of simulated time.
    void fastFrames()
    {
        for (int32_t id = 1; id <= 2; ++id) {
            ASSERT_EQ(ZAPCCDUSB_SetCustomizedResolution(id, 0, 0, 3, 4), 1);
            ASSERT_EQ(ZAPCCDUSB_SetExposureTime(id, 20), 1);
        }
    }
};

TEST_F(EngineSoak, ManyEngineCyclesGrabCyclesAndFrames)
{
    const SoakLength length = soakLength();
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(1), 1);
    ASSERT_EQ(ZAPCCDUSB_AddDeviceToWorkingSet(2), 1);
    for (int cycle = 0; cycle < length.engineCycles; ++cycle) {
        ASSERT_EQ(ZAPCCDUSB_StartCameraEngine(0, cycle % 2 == 0 ? 8 : 12), 1);
        ASSERT_EQ(ZAPCCDUSB_InstallFrameHooker(FT_RAW, &EngineTest::onFrame), 1);
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
        pumpFor(5, 2000);
        if (cycle % 3 == 0) {
            ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        }
        ASSERT_EQ(ZAPCCDUSB_StopCameraEngine(), 1);
        bus().clearPacketLog();
    }

    startBoth();
    fastFrames();
    for (int cycle = 0; cycle < length.grabCycles; ++cycle) {
        const size_t before = seen_.size();
        ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(2), 1);
        ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= before + 2; }, 5000, 2000))
            << "grab cycle " << cycle;
        ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
        EXPECT_EQ(seen_.size(), before + 2);
        bus().clearPacketLog();
    }

    seen_.clear();
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    while (seen_.size() < length.frames) {
        // Frames keep coming: each stretch of two seconds brings some.
        const size_t before = seen_.size();
        pumpUntil([&] { return seen_.size() >= length.frames; }, 2000, 4000);
        ASSERT_GT(seen_.size(), before) << "frames stopped coming";
        bus().clearPacketLog();
    }
    ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
    for (const SeenFrame &f : seen_) ASSERT_TRUE(f.patternIntact);
    EXPECT_EQ(ZAPCCDUSB_GetDevicesErrorState(), 0);
}

// A host grabs for minutes: after the pools are made, nothing may grow with the frames.
TEST_F(EngineSoak, ResidentMemoryStaysFlatWhileGrabbingFullSizeFrames)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers keep freed memory for their own checks";
#endif
    constexpr size_t kWarmUpFrames = 60;
    constexpr size_t kFrames = 300;
    constexpr size_t kAllowedGrowth = size_t{8} << 20;
    startBoth(); // two 1392 x 1040 cameras at full size
    for (int32_t id = 1; id <= 2; ++id) ASSERT_EQ(ZAPCCDUSB_SetExposureTime(id, 20), 1);
    ASSERT_EQ(ZAPCCDUSB_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    ASSERT_TRUE(pumpUntil([&] { return seen_.size() >= kWarmUpFrames; }, 30000, 2000));

    seen_.reserve(seen_.size() + kFrames + 1000);
    const size_t baseline = residentBytes();
    size_t peak = baseline;
    const size_t target = seen_.size() + kFrames;
    // Stops early once the growth is past the bound, so a leak does not take the machine.
    pumpUntil(
        [&] {
            peak = std::max(peak, residentBytes());
            return seen_.size() >= target || peak > baseline + kAllowedGrowth;
        },
        60000, 2000);
    EXPECT_LE(peak - baseline, kAllowedGrowth) << "after " << seen_.size() << " frames";
    EXPECT_GE(seen_.size(), target);
    ASSERT_EQ(ZAPCCDUSB_StopFrameGrab(), 1);
    for (const SeenFrame &f : seen_) ASSERT_TRUE(f.patternIntact);
}

} // namespace
} // namespace camera
