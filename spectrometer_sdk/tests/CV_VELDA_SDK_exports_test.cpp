// Every export against bad device numbers, slice numbers and states, and the exports' own
// conversions, over the recording stand-in for the camera engine.

#include "CV_VELDA_SDK.h"

#include "CameraControls.h"
#include "EngineTestSupport.h"
#include "UnitGlobalVar.h"
#include "UnitLibMain.h"

#include "ChildProcess.h"
#include "SaveFolders.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>

namespace cvvelda
{
namespace
{

// Used as the column count of every slice band, the pixel count of the spectra and factor vectors,
// and the frame width. DeviceInformation shows GetDeviceProperty reporting the same 1392 columns,
// so a band this wide fits a row exactly.
constexpr int32_t Width = 1392; // the "PL" spectrometer's sensor: 1392 x 1040

// What an export needs before it does anything.
enum class Needs { Device, Camera, Slice, RunningCamera };

// One row of the table that the refusal tests loop over: a name for failure messages, the state
// the export needs, a call taking a device and a slice number, and the answer expected on refusal.
struct Export {
    const char *name;
    Needs needs;
    std::function<int32_t(int32_t device, int32_t slice)> call;
    // Every row keeps -1 except GetDeviceProperty, which refuses with -11, as the null-pointer and
    // device-information tests also expect.
    int32_t failure = -1;
};

// Room for whatever an export writes.
struct Buffers {
    char text1[16] = {}, text2[16] = {};
    int32_t ints[8] = {};
    tSLICERect rect{};
    TSpectrometerProperty property{};
    // Sized MAX_CCD_POINTS so that any export reading or writing a whole spectrum or coefficient
    // set stays inside it; several rows pass it as both input and output.
    double values[MAX_CCD_POINTS] = {};
    double x = 0, y = 0;
    int32_t number = 0;
    // GetDeviceSpectrometerDisplayData writes a pointer here, not the data, so only the pointer
    // slot needs room.
    TOutputData *result = nullptr;
};
// One global instance, because the table's lambdas capture nothing but the slice rectangle. The
// fixture constructor resets it before each test, so one test's writes never feed the next.
Buffers b;

// Builds the table anew on each call. The Needs value of each row lets a test pick the rows it
// checks. The two Device rows are the only ones skipped in the check for a listed device without a
// camera.
std::vector<Export> deviceExports()
{
    // Captured by value in the save lambda below, since that lambda outlives this function and a
    // reference to this local would dangle.
    const tSLICERect rect{0, 0, 8, Width};
    return {
        {"GetDeviceModuleNoSerialNo", Needs::Device,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceModuleNoSerialNo(d, b.text1, b.text2); }},
        {"RemoveDeviceFromWorkingSet", Needs::Device,
         [](int32_t d, int32_t) { return CVVELDA_RemoveDeviceFromWorkingSet(d); }},
        {"GetDeviceProperty", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceProperty(d, b.ints); }, -11},
        {"GetDeviceType", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceType(d); }},
        {"GetDeviceMinMaxExpTime", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceMinMaxExpTime(d, b.ints); }},
        {"GetDeviceMinFrameTime", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceMinFrameTime(d); }},
        {"GetDeviceCCDSize", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceCCDSize(d, b.ints); }},
        {"GetDeviceMaxBufferCount", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceMaxBufferCount(d); }},
        {"GetDeviceSpectrometerNum", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_GetDeviceSpectrometerNum(d); }},
        {"InstallDeviceFrameHooker", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_InstallDeviceFrameHooker(d, nullptr); }},
        {"InstallDeviceCCDFrameHooker", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_InstallDeviceCCDFrameHooker(d, nullptr); }},
        {"InstallSpectrometerFrameHooker", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_InstallSpectrometerFrameHooker(d, nullptr); }},
        {"SaveDeviceSpectrometerNum", Needs::Camera,
         [](int32_t d, int32_t) { return CVVELDA_SaveDeviceSpectrometerNum(d, 1); }},
        {"SaveDeviceSpectrometerSliceRect", Needs::Camera,
         [rect](int32_t d, int32_t s) {
             return CVVELDA_SaveDeviceSpectrometerSliceRect(d, s, &rect);
         }},
        {"SetDeviceOperationMode", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceOperationMode(d, 0); }},
        {"SetDeviceAverageFrameNum", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceAverageFrameNum(d, 2); }},
        {"SetDeviceWorkMode", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceWorkMode(d, 0); }},
        {"SetDeviceExposureTime", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceExposureTime(d, 1000); }},
        {"SetDeviceFrameTime", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceFrameTime(d, 1000); }},
        {"SetDeviceBufferCount", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceBufferCount(d, 2); }},
        {"SetDeviceCCDFrequency", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceCCDFrequency(d, 1); }},
        {"SetDeviceCCDTotalGain", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceCCDTotalGain(d, 10); }},
        {"SetDeviceCCDOpticBlack", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceCCDOpticBlack(d, 10); }},
        {"SetDeviceGPIOConfig", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceGPIOConfig(d, 1); }},
        {"SetDeviceGPIOInOut", Needs::RunningCamera,
         [](int32_t d, int32_t) { return CVVELDA_SetDeviceGPIOInOut(d, 1); }},
        {"GetDeviceSpectrometerSliceRect", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerSliceRect(d, s, &b.rect);
         }},
        {"GetDeviceSpectrometerProperty", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerProperty(d, s, &b.property);
         }},
        {"GetDeviceSpectrometerWavCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerWavCalPara(d, s, b.values);
         }},
        {"GetDeviceSpectrometerETCCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerETCCalPara(d, s, b.values);
         }},
        {"GetDeviceSpectrometerRRCCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerRRCCalPara(d, s, b.values);
         }},
        {"GetDeviceSpectrometerAICCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerAICCalPara(d, s, &b.number, b.values);
         }},
        {"GetDeviceSpectrometerETCStatus", Needs::Slice,
         [](int32_t d, int32_t s) { return CVVELDA_GetDeviceSpectrometerETCStatus(d, s); }},
        {"SetDeviceSpectrometerETCStatus", Needs::Slice,
         [](int32_t d, int32_t s) { return CVVELDA_SetDeviceSpectrometerETCStatus(d, s, 1); }},
        {"GetDeviceSpectrometerRRCStatus", Needs::Slice,
         [](int32_t d, int32_t s) { return CVVELDA_GetDeviceSpectrometerRRCStatus(d, s); }},
        {"SetDeviceSpectrometerRRCStatus", Needs::Slice,
         [](int32_t d, int32_t s) { return CVVELDA_SetDeviceSpectrometerRRCStatus(d, s, 1); }},
        {"SaveDeviceSpectrometerWavCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_SaveDeviceSpectrometerWavCalPara(d, s, b.values);
         }},
        {"SaveDeviceSpectrometerETCCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_SaveDeviceSpectrometerETCCalPara(d, s, 1.0, 2, b.values);
         }},
        {"SaveDeviceSpectrometerRRCCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_SaveDeviceSpectrometerRRCCalPara(d, s, b.values);
         }},
        {"SaveDeviceSpectrometerAICCalPara", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_SaveDeviceSpectrometerAICCalPara(d, s, 0, b.values);
         }},
        {"SetDeviceSpectrometerRefData", Needs::Slice,
         [](int32_t d, int32_t s) { return CVVELDA_SetDeviceSpectrometerRefData(d, s, b.values); }},
        {"SetDeviceSpectrometerDarkData", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_SetDeviceSpectrometerDarkData(d, s, b.values);
         }},
        {"LoadDeviceSpectrometerRefData", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_LoadDeviceSpectrometerRefData(d, s, b.values);
         }},
        {"LoadDeviceSpectrometerDrkData", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_LoadDeviceSpectrometerDrkData(d, s, b.values);
         }},
        {"GetDeviceSpectrometerDisplayData", Needs::Slice,
         [](int32_t d, int32_t s) {
             // Only the address of the pointer slot is passed, so the export can set where
             // b.result points.
             return CVVELDA_GetDeviceSpectrometerDisplayData(d, s, 0, &b.result);
         }},
        {"GetDeviceSpectrometerWavValue", Needs::Slice,
         [](int32_t d, int32_t s) { return CVVELDA_GetDeviceSpectrometerWavValue(d, s, 10); }},
        {"GetDeviceSpectrometerSpectrum", Needs::Slice,
         [](int32_t d, int32_t s) {
             // The same buffer serves as input and output; the refusal tests look only at the
             // answer, never at the contents.
             return CVVELDA_GetDeviceSpectrometerSpectrum(d, s, b.values, b.values);
         }},
        {"GetDeviceSpectrometerCIE1931Coords", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerCIE1931Coords(d, s, b.values, &b.x, &b.y);
         }},
        {"GetDeviceSpectrometerCIE1976Coords", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerCIE1976Coords(d, s, b.values, &b.x, &b.y);
         }},
        {"GetDeviceSpectrometerCCT", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerCCT(d, s, b.values, &b.number);
         }},
        {"GetDeviceSpectrometerCRIs", Needs::Slice,
         [](int32_t d, int32_t s) {
             return CVVELDA_GetDeviceSpectrometerCRIs(d, s, b.values, b.values);
         }},
    };
}

