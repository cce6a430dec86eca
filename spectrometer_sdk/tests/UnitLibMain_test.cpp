/*
 * Drives packed frames through the spectrometer engine's frame callback and checks what the host's
 * callbacks receive. Each test builds a fresh TCamerasCtrl over the fake SDK. start() registers
 * cameras, sets the bit depth and two row slices per device, and starts grabbing. Frame packs
 * pixel values in the chosen depth and hands them to FrameCallBack. spectroHooker and imageHooker
 * copy every call into the globals spectra and images, which the fixture clears before each test,
 * and duringCallback lets a test act from inside a delivery.
 */
#include "UnitLibMain.h"

#include "CameraControls.h"
#include "EngineTestSupport.h"
#include "UnitGlobalVar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cvvelda
{
namespace
{

// 1280 x 960 sensors ("RT"), so frames stay small.
constexpr int32_t Rows = 960;
constexpr int32_t Columns = 1280;

// What the host's callbacks saw.
struct Delivery {
    TOutputDataProperty summary{};
    // Pointers data[0] through data[high], so high + 1 entries; with high 31 there are 32 slots,
    // null where no slice exists.
    std::vector<const TOutputData *> results;
    int32_t high = 0;
    // Whether the controller reported being inside the host callback at the moment the hook ran.
    bool insideCallback = false;
};
// Kept global because the hooks are plain function pointers with no user argument; the fixture
// clears them before every test.
std::vector<Delivery> spectra;
std::vector<std::pair<TProcessedDataProperty, const unsigned char *>> images;
// Optional action run at the end of spectroHooker, so a test can call into the controller from
// within a delivery.
void (*duringCallback)() = nullptr;

void spectroHooker(TOutputDataProperty *summary, TOutputData *const *data, int32_t high)
{
    Delivery d{*summary, std::vector<const TOutputData *>(data, data + high + 1), high,
               CameraCtrl->InHostCallback()};
    spectra.push_back(d);
    if (duringCallback) duringCallback();
}

void imageHooker(TProcessedDataProperty *frame, unsigned char *buffer)
{
    // Keeps the buffer pointer itself, so a test can check that camera mode hands the host the
    // frame's own memory.
    images.emplace_back(*frame, buffer);
}

// A frame whose 12-bit pixel (r, c) is `value(r, c)`, in the layout of a bit option.
struct Frame {
    // For 12 bits, byte 0 holds the value's upper eight bits and byte 1 its low four; for 8 bits
    // only the upper byte is kept, so 0x123 is stored as 0x12.
    Frame(int32_t bits, uint16_t (*value)(int32_t, int32_t), int32_t cameraID = 1)
    {
        property.CameraID = cameraID;
        property.Row = Rows;
        property.Column = Columns;
        // 24 units of 50 microseconds, reported in the summary as 1200.
        property.ExposureTime = 24;
        // GreenGain and UserMark come back in the summary as CCDGain and OpticBlack.
        property.GreenGain = 14;
        property.UserMark = 9;
        property.TimeStamp = 777;
        property.ProcessFrameType = FT_RAW;
        const size_t bytes = bits == 8 ? 1 : 2;
        pixels.resize(static_cast<size_t>(Rows) * Columns * bytes);
        for (int32_t r = 0; r < Rows; ++r) {
            for (int32_t c = 0; c < Columns; ++c) {
                const uint16_t v = value(r, c);
                const size_t at = (static_cast<size_t>(r) * Columns + c) * bytes;
                pixels[at] = static_cast<unsigned char>(v >> 4);
                if (bytes == 2) pixels[at + 1] = static_cast<unsigned char>(v & 0x0F);
            }
        }
    }
    void deliver() { FrameCallBack(&property, pixels.data()); }

    TProcessedDataProperty property{};
    std::vector<unsigned char> pixels;
};

uint16_t gradient(int32_t r, int32_t c)
{
    // Pixel value r + c; at most 959 + 1279 = 2238 here, so the modulo never wraps and every slice
    // mean can be worked out by hand.
    return static_cast<uint16_t>((r + c) % 4096);
}

class FramePathTest : public test::EngineTest
{
protected:
    FramePathTest()
    {
        spectra.clear();
        images.clear();
        duringCallback = nullptr;
        // Each test gets its own controller over the fixture's data path.
        SetCameraCtrl(std::make_unique<TCamerasCtrl>(data_.path(), '.'));
    }
    ~FramePathTest() override { SetCameraCtrl(nullptr); }

    TCamerasCtrl &ctrl() { return *CameraCtrl; }
    TCamera &camera(int32_t deviceNo = 1) { return *ctrl().CameraOf(deviceNo); }

    // Spectrometers behind `rejected` other cameras; two slices each; the engine runs
    // at `bits`, in spectrometer mode, with the spectrometer callback installed.
    void start(int32_t bits = 12, int devices = 1, int rejected = 0)
    {
        // Cameras with another model string are pushed first; InitDevices must count only the
        // spectrometers, yet the rejected ones still take SDK IDs, shifting the devices' IDs up.
        for (int i = 0; i < rejected; ++i) sdk().cameras.push_back({"CV-MV31RT", "X", "CAM"});
        for (int i = 1; i <= devices; ++i)
            sdk().cameras.push_back({"CV-MV31RT", "SN-" + std::to_string(i), "NOX-1"});
        ASSERT_EQ(ctrl().InitDevices(), devices);
        ASSERT_EQ(ctrl().SetCamerasBitOption(bits), 1);
        for (int i = 1; i <= devices; ++i) {
            ASSERT_EQ(ctrl().AddCameraToWorkingSet(i), 1);
            ASSERT_EQ(camera(i).SetCameraSlicNum(2), 1);
            // Slice 1 covers rows 100 to 103 across all columns, slice 2 rows 300 and 301.
            ASSERT_EQ(camera(i).SetCameraSliceRect(1, {100, 0, 4, Columns}), 1);
            ASSERT_EQ(camera(i).SetCameraSliceRect(2, {300, 0, 2, Columns}), 1);
        }
        ASSERT_EQ(ctrl().StartDevices(0), 1);
        for (int i = 1; i <= devices; ++i) {
            ASSERT_EQ(camera(i).SetOperationMode(NOXOM_MULCHANL), 1);
            camera(i).SetFrameHooker(reinterpret_cast<void *>(&spectroHooker));
        }
        ASSERT_EQ(ctrl().StartGrabbing(), 1);
        // Tests then see only the SDK calls made after the start.
        sdk().calls.clear();
    }
};

TEST_F(FramePathTest, EachFrameIsOneResultWhenNothingIsAveraged)
{
    start();
    Frame frame(12, gradient);
    frame.deliver();
    frame.deliver();
    ASSERT_EQ(spectra.size(), 2u);
    const Delivery &d = spectra.back();
    // high is the last index, so there are 32 result slots.
    EXPECT_EQ(d.high, 31);
    EXPECT_TRUE(d.insideCallback);
    EXPECT_EQ(d.summary.CameraID, 1);
    EXPECT_EQ(d.summary.SpectrometerCnt, 2);
    EXPECT_EQ(d.summary.ExposureTime, 1200);
    EXPECT_EQ(d.summary.CCDGain, 14);
    EXPECT_EQ(d.summary.OpticBlack, 9);
    EXPECT_EQ(d.summary.TimeStamp, 777);
    EXPECT_EQ(d.summary.AvgFrameCnt, 1);
    // The centre column (640) of slice 1's rows 100..103.
    EXPECT_EQ(d.summary.UdpA, 740);
    // Row 103 at column 640 gives 743, as row 100 gives 740.
    EXPECT_EQ(d.summary.Udp9, 743);
    EXPECT_EQ(d.results[0], &camera().Slice(1)->OutputData());
    EXPECT_EQ(d.results[1], &camera().Slice(2)->OutputData());
    for (size_t i = 2; i < 32; ++i) EXPECT_EQ(d.results[i], nullptr);
    // Slice 2: rows 300 and 301, column 5 (column 0 carries column 1).
    EXPECT_EQ(d.results[1]->CCDData[5], 305.5);
    // Column 5 is (305 + 306) / 2 = 305.5; column 0 repeats column 1, (301 + 302) / 2 = 301.5.
    EXPECT_EQ(d.results[1]->CCDData[0], 301.5);
    EXPECT_TRUE(camera().IsDataReady());
}

// The trailer carries no checksum: whatever exposure a frame claims (a faulty camera, a
// corrupted transfer), the average reports one within the camera's range, and every slice's
// pipeline is given the same.
TEST_F(FramePathTest, TrailerExposureIsHeldToTheCameraRange)
{
    start();
    // Units of 50 microseconds, held to 50 .. 200000000: 0 rises to 50 and 4000000 lands on the
    // top. 42949673 × 50 = 2147483650 would exceed INT32_MAX, so the limit must apply before the
    // product is formed. 0x80000000 and above, negative once stored in the int32_t field, still
    // give the top, so the field is read as unsigned.
    const struct {
        uint32_t units; // the trailer's 32-bit field, in 50-microsecond units
        int32_t microseconds;
    } cases[] = {{24, 1200},
                 {1, 50},
                 {0, 50},
                 {4000000, 200000000},
                 {4000001, 200000000},
                 {42949672, 200000000},
                 {42949673, 200000000},
                 {0x7FFFFFFF, 200000000},
                 {0x80000000, 200000000},
                 {0xFFFFFFFF, 200000000}};
    for (const auto &c : cases) {
        Frame frame(12, gradient);
        frame.property.ExposureTime = static_cast<int32_t>(c.units);
        // Cleared each round so the single result belongs to this case.
        spectra.clear();
        frame.deliver();
        ASSERT_EQ(spectra.size(), 1u) << c.units;
        EXPECT_EQ(spectra.back().summary.ExposureTime, c.microseconds) << c.units;
        for (int32_t slice = 1; slice <= 2; ++slice)
            EXPECT_EQ(camera().Slice(slice)->WorkPara().ExpTime, c.microseconds) << c.units;
    }
}

TEST_F(FramePathTest, FullScaleInBothDepths)
{
    struct Case {
        int32_t bits;
        unsigned char first, second;
        double value;
    };
    // 8-bit 0xFF reads as 0xFF × 16 = 4080; 12-bit 0xFF, 0x0F as 4095; the second byte's upper
    // nibble is ignored, so 0xFF, 0xFF also gives 4095, and 0x12, 0xF3 gives 0x123.
    for (const Case c : {Case{8, 0xFF, 0, 4080.0}, Case{12, 0xFF, 0x0F, 4095.0},
                         Case{12, 0xFF, 0xFF, 4095.0}, Case{12, 0x12, 0xF3, 0x123}}) {
        // Rebuilds the fake SDK and the controller so each case starts as a fresh test would, at
        // its own depth.
        test::resetFakeSdk();
        SetCameraCtrl(std::make_unique<TCamerasCtrl>(data_.path(), '.'));
        spectra.clear();
        start(c.bits);
        Frame frame(c.bits, gradient);
        // Steps one or two bytes per pixel and overwrites every pixel with the case's bytes.
        for (size_t i = 0; i < frame.pixels.size(); i += c.bits == 8 ? 1 : 2) {
            frame.pixels[i] = c.first;
            if (c.bits == 12) frame.pixels[i + 1] = c.second;
        }
        frame.deliver();
        ASSERT_EQ(spectra.size(), 1u);
        EXPECT_EQ(camera().FrameData()[0], c.value);
        EXPECT_EQ(camera().FrameData().back(), c.value);
        EXPECT_EQ(spectra[0].results[0]->CCDData[17], c.value);
    }
}

TEST_F(FramePathTest, FramesAreUnpackedByTheDepthTheEngineStartedWith)
{
    start(12);
    ASSERT_EQ(ctrl().SetCamerasBitOption(8), 1); // takes effect at the next start only
    Frame frame(12, [](int32_t, int32_t) -> uint16_t { return 0x123; });
    frame.deliver();
    // Still unpacked as 12-bit; read as 8-bit the first byte alone would give 0x120.
    EXPECT_EQ(camera().FrameData()[7], 0x123);
}

TEST_F(FramePathTest, AveragesDivideBySetFrameCount)
{
    start();
    // Sums 100 + 400 + 400 = 900 over the set count 3, giving 300; nothing is delivered before the
    // third frame, and the counter is back at 0 after it.
    camera().SetTotalAvgFrameNum(3);
    Frame low(12, [](int32_t, int32_t) -> uint16_t { return 100; });
    Frame high(12, [](int32_t, int32_t) -> uint16_t { return 400; });
    low.deliver();
    high.deliver();
    EXPECT_TRUE(spectra.empty());
    high.deliver();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].summary.AvgFrameCnt, 3);
    EXPECT_EQ(spectra[0].results[0]->CCDData[10], 300.0);
    EXPECT_EQ(camera().WorkPara().CurrentFrameNum, 0);
}

