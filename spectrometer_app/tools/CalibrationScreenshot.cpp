// Pictures of the wavelength calibration on the simulated mercury-argon lamp: the chart frame's
// calibration page after its lines were marked and fitted, the fit's result box, the
// reference-set editor (list and edit page) and the reference and dark setup form:
//   nox_calibration_screenshot OUTPUT_FOLDER
// Run under a real display with CV_DATA_DIR naming an empty data folder and CVUSB_SIMULATOR the
// lamp scene simulator/scenes/spectrometer-hgar.ini (scripts/screenshot).

#include "FrameDisplay.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"
#include "RefDarkSetup.h"
#include "UnitMsgBox.h"
#include "WavCalibPage.h"
#include "calibrationSetting.h"

#include "CV_VELDA_SDK.h"

#include <cvplatform/Locale.h>

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdio>

namespace
{

// Where the lamp's lines fall on the slice by the scene's optics: (nm, pixel).
constexpr std::pair<double, int> MarkedLines[] = {
    {296.728, 51},  {365.015, 190},  {435.833, 336},  {546.074, 567},  {696.543, 891},
    {738.393, 984}, {763.511, 1039}, {811.531, 1147}, {852.144, 1238}, {912.297, 1376}};

// Runs the event loop for a fixed time, whatever happens, so timers, replots and simulated device
// traffic can advance.
void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Slices 1 and 2 in the lit rows, with a calibration the optics no longer follow.
bool seedDataFolder()
{
    // The device is always uninitialised once opened, even when a save failed. The result is still
    // false in that case, because `seeded` is computed first.
    if (CVVELDA_InitDevice() != 1 || CVVELDA_AddDeviceToWorkingSet(1) != 1) return false;
    const tSLICERect first{305, 0, 30, 1392}, second{645, 0, 30, 1392};
    // Slice 1's calibration maps pixel p to 340 + 0.36·p nm. Pixel 567 thus reads 544.12 nm, while
    // the scene puts the 546.074 nm line there. That gap is what the fit must correct.
    const double calibration[8] = {340, 0.36, 0, 0, -944.4444444444, 2.7777777778, 0, 0};
    const bool seeded = CVVELDA_SaveDeviceSpectrometerNum(1, 2) == 1 &&
                        CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &first) == 1 &&
                        CVVELDA_SaveDeviceSpectrometerSliceRect(1, 2, &second) == 1 &&
                        CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, calibration) == 1;
    return CVVELDA_UnInitDevice() == 1 && seeded;
}

bool writeReferenceSets()
{
    // The sets are written with the locale's separator, as the program writes its own file.
    // "Mercury-Argon" and "Lab lamp" both hold the ten marked lines.
    nox::WavelengthSetFile sets(nox::AppDataPath + nox::WavelengthSetsFileName,
                                cvp::decimalSeparator());
    std::vector<double> lamp;
    for (const auto &[nm, pixel] : MarkedLines) lamp.push_back(nm);
    return sets.AppendSet("Mercury", {nox::MercuryLines.begin(), nox::MercuryLines.end()}) &&
           sets.AppendSet("Argon", {nox::ArgonLines.begin(), nox::ArgonLines.end()}) &&
           sets.AppendSet("Mercury-Argon", lamp) && sets.AppendSet("Lab lamp", lamp);
}

void answerDeviceDialog(QTimer &poll)
{
    // A blocked dialog is closed by polling: the first visible top-level window with an OKButton
    // gets clicked. The poll is stopped before the click, so it fires once. `poll` is captured by
    // reference and must outlive the dialog.
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *ok = w->findChild<QPushButton *>("OKButton");
            if (ok == nullptr || !w->isVisible()) continue;
            poll.stop();
            ok->click();
        }
    });
    poll.start(20);
}

void shiftClick(nox::TDisplayFrame &frame, double x)
{
    // The chart's x value is converted to a widget pixel at height 120. The cursor moves there,
    // and then a shift+left press is sent. The local QPointingDevice is enough because sendEvent
    // delivers synchronously.
    const QPoint at(int(std::lround(frame.MainChart->xAxis->coordToPixel(x))), 120);
    frame.MoveCursorTo(at);
    const QPointingDevice mouse;
    QMouseEvent press(QEvent::MouseButtonPress, at, frame.MainChart->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier, &mouse);
    QApplication::sendEvent(frame.MainChart, &press);
}