// Each test gets a fresh camera control over the test's data folder, two listed cameras and zeroed
// buffers, and then moves the SDK into the state it needs with ready().
class ExportsTest : public test::EngineTest
{
protected:
    ExportsTest()
    {
        // Installs the global control that the exports act on; the destructor removes it so that
        // no test sees another test's devices.
        SetCameraCtrl(std::make_unique<TCamerasCtrl>(data_.path(), '.'));
        b = Buffers{};
        // Device numbers are 1-based: 1 and 2. DeviceInformation shows device 2 reporting "NOX-2"
        // and "SN-2", so the third field is what the SDK returns as the module number and the
        // second is the serial number.
        sdk().cameras = {{"CV-MV31PL", "SN-1", "NOX-1"}, {"CV-MV31PL", "SN-2", "NOX-2"}};
    }
    ~ExportsTest() override { SetCameraCtrl(nullptr); }

    // A full 12-bit frame of device 1, every pixel 0x100, as the camera engine delivers it.
    static void deliverFrame()
    {
        // The frame goes straight to FrameCallBack on this thread, so any installed hooker runs
        // before deliverFrame returns and its effects can be checked right after.
        TProcessedDataProperty frame{};
        frame.CameraID = 1;
        frame.Row = 1040;
        frame.Column = Width;
        // Two bytes per pixel: 1040 x 1392 x 2 = 2,895,360 bytes.
        std::vector<unsigned char> pixels(size_t{1040} * Width * 2, 0x10);
        FrameCallBack(&frame, pixels.data());
    }

