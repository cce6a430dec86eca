// The wavelength calibration end to end: the whole program on the simulated bus looking at the
// mercury-argon lamp, a slice's spectrum in a chart frame, its lines marked by Shift+click with
// the peak finder on the calibration page, the fit into the slice and its save to the device,
// compared with the simulated optics' true pixel-to-wavelength cubic.

#include "FrameDisplay.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"
#include "UnitMsgBox.h"
#include "WavCalibPage.h"
#include "WavelengthSets.h"

#include "ProgramDriver.h"
#include "QtTestApplication.h"
#include "RecordingPrompter.h"
#include "SimulatedSpectrometer.h"

#include <cvplatform/Locale.h>

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <cmath>

NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

// The optics of the lamp scene (NOX_LAMP_SCENE): they put lamp lines near both ends of the
// slice (296.7 nm at pixel 51, 912.3 nm at pixel 1376).
constexpr std::array<double, 4> TrueCubic{271.25, 0.49716, -2.22e-5, -3.7e-10};
constexpr int32_t SliceColumns = 1392;

// The lamp lines the set holds (nm, as the reference tables give them) and where the simulated
// optics put them: the lines a neighbour blends with or the lamp lacks are left out.
constexpr std::array<double, 20> SetLines{
    296.728, 313.155, 365.015, 404.656, 435.833, 546.074, 696.543, 706.722, 727.294, 738.393,
    750.387, 763.511, 772.376, 794.818, 800.616, 811.531, 826.452, 842.465, 852.144, 912.297};

double trueWavelength(double pixel)
{
    const auto &a = TrueCubic;
    return a[0] + pixel * (a[1] + pixel * (a[2] + pixel * a[3]));
}

double truePixel(double nm)
{
    double lo = 0.0, hi = SliceColumns - 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (trueWavelength(mid) < nm ? lo : hi) = mid;
    }
    return lo;
}

class WavCalibEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("CVUSB_SIMULATOR", NOX_LAMP_SCENE, 1);
        SetApplicationFolders();
    }

    static void shiftClick(TDisplayFrame &frame, double x)
    {
        const QPoint at(int(std::lround(frame.MainChart->xAxis->coordToPixel(x))), 100);
        frame.MoveCursorTo(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, frame.MainChart->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(frame.MainChart, &press);
    }

    static void fitAndClose(TDisplayFrame &frame)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<TFrmMsgBox *>(QApplication::activeModalWidget()))
                box->RzDialogButtons1ClickOk();
        });
        poll.start(5);
        frame.findChild<QToolButton *>("ToolBarCalibCurveFit")->click();
    }

    test::RecordingPrompter prompter_;
};

TEST_F(WavCalibEngineTest, MarkedLampLinesRecoverTheOpticsCubic)
{
    test::seedSpectrometerDataFolder();
    {
        WavelengthSetFile sets(AppDataPath + WavelengthSetsFileName, cvp::decimalSeparator());
        ASSERT_TRUE(sets.AppendSet("HgAr", {SetLines.begin(), SetLines.end()}));
    }
    InstallMessagePump(*QCoreApplication::instance());
    ASSERT_EQ(test::chooseDevice(), StartupDeviceAdded);
    TFrmMain form(prompter_);
    form.show();
    ASSERT_TRUE(EngineStarted);
    form.findChild<QToolButton *>("RzToolButton2")->click();
    ASSERT_TRUE(test::waitFor([] { return CurrentCamera->Slice(1)->HasResult(); }));
    TCCDSlice &slice = *CurrentCamera->Slice(1);
    ASSERT_EQ(slice.PixelCount(), SliceColumns);

    // The slice's raw spectrum as Series 1, by pixel.
    TDisplayFrame frame;
    frame.resize(1400, 800);
    frame.show();
    frame.SetCamera(&CurrentCamera);
    frame.SetSeries1Slice(1);
    std::vector<double> x(SliceColumns);
    for (int i = 0; i < SliceColumns; ++i) x[std::size_t(i)] = i;
    const double *ccd = slice.OutputData().CCDData;
    frame.SetSeriesPoints(0, x, std::span<const double>(ccd, SliceColumns));
    frame.Replot();
    frame.MainChart->replot();

    TWavCalibPage &page = *frame.WavCalibPage;
    page.SetPrompter(prompter_);
    frame.LoadCalibSetNames();
    frame.findChild<QCheckBox *>("CheckBoxEnableDataSet")->click();
    ASSERT_EQ(page.Table().RowCount(), int(SetLines.size()));
    frame.findChild<QCheckBox *>("CheckBoxAutoFill")->click();
    frame.findChild<QCheckBox *>("CheckBoxPeakTools")->click();
    // Each line marked a pixel or two off its top, as a hand does; the peak finder centres it.
    for (std::size_t k = 0; k < SetLines.size(); ++k)
        shiftClick(frame, std::round(truePixel(SetLines[k])) + (k % 2 == 0 ? 2 : -1));
    for (std::size_t k = 0; k < SetLines.size(); ++k)
        EXPECT_NEAR(std::stod(page.Table().Rows()[k].Pixel), truePixel(SetLines[k]), 1.0)
            << SetLines[k];

    fitAndClose(frame);
    ASSERT_TRUE(prompter_.messages.isEmpty()) << prompter_.messages.join("; ").toStdString();
    double worst = 0.0;
    for (int i = 0; i < SliceColumns; ++i)
        worst = std::max(worst, std::fabs(slice.Wavelength()[std::size_t(i)] - trueWavelength(i)));
    EXPECT_LT(worst, 0.05) << "nm over the slice";
    EXPECT_EQ(frame.Series(2)->data()->size(), SliceColumns);

    frame.findChild<QToolButton *>("ToolBarCoeffSave")->click();
    EXPECT_TRUE(prompter_.messages.isEmpty());
    TSpectrometerProperty stored{};
    ASSERT_NE(CVVELDA_GetDeviceSpectrometerProperty(1, 1, &stored), -1);
    for (int j = 0; j < 4; ++j)
        EXPECT_DOUBLE_EQ(stored.WCalibPara.WCalCoeff[j],
                         slice.SpectroProperty().WCalibPara.WCalCoeff[j]);

    form.close();
    EXPECT_FALSE(EngineStarted);
}

} // namespace
} // namespace nox
