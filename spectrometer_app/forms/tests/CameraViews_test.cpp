// The device control frame, the camera image window and the slice setup frame in the main
// window, over the recording stand-in of the engine: what reaches the engine, when, and what
// the controls show afterwards.

#include "DeviceControls.h"
#include "FrameDeviceCtrl.h"
#include "FrameSliceSetup.h"
#include "GlobalVars.h"
#include "Main.h"

#include "FakeSpectrometerSdk.h"
#include "ProgramDriver.h"
#include "QtTestApplication.h"
#include "TempFolder.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

NOX_QT_TEST_APPLICATION;

// Lets googletest print a QSize as "width x height" in failure messages; it is found by
// argument-dependent lookup because QSize lives in the global namespace.
void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << " x " << size.height();
}

namespace nox
{
namespace
{

using test::fakeSdk;

class CameraViewsTest : public testing::Test
{
protected:
    // Loop tests call this again for each case, so every case starts from an empty call record and
    // fresh globals.
    void SetUp() override
    {
        test::resetFakeSdk();
        CurrentCamera.reset();
        EngineStarted = DevicesInitialised = false;
        // The trailing slash matters because data paths are built by appending to AppDataPath.
        AppDataPath = folder_.path() + "/";
    }

    // A device of 1392 x 1040 pixels with `slices` slices and Para.Ini written from `para`,
    // shown in a main window in the mode Para.Ini asks for.
    void start(int32_t slices, const std::string &para = "")
    {
        // Each slice k gets a rect of start row 100·k, start column 0, 10 rows and all 1392
        // columns. For example, slice 2 covers rows 200 to 209. A rect answer of 1 lets reading it
        // succeed.
        fakeSdk().property.MaxCCDSize = {1392, 1040};
        fakeSdk().property.SliceNum = slices;
        for (int32_t k = 1; k <= slices; ++k) {
            fakeSdk().slices[k].rectAnswer = 1;
            fakeSdk().slices[k].rect = {100 * k, 0, 10, 1392};
        }
        CurrentCamera = std::make_unique<TCamera>(1);
        CurrentCamera->SetDevice({"NOX-1", "SN-1"});
        CurrentCamera->SetDataPath(AppDataPath);
        std::filesystem::create_directories(CurrentCamera->DataPath());
        // Para.Ini is written before the window exists, since the window reads it while it is
        // first shown.
        ASSERT_TRUE(
            cvp::writeFileAtomically(CurrentCamera->DataPath() + "Para.Ini", "[COMMON]\n" + para));
        CurrentCamera->SetCameraProperty(fakeSdk().property);
        form_ = std::make_unique<TFrmMain>(prompter_);
        form_->show();                 // runs FormShow once
        QApplication::processEvents(); // frames placed while showing appear
        // Without the control frame none of the lookups below would find the device controls.
        ASSERT_NE(DeviceCtrlFrame, nullptr);
        // The calls made while starting are dropped, so each test sees only the calls its own
        // actions cause.
        fakeSdk().calls.clear();
    }

    void TearDown() override
    {
        if (form_) form_->close(); // frees every form the window made
        form_.reset();
    }

    // Searches the main window first and then the slice setup frame. That frame is not always a
    // child of the window; in spectrometer mode its parent is null. A missing widget records a
    // failure under its name and yields null.
    template <typename W> W *find(const char *name) const
    {
        auto *widget = form_->findChild<W *>(name);
        if (widget == nullptr)
            widget = SliceSetupFrame ? SliceSetupFrame->findChild<W *>(name) : nullptr;
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Index is the position in findChildren order within the named group box.
    QRadioButton *item(const char *group, int index) const
    {
        return find<QGroupBox>(group)->findChildren<QRadioButton *>()[index];
    }
    QTabWidget *pages() const { return find<QTabWidget>("RzPageControl1"); }
    // Delivers a bare press straight to the operation mode group box at (2, 2). This exercises its
    // press handling without clicking any radio button.
    void pressOnOperationMode(Qt::MouseButton button, Qt::KeyboardModifiers keys) const
    {
        // A mouse of the test's own: the platform's lazily made one outlives the application.
        const QPointingDevice mouse;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button,
                          keys, &mouse);
        QApplication::sendEvent(find<QGroupBox>("RadioGroupOperationMode"), &press);
    }