    // Device 1 with a camera and slice 1 (device 2 without a camera); the engine runs.
    void ready(bool running = true)
    {
        // InitDevice answers the number of listed cameras, 2. Only device 1 joins the working set,
        // which leaves device 2 listed but without a camera.
        ASSERT_EQ(CVVELDA_InitDevice(), 2);
        ASSERT_EQ(CVVELDA_AddDeviceToWorkingSet(1), 1);
        // A single slice with an 8-row band across the full width, so slice 1 is valid and slice 2
        // is not.
        ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 1), 1);
        const tSLICERect rect{0, 0, 8, Width};
        ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &rect), 1);
        // The settings exports refuse until the engine runs, so tests of them call ready() with
        // its default.
        if (running) {
            ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1);
        }
    }
};

// Apart from 0, -1 and INT32_MIN, 3 is one past the two listed devices and 9 is far past them.
// Device 2 then covers the listed device without a camera, which every row except the Device ones
// must refuse.
TEST_F(ExportsTest, BadDeviceNumbersAreRefusedByEveryExport)
{
    ready();
    for (const Export &e : deviceExports()) {
        for (int32_t device : {0, -1, 3, 9, int32_t{INT32_MIN}}) {
            EXPECT_EQ(e.call(device, 1), e.failure) << e.name << " device " << device;
        }
        if (e.needs != Needs::Device) {
            EXPECT_EQ(e.call(2, 1), e.failure) << e.name << " no camera";
        }
    }
    // Rows such as SaveDeviceSpectrometerNum and RemoveDeviceFromWorkingSet ran here with bad
    // numbers only; this check shows that none of them reached device 1.
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerNum(1), 1); // the device itself is untouched
}

// The slice numbers tried are 0, -1, 2 (one past the single configured slice), 32 (the largest
// count SaveDeviceSpectrometerNum accepts) and 33 (past it). All must answer -1, even exports
// whose success answer is a number, such as the wavelength value.
TEST_F(ExportsTest, BadSliceNumbersAreRefusedBySliceExports)
{
    ready();
    for (const Export &e : deviceExports()) {
        if (e.needs != Needs::Slice) continue;
        for (int32_t slice : {0, -1, 2, 32, 33}) {
            EXPECT_EQ(e.call(1, slice), -1) << e.name << " " << slice;
        }
    }
}

// Every RunningCamera row must answer -1 before StartDeviceEngine and something else after it. The
// running answer is not always 1, since exposure and frame time answer the value they applied.
TEST_F(ExportsTest, SettingsNeedARunningEngine)
{
    ready(false);
    for (const Export &e : deviceExports()) {
        if (e.needs == Needs::RunningCamera) {
            EXPECT_EQ(e.call(1, 1), -1) << e.name;
        }
    }
    ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1);
    for (const Export &e : deviceExports()) {
        if (e.needs == Needs::RunningCamera) {
            EXPECT_NE(e.call(1, 1), -1) << e.name;
        }
    }
}

// Walks through three states: dormant before InitDevice, ready after it, and running after
// StartDeviceEngine, and checks which life-cycle exports each state admits.
TEST_F(ExportsTest, LifeCycleExportsByState)
{
    // Dormant.
    EXPECT_EQ(CVVELDA_UnInitDevice(), -1);
    EXPECT_EQ(CVVELDA_StartDeviceEngine(), -1);
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), -1);
    EXPECT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), -1);
    EXPECT_EQ(CVVELDA_StopFrameGrab(), -1);
    EXPECT_EQ(CVVELDA_SetDevicesMinimumFrameDelayStatus(1), -1);
    EXPECT_EQ(CVVELDA_AddDeviceToWorkingSet(1), -1);
    // Answered 1 even though nothing is initialised yet.
    EXPECT_EQ(CVVELDA_SetDevicesBitOption(12), 1); // any state
    // Ready, not running.
    ready(false);
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), -1);
    EXPECT_EQ(CVVELDA_StartFrameGrab(1), -1);
    EXPECT_EQ(CVVELDA_SetDevicesMinimumFrameDelayStatus(0), -1);
    // Running.
    ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1);
    // The working set takes no new device while the engine runs.
    EXPECT_EQ(CVVELDA_AddDeviceToWorkingSet(2), -1);
    EXPECT_EQ(CVVELDA_SetDevicesMinimumFrameDelayStatus(0), 1);
    EXPECT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    EXPECT_EQ(CVVELDA_StopFrameGrab(), 1);
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), 1);
    EXPECT_EQ(CVVELDA_UnInitDevice(), 1);
    // A second UnInitDevice is refused because the first one returned the SDK to the dormant
    // state.
    EXPECT_EQ(CVVELDA_UnInitDevice(), -1);
}

