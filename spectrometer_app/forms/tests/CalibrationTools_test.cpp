// The two calibration tools end to end on the simulated bus with the real engines: the
// program starts as an operator starts it, the tools' forms drive the measurement through the
// main window's requests, and what they save is held against the simulator's own truth.
//   - exposure-time correction: the detector's nonlinearity is flattened;
//   - absolute irradiance: a blackbody lamp of known irradiance is read back as that curve.

#include "DeviceSelect.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"
#include "UnitAbsIrradCali.h"
#include "UnitETC.h"

#include "QtTestApplication.h"
#include "RecordingPrompter.h"
#include "SimulatedSpectrometer.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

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
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

constexpr double FullScale = 4095.0;

// The lamp scene of the demonstration spectrometer, seen through a detector whose response
// falls off on both sides of 590 nm, which the calibration has to undo; the ETC scene lights it
// evenly and lets the detector lose a tenth of its signal at full scale. The engine corrects the
// raw values before it subtracts the dark, while the tool measures dark-subtracted ones: that scene
// has no dark offset, so the two agree.
constexpr const char *LampScene = R"([Device1]
ModuleNo=CV-MV31PL
SerialNo=SN-000777
UserSerialNo=NOX-000777
Source=lamp
LampTemperature=2856
Response=bell
Slices=300-340,640-680
WavelengthCoeffs=340,0.36,0,0
DarkLevel=64
ReadNoise=1
Gain=200

[Bus]
Clock=free
)";

constexpr const char *NonlinearScene = R"([Device1]
ModuleNo=CV-MV31PL
SerialNo=SN-000777
UserSerialNo=NOX-000777
Source=flat
Nonlinearity=0.1
DarkLevel=0
ReadNoise=1
Gain=200

[Bus]
Clock=free
)";

// Runs Qt's loop, and with it the engine's, until `done` holds; false after `ms`.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Planck's law up to a factor, as the simulated lamp shines.
double blackbody(double nm, double kelvin)
{
    const double metres = nm * 1e-9;
    return 1.0 / (std::pow(metres, 5) * std::expm1(1.438776877e-2 / (metres * kelvin)));
}

// The lamp's irradiance as the simulator scales it: 1 at its brightest sensor column.
double lampIrradiance(double nm)
{
    double peak = 0.0;
    for (int x = 0; x < 1392; ++x) peak = std::max(peak, blackbody(340.0 + 0.36 * x, 2856.0));
    return blackbody(nm, 2856.0) / peak;
}

class CalibrationToolsTest : public testing::Test
{
protected:
    // The program up to its main window over `scene`, slices 1 and 2 stored as scripts/run
    // stores them (inside the lamp scene's lit rows).
    void startProgram(const char *scene)
    {
        ASSERT_TRUE(cvp::writeFileAtomically(folder_.path() + "/scene.ini", scene));
        ::setenv("CVUSB_SIMULATOR", (folder_.path() + "/scene.ini").c_str(), 1);
        SetApplicationFolders();
        // Calibrations saved by an earlier run must not take part.
        for (const auto &entry : std::filesystem::directory_iterator(cvp::dataRoot()))
            std::filesystem::remove_all(entry.path());
        test::seedSpectrometerDataFolder();
        guard_ = TakeSingleInstance(prompter_);
        ASSERT_NE(guard_, nullptr);
        InstallMessagePump(*qApp);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<TDeviceForm *>(w); dialog && dialog->isVisible()) {
                    poll.stop();
                    dialog->findChild<QPushButton *>("OKButton")->click();
                }
        });
        poll.start(10);
        ASSERT_EQ(RunDeviceDialog(), StartupDeviceAdded);
        form_ = std::make_unique<TFrmMain>(prompter_);
        form_->show();
        ASSERT_TRUE(EngineStarted);
        ASSERT_NE(FrmETC, nullptr);
        ASSERT_NE(FrmAbs, nullptr);
        ASSERT_EQ(CurrentCamera->OperationMode(), NOXOM_MULCHANL);
        ASSERT_EQ(CurrentCamera->SetTotalAvgFrameNum(8), 1); // quiet enough for 0.1 %
    }

    void TearDown() override
    {
        if (form_) form_->close();
        form_.reset();
    }

    // The dark of slice 1 at the scene's dark level, as a dark setup would store it.
    static void storeDark()
    {
        const std::vector<double> dark(MAX_CCD_POINTS, 64.0);
        ASSERT_EQ(CurrentCamera->Slice(1)->SetDarkData(dark), 1);
    }

    // The mean dark-subtracted output of slice 1 over `first`..`last` at `exposure`, through
    // the main window's pixel-monitor request.
    static double meanOutput(int32_t exposure, int32_t first, int32_t last)
    {
        EXPECT_EQ(CurrentCamera->SetExposureTime(exposure), 1);
        auto &request = SpectroRequests.PixelMonitorRequest;
        request = {first, last, 0, 1};
        for (int attempt = 0; attempt < 10; ++attempt) {
            request.Requested = 1;
            FrmMain->GrabOneFrame();
            EXPECT_TRUE(waitFor([&] { return request.Requested == 0; }));
            if (SpectroRequests.PixelMonitorResult.ExposureTime == CurrentCamera->ExposureTime())
                return SpectroRequests.PixelMonitorResult.MeanDarkSub;
        }
        ADD_FAILURE() << "no result at " << exposure << " us";
        return 0.0;
    }

    // Ticks a tool as its one-second timer would, but as soon as the main window has served
    // the tool's request and a fifth of the second has passed: within a second the camera's
    // buffer has long sent the frames taken before an exposure change, and a tick that came
    // sooner would spend the tool's patience on them. False when the tool stops early or
    // after two minutes.
    static bool runTool(const std::function<bool()> &timerOn, const std::function<void()> &tick,
                        const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > 120000 || !timerOn()) return false;
            QElapsedTimer sinceTick;
            sinceTick.start();
            waitFor([&] {
                return SpectroRequests.PixelMonitorRequest.Requested == 0 &&
                       SpectroRequests.RawDataRequest.Requested == 0 && sinceTick.elapsed() >= 200;
            });
            tick();
        }
        return true;
    }

    cvp::test::TempFolder folder_;
    test::RecordingPrompter prompter_;
    std::unique_ptr<cvp::NamedMutex> guard_;
    std::unique_ptr<TFrmMain> form_;
};

