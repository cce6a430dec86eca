// The chart frame's wavelength calibration page offscreen over the recording stand-in of the
// engine: its controls, reference sets, Shift+click filling with and without the peak
// finder, the fit's result box and plot, saving the slice's calibration, and .cal files.

#include "FrameDisplay.h"
#include "GlobalVars.h"
#include "PolyFit.h"
#include "UnitMsgBox.h"
#include "WavCalibPage.h"
#include "WavelengthSets.h"
#include "calibrationSetting.h"

#include "FakeSpectrometerSdk.h"
#include "QtTestApplication.h"

#include <cvplatform/Paths.h>

#include "ChildProcess.h"
#include "LateFifoWriter.h"
#include "SaveFolders.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cerrno>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

// Each test builds a fresh fixture: a one-slice, 1392-pixel camera on the fake SDK whose data path
// is a temporary folder, a wavelength-sets file there holding two sets, and a shown chart frame
// whose calibration page prompts through an AnsweringPrompter. The tests drive the page only
// through its widgets, found by object name, and through synthetic mouse events on the chart. File
// dialogs are answered from paths queued on the prompter, and modal result boxes by a 5 ms timer
// that reads and closes them while the click that opened them is still blocked. Results are read
// back from the table, the slice, the chart series and the fake SDK's records.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::fakeSdk;

// Answers the page's messages and file dialogs without showing anything: messages are collected in
// order, and each save or open request is recorded, then answered with the next queued path.
struct AnsweringPrompter : Prompter {
    void Message(QWidget *, const QString &text) override { messages << text; }
    std::optional<QString> SaveFileName(QWidget *, const SaveDialogRequest &request) override
    {
        saveRequests.push_back(request);
        return next();
    }
    std::optional<QString> OpenFileName(QWidget *, const OpenDialogRequest &request) override
    {
        openRequests.push_back(request);
        return next();
    }
    // Paths are used once each, front first; with the queue empty the answer is std::nullopt, so a
    // dialog asked for after the queued paths run out gets no file.
    std::optional<QString> next()
    {
        if (paths.empty()) return std::nullopt;
        const QString path = paths.front();
        paths.pop_front();
        return path;
    }
    QStringList messages;
    std::deque<QString> paths;
    std::vector<SaveDialogRequest> saveRequests;
    std::vector<OpenDialogRequest> openRequests;
};

class WavCalibPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Reset first so that answers and recorded calls from an earlier test cannot leak into
        // this one.
        test::resetFakeSdk();
        fakeSdk().property.MaxCCDSize = {1392, 1040};
        fakeSdk().property.SliceNum = 1;
        fakeSdk().slices[1].propertyAnswer = 1;
        fakeSdk().slices[1].property.MaxPixelPoints = 1392;
        // CurrentCamera is a global; TearDown resets it so that the next test's fixture does not
        // find this camera.
        CurrentCamera = std::make_unique<TCamera>(1);
        CurrentCamera->SetDevice({"NOX-1", "SN-1"});
        CurrentCamera->SetDataPath(folder_.path());
        TCameraProperty property = fakeSdk().property;
        CurrentCamera->SetCameraProperty(property);
        // Cleared after the camera is set up, so callsOf in a test sees only the calls its own
        // actions make.
        fakeSdk().calls.clear();
        AppDataPath = folder_.path() + "/";
        // Written before the frame is given the camera, so the sets file exists before any test
        // reads it.
        WavelengthSetFile sets(AppDataPath + WavelengthSetsFileName, '.');
        ASSERT_TRUE(sets.AppendSet("Mercury", {404.656, 435.833, 546.074}));
        ASSERT_TRUE(sets.AppendSet("Argon", {696.543}));
        cvp::IniFile ini(AppDataPath + WavelengthSetsFileName);
        // With the second set's name key deleted, the page lists that set as "Set_2", which
        // SetNamesAndLoadingASet relies on.
        ini.deleteKey(CalibSetSection(2), "name");
        ASSERT_TRUE(ini.save());

        frame_.SetCamera(&CurrentCamera);
        page_.SetPrompter(prompter_);
        frame_.resize(1000, 700);
        frame_.show();
    }
    void TearDown() override { CurrentCamera.reset(); }

    // A missing name fails the current test with that name, and the nullptr is still returned to
    // the caller.
    template <class T> T *child(const char *name)
    {
        T *found = frame_.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char *name) { child<QToolButton>(name)->click(); }

    // Series 1 := a baseline of 10 with Gaussian lines (centre, height) of 3 pixels FWHM.
    void plotLines(const std::vector<std::pair<double, double>> &lines, int n = 1392)
    {
        std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            x[std::size_t(i)] = i;
            y[std::size_t(i)] = 10.0;
            // Sigma 1.274 gives 3 pixels FWHM: 1.5 pixels from a centre the exponent is
            // -0.5·(1.5/1.274)² ≈ -0.693, so the line stands at half its height. For centre 300
            // and height 1000, y(300) = 1010 and y(301.5) ≈ 510.
            for (const auto &[centre, height] : lines)
                y[std::size_t(i)] += height * std::exp(-0.5 * std::pow((i - centre) / 1.274, 2));
        }
        // The keys are the indices 0 to n-1, so a chart x coordinate and a table pixel are on the
        // same scale.
        frame_.SetSeriesPoints(0, x, y);
        frame_.Replot();
        frame_.MainChart->replot();
    }

    // The cursor's pixel where the mouse went.
    QString shiftClickAt(double x, Qt::KeyboardModifiers modifiers = Qt::ShiftModifier)
    {
        // The chart coordinate becomes a widget position through the x axis. The cursor is moved
        // there first so that it already sits at the click when the press arrives.
        const QPoint at(int(std::lround(frame_.MainChart->xAxis->coordToPixel(x))), 100);
        frame_.MoveCursorTo(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, frame_.MainChart->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(frame_.MainChart, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, frame_.MainChart->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(frame_.MainChart, &release);
        // Read after the release: without the peak finder this is the pixel that a Shift+click
        // writes into the table.
        return QString::number(std::lround(frame_.CursorX()));
    }

    QStringList pixels() const
    {
        QStringList texts;
        for (const CalibRow &row : page_.Table().Rows()) texts << QString::fromStdString(row.Pixel);
        return texts;
    }

    // Runs a fit, closing its result box; the box's caption and lines.
    QStringList fitAndClose()
    {
        QStringList shown;
        QTimer poll;
        // The fit shows its box modally, so the click does not return until the box is closed; the
        // timer collects the caption and all LineCount lines, then presses OK. If no box appears
        // the list stays empty.
        QObject::connect(&poll, &QTimer::timeout, [&shown] {
            auto *box = qobject_cast<TFrmMsgBox *>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            shown << box->windowTitle();
            for (int i = 0; i < TFrmMsgBox::LineCount; ++i) shown << box->Line(i)->text();
            box->RzDialogButtons1ClickOk();
        });
        poll.start(5);
        click("ToolBarCalibCurveFit");
        return shown;
    }

    cvp::test::TempFolder folder_;
    AnsweringPrompter prompter_;
    TDisplayFrame frame_;
    // Declared after frame_, so the reference is bound only once the frame has been constructed.
    TWavCalibPage &page_ = *frame_.WavCalibPage;
};

TEST_F(WavCalibPageTest, StartsWithTheDataPanelHidden)
{
    // isHidden() == false reads as "shown": the data panel starts hidden while the toolbar panel
    // starts shown.
    EXPECT_FALSE(child<QWidget>("PanelCalibrationData")->isHidden() == false);
    EXPECT_TRUE(child<QWidget>("PanelCalibrationToolbar")->isHidden() == false);
    EXPECT_EQ(child<QCheckBox>("CheckBoxEnableDataSet")->text(), "Enable Data Table");
    EXPECT_EQ(child<QToolButton>("ToolBarCalibSet")->text(), "Cal.Set");
    EXPECT_EQ(child<QToolButton>("ToolBarCalibSet")->toolTip(), "Open Callib Set Table");
    EXPECT_EQ(child<QToolButton>("ToolBarCoeffSet")->toolTip(), "Open Coeff Set Table");
    for (const auto &[name, hint] :
         {std::pair{"TToolBarCalibAdd", "Insert"}, std::pair{"toolbarCalibDel", "Delete"},
          std::pair{"TToolBarCalibClear", "Clear"}, std::pair{"TToolbarCalibSort", "Sort"},
          std::pair{"ToolBarCalibSave", "Save calibration table data"},
          std::pair{"ToolBarCalibOpen", "Load calibration table data"},
          std::pair{"ToolBarCalibCurveFit", "Calc.Curve Fitting"},
          std::pair{"ToolBarCoeffSave", "Save Calibration Coefficients"}})
        EXPECT_EQ(child<QToolButton>(name)->toolTip(), hint);
    auto *degree = child<QSpinBox>("SpinEditPolyDegree");
    EXPECT_EQ(degree->value(), 3);
    EXPECT_EQ(degree->minimum(), 1);
    EXPECT_EQ(degree->maximum(), 3);
    EXPECT_FALSE(degree->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("CheckBoxAutoFill")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("CheckBoxPeakTools")->isEnabled());
    auto *grid = child<QTableView>("StringGridCalibTable");
    // The table starts with four empty rows; the .cal file written in TablesGoToCalFilesAndBack
    // has four lines because of this.
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "Wavelength(nm)");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Pixel Value");
    EXPECT_EQ(frame_.RzPageControl1->tabText(1), "Wav.Calib.");
}