// Each call has one null pointer and otherwise valid arguments, so a refusal can only come from
// the null check. GetDeviceProperty refuses with -11, as in its table row.
TEST_F(ExportsTest, NullPointersAreRefusedAndNothingIsWritten)
{
    ready();
    EXPECT_EQ(CVVELDA_GetDeviceModuleNoSerialNo(1, nullptr, b.text2), -1);
    EXPECT_EQ(CVVELDA_GetDeviceProperty(1, nullptr), -11);
    EXPECT_EQ(CVVELDA_GetDeviceMinMaxExpTime(1, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceCCDSize(1, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerProperty(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerWavCalPara(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerAICCalPara(1, 1, nullptr, b.values), -1);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerETCCalPara(1, 1, 1.0, 3, nullptr), -1);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerRRCCalPara(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerAICCalPara(1, 1, 0, nullptr), -1);
    EXPECT_EQ(CVVELDA_SetDeviceSpectrometerRefData(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_SetDeviceSpectrometerDarkData(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_LoadDeviceSpectrometerRefData(1, 1, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerDisplayData(1, 1, 0, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerSpectrum(1, 1, b.values, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerCIE1931Coords(1, 1, b.values, nullptr, &b.y), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerCCT(1, 1, nullptr, &b.number), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerCRIs(1, 1, b.values, nullptr), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerNum(1), 1); // nothing changed
}

// Refusals leave these outputs as they were: "keep" survives the bad device and property[0] keeps
// its 5. A refused slice-rectangle get, by contrast, zeroes its output in SliceEdgeCases.
TEST_F(ExportsTest, DeviceInformation)
{
    ready(false);
    std::strcpy(b.text1, "keep");
    std::strcpy(b.text2, "keep");
    EXPECT_EQ(CVVELDA_GetDeviceModuleNoSerialNo(3, b.text1, b.text2), -1);
    EXPECT_STREQ(b.text1, "keep");
    // Device 2 answers although it has no camera, which is why this export is a Device row.
    ASSERT_EQ(CVVELDA_GetDeviceModuleNoSerialNo(2, b.text1, b.text2), 1); // no camera needed
    EXPECT_STREQ(b.text1, "NOX-2");
    EXPECT_STREQ(b.text2, "SN-2");

    int32_t property[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(CVVELDA_GetDeviceProperty(2, property), -11);
    EXPECT_EQ(property[0], 5);
    ASSERT_EQ(CVVELDA_GetDeviceProperty(1, property), 1);
    // The entries match the single getters below: [0] the type, [2] the longest exposure, [3] the
    // minimum frame time, [4] the 1392 columns, [5] the 1040 rows and [6] the buffer count.
    EXPECT_EQ(std::vector<int32_t>(property, property + 8),
              (std::vector<int32_t>{ICX205AL, 50, 200000000, 100, 1392, 1040, 8, 1}));
    int32_t pair[2] = {};
    // GetDeviceCCDSize orders its pair the opposite way from GetDeviceProperty, which gives
    // columns before rows.
    ASSERT_EQ(CVVELDA_GetDeviceCCDSize(1, pair), 1);
    EXPECT_EQ(pair[0], 1040); // rows first
    EXPECT_EQ(pair[1], 1392);
    // The pair is reused, and only the longest exposure is checked; it equals property[2].
    ASSERT_EQ(CVVELDA_GetDeviceMinMaxExpTime(1, pair), 1);
    EXPECT_EQ(pair[1], 200000000);
    EXPECT_EQ(CVVELDA_GetDeviceType(1), ICX205AL);
    EXPECT_EQ(CVVELDA_GetDeviceMinFrameTime(1), 100);
    EXPECT_EQ(CVVELDA_GetDeviceMaxBufferCount(1), 8);
}

TEST_F(ExportsTest, SettingEdgeCases)
{
    ready();
    EXPECT_EQ(CVVELDA_SetDeviceCCDFrequency(1, -1), -1); // taken unsigned it is above 3
    // 3 is the highest frequency accepted and 4 the lowest refused.
    EXPECT_EQ(CVVELDA_SetDeviceCCDFrequency(1, 4), -1);
    EXPECT_EQ(CVVELDA_SetDeviceCCDFrequency(1, 3), 1);
    // Each export answers the value it applied, which here is lower than the one asked: 1234 gives
    // 1200, and 250 gives 200.
    EXPECT_EQ(CVVELDA_SetDeviceExposureTime(1, 1234), 1200);
    EXPECT_EQ(CVVELDA_SetDeviceFrameTime(1, 250), 200);
    // Both 0 and 256 are refused, while the table's 10 is accepted once the engine runs.
    EXPECT_EQ(CVVELDA_SetDeviceCCDOpticBlack(1, 0), -1);
    EXPECT_EQ(CVVELDA_SetDeviceCCDOpticBlack(1, 256), -1);
    // 0x10A is 266. The engine records 10 for each gain, so the bits above the low byte 0x0A do
    // not reach it.
    EXPECT_EQ(CVVELDA_SetDeviceCCDTotalGain(1, 0x10A), 1);
    EXPECT_EQ(sdk().callsOf("SetGains").back(), "SetGains 1 10 10 10");
    // 10 is refused, although 12 was accepted in LifeCycleExportsByState, and the setting stays at
    // 8.
    EXPECT_EQ(CVVELDA_SetDevicesBitOption(10), -1);
    EXPECT_EQ(CameraCtrl->GlobalSetting().CameraBitOption, 8);
}

// StartFrameGrab records on the control whether one frame is wanted, while the engine call it
// makes is the continuous grab each time.
TEST_F(ExportsTest, GrabKinds)
{
    ready();
    ASSERT_EQ(CVVELDA_StartFrameGrab(1), 1);
    EXPECT_TRUE(CameraCtrl->IsGrabOneFrame());
    ASSERT_EQ(CVVELDA_StartFrameGrab(5), 1); // keeps the kind
    EXPECT_TRUE(CameraCtrl->IsGrabOneFrame());
    // FOREVER_TARGET_FRAMES clears the one-frame kind that the previous two calls kept.
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    EXPECT_FALSE(CameraCtrl->IsGrabOneFrame());
    EXPECT_EQ(sdk().callsOf("StartFrameGrab").size(), 3u); // always continuous
    EXPECT_EQ(sdk().callsOf("StartFrameGrab").back(), "StartFrameGrab 34952");
}

// A refusal zeroes the output rectangle: slice 33 leaves StartRowNum and ColNum at 0, where they
// were 1 and 4.
TEST_F(ExportsTest, SliceEdgeCases)
{
    ready(false);
    tSLICERect rect{1, 2, 3, 4};
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 33, &rect), -1);
    EXPECT_EQ(rect.StartRowNum, 0);
    EXPECT_EQ(rect.ColNum, 0);
    // Rows 1000 to 1040 would need 1041 rows, one more than the 1040 the sensor has.
    const tSLICERect past{1000, 0, 41, Width};
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 2, &past), -1);
    // 2449 columns is more than the 1392 in a row.
    const tSLICERect wide{0, 0, 8, 2449};
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 2, &wide), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerNum(1), 1);
    // Counts outside 1 to 32 are refused and leave the existing slices as they were.
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 0), -1);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 33), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 1, &rect), 1); // the slices stay
    // An accepted count replaces the slices, so slice 1 loses its band and its get is refused
    // afterwards.
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 32), 1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerNum(1), 32);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 1, &rect), -1);
}

