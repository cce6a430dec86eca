#include "CalibrationPictures.h"

#include "GlobalVars.h"
#include "Main.h"
#include "UnitAbsIrradCali.h"
#include "UnitETC.h"

#include <cvplatform/Paths.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr qint64 RunLimitMs = 90000;

void pumpUntil(const std::function<bool()> &done, qint64 limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Ticks a tool as soon as the main window has served its request, not once a second.
void runTool(const std::function<bool()> &timerOn, const std::function<void()> &tick)
{
    QElapsedTimer clock;
    clock.start();
    while (timerOn() && clock.elapsed() < RunLimitMs) {
        pumpUntil(
            [] {
                return nox::SpectroRequests.PixelMonitorRequest.Requested == 0 &&
                       nox::SpectroRequests.RawDataRequest.Requested == 0;
            },
            RunLimitMs);
        tick();
    }
}

void chooseSlice1(QWidget &form)
{
    auto *slices = form.findChild<QComboBox *>("ComboBoxSpectrometer");
    slices->setCurrentIndex(1);
    emit slices->activated(1);
}

bool saveETC(const QString &folder)
{
    nox::TFrmETC &form = *nox::FrmETC;
    form.show();
    chooseSlice1(form);
    form.findChild<QGroupBox *>("RadioGroupSetET")->findChildren<QRadioButton *>()[0]->click();
    // The short-wavelength end is dim enough for fifteen distinct exposures.
    form.findChild<QSpinBox *>("FrmETCEditStartPixel")->setValue(10);
    form.findChild<QSpinBox *>("FrmETCEditEndPixel")->setValue(100);
    form.findChild<QSpinBox *>("EditMaxCCDOutput")->setValue(2000);
    form.findChild<QPushButton *>("BtnStartETC")->click();
    runTool([&] { return form.Tool().TimerOn(); }, [&] { form.TimerFrmETCTimer(); });
    form.findChild<QSpinBox *>("EditPolyDegreeData")->setValue(4);
    pumpUntil([] { return false; }, 300);
    return form.grab().save(folder + "/etc-calibration.png");
}

// The demonstration lamp's irradiance table as its maker would supply it: Planck's law at
// 2856 K, 1 at the brightest sensor column.
std::string lampTable()
{
    const auto planck = [](double nm) {
        const double m = nm * 1e-9;
        return 1.0 / (std::pow(m, 5) * std::expm1(1.438776877e-2 / (m * 2856.0)));
    };
    double peak = 0.0;
    for (int x = 0; x < 1392; ++x) peak = std::max(peak, planck(340.0 + 0.36 * x));
    std::string text;
    for (int nm = 300; nm <= 1100; ++nm)
        text += std::to_string(nm) + "\t" + std::to_string(planck(nm) / peak) + "\n";
    return text;
}

void loadLamp(nox::TFrmAbs &form, const std::string &path)
{
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            files->findChild<QLineEdit *>("fileNameEdit")->setText(QString::fromStdString(path));
            static_cast<QDialog *>(files)->accept();
        }
    });
    answer.start(20);
    form.FrmAbsBtnLoadFirstClick();
}

// `exposureUs` fills about two thirds of the scale at the spectrum's peak.
bool saveAbs(const QString &folder, int32_t exposureUs)
{
    nox::TFrmAbs &form = *nox::FrmAbs;
    form.show();
    chooseSlice1(form);
    const std::string path = folder.toStdString() + "/.lamp-2856K.txt";
    if (!cvp::writeFileAtomically(path, lampTable())) return false;
    loadLamp(form, path);
    std::remove(path.c_str());
    form.findChild<QPushButton *>("RzButton1")->click();
    form.findChild<QDoubleSpinBox *>("FrmAbsEditETFirst")->setValue(0.8 * exposureUs / 1000.0);
    form.findChild<QPushButton *>("FrmAbsBtnSetETFirst")->click();
    form.findChild<QPushButton *>("FrmAbsBtnGetRawFirst")->click();
    runTool([&] { return form.Tool().TimerOn(); }, [&] { form.FrmAbsTimerTimer(); });
    form.findChild<QToolButton *>("FrmAbsBtnSmooth1")->click();
    form.findChild<QPushButton *>("FrmAbsBtnCalc_f")->click();
    pumpUntil([] { return false; }, 300);
    return form.grab().save(folder + "/absolute-irradiance.png");
}

} // namespace

bool saveCalibrationPictures(const QString &folder)
{
    // A tool's message would wait for an operator: it is answered and told on stderr.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "message: %s\n", qPrintable(box->text()));
            box->accept();
        }
    });
    answer.start(50);
    // The dark the demonstration detector shows, as a dark setup would store it.
    nox::CurrentCamera->Slice(1)->SetDarkData(std::vector<double>(MAX_CCD_POINTS, 64.0));
    // The demonstration scene fills about two thirds of the scale at the program's first exposure.
    const int32_t firstExposure = nox::CurrentCamera->ExposureTime();
    const bool etc = saveETC(folder);
    const bool abs = saveAbs(folder, firstExposure);
    nox::FrmMain->GrabContinuous(); // the calibration's start stopped the continuous grab
    return etc && abs;
}