    cvp::test::TempFolder folder_;
    test::SilentPrompter prompter_;
    std::unique_ptr<TFrmMain> form_;
};

TEST_F(CameraViewsTest, ControlsStartFromTheDevice)
{
    // At 1000 µs the exposure range picked is "5ms". Its slider steps are 50 µs, so 1000 µs sits
    // at step 20.
    start(1, "ExpTime=1000\nOpticBlack=40\nGreenGain=20\nAvgNum=7\nFrameTime=3000\n"
             "WorkMode=1\nOperationMode=0\n");
    EXPECT_TRUE(fakeSdk().calls.empty()); // nothing is sent while the controls are set
    // The index-0 radio button of the operation mode group is checked, because OperationMode=0.
    EXPECT_TRUE(item("RadioGroupOperationMode", 0)->isChecked());
    EXPECT_TRUE(item("RadioGroupWorkMode", 1)->isChecked());
    EXPECT_EQ(find<QComboBox>("ComboBoxExpTimeRange")->currentText(), "5ms");
    EXPECT_EQ(find<QSlider>("TrackbarExpTime")->value(), 20);
    EXPECT_EQ(find<QLabel>("labelExpTime")->text(), "Exposure Time: ( 1ms )");
    EXPECT_EQ(find<QSlider>("TrackbarOpticblack")->value(), 40);
    EXPECT_EQ(find<QLabel>("LabelOpticBlack")->text(), "Optical Black Value: (40)");
    EXPECT_EQ(find<QSlider>("TrackbarGain")->value(), 20);
    EXPECT_EQ(find<QGroupBox>("GroupGain")->title(), "Gain:20");
    EXPECT_EQ(find<QSpinBox>("EditAvgNum")->value(), 7);
    // The frame time spin box shows a group separator.
    EXPECT_EQ(find<QSpinBox>("EditFrameTime")->text(), "3,000");
    // Loading values from Para.Ini records nothing as pending.
    EXPECT_FALSE(DeviceCtrlFrame->PendingSettings().Dirty());
    const QStringList ranges{"5ms", "10ms", "100ms", "750ms", "7500ms", "30000ms", "200000ms"};
    auto *range = find<QComboBox>("ComboBoxExpTimeRange");
    // Compares only as many entries as the combo box holds.
    for (int i = 0; i < range->count(); ++i) EXPECT_EQ(range->itemText(i), ranges[i]);
    EXPECT_EQ(DeviceCtrlFrame->ImageForm()->objectName(), "VideoForm_1");
    // The frame bitmap is sized from the device's largest CCD size.
    EXPECT_EQ(DeviceCtrlFrame->FrameBitmap().Columns, 1392);
    EXPECT_EQ(DeviceCtrlFrame->FrameBitmap().Rows, 1040);
}

TEST_F(CameraViewsTest, RangeChangeRescalesTheExposureSlider)
{
    // pending tells whether choosing the range records a deferred exposure, and pendingUs is the
    // value recorded. The label is what the exposure label shows right after the choice.
    struct Case {
        const char *name;
        int32_t exposure;
        const char *range;
        bool pending;
        int32_t pendingUs;
        const char *label;
    };
    // In the 750ms range one step is 7500 µs, so 2000 µs rounds up to one step, 7500. In the 100ms
    // range steps are 1000 µs, so 10000 µs stays at step 10, while 1000000 µs is capped at full
    // scale, 100000.
    const Case cases[] = {
        {"full scale stays full scale", 10000, "5ms", false, 0, "Exposure Time: ( 10ms )"},
        {"below one step gives one step", 2000, "750ms", true, 7500, "Exposure Time: ( 7.5ms )"},
        {"same exposure in a longer range", 10000, "100ms", true, 10000, "Exposure Time: ( 10ms )"},
        {"beyond the range gives full scale", 1000000, "100ms", true, 100000,
         "Exposure Time: ( 100ms )"},
    };
    for (const Case &c : cases) {
        SetUp();
        // start builds a new window, which replaces the one from the previous case.
        start(1, "ExpTime=" + std::to_string(c.exposure) + "\n");
        find<QComboBox>("ComboBoxExpTimeRange")->setCurrentText(c.range);
        const TDeferredSettings &pending = DeviceCtrlFrame->PendingSettings();
        EXPECT_EQ(pending.Dirty(PendingExposureTime), c.pending) << c.name;
        if (c.pending) {
            EXPECT_EQ(pending.PendingValue(PendingExposureTime), c.pendingUs) << c.name;
        }
        EXPECT_EQ(find<QLabel>("labelExpTime")->text(), c.label) << c.name;
        // The tick sends whatever is pending. The camera then holds the pending value, or the
        // Para.Ini value when nothing was recorded.
        form_->TimerParaTimer();
        EXPECT_EQ(CurrentCamera->ExposureTime(), c.pending ? c.pendingUs : c.exposure) << c.name;
    }
}

TEST_F(CameraViewsTest, EveryControlChangedBeforeTheTickIsSent)
{
    start(1);
    // The gain title follows the slider at once, but the value reaches the engine only on the
    // tick.
    find<QSlider>("TrackbarGain")->setValue(20);
    // In the "5ms" range each step is 50 µs, so step 30 is 1500 µs.
    find<QSlider>("TrackbarExpTime")->setValue(30); // range "5ms": 1500 µs
    find<QSlider>("TrackbarOpticblack")->setValue(12);
    // Only the last optic black value is kept for sending.
    find<QSlider>("TrackbarOpticblack")->setValue(13);
    find<QSpinBox>("EditAvgNum")->setValue(4);
    EXPECT_TRUE(fakeSdk().calls.empty());
    EXPECT_EQ(find<QGroupBox>("GroupGain")->title(), "Gain:20");
    form_->TimerParaTimer();
    // The tick sends in a fixed order (exposure, optic black, average count, gain), whatever the
    // order in which the controls changed.
    EXPECT_EQ(fakeSdk().calls, (std::vector<std::string>{
                                   "SetDeviceExposureTime 1 1500", "SetDeviceCCDOpticBlack 1 13",
                                   "SetDeviceAverageFrameNum 1 4", "SetDeviceCCDTotalGain 1 20"}));
    EXPECT_EQ(CurrentCamera->GreenGain(), 20);
    fakeSdk().calls.clear();
    // The first tick cleared what was pending, so a second tick sends nothing.
    form_->TimerParaTimer();
    EXPECT_TRUE(fakeSdk().calls.empty());
}

TEST_F(CameraViewsTest, ARefusedSettingShowsTheDevicesValueAgain)
{
    // Gain and exposure are refused below, while optic black and the average count go through.
    // This way one tick shows both outcomes.
    start(1, "GreenGain=8\nOpticBlack=3\nExpTime=2000\nAvgNum=2\n");
    fakeSdk().answers["SetDeviceCCDTotalGain"] = -1;
    fakeSdk().answers["SetDeviceExposureTime"] = -1;
    find<QSlider>("TrackbarGain")->setValue(30);
    find<QSlider>("TrackbarExpTime")->setValue(90);
    find<QSlider>("TrackbarOpticblack")->setValue(50);
    find<QSpinBox>("EditAvgNum")->setValue(9);
    form_->TimerParaTimer();
    // A refused gain puts the slider back to the camera's 8.
    EXPECT_EQ(find<QSlider>("TrackbarGain")->value(), 8);
    EXPECT_EQ(find<QGroupBox>("GroupGain")->title(), "Gain:8");
    // The refused exposure returns to 2000 µs, which is step 40 at 50 µs a step.
    EXPECT_EQ(find<QSlider>("TrackbarExpTime")->value(), 40);
    EXPECT_EQ(find<QLabel>("labelExpTime")->text(), "Exposure Time: ( 2ms )");
    EXPECT_EQ(find<QSlider>("TrackbarOpticblack")->value(), 50); // accepted
    EXPECT_EQ(find<QSpinBox>("EditAvgNum")->value(), 9);
    // Writing the camera's values back into the controls must not record them as new changes, or
    // the next tick would send them again.
    EXPECT_FALSE(DeviceCtrlFrame->PendingSettings().Dirty()); // re-sync records nothing
}

TEST_F(CameraViewsTest, WorkModeAndFrameTimeGoOutAtOnce)
{
    start(1);
    // The work mode is sent on the click itself and not deferred to the tick.
    item("RadioGroupWorkMode", 1)->click();
    EXPECT_EQ(fakeSdk().calls, std::vector<std::string>{"SetDeviceWorkMode 1 1"});
    // Changing the spin box alone sends nothing.
    find<QSpinBox>("EditFrameTime")->setValue(4567);
    EXPECT_EQ(fakeSdk().calls.size(), 1u); // only "Set" sends it
    find<QPushButton>("BtnFrameTime")->click();
    EXPECT_EQ(fakeSdk().calls.back(), "SetDeviceFrameTime 1 4567");
    // The camera keeps the frame time the engine reports having set, not the value typed.
    EXPECT_EQ(CurrentCamera->FrameTime(), 4500); // what the engine set
    EXPECT_EQ(CurrentCamera->WorkMode(), 1);
}

TEST_F(CameraViewsTest, OperationModeSwitchLaysOutTheSecondPage)
{
    // Two slices and no OperationMode key start in spectrometer mode, where the image window is
    // hidden.
    start(2); // spectrometer mode from Para.Ini's default
    EXPECT_TRUE(item("RadioGroupOperationMode", 1)->isChecked());
    EXPECT_FALSE(DeviceCtrlFrame->ImageForm()->isVisible());
    item("RadioGroupOperationMode", 0)->click();
    // Camera mode needs the operation mode sent first, then the CCD frame hooker installed.
    EXPECT_EQ(fakeSdk().names(),
              (std::vector<std::string>{"SetDeviceOperationMode", "InstallDeviceCCDFrameHooker"}));
    EXPECT_TRUE(DeviceCtrlFrame->ImageForm()->isVisible());
    EXPECT_EQ(DeviceCtrlFrame->ImageForm()->windowTitle(), "Camera_1");
    EXPECT_EQ(pages()->tabText(1), "Slices Setup");
    // In camera mode the second page becomes the slice page but stays hidden until the access code
    // is given.
    EXPECT_FALSE(pages()->isTabVisible(1));
    EXPECT_EQ(SliceSetupFrame->parentWidget(), pages()->widget(1));

    fakeSdk().calls.clear();
    // A refused switch to spectrometer mode puts the camera radio button back and installs the CCD
    // hooker again. The image window stays shown.
    fakeSdk().answers["SetDeviceOperationMode"] = -1; // e.g. a device without slices
    item("RadioGroupOperationMode", 1)->click();
    EXPECT_TRUE(item("RadioGroupOperationMode", 0)->isChecked());
    EXPECT_EQ(fakeSdk().names(),
              (std::vector<std::string>{"SetDeviceOperationMode", "InstallDeviceCCDFrameHooker"}));
    EXPECT_TRUE(DeviceCtrlFrame->ImageForm()->isVisible());

    fakeSdk().calls.clear();
    // An accepted switch installs the spectrometer hooker and turns page 2 back into the
    // spectrometer page. It also takes the slice setup frame off that page.
    fakeSdk().answers["SetDeviceOperationMode"] = 1;
    item("RadioGroupOperationMode", 1)->click();
    EXPECT_EQ(fakeSdk().names(), (std::vector<std::string>{"SetDeviceOperationMode",
                                                           "InstallSpectrometerFrameHooker"}));
    EXPECT_FALSE(DeviceCtrlFrame->ImageForm()->isVisible());
    EXPECT_EQ(pages()->tabText(1), "Spectrometer Setup");
    EXPECT_TRUE(pages()->isTabVisible(1));
    EXPECT_EQ(SliceSetupFrame->parentWidget(), nullptr);
}

TEST_F(CameraViewsTest, AccessPanelOpensOnShiftClickInCameraMode)
{
    struct Case {
        const char *name;
        const char *para;
        Qt::MouseButton button;
        Qt::KeyboardModifiers keys;
        bool shown;
    };
    // Only a press with exactly Shift and the left button, in camera mode, opens the panel. Any
    // extra modifier, another button, or spectrometer mode leaves it closed.
    const Case cases[] = {
        {"shift and left", "OperationMode=0\n", Qt::LeftButton, Qt::ShiftModifier, true},
        {"shift, ctrl and left", "OperationMode=0\n", Qt::LeftButton,
         Qt::ShiftModifier | Qt::ControlModifier, false},
        {"shift and right", "OperationMode=0\n", Qt::RightButton, Qt::ShiftModifier, false},
        {"left alone", "OperationMode=0\n", Qt::LeftButton, Qt::NoModifier, false},
        {"spectrometer mode", "OperationMode=1\n", Qt::LeftButton, Qt::ShiftModifier, false},
    };
    for (const Case &c : cases) {
        SetUp();
        start(1, c.para);
        pressOnOperationMode(c.button, c.keys);
        EXPECT_EQ(find<QFrame>("PanelPwd")->isVisible(), c.shown) << c.name;
        // Closed before the next case so the window's forms are freed before start makes a new
        // one.
        form_->close();
    }
}

TEST_F(CameraViewsTest, TheAccessCodeRevealsTheSlicePageUntilTheNextCameraMode)
{
    start(1, "OperationMode=0\n");
    auto *panel = find<QFrame>("PanelPwd");
    auto *code = find<QLineEdit>("EditPWD");
    // The OK and Cancel tool buttons carry these tooltips.
    EXPECT_EQ(find<QToolButton>("BtnPWDOK")->toolTip(), "Post");
    EXPECT_EQ(find<QToolButton>("BtnPWDCancel")->toolTip(), "Cancel");

    pressOnOperationMode(Qt::LeftButton, Qt::ShiftModifier);
    // A near miss, an empty code and letters are each refused. The panel stays open and the page
    // stays hidden.
    for (const char *wrong : {"720584", "", "abc"}) {
        code->setText(wrong);
        find<QToolButton>("BtnPWDOK")->click();
        EXPECT_TRUE(panel->isVisible()) << wrong;
        EXPECT_FALSE(pages()->isTabVisible(1)) << wrong;
    }
    find<QToolButton>("BtnPWDCancel")->click();
    EXPECT_FALSE(panel->isVisible());

    pressOnOperationMode(Qt::LeftButton, Qt::ShiftModifier);
    // The built-in code opens the slice page and closes the panel.
    code->setText("720583");
    find<QToolButton>("BtnPWDOK")->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(pages()->isTabVisible(1));
    EXPECT_EQ(pages()->tabText(1), "Slices Setup");

    // Passing through spectrometer mode and back to camera mode hides the slice page again, so the
    // code must be entered anew.
    item("RadioGroupOperationMode", 1)->click();
    item("RadioGroupOperationMode", 0)->click();
    EXPECT_FALSE(pages()->isTabVisible(1));

    // A site sets its own code in the program's settings.
    ASSERT_TRUE(cvp::writeFileAtomically(ProgramSettingsPath(AppDataPath),
                                         "[DeviceControl]\nAccessCode=1234\n"));
    // The settings file is read on this attempt. Once it names a code, the built-in one no longer
    // works and only the site's code opens the page.
    pressOnOperationMode(Qt::LeftButton, Qt::ShiftModifier);
    code->setText("720583");
    find<QToolButton>("BtnPWDOK")->click();
    EXPECT_FALSE(pages()->isTabVisible(1));
    code->setText("1234");
    find<QToolButton>("BtnPWDOK")->click();
    EXPECT_TRUE(pages()->isTabVisible(1));
}

// Builds frame properties for camera 1 with fixed bin, exposure and gain; only the size and stamp
// vary.
TProcessedDataProperty frameOf(int32_t columns, int32_t rows, int32_t stamp)
{
    TProcessedDataProperty p{};
    p.CameraID = 1;
    p.Column = columns;
    p.Row = rows;
    p.Bin = 2;
    p.ExposureTime = 200;
    p.GreenGain = 6;
    p.TimeStamp = stamp;
    return p;
}

TEST_F(CameraViewsTest, CameraFramesReachTheImageWindowWithTheirSlicesBrighter)
{
    start(1, "OperationMode=0\n");
    TImageForm &view = *DeviceCtrlFrame->ImageForm();
    ASSERT_TRUE(view.isVisible());
    // The slice rect covers rows 100 to 109, and its show flag makes frames draw those rows
    // brighter.
    CurrentCamera->SetCameraSliceRect(1, {100, 0, 10, 1392});
    CurrentCamera->Slice(1)->SetShowRect(true);
    std::vector<unsigned char> samples(640 * 480 * 2, 0);
    // Two bytes per pixel: the first byte of each pair is 240 and the second 0, which the picture
    // shows as gray 240.
    for (std::size_t i = 0; i < samples.size(); i += 2) samples[i] = 240;
    // Twenty frames with stamps 1000 to 2900, 100 apart. The caption ends with the last stamp and
    // a rate of 10fps.
    for (int32_t n = 0; n < 20; ++n) {
        auto property = frameOf(640, 480, 1000 + 100 * n);
        TFrmMain::CCDFrameCallback(&property, samples.data());
    }
    EXPECT_EQ(view.windowTitle().toStdString(),
              "Cam[1] 640x480 (1:3) (0,0) 10000 (0,6,0)2900 0 0 0 0 0 10fps");
    EXPECT_EQ(view.findChild<QWidget *>("ImagePanel")->size(), QSize(640, 480));
    EXPECT_EQ(view.findChild<QWidget *>("ShowImage")->size(), QSize(640, 480));
    const QImage &picture = view.Picture();
    ASSERT_EQ(picture.size(), QSize(640, 480));
    // Row 99 just above the slice and row 110 just below it keep 240, while rows 100 and 109 of
    // the slice are raised to 255.
    EXPECT_EQ(qGray(picture.pixel(0, 99)), 240);
    EXPECT_EQ(qGray(picture.pixel(0, 100)), 255);
    EXPECT_EQ(qGray(picture.pixel(639, 109)), 255);
    EXPECT_EQ(qGray(picture.pixel(0, 110)), 240);

    // Hidden, the window only counts the frame in its caption.
    view.hide();
    samples.assign(samples.size(), 0);
    auto property = frameOf(640, 480, 3000);
    property.ExposureTime = 60000;
    TFrmMain::CCDFrameCallback(&property, samples.data());
    EXPECT_TRUE(view.windowTitle().endsWith(" 0fps"));
    // The hidden window keeps its last picture, even though this frame's samples are all zero.
    EXPECT_EQ(qGray(view.Picture().pixel(0, 0)), 240);
}

TEST_F(CameraViewsTest, TheImageWindowShowsItsBackgroundUntilTheFirstFrame)
{
    // In spectrometer mode the image window starts hidden with no picture; its image panel is 160
    // x 120.
    start(1, "OperationMode=1\n");
    TImageForm &view = *DeviceCtrlFrame->ImageForm();
    view.resize(300, 200); // wider and higher than the panel of 160 x 120
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.Picture().isNull());
    const QRgb background =
        view.findChild<QWidget *>("ImagePanel")->palette().color(QPalette::Window).rgb();
    // Every pixel of the viewport must equal the panel's window color. This includes the area
    // beyond the panel, which the size checks below make sure exists.
    const QImage client = view.viewport()->grab().toImage();
    ASSERT_GT(client.width(), 160);
    ASSERT_GT(client.height(), 120);
    int other = 0;
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x) other += client.pixel(x, y) != background;
    EXPECT_EQ(other, 0) << "of " << client.width() << " x " << client.height() << " pixels";

