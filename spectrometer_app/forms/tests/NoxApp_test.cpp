// The operator program on the simulated bus with the real engines: single instance, the
// device dialog, the main window's start, grabs whose spectra arrive through the message loop
// that Qt pumps, the export of both kinds of file, and the shutdown.

#include "DataModule.h"
#include "DeviceSelect.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"
#include "SeriesGridModel.h"
#include "UnitDataManageCenter.h"
#include "UnitSpectroDisplay.h"

#include "ProgramDriver.h"
#include "QtTestApplication.h"
#include "SimulatedSpectrometer.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <sstream>

// Runs the whole operator program on the simulated spectrometer with the real engines in one
// scenario. The steps run in order: take the single-instance guard, install the message pump,
// answer the device dialog, then open the main window. Grabs follow, and their results arrive
// through Qt's event loop, which waitFor pumps until each condition holds. Both export formats go
// through a prompter whose save answers are queued, and closing the main window must stop the
// engines and clear every global form slot.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::chooseDevice;
using test::waitFor;

// Answers the save dialog from a queue and keeps every message.
struct AnsweringPrompter : Prompter {
    // Messages are recorded rather than shown, so a test can count and compare them.
    void Message(QWidget *, const QString &text) override { messages.push_back(text); }
    std::optional<QString> SaveFileName(QWidget *, const SaveDialogRequest &request) override
    {
        requests.push_back(request);
        // An empty queue answers like a cancelled dialog.
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QStringList messages;
    std::vector<SaveDialogRequest> requests;
    std::deque<std::optional<QString>> answers;
};

std::vector<std::string> linesOf(const std::string &path)
{
    std::string text;
    EXPECT_TRUE(cvp::readFile(path, text)) << path;
    std::vector<std::string> lines;
    std::istringstream in(text);
    // The lines are split on '\n' only, so each keeps its trailing '\r', and the export checks
    // expect that '\r'.
    for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
    return lines;
}

class NoxAppTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The simulated scene lives in the test's temporary folder, and the application folders
        // are then set from it.
        test::useSpectrometerScene(folder_);
        SetApplicationFolders();
    }

    cvp::test::TempFolder folder_;
    AnsweringPrompter prompter_;
};