TEST_F(WavCalibPageTest, SetNamesAndLoadingASet)
{
    page_.Table().SetPixel(0, "350");
    // Filling the combo box only names the sets; the table's wavelengths stay empty until the data
    // table is enabled.
    frame_.LoadCalibSetNames();
    auto *sets = child<QComboBox>("ComBoBoxCalibSet");
    ASSERT_EQ(sets->count(), 2);
    EXPECT_EQ(sets->itemText(0), "Mercury");
    EXPECT_EQ(sets->itemText(1), "Set_2");
    EXPECT_EQ(sets->currentIndex(), 0);
    EXPECT_EQ(page_.Table().Rows()[0].Wavelength, "") << "naming the sets loads none";

    // Enabling the data table loads the selected set: the rows shrink to the set's three
    // wavelengths, and the pixel 350 typed earlier stays in row 0.
    child<QCheckBox>("CheckBoxEnableDataSet")->click();
    EXPECT_TRUE(child<QWidget>("PanelCalibrationData")->isHidden() == false);
    EXPECT_FALSE(child<QWidget>("PanelCalibrationToolbar")->isHidden() == false);
    EXPECT_EQ(page_.Table().Rows(),
              (std::vector<CalibRow>{{"404.656", "350"}, {"435.833", ""}, {"546.074", ""}}));
    // Choosing another set reloads the wavelengths, here the single Argon line listed as Set_2,
    // while the pixel column is kept.
    sets->setCurrentIndex(1);
    EXPECT_EQ(page_.Table().Rows(), (std::vector<CalibRow>{{"696.543", "350"}}));
    child<QCheckBox>("CheckBoxEnableDataSet")->click();
    EXPECT_FALSE(child<QWidget>("PanelCalibrationData")->isHidden() == false);
}