TEST_F(CalibrationToolsTest, ExposureTimeCorrectionFlattensTheDetectorsNonlinearity)
{
    startProgram(NonlinearScene);
    if (HasFatalFailure()) return;
    TFrmETC &form = *FrmETC;
    form.show();
    auto *slices = form.findChild<QComboBox *>("ComboBoxSpectrometer");
    ASSERT_EQ(slices->count(), 3);
    slices->setCurrentIndex(1);
    form.ComboBoxSpectrometerChange();
    constexpr int32_t First = 100, Last = 400;
    form.findChild<QSpinBox *>("FrmETCEditStartPixel")->setValue(First);
    form.findChild<QSpinBox *>("FrmETCEditEndPixel")->setValue(Last);
    form.findChild<QSpinBox *>("EditMaxCCDOutput")->setValue(3000);
    form.findChild<QGroupBox *>("RadioGroupSetET")->findChildren<QRadioButton *>()[0]->click();
    form.findChild<QPushButton *>("BtnStartETC")->click();
    TETCCalibration &tool = form.Tool();
    EXPECT_EQ(tool.Caption(), "Set AuoExposure Time...Stop");
    ASSERT_TRUE(runTool([&] { return tool.TimerOn(); }, [&] { form.TimerFrmETCTimer(); },
                        [&] { return tool.CurrentState() == TETCCalibration::State::Finished; }))
        << prompter_.messages.join('|').toStdString();
    EXPECT_TRUE(prompter_.messages.isEmpty()) << prompter_.messages.join('|').toStdString();
    EXPECT_EQ(form.findChild<QPushButton *>("BtnStartETC")->text(), "ETC Calibration Finished");
    const auto top = tool.MeasuredData().back();
    EXPECT_NEAR(top.Y, 3000.0, 0.02 * 3000.0);

    // Output per exposure time of the bare detector, over the range the tool measured.
    std::vector<int32_t> exposures;
    for (int k = 1; k <= 5; ++k) exposures.push_back(static_cast<int32_t>(top.X * k / 5 / 50) * 50);
    const auto spread = [&] {
        std::vector<double> ratios;
        for (int32_t e : exposures) ratios.push_back(meanOutput(e, First, Last) / e);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        return *high / *low - 1.0;
    };
    EXPECT_GT(spread(), 0.05); // the detector bends by several per cent

    auto *degree = form.findChild<QSpinBox *>("EditPolyDegreeData");
    ASSERT_TRUE(degree->isEnabled());
    degree->setValue(4);
    ASSERT_EQ(tool.CoefficientCells().size(), 4u);
    auto *save = form.findChild<QPushButton *>("btnFrmETCSave");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    EXPECT_TRUE(prompter_.messages.isEmpty()) << prompter_.messages.join('|').toStdString();
    const TETCCalibPara &saved = CurrentCamera->Slice(1)->SpectroProperty().ETCCalibPara;
    EXPECT_EQ(saved.PolyDegree, 4);
    ASSERT_EQ(CurrentCamera->Slice(1)->SetETCStatus(1), 1);
    EXPECT_LT(spread(), 0.005);
}