    // The first frame shows where its picture is; beside it the background stays.
    std::vector<unsigned char> samples(160 * 120 * 2, 0);
    for (std::size_t i = 0; i < samples.size(); i += 2) samples[i] = 240;
    auto property = frameOf(160, 120, 1000);
    TFrmMain::CCDFrameCallback(&property, samples.data());
    const QImage drawn = view.viewport()->grab().toImage();
    // The picture fills from the top-left corner up to (159, 119).
    for (const QPoint at : {QPoint(0, 0), QPoint(159, 119)})
        EXPECT_EQ(drawn.pixel(at), qRgb(240, 240, 240)) << at.x() << "," << at.y();
    // The first pixel to the right of the picture and the first below it keep the background.
    for (const QPoint at : {QPoint(160, 0), QPoint(0, 120)})
        EXPECT_EQ(drawn.pixel(at), background) << at.x() << "," << at.y();
}

TEST_F(CameraViewsTest, DragScrollsOnlyAPictureLargerThanTheWindow)
{
    start(1, "OperationMode=0\n");
    TImageForm &view = *DeviceCtrlFrame->ImageForm();
    // Here the window is larger than the picture, so a drag has nothing to scroll.
    view.resize(800, 600);
    view.SetPictureSize(640, 480);
    view.ShowImageMouseDown({10, 10});
    view.ShowImageMouseMove({0, 0});
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    view.ShowImageMouseUp();

    view.SetPictureSize(1392, 1040);
    view.resize(400, 300);
    QApplication::processEvents();
    // The picture is now larger than the window. A move from (200, 200) to (150, 190) scrolls by
    // 50 across and 10 down.
    view.ShowImageMouseDown({200, 200});
    view.ShowImageMouseMove({150, 190});
    EXPECT_EQ(view.horizontalScrollBar()->value(), 50);
    EXPECT_EQ(view.verticalScrollBar()->value(), 10);
    // Each move scrolls by its distance from the press point, so repeating the same point scrolls
    // a further 50, to 100.
    view.ShowImageMouseMove({150, 190}); // the whole distance again
    EXPECT_EQ(view.horizontalScrollBar()->value(), 100);
    view.ShowImageMouseUp();
    // After the button is released, moves no longer scroll.
    view.ShowImageMouseMove({0, 0});
    EXPECT_EQ(view.horizontalScrollBar()->value(), 100);
}

