/*
 * Tests TCamera, one camera of the working set: the properties and defaults it takes from its
 * model strings, the folder and files it makes, and how each setting is checked, converted and
 * sent to the engine. Until the first SetCommStatus(true), settings reach no engine; that call
 * activates the device and replays every stored setting once. The fixture's make builds a camera
 * with engine ID 3 and index 2, and started also performs the first activation and drops its
 * calls.
 */
#include "ObjectCamera.h"

#include "EngineTestSupport.h"

#include <cvplatform/MessageBox.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cvvelda
{
namespace
{

using test::makeDevice;
using Calls = std::vector<std::string>;

class ObjectCameraTest : public test::EngineTest
{
protected:
    // An ICX285AL spectrometer (1392 x 1040, 8 buffers), camera engine number 3.
    std::unique_ptr<TCamera> make(const std::string &cameraModuleNo = "CV-MV31",
                                  const std::string &moduleNo = "NOX1000")
    {
        // Model string, module number, serial SN42 and engine ID 3, with index number 2 in the
        // manager.
        return std::make_unique<TCamera>(makeDevice(cameraModuleNo, moduleNo, "SN42", 3), 2,
                                         data_.path(), '.');
    }
    // A camera after its first engine start, with the replay's calls forgotten.
    std::unique_ptr<TCamera> started(const std::string &cameraModuleNo = "CV-MV31")
    {
        auto camera = make(cameraModuleNo);
        // The first activation replays the stored settings; clearing the calls afterwards lets
        // each test see only its own.
        camera->SetCommStatus(true);
        sdk().calls.clear();
        return camera;
    }
};

TEST_F(ObjectCameraTest, CreationTakesThePropertiesOfTheModelAndMakesTheFiles)
{
    // The RT variant reports a different sensor from the fixture's default model.
    auto camera = make("CV-MV31RT");
    const TCameraProperty p = camera->GetCameraProperty();
    EXPECT_EQ(p.DeviceType, ICX445AL);
    EXPECT_EQ(p.MinExpTime, 50);
    EXPECT_EQ(p.MaxExpTime, 200000000);
    EXPECT_EQ(p.MinFrameTime, 100);
    EXPECT_EQ(p.MaxCCDSize.ColumnNum, 1280);
    EXPECT_EQ(p.MaxCCDSize.RowNum, 960);
    EXPECT_EQ(p.MaxBufferSize, 24);
    EXPECT_EQ(p.SliceNum, 0);
    EXPECT_EQ(camera->IndexNo(), 2);
    EXPECT_EQ(camera->OperationMode(), NOXOM_NORMALCCD);
    // The folder is the module and serial numbers joined by an underscore under the data path.
    EXPECT_EQ(camera->DeviceDir(), data_.path() + "NOX1000_SN42/");
    for (const char *file : {"CalibrationPara.xml", "REF.xml", "DRK.xml"})
        EXPECT_TRUE(std::filesystem::is_regular_file(camera->DeviceDir() + file)) << file;
    // One value per sensor pixel.
    EXPECT_EQ(camera->FrameData().size(), 1280u * 960u);
    EXPECT_TRUE(sdk().calls.empty()); // nothing reaches the camera before the engine starts

    const TCameraWorkPara &work = camera->WorkPara();
    EXPECT_EQ(work.exptime, 500);
    EXPECT_EQ(work.FrameTime, 100);
    EXPECT_EQ(work.BufferCnt, 4);
    EXPECT_EQ(work.TotalAvgFrameNum, 1);
    EXPECT_EQ(work.ROI.Area.ColumnNum, 1280);
    EXPECT_EQ(work.ROI.Area.RowNum, 960);
    EXPECT_EQ(work.GPIOSetting.GPIOconfig, 1);
    TOutputDataProperty &summary = camera->DataProperty();
    EXPECT_EQ(summary.CameraID, 2);
    EXPECT_EQ(summary.TotalPixelCnt, 1280);
    EXPECT_EQ(summary.ExposureTime, 500);
    EXPECT_EQ(summary.AvgFrameCnt, 1);
    EXPECT_EQ(summary.CCDGain, 0); // an "RT" camera keeps 0 without "MV31" or "KV31"
}

TEST_F(ObjectCameraTest, SlicesFromTheCalibrationFileMakeASpectrometer)
{
    const std::string dir = data_.path() + "NOX1000_SN42/";
    std::filesystem::create_directories(dir);
    // This camera only creates the calibration files; the slices are then written into them.
    make(); // writes the empty files
    auto slices = std::make_unique<TCameraSlices>(makeDevice("CV-MV31", "NOX1000", "SN42", 3),
                                                  data_.path(), 1392, '.');
    // Two slices are declared, but only slice 1 gets a saved band.
    ASSERT_EQ(slices->SetCameraSlicNum(2), 1);
    ASSERT_EQ(slices->SaveCameraSlicNum(), 1);
    ASSERT_EQ(slices->SetCameraSliceRect(1, {100, 0, 20, 1392}), 1);
    ASSERT_EQ(slices->SaveCameraSlice(1), 1);

    auto camera = make();
    // A camera built afterwards reads both; with slices it starts in multichannel mode, and slice
    // 2 is invalid without a band.
    EXPECT_EQ(camera->SliceNum(), 2);
    EXPECT_EQ(camera->OperationMode(), NOXOM_MULCHANL);
    EXPECT_TRUE(camera->IsSliceValid(1));
    EXPECT_FALSE(camera->IsSliceValid(2));
    EXPECT_EQ(camera->DataProperty().SpectrometerCnt, 2);
}

TEST_F(ObjectCameraTest, ExposureAndFrameTimeAreQuantised)
{
    auto camera = started();
    struct Case {
        int32_t asked, sent, set;
    };
    // The cases agree with clamping exposure to 50 through 200000000 and sending whole 50-unit
    // steps rounded down: 1234 becomes 24 steps, stored as 1200, and both 10 and -5 rise to one
    // step.
    for (const Case c : {Case{1234, 24, 1200}, Case{10, 1, 50}, Case{300000000, 4000000, 200000000},
                         Case{-5, 1, 50}}) {
        sdk().calls.clear();
        EXPECT_EQ(camera->SetExposureTime(c.asked), c.set) << c.asked;
        EXPECT_EQ(sdk().calls, Calls{"SetExposureTime 3 " + std::to_string(c.sent)});
        EXPECT_EQ(camera->WorkPara().exptime, c.set);
    }
    // Frame time goes in 100-unit steps with 100 as the minimum: 250 is sent as 2 and stored as
    // 200.
    for (const Case c : {Case{250, 2, 200}, Case{0, 1, 100}, Case{100, 1, 100}}) {
        sdk().calls.clear();
        EXPECT_EQ(camera->SetFrameTime(c.asked), c.set) << c.asked;
        EXPECT_EQ(sdk().calls, Calls{"SetFrameTime 3 " + std::to_string(c.sent)});
    }
}

TEST_F(ObjectCameraTest, RefusedSettingsAreNotStored)
{
    auto camera = started();
    sdk().answers["SetExposureTime"] = -1;
    sdk().answers["SetFrameTime"] = -1;
    EXPECT_EQ(camera->SetExposureTime(1000), -1);
    EXPECT_EQ(camera->SetFrameTime(1000), -1);
    // The stored values stay at the defaults after the engine refuses.
    EXPECT_EQ(camera->WorkPara().exptime, 500);
    EXPECT_EQ(camera->WorkPara().FrameTime, 100);
}

TEST_F(ObjectCameraTest, BeforeTheFirstEngineStartNothingIsSent)
{
    auto camera = make();
    EXPECT_EQ(camera->SetExposureTime(1000), -1);
    EXPECT_EQ(camera->SetFrameTime(1000), -1);
    EXPECT_EQ(camera->SetWorkMode(EXT_TRIGGER_MODE), -1);
    EXPECT_EQ(camera->setBufferCount(2), -1);
    // SetCCDFrequency, SetDefaultROI and SetDefaultGains answer 1 without the engine; the other
    // setters answer -1.
    EXPECT_EQ(camera->SetCCDFrequency(2), 1);
    EXPECT_EQ(camera->SetGains(1, 2, 3), -1);
    EXPECT_EQ(camera->setOpticalBlackLevel(7), -1);
    EXPECT_EQ(camera->SetGPIOConfig(5), -1);
    EXPECT_EQ(camera->SetGPIOInOut(6), -1);
    EXPECT_EQ(camera->SetDefaultROI(), 1);
    EXPECT_EQ(camera->SetDefaultGains(), 1);
    EXPECT_TRUE(sdk().calls.empty());
    // Stored without the camera: what the replay then sends.
    const TCameraWorkPara &work = camera->WorkPara();
    // Exposure and work mode are not stored before the start, while buffer count, frequency, black
    // level and GPIO values are.
    EXPECT_EQ(work.exptime, 500);
    EXPECT_EQ(work.workmode, CONTINUE_MODE);
    EXPECT_EQ(work.BufferCnt, 2);
    EXPECT_EQ(work.CCDFrequency, 2);
    EXPECT_EQ(work.OBLevel, 7);
    EXPECT_EQ(work.GPIOSetting.GPIOconfig, 5);
    EXPECT_EQ(work.GPIOSetting.GPIOOutput, 6);
}

TEST_F(ObjectCameraTest, TheFirstEngineStartReplaysEverySettingOnce)
{
    auto camera = make("CV-MV31PL");
    camera->setBufferCount(6);
    camera->setOpticalBlackLevel(9);
    camera->SetCommStatus(true);
    EXPECT_TRUE(camera->CommStatus());
    EXPECT_TRUE(camera->ActiveStatus());
    // Replay order: activation, exposure in 50-unit steps (500 as 10), work mode, frame time in
    // 100-unit steps, resolution with the stored 6 buffers, start point, resolution again,
    // frequency, the model's default gains, and the black level sent as SetUserMark.
    EXPECT_EQ(sdk().calls, (Calls{"ActiveDeviceInWorkingSet 3 1", "SetExposureTime 3 10",
                                  "SetCameraWorkMode 3 0", "SetFrameTime 3 1",
                                  "SetCustomizedResolution 3 1392 1040 0 6", "SetXYStart 3 0 0",
                                  "SetCustomizedResolution 3 1392 1040 0 6", "SetCCDFrequency 3 0",
                                  "SetGains 3 14 14 14", "SetUserMark 3 9"}));
    sdk().calls.clear();
    // Later calls in either direction send nothing, because the replay happens once per camera.
    camera->SetCommStatus(true);
    camera->SetCommStatus(false);
    camera->SetCommStatus(true);
    EXPECT_TRUE(sdk().calls.empty());
}

TEST_F(ObjectCameraTest, AnActivationRefusedLeavesTheCameraInactive)
{
    // Set before construction, so the first activation is refused.
    sdk().answers["ActiveDeviceInWorkingSet"] = -1;
    auto camera = make();
    camera->SetCommStatus(true);
    EXPECT_FALSE(camera->ActiveStatus());
    EXPECT_EQ(camera->WorkPara().exptime, 500); // the settings went out all the same
}

TEST_F(ObjectCameraTest, DefaultGainsFollowTheModelTags)
{
    struct Case {
        const char *cameraModuleNo, *moduleNo;
        int32_t gain;
    };
    // Gains by model: PL 14 and RW 9; an RT camera takes 15 or 17 only when its module number
    // contains MV31 or KV31; any other combination gets 0.
    for (const Case c : {Case{"CV-MV31PL", "NOX1", 14}, Case{"CV-MV31RW", "NOX1", 9},
                         Case{"CV-MV31RT", "NOXMV31", 15}, Case{"CV-MV31RT", "NOXKV31", 17},
                         Case{"CV-MV31RT", "NOX1", 0}, Case{"CV-MV31", "NOX1", 0}}) {
        // A fresh fake per case, so callsOf sees only this camera's replay.
        test::resetFakeSdk();
        auto camera = std::make_unique<TCamera>(makeDevice(c.cameraModuleNo, c.moduleNo, "SN", 1),
                                                1, data_.path(), '.');
        camera->SetCommStatus(true);
        const std::string gain = std::to_string(c.gain);
        EXPECT_EQ(sdk().callsOf("SetGains"), Calls{"SetGains 1 " + gain + " " + gain + " " + gain})
            << c.cameraModuleNo << " " << c.moduleNo;
    }
}

TEST_F(ObjectCameraTest, RefusedGainsShowTheMessage)
{
    auto camera = started();
    std::vector<std::string> shown;
    // Captures message boxes instead of showing them; the empty handler afterwards removes the
    // capture.
    cvp::setMessageBoxHandler([&](const std::string &text) { shown.push_back(text); });
    sdk().answers["SetGains"] = -1;
    EXPECT_EQ(camera->SetGains(5, 5, 5), -1);
    sdk().answers["SetGains"] = 1;
    EXPECT_EQ(camera->SetGains(6, 6, 6), 1);
    cvp::setMessageBoxHandler({});
    // Only the refused call shows a message.
    EXPECT_EQ(shown, std::vector<std::string>{"Failing Set Gains"});
}

TEST_F(ObjectCameraTest, SettingsForwardTheCameraEnginesAnswer)
{
    auto camera = started();
    sdk().answers["SetCustomizedResolution"] = -3;
    // The engine's answer is returned unchanged. Counts 0 and 25 fall outside the range and leave
    // BufferCnt at 8; 3 is inside and is stored although the engine answered -3.
    EXPECT_EQ(camera->setBufferCount(0), -3);
    EXPECT_EQ(camera->WorkPara().BufferCnt, 8); // outside 1..MaxBufferSize
    EXPECT_EQ(camera->setBufferCount(25), -3);
    EXPECT_EQ(camera->WorkPara().BufferCnt, 8);
    EXPECT_EQ(camera->setBufferCount(3), -3);
    EXPECT_EQ(camera->WorkPara().BufferCnt, 3);
    sdk().answers["SetCCDFrequency"] = 7;
    EXPECT_EQ(camera->SetCCDFrequency(2), 7);
    sdk().answers["SetGPIOInOut"] = -2;
    // 0x55 is recorded in decimal as 85.
    EXPECT_EQ(camera->SetGPIOInOut(0x55), -2);
    EXPECT_EQ(sdk().callsOf("SetGPIOInOut"), Calls{"SetGPIOInOut 3 85"});
    EXPECT_EQ(camera->SetGPIOConfig(4), 1);
    EXPECT_EQ(sdk().callsOf("SetGPIOConfig"), Calls{"SetGPIOConfig 3 4"});
}

TEST_F(ObjectCameraTest, WorkModesOutsideTheEnumerationAreRefused)
{
    auto camera = started();
    EXPECT_EQ(camera->SetWorkMode(EXT_TRIGGER_MODE), 1);
    // A value outside the enumeration is refused without reaching the engine.
    EXPECT_EQ(camera->SetWorkMode(2), -1);
    EXPECT_EQ(camera->WorkPara().workmode, EXT_TRIGGER_MODE);
    EXPECT_EQ(sdk().calls, Calls{"SetCameraWorkMode 3 1"});
}

TEST_F(ObjectCameraTest, OpticalBlackIsOneByte)
{
    auto camera = started();
    EXPECT_EQ(camera->setOpticalBlackLevel(40), 1);
    // Only 1 through 255 are accepted; refused values send nothing and keep 40.
    for (int32_t refused : {0, -3, 256, 1000}) {
        EXPECT_EQ(camera->setOpticalBlackLevel(refused), -1) << refused;
        EXPECT_EQ(camera->WorkPara().OBLevel, 40);
    }
    EXPECT_EQ(camera->setOpticalBlackLevel(255), 1);
    EXPECT_EQ(sdk().calls, (Calls{"SetUserMark 3 40", "SetUserMark 3 255"}));
}

TEST_F(ObjectCameraTest, RegionOfInterestByBinMode)
{
    struct Case {
        uint8_t binMode;
        int32_t startY, rows;
        int32_t areaRows, y;
    };
    // A 1392 x 1040 sensor.
    for (const Case c : {Case{Normalmode, 1000, 100, 96, 944}, Case{Normalmode, 13, 100, 96, 8},
                         Case{Normalmode, 0, 2000, 1040, 0}, Case{OTwoBinMode, 0, 0, 520, 0},
                         Case{OThreeBinMode, 0, 0, 344, 0}, Case{OFourBinMode, 0, 0, 256, 0},
                         Case{OFourSkipMode, 0, 0, 256, 0}}) {
        auto camera = started();
        EXPECT_EQ(camera->SetROI(5, c.startY, c.binMode, c.rows, 17), 1);
        const TCV_ROI &roi = camera->WorkPara().ROI;
        EXPECT_EQ(roi.Area.ColumnNum, 1392);
        EXPECT_EQ(roi.Area.RowNum, c.areaRows) << int{c.binMode};
        EXPECT_EQ(roi.LeftTop.Y, c.y) << int{c.binMode};
        EXPECT_EQ(roi.LeftTop.X, 0);
        Calls expected{"SetCustomizedResolution 3 1392 " + std::to_string(c.areaRows) + " " +
                       std::to_string(c.binMode) + " 4"};
        // Only the normal mode sends a start point after the resolution.
        if (c.binMode == Normalmode) expected.push_back("SetXYStart 3 0 " + std::to_string(c.y));
        EXPECT_EQ(sdk().calls, expected);
    }
}

TEST_F(ObjectCameraTest, RegionOfInterestOnOtherSensors)
{
    // OThreeBinMode on a 1040-row sensor: 344; OFourBinMode on 1232 rows: 304.
    auto camera =
        std::make_unique<TCamera>(makeDevice("CV-MV31MV42", "NOX1", "SN", 1), 1, data_.path(), '.');
    camera->SetCommStatus(true);
    camera->SetROI(0, 0, OFourBinMode, 0, 0);
    EXPECT_EQ(camera->WorkPara().ROI.Area.RowNum, 304);
}

TEST_F(ObjectCameraTest, ARefusedResolutionSendsNoStartPoint)
{
    auto camera = started();
    sdk().answers["SetCustomizedResolution"] = -2;
    EXPECT_EQ(camera->SetROI(0, 0, Normalmode, 1040, 1392), -2);
    // The start point is sent only after the engine accepts the resolution.
    EXPECT_TRUE(sdk().callsOf("SetXYStart").empty());
    EXPECT_EQ(make()->SetROI(0, 0, Normalmode, 100, 1392), -1); // not started
}

TEST_F(ObjectCameraTest, OperationModeNeedsSlicesAndEmptiesTheCallbackSlot)
{
    auto camera = started();
    int hookerStandIn = 0;
    // Any non-null address serves as a callback here.
    camera->SetFrameHooker(&hookerStandIn);
    // With no slices, multichannel is refused, yet the callback slot is emptied anyway.
    EXPECT_EQ(camera->SetOperationMode(NOXOM_MULCHANL), -1);
    EXPECT_EQ(camera->OperationMode(), NOXOM_NORMALCCD);
    EXPECT_EQ(camera->FrameHooker(), nullptr);

    ASSERT_EQ(camera->SetCameraSliceRect(1, {10, 0, 4, 1392}), 1);
    ASSERT_EQ(camera->SetCameraSlicNum(3), 1); // frees the slice again
    camera->SetFrameHooker(&hookerStandIn);
    // Three slices are declared, so multichannel is accepted and reports three spectrometers.
    EXPECT_EQ(camera->SetOperationMode(NOXOM_MULCHANL), 1);
    EXPECT_EQ(camera->OperationMode(), NOXOM_MULCHANL);
    EXPECT_EQ(camera->DataProperty().SpectrometerCnt, 3);
    EXPECT_EQ(camera->FrameHooker(), nullptr);
    // An unknown mode is refused and the current one kept.
    EXPECT_EQ(camera->SetOperationMode(7), -1);
    EXPECT_EQ(camera->OperationMode(), NOXOM_MULCHANL);
    EXPECT_EQ(camera->SetOperationMode(NOXOM_NORMALCCD), 1);
    EXPECT_EQ(camera->DataProperty().SpectrometerCnt, 0);
}

TEST_F(ObjectCameraTest, SliceRectanglesMustLieOnTheSensor)
{
    auto camera = make();
    struct Case {
        tSLICERect rect;
        int32_t result;
    };
    // Rectangles must fit the 1040 × 1392 sensor: 1000 + 41 rows and 1393 columns overrun it, and
    // a start row near the int32 maximum is refused too.
    for (const Case c :
         {Case{{0, 0, 1040, 1392}, 1}, Case{{1000, 0, 41, 1392}, -1}, Case{{0, 0, 8, 1393}, -1},
          Case{{2147483000, 0, 2000, 10}, -1}, Case{{100, 0, 8, 700}, 1}}) {
        EXPECT_EQ(camera->SetCameraSliceRect(4, c.rect), c.result) << c.rect.StartRowNum;
    }
    tSLICERect rect{};
    // The last accepted rectangle is the one kept for slice 4.
    ASSERT_EQ(camera->GetCameraSliceRect(4, rect), 1);
    EXPECT_EQ(rect.StartRowNum, 100);
    EXPECT_EQ(rect.RowNum, 8);
    // Made like the slices read from the file.
    EXPECT_EQ(camera->Slice(4)->SpectroProperty().MaxPixelPoints, 1392);
    EXPECT_EQ(camera->Slice(4)->CalibFileName(), camera->FileName());
    tSLICERect untouched{1, 2, 3, 4};
    // A slice without a rectangle answers -1 and leaves the output as it was.
    EXPECT_EQ(camera->GetCameraSliceRect(5, untouched), -1);
    EXPECT_EQ(untouched.ColNum, 4);
}

TEST_F(ObjectCameraTest, GrabStartClearsTheAverageOfActiveCamerasOnly)
{
    auto active = started();
    active->SetDataReady(true);
    active->StartCameraGrabbing();
    // Starting the grab clears the ready flag of an active camera.
    EXPECT_FALSE(active->IsDataReady());

    sdk().answers["ActiveDeviceInWorkingSet"] = -1;
    auto inactive = make();
    inactive->SetCommStatus(true);
    inactive->StartCameraGrabbing();
    // An inactive camera's flag is left set, and SetDataReady(false) does not clear it either.
    EXPECT_TRUE(inactive->IsDataReady());
    inactive->SetDataReady(false);
    EXPECT_TRUE(inactive->IsDataReady()); // never holds up a one-result grab
}

} // namespace
} // namespace cvvelda
