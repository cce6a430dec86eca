/*
 * Tests the camera model TCamera against the fake spectrometer SDK, which records every engine
 * call as a string that the tests compare. Each test starts from a reset fake and camera 1 with a
 * device identity, whose data folder lies in a temporary folder. SetCameraProperty has to come
 * before any slice check: it copies the device description and builds the slices by asking the
 * engine for each slice's rectangle and property. LoadCameraWorkPara reads Para.Ini from the data
 * folder into cached settings that ApplyCameraSettings later sends in a fixed order. Setters keep
 * the engine's value only when it accepts, and slice observers hear the count when they register
 * and after each accepted change.
 */
#include "ObjectCamera.h"

#include "FakeSpectrometerSdk.h"
#include "TempFolder.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace nox
{
namespace
{

using test::fakeSdk;

// Remembers every count it is told.
struct CountingObserver : ISliceObserver {
    // Keeps each count in order, so a test can compare the whole history, including the count
    // heard at registration.
    void SliceCountChanged(int32_t count) override { told.push_back(count); }
    std::vector<int32_t> told;
};

// The values set here come back through the camera's getters. For example, MaxCCDSize {1392, 1040}
// is read back as ColumnNum 1392 and RowNum 1040.
TCameraProperty description(int32_t slices)
{
    TCameraProperty p{};
    p.DeviceType = 0x0106; // only the low byte is the sensor
    p.MinExpTime = 50;
    p.MaxExpTime = 200000000;
    p.MinFrameTime = 100;
    p.MaxCCDSize = {1392, 1040};
    p.MaxBufferSize = 8;
    p.SliceNum = slices;
    return p;
}

// Flattens a rectangle into start row, start column, rows and columns, so one EXPECT_EQ compares
// all four fields and prints them on failure.
std::vector<int32_t> fieldsOf(const tSLICERect &r)
{
    return {r.StartRowNum, r.StartColNum, r.RowNum, r.ColNum};
}

class CameraModelTest : public testing::Test
{
protected:
    // The fake is reset first, so no recorded calls, answers or slice data carry over from an
    // earlier test. SetDataPath follows SetDevice because the folder name added to the given path
    // comes from the module and serial number.
    void SetUp() override
    {
        test::resetFakeSdk();
        camera_ = std::make_unique<TCamera>(1);
        camera_->SetDevice({"CV-MV31PL", "SN-000001"});
        camera_->SetDataPath(folder_.path());
    }

    // The camera's folder need not exist yet, so it is created before Para.Ini is written into it.
    void writeParaIni(const std::string &text)
    {
        std::filesystem::create_directories(camera_->DataPath());
        // DataPath ends in a slash, so the file name is appended directly.
        ASSERT_TRUE(cvp::writeFileAtomically(camera_->DataPath() + "Para.Ini", text));
    }

    cvp::test::TempFolder folder_;
    std::unique_ptr<TCamera> camera_;
};

TEST_F(CameraModelTest, StartsEmpty)
{
    // This camera never got a description or Para.Ini, so OpticBlack is 0 here, while a load
    // without a file sets it to 1.
    const TCamera fresh(3);
    EXPECT_EQ(fresh.DeviceID(), 3);
    EXPECT_EQ(fresh.OpticBlack(), 0);
    EXPECT_EQ(fresh.AverageFrameNum(), 1);
    EXPECT_EQ(fresh.OperationMode(), 0);
    EXPECT_EQ(fresh.SliceCount(), 0);
    EXPECT_EQ(fresh.Slice(1), nullptr);
    EXPECT_TRUE(fresh.DataPath().empty());
}

TEST_F(CameraModelTest, TheDataFolderIsNamedByModuleAndSerialNumber)
{
    // The module and serial are joined by an underscore and end in a slash. Giving the base path
    // with a trailing slash does not double the slash.
    EXPECT_EQ(camera_->DataPath(), folder_.path() + "/CV-MV31PL_SN-000001/");
    camera_->SetDataPath(folder_.path() + "/");
    EXPECT_EQ(camera_->DataPath(), folder_.path() + "/CV-MV31PL_SN-000001/");
}

TEST_F(CameraModelTest, IdentityThatCouldLeaveTheDataFolderGivesNoFolder)
{
    // Each identity either climbs out of the folder with ".." or holds a space, and each gives an
    // empty data path instead of a folder.
    for (const TDevice &device :
         {TDevice{"..", "x"}, TDevice{"NOX/../..", "1"}, TDevice{"NOX", "a b"}}) {
        camera_->SetDevice(device);
        camera_->SetDataPath(folder_.path());
        EXPECT_TRUE(camera_->DataPath().empty()) << device.ModuleNo << "_" << device.SerialNo;
    }
    camera_->SetCameraProperty(description(2));
    // With an empty data path there is no Para.Ini to read, so the defaults apply, such as
    // exposure 1000.
    camera_->LoadCameraWorkPara(); // nothing to read: the defaults
    EXPECT_EQ(camera_->ExposureTime(), 1000);
}

TEST_F(CameraModelTest, TakesTheDescriptionAndBuildsTheSlices)
{
    // rectAnswer and propertyAnswer are the fake's answers to each slice's query: 1 delivers the
    // prepared data, and -1 refuses it.
    fakeSdk().slices[1].rectAnswer = 1;
    // The start column 7 and width 640 come back as 0 and 1392. Only the rows of the engine's
    // rectangle are kept, and the columns always span the sensor width.
    fakeSdk().slices[1].rect = {100, 7, 20, 640};
    fakeSdk().slices[2].rectAnswer = -1;
    fakeSdk().slices[1].propertyAnswer = 1;
    fakeSdk().slices[1].property.MaxPixelPoints = 1392;
    fakeSdk().slices[1].property.ETCCalibPara.Existed = 1;
    // etcStatus 1 together with Existed 1 is what makes the camera send the switch back for slice
    // 1, as checked at the end of this test.
    fakeSdk().slices[1].etcStatus = 1;
    fakeSdk().slices[2].propertyAnswer = -1;
    fakeSdk().slices[2].property.MaxPixelPoints = 999; // not delivered

    camera_->SetCameraProperty(description(2));
    // 6 is the low byte of 0x0106.
    EXPECT_EQ(camera_->DeviceType(), 6);
    EXPECT_EQ(camera_->MinExpTime(), 50);
    EXPECT_EQ(camera_->MaxExpTime(), 200000000);
    EXPECT_EQ(camera_->MinFrameTime(), 100);
    EXPECT_EQ(camera_->ColumnNum(), 1392);
    EXPECT_EQ(camera_->RowNum(), 1040);
    EXPECT_EQ(camera_->MaxBufferSize(), 8);
    ASSERT_EQ(camera_->SliceCount(), 2);
    EXPECT_EQ(camera_->Slice(3), nullptr);

    EXPECT_EQ(fieldsOf(camera_->Slice(1)->SliceRect()), (std::vector<int32_t>{100, 0, 20, 1392}));
    // A refused rectangle query leaves the rows at zero, but the width still becomes the sensor's
    // 1392 columns.
    EXPECT_EQ(fieldsOf(camera_->Slice(2)->SliceRect()), (std::vector<int32_t>{0, 0, 0, 1392}));
    EXPECT_EQ(camera_->Slice(1)->PixelCount(), 1392);
    // A refused property query leaves the pixel count at 0, so the 999 never reaches the slice.
    EXPECT_EQ(camera_->Slice(2)->PixelCount(), 0);
    EXPECT_EQ(camera_->Slice(1)->SliceNo(), 1);
    EXPECT_EQ(camera_->Slice(2)->DeviceID(), 1);
    // The engine's switch of a corrected slice goes back with its own value; the uncorrected
    // slice sends nothing.
    EXPECT_EQ(fakeSdk().callsOf("SetDeviceSpectrometerETCStatus"),
              (std::vector<std::string>{"SetDeviceSpectrometerETCStatus 1 1 1"}));
}

TEST_F(CameraModelTest, SliceCountsOutsideTheRangeChangeNothing)
{
    camera_->SetCameraProperty(description(2));
    TCCDSlice *first = camera_->Slice(1);
    // 33, -1 and 1000 are each refused with -1. The same slice objects stay in place, so the
    // pointer to slice 1 is unchanged.
    for (int32_t count : {33, -1, 1000}) {
        EXPECT_EQ(camera_->SetCameraSlicNum(count), -1) << count;
        EXPECT_EQ(camera_->SliceCount(), 2);
        EXPECT_EQ(camera_->Slice(1), first);
    }
    // 0 is accepted and removes every slice. 32 is accepted as the largest count, and each new
    // slice gets an empty rectangle at full width.
    EXPECT_EQ(camera_->SetCameraSlicNum(0), 1);
    EXPECT_EQ(camera_->SliceCount(), 0);
    EXPECT_EQ(camera_->Slice(1), nullptr);
    EXPECT_EQ(camera_->SetCameraSlicNum(32), 1);
    EXPECT_NE(camera_->Slice(32), nullptr);
    EXPECT_EQ(fieldsOf(camera_->Slice(32)->SliceRect()), (std::vector<int32_t>{0, 0, 0, 1392}));
}

TEST_F(CameraModelTest, SliceRectanglesGoToTheEngineOnlyForExistingSlices)
{
    camera_->SetCameraProperty(description(2));
    // Slice numbers start at 1. Both 0 and a number above the count are refused with -1.
    EXPECT_EQ(camera_->SetCameraSliceRect(2, {300, 0, 40, 1392}), 1);
    EXPECT_EQ(camera_->SetCameraSliceRect(3, {300, 0, 40, 1392}), -1);
    EXPECT_EQ(camera_->SetCameraSliceRect(0, {300, 0, 40, 1392}), -1);
    // The earlier calls are cleared, so the list below holds only the save calls.
    fakeSdk().calls.clear();
    fakeSdk().answers["SaveDeviceSpectrometerSliceRect"] = -1;
    // The engine's -1 is passed back. Slice 3 does not exist, so its save makes no call at all,
    // which is why the list below lacks it.
    EXPECT_EQ(camera_->SaveCameraSlice(2), -1);
    EXPECT_EQ(camera_->SaveCameraSlice(3), -1);
    // Sends the current count, 2.
    EXPECT_EQ(camera_->SaveCameraSlicNum(), 1);
    EXPECT_EQ(fakeSdk().calls,
              (std::vector<std::string>{"SaveDeviceSpectrometerSliceRect 1 2 300 0 40 1392",
                                        "SaveDeviceSpectrometerNum 1 2"}));
}

TEST_F(CameraModelTest, ObserversHearTheCountWhenTheyComeAndWhenItChanges)
{
    camera_->SetCameraProperty(description(2));
    // There are 21 observers for 20 places, so the last one is not registered and hears nothing.
    std::vector<CountingObserver> observers(21);
    for (auto &o : observers) camera_->AddSliceObserver(&o);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(observers[i].told, (std::vector<int32_t>{2})) << i;
    EXPECT_TRUE(observers[20].told.empty()); // no place left: not registered, not told

    // Removing an observer frees its place, and the removed observer hears no later counts.
    camera_->RemoveSliceObserver(&observers[5]);
    EXPECT_EQ(camera_->SetCameraSlicNum(4), 1);
    EXPECT_EQ(camera_->SetCameraSlicNum(40), -1); // refused: nobody told
    EXPECT_EQ(observers[0].told, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(observers[5].told, (std::vector<int32_t>{2}));
    EXPECT_TRUE(observers[20].told.empty());

    // Registering into the freed place reports the current count, 4, at once.
    camera_->AddSliceObserver(&observers[20]); // the freed place
    EXPECT_EQ(observers[20].told, (std::vector<int32_t>{4}));
}

TEST_F(CameraModelTest, ParaIniAbsentGivesTheDefaults)
{
    // Without a file the operation mode defaults to 1 when the device has slices and to 0 when it
    // has none.
    struct Case {
        int32_t slices;
        uint8_t operationMode;
    } cases[] = {{2, 1}, {0, 0}};
    for (const auto &c : cases) {
        camera_->SetCameraProperty(description(c.slices));
        camera_->LoadCameraWorkPara();
        EXPECT_EQ(camera_->WorkMode(), 0);
        EXPECT_EQ(camera_->ExposureTime(), 1000);
        EXPECT_EQ(camera_->BufferCount(), 4);
        EXPECT_EQ(camera_->CCDFreq(), 0);
        // The frame time defaults to the description's minimum rather than to a fixed number.
        EXPECT_EQ(camera_->FrameTime(), 100); // MinFrameTime
        EXPECT_EQ(camera_->RedGain(), 6);
        EXPECT_EQ(camera_->GreenGain(), 6);
        EXPECT_EQ(camera_->BlueGain(), 6);
        EXPECT_EQ(camera_->OpticBlack(), 1);
        EXPECT_EQ(camera_->AverageFrameNum(), 1);
        EXPECT_EQ(camera_->OperationMode(), c.operationMode) << c.slices;
    }
    // Loading only fills the cache; no setting reaches the engine until ApplyCameraSettings.
    EXPECT_TRUE(fakeSdk().callsOf("SetDeviceExposureTime").empty()); // nothing sent
}

TEST_F(CameraModelTest, ParaIniValuesAndBadValues)
{
    camera_->SetCameraProperty(description(2));
    // Each line tests one parse rule. Byte fields keep the low byte, text that is not a whole
    // number falls back to the default, "$10" is read as hexadecimal (16), and leading spaces are
    // skipped.
    writeParaIni("[common]\n"
                 "WorkMode=257\n"
                 "ExpTime=abc\n"
                 "BUFFERCNT=$10\n"
                 "CCDFreq=3\n"
                 "FrameTime=2500\n"
                 "RedGain=7\n"
                 "GreenGain=300\n"
                 "BlueGain=-1\n"
                 "OpticBlack=12a\n"
                 "AvgNum=  16\n"
                 "OperationMode=0\n");
    camera_->LoadCameraWorkPara();
    EXPECT_EQ(camera_->WorkMode(), 1);        // low byte of 257
    EXPECT_EQ(camera_->ExposureTime(), 1000); // not a number
    EXPECT_EQ(camera_->BufferCount(), 16);
    EXPECT_EQ(camera_->CCDFreq(), 3);
    EXPECT_EQ(camera_->FrameTime(), 2500);
    EXPECT_EQ(camera_->RedGain(), 7);
    EXPECT_EQ(camera_->GreenGain(), 44); // low byte of 300
    // -1 is kept as its low byte, 255.
    EXPECT_EQ(camera_->BlueGain(), 255);
    // The trailing letter in "12a" makes the value invalid, so the default 1 is kept.
    EXPECT_EQ(camera_->OpticBlack(), 1);
    EXPECT_EQ(camera_->AverageFrameNum(), 16);
    EXPECT_EQ(camera_->OperationMode(), 0);
}

TEST_F(CameraModelTest, SettersKeepWhatTheEngineSet)
{
    // The engine quantises exposure to 50 us and frame time to 100: keep and show its value.
    EXPECT_EQ(camera_->SetExposureTime(1234), 1);
    // 1234 comes back as 1200, the multiple of 50 below it, and a frame time of 250 comes back as
    // 200.
    EXPECT_EQ(camera_->ExposureTime(), 1200);
    EXPECT_EQ(camera_->SetFrameTime(250), 1);
    EXPECT_EQ(camera_->FrameTime(), 200);
    EXPECT_EQ(camera_->SetWorkMode(1), 1);
    EXPECT_EQ(camera_->WorkMode(), 1);
    EXPECT_EQ(camera_->SetOperationMode(1), 1);
    EXPECT_EQ(camera_->OperationMode(), 1);
    EXPECT_EQ(camera_->SetGains(9), 1);
    EXPECT_EQ((std::vector<int>{camera_->RedGain(), camera_->GreenGain(), camera_->BlueGain()}),
              (std::vector<int>{9, 9, 9}));
    EXPECT_EQ(camera_->setOpticalBlackLevel(30), 1);
    EXPECT_EQ(camera_->OpticBlack(), 30);
    EXPECT_EQ(camera_->SetTotalAvgFrameNum(8), 1);
    EXPECT_EQ(camera_->AverageFrameNum(), 8);
}

TEST_F(CameraModelTest, RefusedSettingsKeepTheOldValues)
{
    // Each case names the engine function, the refusal the fake gives for it, the setter, the
    // getter and the value that must stay.
    struct Case {
        const char *function;
        int32_t refusal;
        std::function<int32_t()> set;
        std::function<int32_t()> value;
        int32_t old;
    } cases[] = {
        {"SetDeviceWorkMode", -1, [&] { return camera_->SetWorkMode(1); },
         [&] { return camera_->WorkMode(); }, 0},
        {"SetDeviceExposureTime", -1, [&] { return camera_->SetExposureTime(5000); },
         [&] { return camera_->ExposureTime(); }, 0},
        {"SetDeviceOperationMode", 0, [&] { return camera_->SetOperationMode(1); },
         [&] { return camera_->OperationMode(); }, 0},
        {"SetDeviceFrameTime", -1, [&] { return camera_->SetFrameTime(5000); },
         [&] { return camera_->FrameTime(); }, 0},
        {"SetDeviceCCDTotalGain", -1, [&] { return camera_->SetGains(9); },
         [&] { return camera_->GreenGain(); }, 0},
        {"SetDeviceCCDOpticBlack", -3, [&] { return camera_->setOpticalBlackLevel(9); },
         [&] { return camera_->OpticBlack(); }, 0},
        {"SetDeviceAverageFrameNum", -1, [&] { return camera_->SetTotalAvgFrameNum(9); },
         [&] { return camera_->AverageFrameNum(); }, 1},
    };
    // Any answer below 1 is a refusal, such as 0 for the operation mode or -3 for optic black. The
    // setter returns -1, the old value stays, and exactly one call reaches the engine. The old
    // values are the fresh camera's, with AverageFrameNum at 1.
    for (const auto &c : cases) {
        fakeSdk().answers[c.function] = c.refusal;
        EXPECT_EQ(c.set(), -1) << c.function;
        EXPECT_EQ(c.value(), c.old) << c.function;
        EXPECT_EQ(fakeSdk().callsOf(c.function).size(), 1u) << c.function;
    }
}

TEST_F(CameraModelTest, ApplySendsEverySettingInOrder)
{
    camera_->SetCameraProperty(description(2));
    // The section name in capitals is still read, as "[common]" is in the test above. Keys not in
    // the file keep their defaults: work mode 0, operation mode 1 for two slices, and frame time
    // 100.
    writeParaIni("[COMMON]\nExpTime=2000\nGreenGain=12\nOpticBlack=20\nAvgNum=3\n");
    camera_->LoadCameraWorkPara();
    fakeSdk().calls.clear();
    fakeSdk().answers["SetDeviceWorkMode"] = -1; // refusals do not stop the others
    // Sends all seven settings in the same order, work mode first and average frame number last,
    // each for device 1.
    camera_->ApplyCameraSettings();
    EXPECT_EQ(fakeSdk().calls,
              (std::vector<std::string>{"SetDeviceWorkMode 1 0", "SetDeviceExposureTime 1 2000",
                                        "SetDeviceOperationMode 1 1", "SetDeviceFrameTime 1 100",
                                        "SetDeviceCCDTotalGain 1 12", "SetDeviceCCDOpticBlack 1 20",
                                        "SetDeviceAverageFrameNum 1 3"}));
}

// SetFrameHooker picks the engine function by the callback's type and returns the engine's answer
// unchanged.
TEST_F(CameraModelTest, FrameHookersAnswerWhatTheEngineAnswers)
{
    const TDeviceFrameCallBack images = [](TProcessedDataProperty *, unsigned char *) {};
    const TDeviceSpectroFrameCallBack spectra = [](TOutputDataProperty *, TOutputData *const *,
                                                   int32_t) {};
    EXPECT_EQ(camera_->SetFrameHooker(images), 1);
    fakeSdk().answers["InstallSpectrometerFrameHooker"] = -1;
    EXPECT_EQ(camera_->SetFrameHooker(spectra), -1);
    EXPECT_EQ(fakeSdk().calls, (std::vector<std::string>{"InstallDeviceCCDFrameHooker 1 1",
                                                         "InstallSpectrometerFrameHooker 1 1"}));
}

} // namespace
} // namespace nox