TEST_F(CameraViewsTest, TheImageWindowGrowsNoLargerThanItsPictureOnceShown)
{
    start(1, "OperationMode=1\n");
    TImageForm &view = *DeviceCtrlFrame->ImageForm();
    view.resize(300, 200);
    // Before the window is shown, any size is accepted.
    EXPECT_TRUE(view.FormCanResize(2000, 2000)); // not shown yet
    view.show();
    QApplication::processEvents();
    const QSize shown = view.size();
    // Once shown, the window may reach the 160 x 120 panel plus 26 across and 44 down, giving 186
    // x 164. One pixel more in either direction is refused unless the size shrinks both ways.
    EXPECT_TRUE(view.FormCanResize(160 + 26, 120 + 44));
    EXPECT_FALSE(view.FormCanResize(160 + 27, shown.height()));
    EXPECT_FALSE(view.FormCanResize(shown.width(), 120 + 45));
    EXPECT_TRUE(view.FormCanResize(shown.width() - 1, shown.height() - 1)); // a shrink
    view.resize(1000, 1000);
    QApplication::processEvents();
    // A size beyond the limit is undone back to the shown size.
    EXPECT_EQ(view.size(), shown); // undone
}

// Counts the resize events of the widget it watches.
struct ResizeCounter : QObject {
    // Returns false so the watched widget still handles every event it counts.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) ++count;
        return false;
    }
    int count = 0;
};

