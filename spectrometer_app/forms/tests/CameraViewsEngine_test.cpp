// The camera views of the operator program on the simulated spectrometer with the real
// engines: camera frames in the image window, the deferred settings reaching the camera, the
// operation mode the engine refuses without slices, and slices made on the slice setup page
// that the engine stores and the image highlights.

#include "DeviceSelect.h"
#include "FrameDeviceCtrl.h"
#include "FrameSliceSetup.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"

#include "ProgramDriver.h"
#include "QtTestApplication.h"
#include "SimulatedSpectrometer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::chooseDevice;
using test::waitFor;

// The mean grey of rows first..first + count - 1 of a picture.
double meanOfRows(const QImage &picture, int first, int count)
{
    double sum = 0;
    for (int r = first; r < first + count; ++r)
        for (int c = 0; c < picture.width(); ++c) sum += qGray(picture.pixel(c, r));
    return sum / (count * picture.width());
}

class CameraViewsEngineTest : public testing::Test
{
protected:
    // The device starts without slices.
    void SetUp() override { test::startOnTheSimulatedSpectrometer(folder_); }

    template <typename W> static W *find(QWidget &root, const char *name)
    {
        auto *widget = root.findChild<W *>(name);
        if (widget == nullptr && SliceSetupFrame != nullptr)
            widget = SliceSetupFrame->findChild<W *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QRadioButton *modeItem(QWidget &root, int index)
    {
        return find<QGroupBox>(root, "RadioGroupOperationMode")
            ->findChildren<QRadioButton *>()[index];
    }

    cvp::test::TempFolder folder_;
    test::SilentPrompter prompter_;
};

TEST_F(CameraViewsEngineTest, CameraModeFramesSettingsAndSlices)
{
    const auto guard = TakeSingleInstance(prompter_);
    ASSERT_NE(guard, nullptr);
    InstallMessagePump(*qApp);
    ASSERT_EQ(chooseDevice(), StartupDeviceAdded);
    ASSERT_EQ(CurrentCamera->SliceCount(), 0); // a data folder without slices

    TFrmMain form(prompter_);
    form.show();
    ASSERT_NE(DeviceCtrlFrame, nullptr);
    TImageForm &view = *DeviceCtrlFrame->ImageForm();
    auto *pages = find<QTabWidget>(form, "RzPageControl1");
    EXPECT_EQ(CurrentCamera->OperationMode(), NOXOM_NORMALCCD);
    EXPECT_TRUE(view.isVisible());
    test::expectBesideMainWindow(view, form);
    EXPECT_EQ(pages->tabText(1), "Slices Setup");
    EXPECT_FALSE(pages->isTabVisible(1));

    find<QToolButton>(form, "BtnGrabContinue")->click();
    const auto framesArrive = [&] {
        view.setWindowTitle(QString());
        return waitFor([&] { return view.windowTitle().startsWith("Cam[1] 1392x1040 "); });
    };
    ASSERT_TRUE(framesArrive());
    EXPECT_EQ(view.Picture().size(), QSize(1392, 1040));

    // Without slices the engine refuses spectrometer mode; the camera callback is installed
    // again and frames go on arriving.
    modeItem(form, 1)->click();
    EXPECT_TRUE(modeItem(form, 0)->isChecked());
    EXPECT_EQ(CurrentCamera->OperationMode(), NOXOM_NORMALCCD);
    EXPECT_TRUE(view.isVisible());
    ASSERT_TRUE(framesArrive());

    // A slider change reaches the camera at the tick; its frames then report the exposure.
    find<QComboBox>(form, "ComboBoxExpTimeRange")->setCurrentText("10ms");
    find<QSlider>(form, "TrackbarExpTime")->setValue(50);
    ASSERT_TRUE(waitFor([] { return CurrentCamera->ExposureTime() == 5000; }, 3000));
    EXPECT_TRUE(waitFor([&] { return view.windowTitle().contains(") 5000 ("); }))
        << view.windowTitle().toStdString();

    // The access code opens the slice page, whose slices the engine stores.
    const QPointingDevice mouse;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::ShiftModifier, &mouse);
    QApplication::sendEvent(find<QGroupBox>(form, "RadioGroupOperationMode"), &press);
    find<QLineEdit>(form, "EditPWD")->setText("720583");
    find<QToolButton>(form, "BtnPWDOK")->click();
    ASSERT_TRUE(pages->isTabVisible(1));
    find<QSpinBox>(form, "EditSliceNum")->setValue(0);
    find<QPushButton>(form, "BtnSetSliceNum")->click(); // the engine keeps its count
    EXPECT_EQ(CurrentCamera->SliceCount(), 0);
    find<QSpinBox>(form, "EditSliceNum")->setValue(2);
    find<QPushButton>(form, "BtnSetSliceNum")->click();
    ASSERT_EQ(CurrentCamera->SliceCount(), 2);
    auto *list = find<QComboBox>(form, "ComboBoxSlice");
    for (const auto &[index, rows] : {std::pair{0, TSliceRows{0, 20}}, {1, TSliceRows{645, 30}}}) {
        list->setCurrentIndex(index);
        SliceSetupFrame->PlacedSliceFrame()->SetRows(rows);
        find<QPushButton>(form, "BtnSetSliceRect")->click();
    }
    tSLICERect stored{};
    ASSERT_EQ(CVVELDA_GetDeviceSpectrometerSliceRect(1, 2, &stored), 1);
    EXPECT_EQ(stored.StartRowNum, 645);
    EXPECT_EQ(stored.RowNum, 30);
    EXPECT_EQ(CurrentCamera->Slice(1)->SliceRect().RowNum, 20);

    // Slice 1 covers dark rows 0..19: shown, they become 20 grey levels brighter than 20..39.
    list->setCurrentIndex(0);
    SliceSetupFrame->PlacedSliceFrame()->findChild<QCheckBox *>("CheckShowSlice")->click();
    ASSERT_TRUE(framesArrive());
    const double lit = meanOfRows(view.Picture(), 0, 20);
    const double dark = meanOfRows(view.Picture(), 20, 20);
    EXPECT_NEAR(lit - dark, 20.0, 1.5);

    // With slices the engine takes spectrometer mode: the window hides, spectra arrive.
    modeItem(form, 1)->click();
    EXPECT_EQ(CurrentCamera->OperationMode(), NOXOM_MULCHANL);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(pages->tabText(1), "Spectrometer Setup");
    EXPECT_TRUE(waitFor([] { return CurrentCamera->Slice(2)->HasResult(); }));

    find<QToolButton>(form, "BtnGrabContinue")->click();
    form.close();
    EXPECT_EQ(DeviceCtrlFrame, nullptr);
    EXPECT_FALSE(EngineStarted);
}

} // namespace
} // namespace nox
