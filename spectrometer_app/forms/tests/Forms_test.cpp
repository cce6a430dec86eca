// The device dialog and the main window over the recording stand-in of the engine: what they
// send, in which order, and what they make of refusals.

#include "DeviceSelect.h"
#include "FrameDeviceCtrl.h"
#include "GlobalVars.h"
#include "Main.h"

#include "FakeSpectrometerSdk.h"
#include "QtTestApplication.h"
#include "RecordingPrompter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <string>
#include <vector>

NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::fakeSdk;

// Fixture for the device dialog and for main windows built directly over a device object that
// openDevice prepares.
class FormsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::resetFakeSdk();
        CurrentCamera.reset();
        // Status, engine flags and camera are globals, so every case resets them.
        StartupStatus = StartupNoChoice;
        DevicesInitialised = false;
        EngineStarted = false;
        // The device's data path is built under this folder as model_serial plus a slash.
        AppDataPath = "/data/";
    }

    // Lists the device dialog's radio button captions, with disabled buttons marked, so a case can
    // compare the whole list at once.
    static QStringList itemsOf(TDeviceForm &dialog)
    {
        QStringList texts;
        for (auto *item :
             dialog.findChild<QGroupBox *>("DeviceRadioGroup")->findChildren<QRadioButton *>())
            texts << item->text() + (item->isEnabled() ? "" : " (disabled)");
        return texts;
    }

    // A device object as the dialog leaves it, with `slices` slices of 1392 pixels.
    static void openDevice(int32_t slices)
    {
        fakeSdk().property.MaxCCDSize = {1392, 1040};
        fakeSdk().property.SliceNum = slices;
        // Sensor type 4 lies inside the type table that the status pane names.
        fakeSdk().property.DeviceType = 4;
        CurrentCamera = std::make_unique<TCamera>(1);
        CurrentCamera->SetDevice({"NOX-1", "SN-1"});
        TCameraProperty property = fakeSdk().property;
        CurrentCamera->SetCameraProperty(property);
        // The dialog would have set this, and the main window expects it.
        DevicesInitialised = true;
        fakeSdk().calls.clear();
    }

    test::RecordingPrompter prompter_;
};

TEST_F(FormsTest, DeviceDialogListsWhatTheEngineFound)
{
    struct Case {
        const char *name;
        int32_t found;
        std::vector<test::FakeDevice> devices;
        QStringList items;
    };
    std::vector<test::FakeDevice> ten;
    for (int i = 0; i < 10; ++i) ten.push_back({"M" + std::to_string(i), "S"});
    // Blanks around the model and serial are trimmed. A 16-character model with no terminating
    // zero is still read whole. A refused identity gives a disabled "_" item. Of ten devices, only
    // the first eight are listed.
    const Case cases[] = {
        {"none", 0, {}, {}},
        {"refused enumeration", -1, {}, {}},
        {"blanks around the strings", 1, {{" S-0001 ", "12345\t"}}, {"S-0001_12345"}},
        {"16 characters without a zero", 1, {{"ABCDEFGHIJKLMNOP", "1"}}, {"ABCDEFGHIJKLMNOP_1"}},
        {"identity refused", 2, {{"A", "1"}, {"B", "2", -1}}, {"A_1", "_ (disabled)"}},
        {"ten devices", 10, ten, {"M0_S", "M1_S", "M2_S", "M3_S", "M4_S", "M5_S", "M6_S", "M7_S"}},
    };
    for (const Case &c : cases) {
        SetUp();
        fakeSdk().devicesFound = c.found;
        fakeSdk().devices = c.devices;
        TDeviceForm dialog;
        dialog.FormShow();
        EXPECT_EQ(itemsOf(dialog), c.items) << c.name;
        // Initialising counts as done only when the engine reports at least one device.
        EXPECT_EQ(DevicesInitialised, c.found > 0) << c.name;
        // Identity is asked once for each listed device.
        EXPECT_EQ(fakeSdk().callsOf("GetDeviceModuleNoSerialNo").size(),
                  static_cast<std::size_t>(c.items.size()))
            << c.name;
    }
}

TEST_F(FormsTest, DeviceDialogOutcome)
{
    struct Case {
        const char *name;
        int32_t found;
        int32_t addAnswer;
        uint8_t status;
        std::vector<std::string> calls; // after the enumeration
    };
    // Adding a device sets the bit option first. Only an accepted add asks for the device's
    // properties.
    const Case cases[] = {
        {"no device", 0, 1, StartupNoChoice, {}},
        {"added",
         1,
         1,
         StartupDeviceAdded,
         {"SetDevicesBitOption 12", "AddDeviceToWorkingSet 1", "GetDeviceProperty 1"}},
        {"refused",
         1,
         -1,
         StartupDeviceRefused,
         {"SetDevicesBitOption 12", "AddDeviceToWorkingSet 1"}},
    };
    for (const Case &c : cases) {
        SetUp();
        fakeSdk().devicesFound = c.found;
        fakeSdk().devices = {{"S-0001", "12345"}};
        fakeSdk().answers["AddDeviceToWorkingSet"] = c.addAnswer;
        TDeviceForm dialog;
        dialog.FormShow();
        fakeSdk().calls.clear();
        dialog.OKButtonClick();
        EXPECT_EQ(StartupStatus, c.status) << c.name;
        // OK ends the dialog as accepted whatever the outcome; the outcome is kept in
        // StartupStatus.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(fakeSdk().calls, c.calls) << c.name;
        if (c.found > 0) {
            EXPECT_EQ(CurrentCamera->DataPath(), "/data/S-0001_12345/") << c.name;
        }
    }
}