TEST_F(WavCalibPageTest, ShiftClicksFillThePixelsDownwards)
{
    plotLines({{300.0, 1000.0}, {700.0, 2000.0}});
    shiftClickAt(298.0);
    EXPECT_EQ(pixels(), (QStringList{"", "", "", ""})) << "Auto-Fill is off";

    // Ticking Auto-Fill also turns on the chart cursor on series 0 and enables the peak-tools box.
    child<QCheckBox>("CheckBoxAutoFill")->click();
    EXPECT_TRUE(frame_.AutoFill);
    EXPECT_TRUE(frame_.CursorActive());
    EXPECT_TRUE(frame_.CheckBoxChartCursor->isChecked());
    EXPECT_EQ(frame_.CursorSeries(), 0);
    EXPECT_TRUE(child<QCheckBox>("CheckBoxPeakTools")->isEnabled());

    // Without the peak finder, row 0 takes the cursor's own pixel near 298, not the line's centre
    // at 300.
    const QString cursor = shiftClickAt(298.0);
    // Each of these clicks is ignored: extra Ctrl, no Shift, and AxisMode 1. None of them writes a
    // row.
    shiftClickAt(703.0, Qt::ShiftModifier | Qt::ControlModifier);
    shiftClickAt(703.0, Qt::NoModifier);
    frame_.AxisMode = 1;
    shiftClickAt(703.0);
    frame_.AxisMode = 0;
    EXPECT_EQ(pixels(), (QStringList{cursor, "", "", ""}));

    // With the peak finder, clicks snap to the nearest Gaussian centre (703 gives 700, 296 gives
    // 300). They fill rows 1 and 2 in click order, and the current row moves on to 3.
    child<QCheckBox>("CheckBoxPeakTools")->click();
    EXPECT_TRUE(frame_.PeakFinder);
    shiftClickAt(703.0);
    shiftClickAt(296.0);
    EXPECT_EQ(pixels(), (QStringList{cursor, "700", "300", ""}));
    EXPECT_EQ(page_.Table().CurrentRow(), 3);
    // On the last row the current row no longer advances, so 702 and then 301 both write row 3,
    // and the later click wins.
    shiftClickAt(702.0);
    shiftClickAt(301.0);
    EXPECT_EQ(pixels(), (QStringList{cursor, "700", "300", "300"})) << "the last row stays current";
    EXPECT_TRUE(prompter_.messages.isEmpty());

    // Unticking Auto-Fill also unticks and disables the peak finder, but leaves the chart cursor
    // on.
    child<QCheckBox>("CheckBoxAutoFill")->click();
    EXPECT_FALSE(frame_.AutoFill);
    EXPECT_FALSE(frame_.PeakFinder);
    EXPECT_FALSE(child<QCheckBox>("CheckBoxPeakTools")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("CheckBoxPeakTools")->isEnabled());
    EXPECT_TRUE(frame_.CursorActive()) << "ViewCursor stays ticked";
}

TEST_F(WavCalibPageTest, TheFitGoesIntoTheSliceAndShowsItsResult)
{
    const std::vector<CalibRow> rows{{"404.656", "180"},
                                     {"435.833", "266"},
                                     {"546.074", "573"},
                                     {"696.543", "990"},
                                     {"811.531", "1310"}};
    // Loading five zeros sizes the table to five rows before each cell is overwritten with the
    // pairs.
    page_.Table().LoadSet(std::vector<double>(rows.size(), 0.0));
    for (int i = 0; i < int(rows.size()); ++i) {
        page_.Table().SetWavelength(i, rows[std::size_t(i)].Wavelength);
        page_.Table().SetPixel(i, rows[std::size_t(i)].Pixel);
    }
    // With no slice set as series 1, the fit shows no box and gives only the NoSeries1Slice
    // message.
    EXPECT_TRUE(fitAndClose().isEmpty());
    EXPECT_EQ(prompter_.messages, QStringList{NoSeries1Slice});

    frame_.SetSeries1Slice(1);
    const QStringList shown = fitAndClose();
    // 11 entries are the caption plus the box's lines. A0 starts with 3 because the pairs run at
    // about (811.531 − 404.656)/(1310 − 180) ≈ 0.36 nm per pixel, so the intercept is about
    // 404.656 − 180·0.36 ≈ 340.
    ASSERT_EQ(shown.size(), 11);
    EXPECT_EQ(shown[0], "Calibration Coefficients");
    EXPECT_TRUE(shown[1].startsWith("A0: 3"));
    EXPECT_TRUE(shown[5].startsWith("DeltaA: "));
    EXPECT_TRUE(shown[10].startsWith("DeltaB: "));
    const TCCDSlice &slice = *CurrentCamera->Slice(1);
    // The fit is written into the slice: its calibration is marked as existing, and pixel 573 maps
    // to within 0.2 nm of 546.074.
    EXPECT_EQ(slice.SpectroProperty().WCalibPara.existed, 1);
    EXPECT_NEAR(slice.Wavelength()[573], 546.074, 0.2);
    // Series 1 holds the five table pairs keyed by pixel; series 2 holds the fitted curve, one
    // point per slice pixel.
    EXPECT_EQ(frame_.Series(1)->data()->size(), 5);
    EXPECT_EQ(frame_.Series(1)->data()->at(0)->key, 180.0);
    EXPECT_EQ(frame_.Series(2)->data()->size(), 1392);
    EXPECT_NEAR(frame_.Series(2)->data()->at(573)->value, slice.Wavelength()[573], 1e-9);
    // Fitting alone does not save to the device; only ToolBarCoeffSave calls the SDK.
    EXPECT_TRUE(fakeSdk().callsOf("SaveDeviceSpectrometerWavCalPara").empty());

    // An SDK answer of -1 makes the save report SaveWavelengthCalibError.
    fakeSdk().answers["SaveDeviceSpectrometerWavCalPara"] = -1;
    click("ToolBarCoeffSave");
    EXPECT_EQ(prompter_.messages.back(), SaveWavelengthCalibError);
    fakeSdk().answers["SaveDeviceSpectrometerWavCalPara"] = 1;
    prompter_.messages.clear();
    click("ToolBarCoeffSave");
    EXPECT_TRUE(prompter_.messages.isEmpty());
    // Eight coefficients are sent: index 1 equals WCalCoeff[1] and index 5 equals PCalCoeff[1], so
    // the four wavelength coefficients come before the four pixel coefficients.
    ASSERT_EQ(fakeSdk().savedCoeffs.size(), 8u);
    EXPECT_EQ(fakeSdk().savedCoeffs[1], slice.SpectroProperty().WCalibPara.WCalCoeff[1]);
    EXPECT_EQ(fakeSdk().savedCoeffs[5], slice.SpectroProperty().WCalibPara.PCalCoeff[1]);

    // Only two rows keep a pixel, so the fit is refused with CanNotProcessFitting and no box is
    // shown.
    page_.Table().SetPixel(4, "");
    page_.Table().SetPixel(3, "");
    page_.Table().SetPixel(2, "");
    prompter_.messages.clear();
    EXPECT_TRUE(fitAndClose().isEmpty());
    EXPECT_EQ(prompter_.messages, QStringList{CanNotProcessFitting});
}