TEST_F(CameraViewsTest, ARefusedSizeIsUndoneOnceAndForAll)
{
    start(1, "OperationMode=1\n");
    TImageForm &view = *DeviceCtrlFrame->ImageForm();
    view.resize(300, 200); // beyond what the panel of 160 x 120 allows once shown
    view.show();
    // Repeated processing lets a refused resize and its undo both run out.
    const auto pump = [] {
        for (int i = 0; i < 50; ++i) QApplication::processEvents();
    };
    pump();
    // The rule is the window's: its client area, smaller by the frame, never shrinks it.
    const QSize shown = view.size();
    // A size already larger than the limit when shown is kept.
    EXPECT_EQ(shown, QSize(300, 200));
    ResizeCounter resizes;
    view.installEventFilter(&resizes);

    // Narrower but higher: refused; the way back is no shrink in both directions either.
    view.resize(shown.width() - 50, shown.height() + 100);
    pump();
    // A refused size should cause at most itself and one undo, not a chain of resizes.
    EXPECT_LE(resizes.count, 2); // the refused size and its undo
    EXPECT_EQ(view.size(), shown);
    const int settled = resizes.count;
    pump();
    // Once settled, no further resizes arrive, so the undo does not trigger another undo.
    EXPECT_EQ(resizes.count, settled);
}