// Marks the lines with the peak finder, fits, and saves the page and the result box.
bool saveCalibrationPage(nox::TDisplayFrame &frame, const QString &folder)
{
    const auto &slice = *nox::CurrentCamera->Slice(1);
    // The x data are pixel indices 0 to 1391, so the chart plots raw counts against pixel. This is
    // why MarkedLines' pixel positions can be clicked directly.
    std::vector<double> x(1392);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(i);
    frame.SetSeriesPoints(0, x, std::span<const double>(slice.OutputData().CCDData, 1392));
    frame.Replot();
    frame.RzPageControl1->setCurrentIndex(1);
    frame.LoadCalibSetNames();
    frame.findChild<QComboBox *>("ComBoBoxCalibSet")->setCurrentIndex(3);
    frame.findChild<QCheckBox *>("CheckBoxEnableDataSet")->click();
    frame.findChild<QCheckBox *>("CheckBoxAutoFill")->click();
    frame.findChild<QCheckBox *>("CheckBoxPeakTools")->click();
    pumpFor(300);
    // Each click lands 2 pixels past the scene's line position, so marking relies on the peak
    // tools enabled just above.
    for (const auto &[nm, pixel] : MarkedLines) shiftClick(frame, pixel + 2);

    bool boxSaved = false;
    QTimer poll;
    // The fit's result box is modal, so the fit click does not return until it closes. This timer,
    // armed beforehand, grabs and accepts the box from inside that modal loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<nox::TFrmMsgBox *>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll.stop();
        pumpFor(300);
        boxSaved = box->grab().save(folder + "/calibration-result.png");
        box->RzDialogButtons1ClickOk();
    });
    poll.start(20);
    frame.findChild<QToolButton *>("ToolBarCalibCurveFit")->click();
    // The cursor is parked on pixel 567, the 546.074 nm line, before the page is grabbed.
    frame.MoveCursorTo(QPoint(int(std::lround(frame.MainChart->xAxis->coordToPixel(567))), 120));
    pumpFor(500);
    return frame.grab().save(folder + "/calibration-page.png") && boxSaved;
}

bool saveSetEditor(const QString &folder)
{
    nox::TFrmCalibrationSetting &editor = *nox::FrmCalibrationSetting;
    editor.show();
    // The fourth row is selected for the list picture. The edit picture then shows a new set built
    // from four rows of lamp type 1's table.
    editor.findChild<QTableWidget *>("StringGridCalibSet")->setCurrentCell(3, 0);
    pumpFor(300);
    bool saved = editor.grab().save(folder + "/calibration-setting.png");
    editor.ToolBarBtnAddSetClick();
    editor.findChild<QComboBox *>("ComboBoxlampType")->setCurrentIndex(1);
    auto *lamp = editor.findChild<QTableWidget *>("StringGridLampData");
    for (int row : {0, 5, 6, 10}) {
        lamp->setCurrentCell(row, 0);
        editor.BitBtnAddWavelengthClick();
    }
    editor.findChild<QLineEdit *>("EditSetName")->setText("Argon strong lines");
    pumpFor(300);
    saved = editor.grab().save(folder + "/calibration-setting-edit.png") && saved;
    // Cancel discards the draft, so the reference-set file keeps the four sets written at
    // start-up.
    editor.BitBtnCancelClick();
    editor.close();
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        // Exit code 2 means bad usage, and 1 means setup or a picture failed.
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    nox::WidgetPrompter prompter;
    nox::SetApplicationFolders();
    const auto guard = nox::TakeSingleInstance(prompter);
    if (!guard || !seedDataFolder() || !writeReferenceSets()) return 1;
    nox::InstallMessagePump(application);
    QTimer poll;
    // The poll is armed before RunDeviceDialog, which only returns once its dialog is closed.
    answerDeviceDialog(poll);
    if (nox::RunDeviceDialog() != nox::StartupDeviceAdded) return 1;

    nox::TFrmMain form(prompter);
    nox::CreateStartupForms(form, prompter);
    form.show();
    form.findChild<QToolButton *>("RzToolButton2")->click();
    pumpFor(1500);
    // The display frame is a separate window bound to the current camera and slice 1.
    // saveCalibrationPage reads that slice's data.
    nox::TDisplayFrame frame;
    frame.setWindowTitle("Spectrum Display");
    frame.resize(980, 640);
    frame.SetCamera(&nox::CurrentCamera);
    frame.SetSeries1Slice(1);
    frame.show();
    bool saved = saveCalibrationPage(frame, folder);
    saved = saveSetEditor(folder) && saved;
    nox::FormRefDarkSetup->show();
    pumpFor(300);
    saved = nox::FormRefDarkSetup->grab().save(folder + "/ref-dark-setup.png") && saved;
    // The fitted coefficients of slice 1 are printed so a script can compare them with the seeded
    // 340 and 0.36.
    const auto &w = nox::CurrentCamera->Slice(1)->SpectroProperty().WCalibPara.WCalCoeff;
    std::printf("fitted %.6g %.6g %.6g %.6g\n", w[0], w[1], w[2], w[3]);
    form.close();
    // The tool exits with 0 only when every picture was saved.
    return saved ? 0 : 1;
}