// The file itself and its last write: a save replaces or rewrites it even with the same bytes.
using FileStamp = std::tuple<ino_t, time_t, long>;
// Returns the inode and the modification time in seconds and nanoseconds. A save that renames a
// new file over the old one changes the inode, and one that writes in place changes the time, so
// equal stamps mean neither happened.
FileStamp stampOf(const std::string &path)
{
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0) return {};
    return {status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// A rectangle a slice refuses moves no slice and makes none: a slice with a band keeps it, a
// slice without one stays without, and the data folder stays as it was, the calibration file
// neither rewritten nor touched, so a host never takes an old band for the one it asked.
TEST_F(ExportsTest, RefusedSliceRectanglesMoveNothingAndWriteNothing)
{
    ready(false);
    // This is the calibration file whose stamp and contents must stay unchanged.
    const std::string file = CameraCtrl->CameraOf(1)->FileName();
    const tSLICERect band{0, 0, 8, Width};
    // Each case is refused for its own reason: a negative or lowest possible row field, a band
    // ending past row 1040, or more columns than a row has.
    const struct {
        const char *name;
        tSLICERect rect;
    } cases[] = {
        {"negative start row", {-1, 0, 8, Width}},
        {"negative row count", {16, 0, -1, Width}},
        {"both negative", {-4, 0, -4, Width}},
        {"lowest start row", {INT32_MIN, 0, 8, Width}},
        {"lowest row count", {0, 0, INT32_MIN, Width}},
        {"past the last row", {1000, 0, 41, Width}},
        {"wider than any row", {0, 0, 8, 2449}},
    };
    for (const auto &c : cases) {
        for (const int32_t slice : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) +
                         (slice == 1 ? ", slice with a band" : ", slice without a band"));
            // Slice 1 with a band, slice 2 without one.
            ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 2), 1);
            ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &band), 1);
            // The snapshots are taken after the setup saves, so only the refused call is measured.
            const auto before = cvp::test::folderContents(data_.path());
            const FileStamp stamp = stampOf(file);

            EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, slice, &c.rect), -1);
            tSLICERect now{};
            if (slice == 1) {
                ASSERT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 1, &now), 1);
                EXPECT_EQ(now.StartRowNum, 0);
                EXPECT_EQ(now.RowNum, 8);
            } else {
                EXPECT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 2, &now), -1)
                    << "a slice was made: " << now.StartRowNum << ", " << now.RowNum;
            }
            EXPECT_EQ(cvp::test::folderContents(data_.path()), before);
            EXPECT_EQ(stampOf(file), stamp) << "the file was replaced or written";
        }
    }
    // An accepted band does change the file's contents, so the unchanged checks above are not true
    // merely because saves never write.
    std::string before;
    ASSERT_TRUE(cvp::readFile(file, before));
    const tSLICERect moved{16, 0, 4, Width};
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &moved), 1);
    std::string after;
    ASSERT_TRUE(cvp::readFile(file, after));
    EXPECT_NE(after, before);
}