TEST_F(CameraViewsTest, SliceSetupShowsTheDevicesSlices)
{
    start(2, "OperationMode=0\n");
    EXPECT_EQ(find<QSpinBox>("EditSliceNum")->value(), 2);
    auto *list = find<QComboBox>("ComboBoxSlice");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), "Spectrometer Slice Index: 2");
    EXPECT_EQ(list->currentIndex(), 0);
    // With list index 0 chosen, the frame placed in the editor is slice 1's.
    TSliceFrame *first = SliceSetupFrame->PlacedSliceFrame();
    ASSERT_EQ(first, SliceSetupFrame->SliceFrame(1));
    EXPECT_EQ(first->objectName(), "SliceAreaFrame_1");
    EXPECT_EQ(first->findChild<QGroupBox *>("GroupBoxSliceRect")->title(), "SLICE RECT:1");
    // The rows come from the device's rect for slice 1: start row 100, 10 rows.
    EXPECT_EQ(first->Rows(), (TSliceRows{100, 10}));
    EXPECT_EQ(first->findChild<QLineEdit *>("EditColNum")->text(), "1392");
    EXPECT_EQ(first->findChild<QLineEdit *>("EditStartCol")->text(), "0");
    EXPECT_FALSE(first->findChild<QCheckBox *>("CheckShowSlice")->isChecked());
}