TEST_F(FramePathTest, LoweringTheCountMidwayDropsThePartialAverage)
{
    start();
    camera().SetTotalAvgFrameNum(5);
    Frame stale(12, [](int32_t, int32_t) -> uint16_t { return 1000; });
    Frame fresh(12, [](int32_t, int32_t) -> uint16_t { return 200; });
    for (int i = 0; i < 3; ++i) stale.deliver();
    // Three frames of 1000 are already counted when the total drops to 2.
    camera().SetTotalAvgFrameNum(2);
    stale.deliver(); // wraps the count to 0 without a result
    EXPECT_TRUE(spectra.empty());
    EXPECT_EQ(camera().WorkPara().CurrentFrameNum, 0);
    fresh.deliver();
    fresh.deliver();
    ASSERT_EQ(spectra.size(), 1u);
    // 200 and not a mix with 1000 shows the partial sum was dropped.
    EXPECT_EQ(spectra[0].results[0]->CCDData[10], 200.0);
    EXPECT_EQ(spectra[0].summary.AvgFrameCnt, 2);
}

TEST_F(FramePathTest, RaisingTheCountMidwayReportsTheCountUsed)
{
    start();
    camera().SetTotalAvgFrameNum(2);
    Frame frame(12, [](int32_t, int32_t) -> uint16_t { return 300; });
    frame.deliver();
    // Raised after one frame of two: the result waits for a third frame and reports 3, the count
    // actually summed.
    camera().SetTotalAvgFrameNum(3);
    frame.deliver();
    frame.deliver();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].results[0]->CCDData[10], 300.0);
    EXPECT_EQ(spectra[0].summary.AvgFrameCnt, 3);
}