TEST_F(FormsTest, DeviceDialogEndsOnlyThroughOK)
{
    fakeSdk().devicesFound = 1;
    fakeSdk().devices = {{"S-0001", "12345"}};
    TDeviceForm dialog;
    dialog.show();
    // A close or reject request leaves the dialog open and the status unset.
    dialog.close();
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    // done(Rejected) does end the dialog, but it sets no status.
    dialog.done(QDialog::Rejected); // the system's close
    EXPECT_EQ(StartupStatus, StartupNoChoice);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(FormsTest, StartSendsTheSettingsBetweenTwoHookerInstalls)
{
    openDevice(1);
    TFrmMain form(prompter_);
    form.FormShow();
    EXPECT_TRUE(EngineStarted);
    // The CCD hooker comes before the engine starts, then the settings follow. With one slice, the
    // spectrometer hooker is installed last.
    const std::vector<std::string> expected{
        "InstallDeviceCCDFrameHooker",   "StartDeviceEngine",      "SetDeviceWorkMode",
        "SetDeviceExposureTime",         "SetDeviceOperationMode", "SetDeviceFrameTime",
        "SetDeviceCCDTotalGain",         "SetDeviceCCDOpticBlack", "SetDeviceAverageFrameNum",
        "InstallSpectrometerFrameHooker"};
    EXPECT_EQ(fakeSdk().names(), expected);
    auto *pages = form.findChild<QTabWidget *>("RzPageControl1");
    EXPECT_EQ(pages->tabText(1), "Spectrometer Setup");
    EXPECT_TRUE(pages->isTabVisible(1));
    EXPECT_EQ(form.findChild<QLabel *>("StatusPaneDeviceType")->text(), "ICX205AL");
}

TEST_F(FormsTest, ADeviceWithoutSlicesStartsInCameraModeWithTheSlicePageHidden)
{
    openDevice(0);
    // Even when the start is refused, the settings are still sent. With no slices the CCD hooker
    // is installed a second time instead of the spectrometer hooker.
    fakeSdk().answers["StartDeviceEngine"] = -1;
    TFrmMain form(prompter_);
    form.FormShow();
    EXPECT_FALSE(EngineStarted);
    EXPECT_EQ(fakeSdk().callsOf("InstallDeviceCCDFrameHooker").size(), 2u);
    EXPECT_EQ(fakeSdk().callsOf("SetDeviceExposureTime").size(), 1u); // sent all the same
    auto *pages = form.findChild<QTabWidget *>("RzPageControl1");
    EXPECT_EQ(pages->tabText(1), "Slices Setup");
    EXPECT_FALSE(pages->isTabVisible(1));
}

TEST_F(FormsTest, SensorTypeOutsideTheTableShowsNoName)
{
    openDevice(0);
    // A type outside the table leaves the type pane empty, while the device info still shows
    // model_serial.
    fakeSdk().property.DeviceType = 200;
    CurrentCamera->SetCameraProperty(fakeSdk().property);
    TFrmMain form(prompter_);
    form.ShowDeviceInfo(*CurrentCamera);
    EXPECT_EQ(form.findChild<QLabel *>("StatusPaneDeviceType")->text(), "");
    EXPECT_EQ(form.findChild<QLabel *>("StatusPaneDeviceInfo")->text(), "NOX-1_SN-1");
}

TEST_F(FormsTest, CloseStopsTheEngineBeforeReleasingTheDevices)
{
    struct Case {
        int32_t stopAnswer;
        bool engineStartedAfter;
    };
    for (const Case c : {Case{1, false}, Case{-1, true}}) {
        SetUp();
        openDevice(1);
        TFrmMain form(prompter_);
        form.FormShow();
        fakeSdk().calls.clear();
        // The stop is attempted before the devices are released, even when it is refused. A
        // refused stop leaves EngineStarted true, and the devices count as released in both cases.
        fakeSdk().answers["StopDeviceEngine"] = c.stopAnswer;
        form.close();
        EXPECT_EQ(fakeSdk().names(),
                  (std::vector<std::string>{"StopDeviceEngine", "UnInitDevice"}));
        EXPECT_EQ(EngineStarted, c.engineStartedAfter);
        EXPECT_FALSE(DevicesInitialised);
    }
}

TEST_F(FormsTest, GrabButtonsFollowTheEnginesAnswers)
{
    openDevice(1);
    TFrmMain form(prompter_);
    auto *continuous = form.findChild<QToolButton *>("BtnGrabContinue");
    const auto image = [&] { return continuous->property("imageIndex").toInt(); };

    // A single grab is started by StartFrameGrab with argument 1.
    form.findChild<QToolButton *>("RzToolButton2")->click();
    EXPECT_EQ(fakeSdk().calls.back(), "StartFrameGrab 1");
    fakeSdk().answers["StartFrameGrab"] = -1;
    // A refused start keeps the continuous button on its idle image.
    continuous->click();
    EXPECT_EQ(fakeSdk().calls.back(), "StartFrameGrab 34952");
    EXPECT_EQ(image(), TFrmMain::GrabIdleImage);
    fakeSdk().answers["StartFrameGrab"] = 1;
    continuous->click();
    EXPECT_EQ(image(), TFrmMain::GrabbingImage);
    // A refused stop keeps the grabbing image, since the grab is still running.
    fakeSdk().answers["StopFrameGrab"] = -1;
    continuous->click();
    EXPECT_EQ(image(), TFrmMain::GrabbingImage);
    fakeSdk().answers["StopFrameGrab"] = 1;
    continuous->click();
    EXPECT_EQ(image(), TFrmMain::GrabIdleImage);
}

TEST_F(FormsTest, ResultsOfAnotherDeviceChangeNothing)
{
    openDevice(1);
    TFrmMain form(prompter_);
    form.FormShow();
    // Before any results arrive, the update timer leaves UIUpdateRequest at 1.
    form.TimerUpdateUITimer();
    TOutputData result{};
    result.CCDData[0] = 42.0;
    TOutputData *results[32] = {&result};
    TOutputDataProperty property{};
    property.CameraID = 2;
    property.SpectrometerCnt = 1;
    // Results tagged for camera 2 are dropped: the slice gets no result and the request stays at
    // 1.
    TFrmMain::SpectroFrameCallback(&property, results, 31);
    EXPECT_FALSE(CurrentCamera->Slice(1)->HasResult());
    EXPECT_EQ(form.UIUpdateRequest(), 1);
    property.CameraID = 1;
    // Results for camera 1 are stored in the slice, and the request drops to 0.
    TFrmMain::SpectroFrameCallback(&property, results, 31);
    EXPECT_EQ(CurrentCamera->Slice(1)->OutputData().CCDData[0], 42.0);
    EXPECT_EQ(form.UIUpdateRequest(), 0);
}

TEST_F(FormsTest, CameraFramesBecomeTheBitmapUnlessTheirSizeIsImpossible)
{
    openDevice(0);
    TFrmMain form(prompter_);
    form.FormShow();
    TProcessedDataProperty frame{};
    frame.Column = 2;
    frame.Row = 1;
    // Two pixels of two bytes each; the bitmap keeps the first byte of each pixel.
    unsigned char pixels[4] = {0xAB, 0x0, 0xCD, 0x0};
    TFrmMain::CCDFrameCallback(&frame, pixels);
    ASSERT_NE(DeviceCtrlFrame, nullptr);
    EXPECT_EQ(DeviceCtrlFrame->FrameBitmap().Pixels, (std::vector<uint8_t>{0xAB, 0xCD}));
    // 1041 rows exceed the CCD's 1040, so the frame is dropped and the bitmap keeps its single
    // row.
    frame.Row = 1041;
    TFrmMain::CCDFrameCallback(&frame, pixels);
    EXPECT_EQ(DeviceCtrlFrame->FrameBitmap().Rows, 1);
}

TEST_F(FormsTest, TheParaTimerSendsTheDeferredSettings)
{
    openDevice(1);
    TFrmMain form(prompter_);
    // Before FormShow there is no control frame, so the tick does nothing.
    form.TimerParaTimer(); // no control frame yet
    form.FormShow();
    fakeSdk().calls.clear();
    form.findChild<QSlider *>("TrackbarOpticblack")->setValue(30);
    // The first tick sends the change, and the second finds nothing pending.
    form.TimerParaTimer();
    form.TimerParaTimer();
    EXPECT_EQ(fakeSdk().calls, (std::vector<std::string>{"SetDeviceCCDOpticBlack 1 30"}));
    form.close();
    EXPECT_EQ(DeviceCtrlFrame, nullptr);
    form.TimerParaTimer(); // the frame is gone
}

TEST_F(FormsTest, ExportAsksForAFileOnlyWhenThereAreSlices)
{
    for (const int32_t slices : {0, 2}) {
        SetUp();
        openDevice(slices);
        TFrmMain form(prompter_);
        form.FormShow();
        prompter_.saveRequests.clear();
        // With slices, the menu action and the tool button each ask once for a file name. With no
        // slices, neither asks.
        form.findChild<QAction *>("SaveAs1")->trigger();
        form.findChild<QToolButton *>("FrmMainTBCSV")->click();
        EXPECT_EQ(prompter_.saveRequests.size(), slices == 0 ? 0u : 2u);
    }
}

} // namespace
} // namespace nox