TEST_F(CameraViewsTest, ADeviceWithoutSlicesShowsTheEmptyEditor)
{
    start(0);
    EXPECT_EQ(find<QComboBox>("ComboBoxSlice")->count(), 0);
    // Without slices the editor shows its own default frame, and Set has no slice to store.
    EXPECT_EQ(SliceSetupFrame->PlacedSliceFrame()->objectName(), "SliceFrame1");
    find<QPushButton>("BtnSetSliceRect")->click();
    EXPECT_TRUE(fakeSdk().calls.empty());
}

TEST_F(CameraViewsTest, SliceCountGoesToTheEngineFirst)
{
    struct Case {
        const char *name;
        int32_t count, answer;
        int32_t slicesAfter;
        bool sent;
    };
    // A refused count, including zero, leaves the two slices in place. The same count, or 33, is
    // never sent.
    const Case cases[] = {
        {"three", 3, 1, 3, true},         {"refused", 4, -1, 2, true},
        {"zero refused", 0, -1, 2, true}, {"unchanged", 2, 1, 2, false},
        {"33", 33, 1, 2, false},
    };
    for (const Case &c : cases) {
        SetUp();
        start(2, "OperationMode=0\n");
        // The count is only applied when the engine accepts it.
        fakeSdk().answers["SaveDeviceSpectrometerNum"] = c.answer;
        find<QSpinBox>("EditSliceNum")->setValue(c.count);
        find<QPushButton>("BtnSetSliceNum")->click();
        EXPECT_EQ(fakeSdk().callsOf("SaveDeviceSpectrometerNum").size(), c.sent ? 1u : 0u)
            << c.name;
        EXPECT_EQ(CurrentCamera->SliceCount(), c.slicesAfter) << c.name;
        auto *list = find<QComboBox>("ComboBoxSlice");
        EXPECT_EQ(list->count(), c.slicesAfter) << c.name;
        EXPECT_EQ(list->itemText(c.slicesAfter - 1),
                  "Spectrometer Slice Index: " + QString::number(c.slicesAfter))
            << c.name;
        // Only slices 1 to slicesAfter have frames; the rest, up to 32, have none.
        for (int32_t k = 1; k <= 32; ++k)
            EXPECT_EQ(SliceSetupFrame->SliceFrame(k) != nullptr, k <= c.slicesAfter) << c.name;
        // After growing to three, the placed frame shows start row 0 and no rows. Otherwise it
        // still shows slice 1's 100 and 10.
        const TSliceRows expected = c.slicesAfter == 3 ? TSliceRows{0, 0} : TSliceRows{100, 10};
        EXPECT_EQ(SliceSetupFrame->PlacedSliceFrame()->Rows(), expected) << c.name;
    }
}