// Round-trips each calibration through its save and get exports, and shows their answers differ:
// the wavelength save answers 1 on success, while the ETC, AIC and RRC saves answer 0.
TEST_F(ExportsTest, CalibrationRoundTrips)
{
    ready(false);
    // All eight coefficients come back exactly, with no rounding on the way.
    const double wavelength[8] = {340, 0.36, 1e-6, 0, -944.4, 2.77, 0, 0};
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, wavelength), 1);
    double back[MAX_CCD_POINTS] = {};
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerWavCalPara(1, 1, back), 1);
    EXPECT_EQ(std::vector<double>(back, back + 8), std::vector<double>(wavelength, wavelength + 8));

    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerETCCalPara(1, 1, back), -1);
    const double coefficients[3] = {0.5, 1.0, 0.001};
    // A degree of 21 refuses the whole save, so no ETC calibration appears.
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerETCCalPara(1, 1, 2.0, 21, coefficients), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerETCCalPara(1, 1, back), -1); // refused whole
    // 0x103 is stored as degree 3, so only the low byte is taken. The get lays out the first value
    // given, then the degree, then the three coefficients.
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerETCCalPara(1, 1, 2.0, 0x103, coefficients), 0);
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerETCCalPara(1, 1, back), 1);
    EXPECT_EQ(std::vector<double>(back, back + 5), (std::vector<double>{2.0, 3, 0.5, 1.0, 0.001}));
    EXPECT_EQ(CVVELDA_SetDeviceSpectrometerETCStatus(1, 1, 1), 1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerETCStatus(1, 1), 1);
    // Setting a status answers 1 whether or not a calibration exists; the get then shows whether
    // one exists to apply.
    EXPECT_EQ(CVVELDA_SetDeviceSpectrometerRRCStatus(1, 1, 1), 1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerRRCStatus(1, 1), 0); // no such calibration

    std::vector<double> factors(Width, 2.5);
    int32_t unit = 9;
    // A refused get still writes 0 into the unit, here replacing 9.
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerAICCalPara(1, 1, &unit, back), -1);
    EXPECT_EQ(unit, 0);
    // Unit 3 is refused, and unit 2 is accepted below.
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerAICCalPara(1, 1, 3, factors.data()), -1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerAICCalPara(1, 1, &unit, back), -1); // untouched
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerAICCalPara(1, 1, 2, factors.data()), 0);
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerAICCalPara(1, 1, &unit, back), 1);
    EXPECT_EQ(unit, 2);
    // The last of the 1392 factors comes back, so the whole row was stored.
    EXPECT_EQ(back[Width - 1], 2.5);
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerRRCCalPara(1, 1, factors.data()), 0);
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerRRCCalPara(1, 1, back), 1);
    EXPECT_EQ(back[0], 2.5);

    TSpectrometerProperty property{};
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerProperty(1, 1, &property), 1);
    // The property reflects the band width and the ETC degree saved above.
    EXPECT_EQ(property.MaxPixelPoints, Width);
    EXPECT_EQ(property.ETCCalibPara.PolyDegree, 3);

    // A slice stored by the host keeps its files: the reference survives a reload.
    std::vector<double> reference(Width, 1000.0);
    ASSERT_EQ(CVVELDA_SetDeviceSpectrometerRefData(1, 1, reference.data()), 1);
    ASSERT_EQ(CVVELDA_LoadDeviceSpectrometerRefData(1, 1, back), 1);
    EXPECT_EQ(back[100], 1000.0);
    // No dark spectrum was set, so its load is refused.
    EXPECT_EQ(CVVELDA_LoadDeviceSpectrometerDrkData(1, 1, back), -1);
}