TEST_F(WavCalibPageTest, TablesGoToCalFilesAndBack)
{
    page_.Table().SetWavelength(0, "546.074");
    page_.Table().SetPixel(0, "512");
    const QString path = QString::fromStdString(folder_.file("table.cal"));
    prompter_.paths = {path};
    click("ToolBarCalibSave");
    ASSERT_EQ(prompter_.saveRequests.size(), 1u);
    EXPECT_EQ(prompter_.saveRequests[0].Filter, CalFileFilter);
    // The save dialog proposes the camera's data path with a *.cal pattern.
    EXPECT_EQ(prompter_.saveRequests[0].FileName,
              QString::fromStdString(CurrentCamera->DataPath()) + "*.cal");
    std::string written;
    ASSERT_TRUE(cvp::readFile(path.toStdString(), written));
    // Each row becomes "pixel wavelength" with the wavelength in 15-digit mantissa form, a 4-digit
    // exponent and CRLF endings. The three untouched rows are written as zeros.
    EXPECT_EQ(written, "512 5.46074000000000E+0002\r\n"
                       "0 0.00000000000000E+0000\r\n"
                       "0 0.00000000000000E+0000\r\n"
                       "0 0.00000000000000E+0000\r\n");

    // A pixel that is not an integer stops the save before anything is written: the page gives a
    // message and the file keeps its earlier text.
    page_.Table().SetPixel(1, "12.5");
    prompter_.paths = {path};
    click("ToolBarCalibSave");
    EXPECT_EQ(prompter_.messages, QStringList{"'12.5' is not a valid integer value"});
    std::string text;
    ASSERT_TRUE(cvp::readFile(path.toStdString(), text));
    EXPECT_EQ(text, written) << "the file stays as it was";

    // Loading accepts both exponent and plain numbers and a last line without CRLF, and it
    // replaces the table with exactly the file's lines, two rows here.
    ASSERT_TRUE(cvp::writeFileAtomically(path.toStdString(), "400 4.35833E+0002\r\n350 404.656"));
    prompter_.paths = {path};
    click("ToolBarCalibOpen");
    ASSERT_EQ(prompter_.openRequests.size(), 1u);
    EXPECT_EQ(prompter_.openRequests[0].Directory,
              QString::fromStdString(CurrentCamera->DataPath()));
    EXPECT_EQ(page_.Table().Rows(),
              (std::vector<CalibRow>{{"435.833", "400"}, {"404.656", "350"}}));
    EXPECT_EQ(child<QTableView>("StringGridCalibTable")->model()->rowCount(), 2);

    ASSERT_TRUE(cvp::writeFileAtomically(path.toStdString(), "1 2\r\nbad line\r\n"));
    prompter_.paths = {path, QString::fromStdString(folder_.file("absent.cal"))};
    click("ToolBarCalibOpen");
    click("ToolBarCalibOpen");
    // The first open meets "bad line" and the second a missing file; mid(1) skips the '12.5'
    // message left from the earlier save. The table keeps the two rows loaded before.
    EXPECT_EQ(prompter_.messages.mid(1), (QStringList{InvalidNumericInput, "File not found"}));
    EXPECT_EQ(page_.Table().RowCount(), 2);
}