TEST_F(CameraViewsTest, SliceRowsStayOnTheCCDAndAreStoredWithSet)
{
    start(2, "OperationMode=0\n");
    auto *list = find<QComboBox>("ComboBoxSlice");
    list->setCurrentIndex(1);
    TSliceFrame *second = SliceSetupFrame->PlacedSliceFrame();
    ASSERT_EQ(second, SliceSetupFrame->SliceFrame(2));
    second->SetRows({1000, 100});
    // Rows running past the last CCD row are cut: starting at 1000, only 40 rows fit in 1040.
    second->EditRowNumExit();
    EXPECT_EQ(second->Rows(), (TSliceRows{1000, 40})); // ends on row 1039, the last
    second->SetRows({1020, 30});
    // When the row count fits but the start would overrun, the start moves back instead: 1020 + 30
    // becomes 1010 + 30, ending on row 1039.
    second->EditStartRowExit();
    EXPECT_EQ(second->Rows(), (TSliceRows{1010, 30}));

    // Unsaved rows are dropped when the slice is chosen again.
    list->setCurrentIndex(0);
    list->setCurrentIndex(1);
    // Choosing the slice again reloads its stored rect, which starts at row 200 with 10 rows.
    EXPECT_EQ(second->Rows(), (TSliceRows{200, 10}));

    second->SetRows({500, 20});
    fakeSdk().answers["SaveDeviceSpectrometerSliceRect"] = -1;
    // A refused save leaves the stored rect as it was.
    find<QPushButton>("BtnSetSliceRect")->click();
    EXPECT_EQ(CurrentCamera->Slice(2)->SliceRect().StartRowNum, 200);
    fakeSdk().answers["SaveDeviceSpectrometerSliceRect"] = 1;
    find<QPushButton>("BtnSetSliceRect")->click();
    // The call carries camera, slice, start row, start column, row count and column count.
    EXPECT_EQ(fakeSdk().callsOf("SaveDeviceSpectrometerSliceRect").back(),
              "SaveDeviceSpectrometerSliceRect 1 2 500 0 20 1392");
    const tSLICERect stored = CurrentCamera->Slice(2)->SliceRect();
    EXPECT_EQ(stored.StartRowNum, 500);
    EXPECT_EQ(stored.RowNum, 20);
    EXPECT_EQ(stored.ColNum, 1392);

    // The show check box sets the flag only on the slice whose frame it belongs to.
    second->findChild<QCheckBox *>("CheckShowSlice")->click();
    EXPECT_TRUE(CurrentCamera->Slice(2)->ShowRect());
    EXPECT_FALSE(CurrentCamera->Slice(1)->ShowRect());
}

TEST_F(CameraViewsTest, CloseFreesBothFrames)
{
    start(1, "OperationMode=0\n");
    form_->close();
    // Closing the window clears both global frame pointers.
    EXPECT_EQ(DeviceCtrlFrame, nullptr);
    EXPECT_EQ(SliceSetupFrame, nullptr);
    TProcessedDataProperty property = frameOf(2, 1, 0);
    unsigned char pixels[4] = {};
    // With the frames gone, a late frame callback and a tick must find nothing to draw or send
    // into.
    TFrmMain::CCDFrameCallback(&property, pixels); // no frame to draw into
    form_->TimerParaTimer();
}

} // namespace
} // namespace nox
