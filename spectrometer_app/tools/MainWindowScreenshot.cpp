// Starts the program's forms as an operator would (device dialog answered with OK, main
// window, both slices chosen in the first spectrum display, continuous grab for two seconds,
// a run of each calibration tool, then camera mode with the slice page unlocked) and saves a
// picture of each window, and one of the screen with the first display beside the main window:
//   nox_main_window_screenshot OUTPUT_FOLDER
// Run under a real display (scripts/screenshot uses Xvfb).

#include "CalibrationPictures.h"
#include "DeviceSelect.h"
#include "FrameDeviceCtrl.h"
#include "FrameSliceSetup.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"
#include "UnitDataManageCenter.h"
#include "UnitManager.h"
#include "UnitSpectroDisplay.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace
{

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves the device dialog's picture once it is up, then answers it with OK.
void answerDeviceDialog(QTimer &poll, const QString &folder)
{
    QObject::connect(&poll, &QTimer::timeout, [&poll, folder] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<nox::TDeviceForm *>(w);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            poll.stop();
            pumpFor(300);
            dialog->grab().save(folder + "/device-dialog.png");
            dialog->findChild<QPushButton *>("OKButton")->click();
        }
    });
    poll.start(20);
}

// Display form 1 plots both slices and their difference over the wavelength.
void chooseSources()
{
    nox::TSourceEditors &editors = nox::FrmDataDeviceManagement->Editors;
    nox::FrmDataDeviceManagement->StringGridFrmListClick(1);
    editors.ComboBoxSeries1Src->setCurrentIndex(1);
    editors.ComboBoxSeries2Src->setCurrentIndex(2);
    editors.ComboBoxSeries3Src->setCurrentIndex(2);
    editors.BtnOK->click();
    nox::SpectroDisplayForms[0]->DisplayFrame1->ToolBtnAxis->click();
}

// The screen around the main window and the first display window beside it.
bool saveFirstSpectra(const nox::TFrmMain &form, const QString &folder)
{
    const QRect both = form.frameGeometry() | nox::SpectroDisplayForms[0]->frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, both.x(), both.y(), both.width(), both.height())
        .save(folder + "/first-spectra.png");
}

bool saveSpectrumViews(nox::TFrmMain &form, const QString &folder)
{
    auto *pages = form.findChild<QTabWidget *>("RzPageControl1");
    pages->setCurrentIndex(1);
    pumpFor(200);
    bool saved = form.grab().save(folder + "/spectrometer-page.png");
    pages->setCurrentIndex(0);
    nox::TFrmSpectroDisplay &display = *nox::SpectroDisplayForms[0];
    saved = display.grab().save(folder + "/spectrum-display.png") && saved;
    display.DisplayFrame1->RzPageControl2->setCurrentIndex(1);
    pumpFor(300);
    saved = display.grab().save(folder + "/spectrum-tables.png") && saved;
    display.DisplayFrame1->RzPageControl2->setCurrentIndex(0);
    nox::FrmDataDeviceManagement->show();
    nox::FrmDataDeviceManagement->StringGridFrmListClick(1);
    pumpFor(300);
    saved = nox::FrmDataDeviceManagement->grab().save(folder + "/data-source-manager.png") && saved;
    nox::TFrmManager dialog(&display, &nox::CurrentCamera);
    dialog.Editors.EditFormIndex->setValue(1);
    dialog.show();
    pumpFor(300);
    return dialog.grab().save(folder + "/data-source-dialog.png") && saved;
}

// Camera mode: the device control page, its access panel, the slice page it unlocks with
// slice 1 highlighted, and the image window over the lamp's bands.
bool saveCameraViews(nox::TFrmMain &form, const QString &folder)
{
    auto *operationMode = form.findChild<QGroupBox *>("RadioGroupOperationMode");
    operationMode->findChildren<QRadioButton *>()[0]->click();
    form.findChild<QComboBox *>("ComboBoxExpTimeRange")->setCurrentText("5ms");
    form.findChild<QSlider *>("TrackbarExpTime")->setValue(20);
    pumpFor(1500);
    bool saved = form.grab().save(folder + "/device-control.png");

    const QPointingDevice mouse;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::ShiftModifier, &mouse);
    QApplication::sendEvent(operationMode, &press);
    form.findChild<QLineEdit *>("EditPWD")->setText("720583");
    pumpFor(200);
    saved = form.grab().save(folder + "/device-control-access.png") && saved;
    form.findChild<QToolButton *>("BtnPWDOK")->click();
    nox::SliceSetupFrame->SliceFrame(1)->findChild<QCheckBox *>("CheckShowSlice")->click();
    auto *pages = form.findChild<QTabWidget *>("RzPageControl1");
    pages->setCurrentIndex(1);
    pumpFor(300);
    saved = form.grab().save(folder + "/slice-setup.png") && saved;
    pages->setCurrentIndex(0);

    nox::TImageForm &view = *nox::DeviceCtrlFrame->ImageForm();
    view.resize(760, 560);
    view.verticalScrollBar()->setValue(200);
    pumpFor(2500);
    std::printf("%s\n", qPrintable(view.windowTitle()));
    return view.grab().save(folder + "/camera-image.png") && saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    nox::WidgetPrompter prompter;
    nox::SetApplicationFolders();
    const auto guard = nox::TakeSingleInstance(prompter);
    if (!guard) return 1;
    nox::InstallMessagePump(application);
    QTimer poll;
    answerDeviceDialog(poll, folder);
    if (nox::RunDeviceDialog() != nox::StartupDeviceAdded) return 1;

    nox::TFrmMain form(prompter);
    form.show();
    chooseSources();
    form.findChild<QToolButton *>("BtnGrabContinue")->click();
    pumpFor(2000);
    bool saved = form.grab().save(folder + "/main-window.png");
    saved = saveFirstSpectra(form, folder) && saved;
    saved = saveSpectrumViews(form, folder) && saved;
    saved = saveCalibrationPictures(folder) && saved;
    saved = saveCameraViews(form, folder) && saved;
    form.close();
    return saved ? 0 : 1;
}