// Only a regular file of at most the size the program reads is loaded: a FIFO never blocks the
// page and a device never fills the memory. Each refusal is an I/O message, the table as it was.
TEST_F(WavCalibPageTest, LoadingRefusesWhatIsNoCalFile)
{
    page_.Table().SetWavelength(0, "546.074");
    page_.Table().SetPixel(0, "512");
    const auto before = page_.Table().Rows();
    const std::string fifo = folder_.file("fifo.cal");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder_.file("big.cal");
    ASSERT_TRUE(cvp::writeFileAtomically(big, ""));
    // truncate makes a sparse file one byte over the read limit without writing its contents.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(cvp::MaxReadFileSize + 1)), 0);
    const struct {
        std::string path;
        const char *message;
    } cases[] = {
        {fifo, "File access denied"},
        {folder_.path(), "File access denied"},
        {big, "File too large"},
        {"/dev/zero", "File access denied"},
    };
    const cvp::test::LateFifoWriter unblock(fifo);
    // Each case starts with no messages and one queued path, and the table must still equal its
    // one-row snapshot.
    for (const auto &c : cases) {
        prompter_.messages.clear();
        prompter_.paths = {QString::fromStdString(c.path)};
        click("ToolBarCalibOpen");
        EXPECT_EQ(prompter_.messages, QStringList{c.message}) << c.path;
        EXPECT_EQ(page_.Table().Rows(), before) << c.path;
    }
}

// A file the program may read whose table does not fit in memory is refused as well.
TEST_F(WavCalibPageTest, LoadingATableWithoutMemoryForItIsRefused)
{
    if (!cvp::test::CanLimitMemory) GTEST_SKIP() << "the sanitizers reserve the address space";
    const std::string path = folder_.file("long.cal");
    {
        std::ofstream file(path, std::ios::binary);
        // A block is 1024 lines of "1 2\n", 4096 bytes. Blocks are added only while the file stays
        // within MaxReadFileSize, so the size check passes and only memory for the table can run
        // short.
        const std::string lines = [] {
            std::string block;
            for (int i = 0; i < 1024; ++i) block += "1 2\n";
            return block;
        }();
        while (static_cast<std::uintmax_t>(file.tellp()) + lines.size() <= cvp::MaxReadFileSize)
            file << lines;
    }
    page_.Table().SetPixel(0, "512");
    const auto before = page_.Table().Rows();
    // 256u << 20 is 268435456 bytes (256 MiB). The lambda answers 2 if the table changed, 1 if the
    // messages differ, and 0 only when both are right.
    const int answer = cvp::test::runWithSpareMemory(256u << 20, [&] {
        prompter_.paths = {QString::fromStdString(path)};
        click("ToolBarCalibOpen");
        if (page_.Table().Rows() != before) return 2;
        return prompter_.messages == QStringList{"Out of memory"} ? 0 : 1;
    });
    EXPECT_EQ(answer, 0);
}