TEST_F(FramePathTest, FramesOfAnotherSizeTypeOrCameraAreIgnored)
{
    start();
    camera().SetTotalAvgFrameNum(2);
    Frame frame(12, gradient);
    // Each delivery differs from what the engine expects in one property: 8 fewer rows, one fewer
    // column, a BMP type, an ID no device has. With the average set to 2, one counted frame would
    // leave CurrentFrameNum at 1.
    frame.property.Row = Rows - 8;
    frame.deliver();
    frame.property.Row = Rows;
    frame.property.Column = Columns - 1;
    frame.deliver();
    frame.property.Column = Columns;
    frame.property.ProcessFrameType = FT_BMP;
    frame.deliver();
    frame.property.ProcessFrameType = FT_RAW;
    frame.property.CameraID = 2;
    frame.deliver();
    EXPECT_EQ(camera().WorkPara().CurrentFrameNum, 0);
    // A null property or null pixels give no result.
    FrameCallBack(nullptr, frame.pixels.data());
    FrameCallBack(&frame.property, nullptr);
    EXPECT_TRUE(spectra.empty());
}

TEST_F(FramePathTest, FramesReachTheirDevicesBehindARejectedCamera)
{
    // One rejected camera ahead of two devices, so SDK IDs 2 and 3 belong to devices 1 and 2.
    start(12, 2, 1);
    EXPECT_EQ(camera(1).DeviceID(), 2);
    EXPECT_EQ(camera(2).DeviceID(), 3);
    Frame second(12, gradient, 3);
    second.deliver();
    Frame first(12, gradient, 2);
    first.deliver();
    ASSERT_EQ(spectra.size(), 2u);
    // Summaries carry the device number, not the SDK ID, and follow arrival order.
    EXPECT_EQ(spectra[0].summary.CameraID, 2);
    EXPECT_EQ(spectra[1].summary.CameraID, 1);
}