// A calibration save whose file would pass the host's limit on a file's size is refused
// unwritten, also where the signal such a write raises is at its default action and would end
// the host: the host lives and hears that the file was not written, and the file stays as it
// was and loads, whether it would have been replaced or, its folder taking no new file,
// rewritten in place.
TEST_F(ExportsTest, ACalibrationSaveBeyondTheFileSizeLimitLeavesTheFileAsItWas)
{
    // The limit is 8192 bytes. The file starts below it and, as checked at the end, a full RRC
    // save makes it larger, so the save can only fail because of the limit.
    constexpr rlim_t limit = 8192;
    ready(false);
    const tSLICERect moved{16, 0, 4, Width};
    // Gives the file a band that the reload at the end must find, proving that the refused saves
    // kept the earlier content.
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &moved), 1);
    const std::string file = CameraCtrl->CameraOf(1)->FileName();
    const std::string folder = std::filesystem::path(file).parent_path().string();
    // Open to the ordinary user who saves in place.
    ASSERT_EQ(::chmod(data_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const std::vector<double> factors(Width, 2.5);
    // The first round lets the save write a new file and rename it. The second closes the folder
    // to new files (0555), so the save must rewrite the file in place, run through
    // runUnprivilegedAfter because the super-user ignores the folder's mode.
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "through a temporary file");
        ASSERT_EQ(::chmod(folder.c_str(), inPlace ? 0555 : 0755), 0);
        const auto before = cvp::test::folderContents(folder);
        ASSERT_LT(before.at("CalibrationPara.xml").size(), limit);
        const auto limited = cvp::test::fileSizeLimit(limit, cvp::test::SizeSignal::Default);
        // Negated so that an export answer of -2 becomes 2, apart from the -1 that the message
        // below ties to a dead host.
        const auto save = [&] {
            return -CVVELDA_SaveDeviceSpectrometerRRCCalPara(1, 1, factors.data());
        };
        const int answer = inPlace ? cvp::test::runUnprivilegedAfter(limited, save)
                                   : cvp::test::runInChild(limited, save);
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(answer, 2) << "-1: the host died";
        const auto after = cvp::test::folderContents(folder);
        // On a mismatch, prints the names and sizes of both snapshots.
        EXPECT_TRUE(after == before)
            << cvp::test::namesAndSizes(after) << "instead of " << cvp::test::namesAndSizes(before);
    }

    // Loaded afresh, the device has the slice the file held; without the limit the save works.
    ASSERT_EQ(CVVELDA_UnInitDevice(), 1);
    // A fresh load reads the file from disk, so the 16/4 band found below is what the file held
    // after the refused saves.
    ASSERT_EQ(CVVELDA_InitDevice(), 2);
    ASSERT_EQ(CVVELDA_AddDeviceToWorkingSet(1), 1);
    tSLICERect loaded{};
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 1, &loaded), 1);
    EXPECT_EQ(loaded.StartRowNum, 16);
    EXPECT_EQ(loaded.RowNum, 4);
    // Without the limit, the same save answers 0 and leaves a file larger than 8192 bytes.
    EXPECT_EQ(CVVELDA_SaveDeviceSpectrometerRRCCalPara(1, 1, factors.data()), 0);
    EXPECT_GT(cvp::test::folderContents(folder).at("CalibrationPara.xml").size(), limit);
}

// What a spectrum save showed in a child process: the answer + 2 in the tens, whether the
// slice then held the spectrum given in the ones.
int saveOutcome(int32_t answer, bool held)
{
    // Packs both results into one int that a child can return: answer -1 with the spectrum held
    // gives (-1+2)*10+1 = 11, and answer 1 without it gives 30.
    return (answer + 2) * 10 + (held ? 1 : 0);
}

// While it lives, a folder takes no new file and its files are read-only.
class ReadOnlyFolder
{
public:
    // Sets every entry to 0444 and then the folder to 0555.
    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder))
    {
        for (const auto &entry : std::filesystem::directory_iterator(folder_))
            std::filesystem::permissions(entry.path(), std::filesystem::perms(0444));
        std::filesystem::permissions(folder_, std::filesystem::perms(0555));
    }
    // Reopens only the folder, to 0755, and discards any error so the destructor never throws; the
    // files keep 0444.
    ~ReadOnlyFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms(0755), ignored);
    }
    // Copying is deleted, so no copy can reopen the same folder a second time.
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    std::string folder_;
};

// A reference or dark spectrum whose file cannot be written (a read-only file in a read-only
// folder, for an ordinary user; a limit on a file's size) is still the slice's spectrum, and
// the export answers -1, as the wavelength save does for its file; the folder stays as it was.
TEST_F(ExportsTest, ASpectrumWhoseFileIsNotWrittenIsKeptAndAnswersMinusOne)
{
    ready(false);
    // This is the folder that is closed and compared.
    const std::string deviceDir = CameraCtrl->CameraOf(1)->DeviceDir();
    // An ordinary user may reach the device folder.
    std::filesystem::permissions(data_.path(), std::filesystem::perms(0755));
    using Save = int32_t (*)(int32_t, int32_t, const double *);
    using Load = int32_t (*)(int32_t, int32_t, double *);
    // The two spectrum kinds, each with its save and with the load that shows whether the slice
    // holds the spectrum.
    const struct {
        const char *name;
        Save save;
        Load load;
    } spectra[] = {
        {"reference", &CVVELDA_SetDeviceSpectrometerRefData,
         &CVVELDA_LoadDeviceSpectrometerRefData},
        {"dark", &CVVELDA_SetDeviceSpectrometerDarkData, &CVVELDA_LoadDeviceSpectrometerDrkData},
    };
    // Each prepare runs in the child before the save. The read-only case also needs the folder and
    // files closed, which the parent does with ReadOnlyFolder, and an ordinary user, since the
    // super-user would write anyway.
    const struct {
        const char *what;
        bool readOnly;
        std::function<bool()> prepare;
    } failures[] = {
        {"a read-only file in a read-only folder", true, cvp::test::becomeOrdinaryUser},
        {"a size limit", false, cvp::test::fileSizeLimit(4096, cvp::test::SizeSignal::Default)},
    };
    std::vector<double> given(Width);
    // A ramp, 1000 at pixel 0 and 1001 at pixel 4, so a shifted or partly copied spectrum would
    // not compare equal.
    for (int32_t x = 0; x < Width; ++x) given[x] = 1000.0 + 0.25 * x;
    std::vector<double> back(Width);
    for (const auto &failure : failures) {
        // Lives for one failure kind and reopens the folder when the loop body ends.
        std::optional<ReadOnlyFolder> closed;
        if (failure.readOnly) closed.emplace(deviceDir);
        // The snapshot is taken after closing, so the permission change itself is not counted.
        const auto before = cvp::test::folderContents(deviceDir);
        for (const auto &spectrum : spectra) {
            SCOPED_TRACE(std::string(spectrum.name) + ", " + failure.what);
            // The saves happen in children, so the parent's slice still has no spectrum in every
            // round.
            ASSERT_EQ(spectrum.load(1, 1, back.data()), -1); // none yet
            const int outcome = cvp::test::runInChild(failure.prepare, [&] {
                const int32_t answer = spectrum.save(1, 1, given.data());
                const bool held = spectrum.load(1, 1, back.data()) == 1 && back == given;
                return saveOutcome(answer, held);
            });
            // The save answers -1, yet the spectrum loads back unchanged, which saveOutcome
            // encodes as 11.
            EXPECT_EQ(outcome, saveOutcome(-1, true));
            EXPECT_EQ(cvp::test::folderContents(deviceDir), before);
        }
    }
}