TEST_F(CalibrationToolsTest, AbsoluteIrradianceRecoversTheLampsCurve)
{
    startProgram(LampScene);
    if (HasFatalFailure()) return;
    storeDark();
    // The lamp's table, as its maker supplies it: 1-nm steps, tab-delimited.
    std::ostringstream table;
    table.precision(17);
    for (int nm = 300; nm <= 1100; ++nm) table << nm << '\t' << lampIrradiance(nm) << "\r\n";
    const std::string lampFile = folder_.path() + "/lamp.txt";
    ASSERT_TRUE(cvp::writeFileAtomically(lampFile, table.str()));

    TFrmAbs &form = *FrmAbs;
    form.show();
    auto *slices = form.findChild<QComboBox *>("ComboBoxSpectrometer");
    slices->setCurrentIndex(1);
    form.ComboBoxSpectrometerChange();
    TAbsIrradCalibration &tool = form.Tool();
    ASSERT_EQ(tool.SliceSlot(), 1);

    QTimer answer; // the importer's file dialog
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            files->findChild<QLineEdit *>("fileNameEdit")
                ->setText(QString::fromStdString(lampFile));
            static_cast<QDialog *>(files)->accept();
        }
    });
    answer.start(10);
    form.findChild<QPushButton *>("FrmAbsBtnLoadFirst")->click();
    answer.stop();
    ASSERT_EQ(tool.Lamp(1).Points.size(), 504u); // 339 .. 842 nm
    form.findChild<QPushButton *>("RzButton1")->click();
    ASSERT_EQ(tool.Lamp(1).Terms, 8);

    // An exposure that brings the brightest pixel near 3000 counts.
    auto *exposure = form.findChild<QDoubleSpinBox *>("FrmAbsEditETFirst");
    meanOutput(2000, 0, 1391);
    const auto &probed = CurrentCamera->Slice(1)->OutputData().DarkSubData;
    const double probe = *std::max_element(probed, probed + 1392);
    const double ms = std::floor(2.0 * 3000.0 / probe * 10.0) / 10.0;
    exposure->setValue(ms);
    form.findChild<QPushButton *>("FrmAbsBtnSetETFirst")->click();
    auto *start = form.findChild<QPushButton *>("FrmAbsBtnGetRawFirst");
    start->click();
    ASSERT_TRUE(runTool([&] { return tool.TimerOn(); }, [&] { form.FrmAbsTimerTimer(); },
                        [&] { return start->text() == "Start"; }))
        << start->text().toStdString();
    EXPECT_EQ(tool.Lamp(1).AcquiredExposure, CurrentCamera->ExposureTime());
    form.findChild<QSpinBox *>("FrmAbsBoxSize1")->setValue(5);
    form.findChild<QToolButton *>("FrmAbsBtnSmooth1")->click();
    form.findChild<QPushButton *>("FrmAbsBtnCalc_f")->click();
    EXPECT_EQ(tool.AICRecord().Existed, 1);
    form.findChild<QPushButton *>("FrmAbsBtnSave")->click();
    EXPECT_TRUE(prompter_.messages.isEmpty()) << prompter_.messages.join('|').toStdString();

    // A later spectrum at another exposure, read as irradiance by the engine.
    const int32_t later = static_cast<int32_t>(ms * 800.0) / 50 * 50;
    meanOutput(later, 0, 1391);
    const TCCDSlice &slice = *CurrentCamera->Slice(1);
    const TOutputData &out = slice.OutputData();
    int checked = 0;
    double worst = 0.0;
    for (int p = 0; p < slice.PixelCount(); ++p) {
        if (out.DarkSubData[p] <= 0.1 * FullScale) continue;
        const double truth = lampIrradiance(slice.Wavelength()[p]);
        worst = std::max(worst, std::fabs(out.AbsIntenData[p] / truth - 1.0));
        ++checked;
    }
    EXPECT_GT(checked, 500);
    EXPECT_LT(worst, 0.01);
}

} // namespace
} // namespace nox