TEST_F(FramePathTest, ASliceWithoutRowsGivesTheValueAtItsStartRow)
{
    start();
    // With zero rows both edge values come from row 100 at column 640: 740.
    ASSERT_EQ(camera().SetCameraSliceRect(1, {100, 0, 0, Columns}), 1);
    Frame frame(12, gradient);
    frame.deliver();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].summary.UdpA, 740);
    EXPECT_EQ(spectra[0].summary.Udp9, 740);
}

TEST_F(FramePathTest, MissingSlicesAreNull)
{
    start();
    // Changing the slice count discards the rects set in start(): only slice 2 gets one again, so
    // slices 1 and 3 come back null.
    ASSERT_EQ(camera().SetCameraSlicNum(3), 1);
    ASSERT_EQ(camera().SetCameraSliceRect(2, {10, 0, 2, Columns}), 1);
    camera().SetOperationMode(NOXOM_MULCHANL);
    camera().SetFrameHooker(reinterpret_cast<void *>(&spectroHooker));
    Frame frame(12, gradient);
    frame.deliver();
    ASSERT_EQ(spectra.size(), 1u);
    EXPECT_EQ(spectra[0].summary.SpectrometerCnt, 3);
    EXPECT_EQ(spectra[0].results[0], nullptr);
    EXPECT_NE(spectra[0].results[1], nullptr);
    EXPECT_EQ(spectra[0].results[2], nullptr);
    EXPECT_EQ(spectra[0].summary.UdpA, 0); // without slice 1
}