// The answer is rounded to whole thousandths of a nanometre; only the first coefficient is set
// each time, and all the others are zero.
TEST_F(ExportsTest, WavelengthsInThousandthsOfANanometre)
{
    ready(false);
    const double wavelength[8] = {550.0004, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, wavelength), 1);
    // 550.0004 nm is 550000.4 thousandths, which rounds to 550000.
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerWavValue(1, 1, 7), 550000);
    const double halfway[8] = {0.0125, 0, 0, 0, 0, 0, 0, 0}; // 12.5 thousandths: to even
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, halfway), 1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerWavValue(1, 1, 0), 12);
    const double huge[8] = {3e6, 0, 0, 0, 0, 0, 0, 0}; // beyond an int32 in thousandths
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, huge), 1);
    // 3e6 nm is 3,000,000,000 thousandths, above INT32_MAX (2,147,483,647), so the answer is -1.
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerWavValue(1, 1, 0), -1);
    const double negative[8] = {-5, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, negative), 1);
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerWavValue(1, 1, 0), -1000); // no wavelength: -1 nm
}

// ---- calls made from inside a host callback ----

struct InsideCallback {
    // Filled by the hooker during the callback and read by the test afterwards.
    std::vector<int32_t> answers;
};
// Global because the hooker is a plain function pointer that receives no user data.
InsideCallback inside;

// Tries, in this order, each call that frees or rebuilds devices or slices from inside the
// callback, plus StopFrameGrab.
void freeingHooker(TOutputDataProperty *, TOutputData *const *, int32_t)
{
    inside.answers = {CVVELDA_UnInitDevice(), CVVELDA_RemoveDeviceFromWorkingSet(1),
                      CVVELDA_SaveDeviceSpectrometerNum(1, 2), CVVELDA_InitDevice(),
                      CVVELDA_StopFrameGrab()};
}

// deliverFrame runs the hooker on this thread. The four freeing calls must be refused while
// StopFrameGrab answers 1, and the same removal succeeds once the callback has returned.
TEST_F(ExportsTest, CallsThatFreeDevicesOrSlicesAreRefusedInsideACallback)
{
    ready();
    ASSERT_EQ(CVVELDA_SetDeviceOperationMode(1, NOXOM_MULCHANL), 1);
    ASSERT_EQ(CVVELDA_InstallSpectrometerFrameHooker(1, &freeingHooker), 1);
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    deliverFrame();
    EXPECT_EQ(inside.answers, (std::vector<int32_t>{-1, -1, -1, -1, 1}));
    // The refused SaveDeviceSpectrometerNum(1, 2) left the single slice in place.
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerNum(1), 1);
    EXPECT_EQ(CVVELDA_RemoveDeviceFromWorkingSet(1), 1); // outside the callback it works
}

TEST_F(ExportsTest, DisplayDataPointsAtTheSlicesResult)
{
    ready();
    // Starts non-null so the test can see the refusal write null into it.
    TOutputData *result = reinterpret_cast<TOutputData *>(&b); // anything but null
    // Before any frame, the slice has no result to point at.
    EXPECT_EQ(CVVELDA_GetDeviceSpectrometerDisplayData(1, 1, 0, &result), -1);
    EXPECT_EQ(result, nullptr);
    ASSERT_EQ(CVVELDA_SetDeviceOperationMode(1, NOXOM_MULCHANL), 1);
    ASSERT_EQ(CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES), 1);
    deliverFrame();
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerDisplayData(1, 1, 1, &result), 1);
    // Reads the result in place through the returned pointer; 256.0 is what the delivered frame
    // gives at pixel 5.
    EXPECT_EQ(result->CCDData[5], 256.0);
}

} // namespace
} // namespace cvvelda