// A .cal file the user may not write is refused with the I/O message and stays as it was; one
// the user may write is saved, in place where its folder takes no new file. A save in place
// that fails part-way leaves the file as it was, or says that it could not.
TEST_F(WavCalibPageTest, SavingFollowsWhatTheUserMayWrite)
{
    page_.Table().SetWavelength(0, "546.074");
    page_.Table().SetPixel(0, "512");
    // The text a save of this table writes, expected in the writable case.
    const std::string table = page_.Table().CalText().Contents;
    const cvp::test::SaveFolders folders(folder_.path());
    const std::string old = "1 2\r\n";
    const auto nothing = [] { return true; };
    const struct {
        std::string path;
        mode_t mode;
        std::function<bool()> failure;
        const char *message;
        std::optional<std::string> after; // none: damaged
    } cases[] = {
        {folders.Open + "/readonly.cal", 0444, nothing, "File access denied", old},
        {folders.Closed + "/readonly.cal", 0444, nothing, "File access denied", old},
        {folders.Closed + "/writable.cal", 0666, nothing, nullptr, table},
        {folders.Closed + "/limited.cal", 0666, cvp::test::fileSizeLimit(table.size() - 1),
         "File too large", old},
        {folders.Closed + "/damaged.cal", 0666, cvp::test::failingSyncs,
         "File damaged: its old contents could not be put back", std::nullopt},
    };
    // Every file gets the old contents and its mode while both folders still accept new files;
    // Close comes only after this.
    for (const auto &c : cases) ASSERT_TRUE(cvp::test::placeFile(c.path, old, c.mode));
    ASSERT_TRUE(folders.Close());
    for (const auto &c : cases) {
        // A null message means the save must prompt nothing at all.
        const QStringList expected = c.message ? QStringList{c.message} : QStringList{};
        // The case's failure setup is passed in with the click; an answer of 0 means exactly the
        // expected messages appeared.
        const int answer = cvp::test::runUnprivilegedAfter(c.failure, [&] {
            prompter_.messages.clear();
            prompter_.paths = {QString::fromStdString(c.path)};
            click("ToolBarCalibSave");
            return prompter_.messages == expected ? 0 : 1;
        });
        EXPECT_EQ(answer, 0) << c.path;
        std::string text;
        EXPECT_TRUE(cvp::readFile(c.path, text));
        // The damaged case has no expected text, so only that the file can still be read is
        // checked.
        if (c.after) {
            EXPECT_EQ(text, *c.after) << c.path;
        }
    }
}

TEST_F(WavCalibPageTest, TableToolsWorkOnTheCurrentRow)
{
    auto *grid = child<QTableView>("StringGridCalibTable");
    grid->model()->setData(grid->model()->index(0, 0), "546.074");
    grid->model()->setData(grid->model()->index(2, 0), "404.656");
    // "4O4" has a letter O in the middle, so it is not a number.
    grid->model()->setData(grid->model()->index(3, 0), "4O4");
    // The sort stops at 4O4 with a message. Three rows remain, the empty one gone, and 546.074
    // still comes first.
    click("TToolbarCalibSort");
    EXPECT_EQ(prompter_.messages, QStringList{"'4O4' is not a valid floating point value"});
    EXPECT_EQ(grid->model()->rowCount(), 3);
    grid->setCurrentIndex(grid->model()->index(1, 0));
    // Delete removes the current row 1, leaving 546.074 and 4O4.
    click("toolbarCalibDel");
    EXPECT_EQ(page_.Table().Rows(), (std::vector<CalibRow>{{"546.074", ""}, {"4O4", ""}}));
    // Insert puts an empty row at the current row 1.
    click("TToolBarCalibAdd");
    EXPECT_EQ(grid->model()->rowCount(), 3);
    EXPECT_EQ(grid->model()->data(grid->model()->index(1, 0)).toString(), "");
    grid->model()->setData(grid->model()->index(1, 1), "7");
    // Clear empties the pixel column, so the 7 just typed is gone as well.
    click("TToolBarCalibClear");
    EXPECT_EQ(page_.Table().CountPixelRows(), 0);
}

TEST_F(WavCalibPageTest, TheSetEditorComesAndTheNamesFollowIt)
{
    TFrmCalibrationSetting editor(prompter_, AppDataPath + WavelengthSetsFileName, '.');
    bool shown = false;
    QTimer poll;
    // While the editor is modal, a third set, Neon, is appended to the file, then the editor is
    // closed so the click can return. The combo box is then refilled from the file with Neon last.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &editor) return;
        shown = true;
        WavelengthSetFile(AppDataPath + WavelengthSetsFileName, '.').AppendSet("Neon", {640.2});
        editor.BitBtnCloseClick();
    });
    poll.start(5);
    click("ToolBarCalibSet");
    EXPECT_TRUE(shown);
    auto *sets = child<QComboBox>("ComBoBoxCalibSet");
    ASSERT_EQ(sets->count(), 3);
    EXPECT_EQ(sets->itemText(2), "Neon");
}

} // namespace
} // namespace nox