TEST_F(FramePathTest, AOneResultGrabStopsItselfAtTheNextFrame)
{
    start();
    camera().SetTotalAvgFrameNum(3);
    // Restarts as a one-result grab with an average of three frames.
    ctrl().SetGrabOneFrame(true);
    ASSERT_EQ(ctrl().StartGrabbing(), 1);
    sdk().calls.clear();
    Frame frame(12, gradient);
    // Three frames complete one average without any SDK call; the fourth asks the SDK to stop and
    // is not counted.
    for (int i = 0; i < 3; ++i) frame.deliver();
    EXPECT_EQ(spectra.size(), 1u);
    EXPECT_TRUE(sdk().calls.empty());
    frame.deliver(); // stops the grab and is dropped
    EXPECT_EQ(sdk().calls, std::vector<std::string>{"StopFrameGrab"});
    EXPECT_EQ(spectra.size(), 1u);
    EXPECT_EQ(camera().WorkPara().CurrentFrameNum, 0);
}

TEST_F(FramePathTest, CameraModeHandsFramesOnRenumbered)
{
    // SDK ID 2 behind one rejected camera; in camera mode the host sees ID 1 and the frame's own
    // buffer, and 8 rows, wrong for a spectrometer frame, are passed on.
    start(12, 1, 1);
    ASSERT_EQ(camera().SetOperationMode(NOXOM_NORMALCCD), 1);
    camera().SetFrameHooker(reinterpret_cast<void *>(&imageHooker));
    Frame frame(12, gradient, 2);
    frame.property.Row = 8; // any size in camera mode
    frame.deliver();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].first.CameraID, 1);
    EXPECT_EQ(images[0].first.TimeStamp, 777);
    EXPECT_EQ(images[0].second, frame.pixels.data());
    EXPECT_TRUE(spectra.empty());

    // A one-result grab in camera mode delivers nothing until the host stops it.
    ctrl().SetGrabOneFrame(true);
    ctrl().StartGrabbing();
    sdk().calls.clear();
    for (int i = 0; i < 3; ++i) frame.deliver();
    EXPECT_EQ(images.size(), 1u);
    EXPECT_TRUE(sdk().calls.empty());
}

TEST_F(FramePathTest, NoCallbackNoCallButTheResultIsReady)
{
    start();
    camera().SetFrameHooker(nullptr);
    Frame frame(12, gradient);
    frame.deliver();
    EXPECT_TRUE(spectra.empty());
    EXPECT_TRUE(camera().IsDataReady());
    // Rows 100 to 103 at column 3: (103 + 104 + 105 + 106) / 4 = 104.5, stored though no hook is
    // set.
    EXPECT_EQ(camera().Slice(1)->OutputData().CCDData[3], 104.5);
}

TEST_F(FramePathTest, StoppingTheGrabInsideTheCallbackIsAllowed)
{
    start();
    // Calls StopGrabbing from within spectroHooker; the stop reaches the SDK, and the in-callback
    // flag is clear once FrameCallBack returns.
    duringCallback = [] { CameraCtrl->StopGrabbing(); };
    Frame frame(12, gradient);
    frame.deliver();
    EXPECT_EQ(sdk().calls, std::vector<std::string>{"StopFrameGrab"});
    EXPECT_FALSE(ctrl().InHostCallback());
}

} // namespace
} // namespace cvvelda