TEST_F(NoxAppTest, SelectsTheDeviceGrabsSpectraAndExportsThem)
{
    test::seedSpectrometerDataFolder();
    const auto guard = TakeSingleInstance(prompter_);
    ASSERT_NE(guard, nullptr);
    // A second claim while the guard lives fails, and the operator is told once.
    EXPECT_EQ(TakeSingleInstance(prompter_), nullptr);
    EXPECT_EQ(prompter_.messages, QStringList{"The Application is already running!"});
    // The engine's messages reach the forms only through Qt's loop once the pump is installed, so
    // every later wait must process events.
    InstallMessagePump(*qApp);

    const uint8_t status = chooseDevice([](TDeviceForm &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Device Selection");
        EXPECT_EQ(dialog.size(), QSize(213, 270));
        const auto items =
            dialog.findChild<QGroupBox *>("DeviceRadioGroup")->findChildren<QRadioButton *>();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]->text(), "NOX-000777_SN-000777");
        EXPECT_TRUE(items[0]->isChecked());
        auto *bits = dialog.findChild<QGroupBox *>("BitSelectRadioGroup");
        EXPECT_FALSE(bits->isEnabled());
        EXPECT_EQ(bits->findChildren<QRadioButton *>()[1]->text(), "12 Bit");
        EXPECT_TRUE(bits->findChildren<QRadioButton *>()[1]->isChecked());
        // Neither close nor reject dismisses the dialog; chooseDevice clicks OK after this
        // callback returns.
        dialog.close(); // the close box and Escape leave it open
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
    });
    ASSERT_EQ(status, StartupDeviceAdded);
    ASSERT_TRUE(CurrentCamera);
    EXPECT_TRUE(DevicesInitialised);
    EXPECT_EQ(CurrentCamera->SliceCount(), 2);
    EXPECT_EQ(CurrentCamera->DataPath(), cvp::dataRoot() + "NOX-000777_SN-000777/");

    TFrmMain form(prompter_);
    form.show();
    EXPECT_TRUE(EngineStarted);
    EXPECT_EQ(form.windowTitle(), "Corvane NOX");
    EXPECT_EQ(form.findChild<QLabel *>("StatusPaneDeviceID")->text(), "Device ID: 1");
    EXPECT_EQ(form.findChild<QLabel *>("StatusPaneDeviceType")->text(), "ICX205AL");
    EXPECT_EQ(form.findChild<QLabel *>("StatusPaneDeviceInfo")->text(), "NOX-000777_SN-000777");
    EXPECT_EQ(CurrentCamera->OperationMode(), NOXOM_MULCHANL); // Para.Ini's default
    auto *pages = form.findChild<QTabWidget *>("RzPageControl1");
    EXPECT_EQ(pages->tabText(1), "Spectrometer Setup");
    EXPECT_TRUE(pages->isTabVisible(1));

    // The first display form is up; the manager gives it both slices and their difference.
    ASSERT_NE(SpectroDisplayForms[0], nullptr);
    TFrmSpectroDisplay &display = *SpectroDisplayForms[0];
    EXPECT_TRUE(display.isVisible());
    test::expectBesideMainWindow(display, form);
    ASSERT_NE(FrmDataDeviceManagement, nullptr);
    TSourceEditors &editors = FrmDataDeviceManagement->Editors;
    // Selecting row 1 loads display form 1 into the editors. The three source combos are set and
    // then applied with OK.
    FrmDataDeviceManagement->StringGridFrmListClick(1);
    EXPECT_EQ(editors.EditFormIndex->value(), 1);
    editors.ComboBoxSeries1Src->setCurrentIndex(1);
    editors.ComboBoxSeries2Src->setCurrentIndex(2);
    editors.ComboBoxSeries3Src->setCurrentIndex(2);
    editors.BtnOK->click();
    // Switching the axis unit needs wavelength data in both of the sources.
    display.DisplayFrame1->ToolBtnAxis->click(); // both slices know their wavelengths
    EXPECT_EQ(display.DisplayFrame1->BottomAxisTitle(), "Wavelength(nm)");

    form.findChild<QToolButton *>("RzToolButton2")->click();
    ASSERT_TRUE(waitFor([] {
        return CurrentCamera->Slice(1)->HasResult() && CurrentCamera->Slice(2)->HasResult();
    }));
    const TCCDSlice &slice = *CurrentCamera->Slice(1);
    EXPECT_EQ(slice.PixelCount(), 1392);
    EXPECT_DOUBLE_EQ(slice.Wavelength()[0], 340.0);
    EXPECT_DOUBLE_EQ(slice.Wavelength()[100], 376.0);
    const auto &ccd = slice.OutputData().CCDData;
    // A maximum above the minimum shows that the grabbed spectrum is not flat.
    EXPECT_GT(*std::max_element(ccd, ccd + 1392), *std::min_element(ccd, ccd + 1392));

    // Continuous grabbing keeps the slices fed until it is stopped.
    auto *continuous = form.findChild<QToolButton *>("BtnGrabContinue");
    continuous->click();
    EXPECT_EQ(continuous->property("imageIndex").toInt(), TFrmMain::GrabbingImage);
    // The CCD array is read in place, so a copy is kept and continuous grabbing is shown by that
    // memory changing.
    const std::vector<double> before(ccd, ccd + 1392);
    EXPECT_TRUE(waitFor([&] { return !std::equal(before.begin(), before.end(), ccd); }, 5000));

    // The display form shows both slices' calibrated spectra over their wavelengths.
    const TDisplayFrame &chart = *display.DisplayFrame1;
    // Series 2 is waited for separately, because it is filled after the two slice series it is
    // taken from.
    ASSERT_TRUE(waitFor([&] { return chart.Series(2)->data()->size() == 1392; }, 5000));
    EXPECT_EQ(chart.Series(0)->data()->size(), 1392);
    EXPECT_EQ(chart.Series(1)->data()->size(), 1392);
    EXPECT_DOUBLE_EQ(chart.Series(0)->data()->at(0)->key, 340.0);
    EXPECT_DOUBLE_EQ(chart.Series(0)->data()->at(100)->key, 376.0);
    // The pane shows the exposure of the result shown, which follows the settings the main
    // window sends a second after the start with the next result.
    EXPECT_TRUE(waitFor(
        [&] { return chart.PaneExpTime->text() == QString::number(CurrentCamera->ExposureTime()); },
        5000))
        << chart.PaneExpTime->text().toStdString() << " shown, the camera at "
        << CurrentCamera->ExposureTime();
    EXPECT_EQ(chart.GridModel(0).rowCount(), 1392);
    // The grid's column 1 holds the wavelength with three decimals, 376.000 at pixel 100.
    EXPECT_EQ(chart.GridModel(0).Cell(100, 1), "376.000");
    EXPECT_FALSE(chart.GridModel(0).Cell(100, 3).isEmpty());
    continuous->click();
    EXPECT_EQ(continuous->property("imageIndex").toInt(), TFrmMain::GrabIdleImage);

    const std::string nxd = folder_.path() + "/spectra.nxd";
    const std::string csv = folder_.path() + "/spectra.csv";
    // One answer for each of the three save requests, in the order they are triggered below; the
    // last one cancels.
    prompter_.answers = {QString::fromStdString(nxd), QString::fromStdString(csv), std::nullopt};
    form.findChild<QToolButton *>("FrmMainTBBtnSave")->click();
    form.findChild<QAction *>("CSVFile1")->trigger();
    form.findChild<QToolButton *>("FrmMainTBCSV")->click(); // cancelled
    ASSERT_EQ(prompter_.requests.size(), 3u);
    EXPECT_EQ(prompter_.requests[0].Filter, "Corvane NOX Spectro-Data Files(*.nxd)|*.nxd");
    EXPECT_EQ(prompter_.requests[1].DefaultExt, "csv");
    for (const auto &[path, sep] :
         {std::pair{nxd, std::string("\t")}, std::pair{csv, std::string(",")}}) {
        const auto lines = linesOf(path);
        // 11 header lines, plus for each of the 2 slices 2 lines of its own and 1392 pixel rows:
        // 11 + 2 × 1394 = 2799.
        ASSERT_EQ(lines.size(), 11u + 2 * (2 + 1392)) << path;
        EXPECT_EQ(lines[0], "@Corvane_NOX_Spectrum_Data" + sep + "100\r");
        EXPECT_EQ(lines[2], "NOX-000777\r");
        EXPECT_EQ(lines[4], "SlicesNumber" + sep + "2\r");
        EXPECT_EQ(lines[6],
                  "ExposureTime" + sep + std::to_string(CurrentCamera->ExposureTime()) + "\r");
        EXPECT_EQ(lines[11], "SliceIndex" + sep + "1\r");
        // Twenty-six characters cover the pixel index, a separator, the 23-character wavelength
        // field and the next separator.
        EXPECT_EQ(lines[13].substr(0, 26), "0" + sep + " 3.40000000000000E+0002" + sep);
    }

    // A folder that does not exist makes the save fail, and the operator gets exactly one message.
    prompter_.answers = {QString::fromStdString(folder_.path() + "/missing/spectra.nxd")};
    prompter_.messages.clear();
    form.findChild<QAction *>("SaveAs1")->trigger();
    EXPECT_EQ(prompter_.messages.size(), 1);

    // Closing the main window stops the engine, uninitialises the devices and empties every
    // display slot and the management form pointer.
    form.close();
    EXPECT_FALSE(EngineStarted);
    EXPECT_FALSE(DevicesInitialised);
    for (const TFrmSpectroDisplay *slot : SpectroDisplayForms) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(FrmDataDeviceManagement, nullptr);
}

} // namespace
} // namespace nox
