// A spectrum display form offscreen over the recording stand-in of the engine: what it plots
// and tabulates from its sources, the axis switch, reference, dark and exposure-time
// correction controls, what it says of a reference or dark file not written, and the data
// source dialog its "Edit" button opens.

#include "UnitSpectroDisplay.h"

#include "QtTestApplication.h"
#include "SeriesGridModel.h"
#include "SpectroViewsFixture.h"
#include "UnitManager.h"

#include <qcustomplot.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

// Tests a spectrum display form and its TDisplayFrame, over a fake engine whose slices calibrate
// pixel p to 400 + 0.5p nm. In most tests the fixture builds form 1 through a manager. The test
// then feeds slice results with feed, writes form 1's entry in DataSourceTable, and calls
// RefreshChart or clicks a control. The results are read from the plotted series, the grid models,
// the status panes, the prompter's messages and the calls the fake engine recorded. Form 1 reads
// its sources from DataSourceTable[0], so a change to that entry takes effect at the next refresh
// or click without any notification.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::fakeSdk;

// Copies a graph's point values in key order, so single pixels can be indexed.
std::vector<double> valuesOf(const QCPGraph *graph)
{
    std::vector<double> values;
    for (const QCPGraphData &point : *graph->data()) values.push_back(point.value);
    return values;
}

// Copies a graph's keys, which are pixel numbers or wavelengths depending on the axis mode.
std::vector<double> keysOf(const QCPGraph *graph)
{
    std::vector<double> keys;
    for (const QCPGraphData &point : *graph->data()) keys.push_back(point.key);
    return keys;
}

class SpectroDisplayTest : public test::SpectroViewsTest
{
protected:
    // Display form 1 of a manager over a device with `slices`.
    TFrmSpectroDisplay &form(std::vector<test::SliceSetup> slices = {{}, {}, {}},
                             int32_t columns = 1392)
    {
        // The device must exist before the manager, because the manager reads the slice count from
        // CurrentCamera.
        openDevice(std::move(slices), columns);
        makeManager();
        // The form stays owned through the globals and is freed by the base TearDown, so the
        // returned reference is valid only within the test.
        EXPECT_EQ(FrmDataDeviceManagement->AddSpectroDisplayForm(), 1);
        return *SpectroDisplayForms[0];
    }

    // A shorthand for the form's single display frame, where all the controls and series live.
    static TDisplayFrame &frame(TFrmSpectroDisplay &form) { return *form.DisplayFrame1; }
};

TEST_F(SpectroDisplayTest, StartsWithEmptySourcesAndStatesOff)
{
    // Built without the manager, so the form has no index and no sources.
    TFrmSpectroDisplay display(prompter_, nullptr, &CurrentCamera);
    ++DisplayFormCount; // the manager counts the forms it makes
    TDisplayFrame &f = *display.DisplayFrame1;
    EXPECT_EQ(display.FormIndex, 0);
    EXPECT_EQ(f.Camera(), &CurrentCamera);
    EXPECT_EQ(f.PaneETCStatus->text(), "ETC:OFF,OFF");
    EXPECT_EQ(f.PaneRefStatus->text(), "REF:OFF,OFF");
    EXPECT_EQ(f.PaneDrkStatus->text(), "DRK:OFF,OFF");
    EXPECT_EQ(f.RzPageControl1->tabText(1), "Wav. Calib.");
    // Only the Series3 table starts hidden, while the Series1 table is shown.
    EXPECT_TRUE(f.StringGridSeries[2]->isHidden());
    EXPECT_FALSE(f.StringGridSeries[0]->isHidden());
    const QStringList headers{"Wavelength(nm)", "CCD Data",    "Calib Data",
                              "Dark Data",      "Ref Data",    "Dark_Sub Data",
                              "%T/R Data",      "Absorb Data", "Absolute Irrad"};
    // Each of the three tables names its column 0 after its series, such as "Series2/PixelNo",
    // followed by the same nine data headers.
    for (int grid = 0; grid < 3; ++grid) {
        const auto *model = f.StringGridSeries[std::size_t(grid)]->model();
        EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(),
                  QString("Series%1/PixelNo").arg(grid + 1));
        for (int c = 1; c < 10; ++c)
            EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c - 1]);
    }
}

TEST_F(SpectroDisplayTest, Series3IsTheOperationOfTheTwoSources)
{
    TFrmSpectroDisplay &display = form();
    // Slice 1 gives 10 and slice 2 gives 30 at every pixel, so each operation is checked at both
    // ends of the result: 10+30=40, 10−30=−20, 10×30=300, and with the sources swapped, 30/10=3.
    feed(1, 10.0);
    feed(2, 30.0);
    struct Case {
        TDataSourceEntry sources;
        std::size_t points1, points2, points3;
        double value3;
    };
    // Operation 0 draws no third series, and a missing source empties the third series whatever
    // the operation.
    const Case cases[] = {
        {{1, 2, 0}, 1392, 1392, 0, 0.0},      {{1, 2, 1}, 1392, 1392, 1392, 40.0},
        {{1, 2, 2}, 1392, 1392, 1392, -20.0}, {{1, 2, 3}, 1392, 1392, 1392, 300.0},
        {{2, 1, 4}, 1392, 1392, 1392, 3.0},   {{1, 0, 1}, 1392, 0, 0, 0.0},
        {{0, 2, 2}, 0, 1392, 0, 0.0},
    };
    for (const Case &c : cases) {
        setSources(1, c.sources);
        display.RefreshChart();
        const auto op = c.sources.Series3Operation;
        EXPECT_EQ(frame(display).Series(0)->data()->size(), int(c.points1)) << op;
        EXPECT_EQ(frame(display).Series(1)->data()->size(), int(c.points2)) << op;
        const auto third = valuesOf(frame(display).Series(2));
        ASSERT_EQ(third.size(), c.points3) << op;
        if (!third.empty()) {
            EXPECT_DOUBLE_EQ(third.front(), c.value3) << op;
            EXPECT_DOUBLE_EQ(third.back(), c.value3) << op;
        }
    }
    // A quotient by zero leaves that pixel without a point; the rest is drawn.
    feed(2, 0.0);
    setSources(1, {1, 2, 4});
    display.RefreshChart();
    EXPECT_TRUE(frame(display).Series(2)->data()->isEmpty());
    feed(2, 5.0);
    display.RefreshChart();
    // With a divisor of 5, the quotient becomes 10/5 = 2.
    EXPECT_EQ(valuesOf(frame(display).Series(2)).front(), 2.0);
}

TEST_F(SpectroDisplayTest, DisplayOptionsPlotTheirSpectrum)
{
    TFrmSpectroDisplay &display = form();
    feed(1, 7.0);
    setSources(1, {1, 0, 0});
    struct Case {
        int option;
        double value;
    };
    for (const Case &c :
         {Case{0, 7.0}, Case{1, 7.0}, Case{2, 0.0}, Case{3, 4095.0}, Case{7, 7.0}}) {
        frame(display).GroupDisplayOption->button(c.option)->click();
        EXPECT_EQ(valuesOf(frame(display).Series(0)).at(100), c.value) << c.option;
    }
}

TEST_F(SpectroDisplayTest, NothingIsPlottedWithoutANumberOrWhileHidden)
{
    TFrmSpectroDisplay &display = form();
    feed(1, 7.0);
    setSources(1, {1, 0, 0});
    // A hidden form skips the refresh entirely, and so does a form set to index 0, even when it is
    // shown.
    display.hide();
    display.RefreshChart();
    EXPECT_TRUE(frame(display).Series(0)->data()->isEmpty());
    display.show();
    display.SetFormIndex(0);
    display.RefreshChart();
    EXPECT_TRUE(frame(display).Series(0)->data()->isEmpty());
}

TEST_F(SpectroDisplayTest, TablesHoldOneRowPerPixelOfTheSlice)
{
    // The two slices have different widths, so each table must take the width of its own source.
    TFrmSpectroDisplay &display = form({{.pixels = 1392}, {.pixels = 700}});
    feed(1, 1.5);
    setSources(1, {1, 2, 1});
    // Rebuilding the source table sizes each grid and fills its pixel and wavelength columns.
    // Pixel 1391, for example, gives 400 + 0.5 × 1391 = 1095.5 nm.
    FrmDataDeviceManagement->RefreshSourceTable();
    const TSeriesGridModel &first = frame(display).GridModel(0);
    EXPECT_EQ(first.rowCount(), 1392); // and the header row
    EXPECT_EQ(first.Cell(1391, 0), "1391");
    EXPECT_EQ(first.Cell(1391, 1), "1095.500");
    EXPECT_EQ(first.Cell(1391, 2), ""); // data columns wait for a refresh
    // The Series3 table also has 1392 rows here.
    EXPECT_EQ(frame(display).GridModel(2).rowCount(), 1392);
    EXPECT_EQ(frame(display).GridModel(1).rowCount(), 700);
    EXPECT_EQ(frame(display).EditDataSourceSeries1->text(), "Spectrometer_1");
    EXPECT_EQ(frame(display).EditDataSourceSeries2->text(), "Spectrometer_2");
    EXPECT_EQ(frame(display).EditDataSourceSeries3->text(), "1: Series1 + Series2");

    display.RefreshChart();
    // Data cells show two decimals, while wavelengths show three.
    EXPECT_EQ(first.Cell(0, 2), "1.50");
    EXPECT_EQ(first.Cell(1391, 9), "1.50");
    EXPECT_EQ(first.Cell(1391, 4), "0.00");                // dark
    EXPECT_EQ(first.Cell(1391, 5), "4095.00");             // reference
    EXPECT_EQ(frame(display).GridModel(2).Cell(0, 2), ""); // Series3 gets pixel columns only
}

TEST_F(SpectroDisplayTest, TablesAreSizedForTheSliceBeforeTheyAreFilled)
{
    // The sensor is wider than the spectra: points and rows stop at 2448.
    TFrmSpectroDisplay &display = form({{.pixels = 4000}}, 4000);
    feed(1, 2.0);
    setSources(1, {1, 0, 0});
    display.RefreshChart(); // no source table rebuild before: the table is sized here
    // Both the rows and the points stop at MAX_CCD_POINTS, even though the slice reports 4000
    // pixels.
    EXPECT_EQ(frame(display).GridModel(0).rowCount(), MAX_CCD_POINTS);
    EXPECT_EQ(frame(display).GridModel(0).Cell(MAX_CCD_POINTS - 1, 2), "2.00");
    EXPECT_EQ(frame(display).Series(0)->data()->size(), MAX_CCD_POINTS);
}

TEST_F(SpectroDisplayTest, ASourceWhoseSliceIsGoneIsNoSource)
{
    TFrmSpectroDisplay &display = form();
    feed(3, 2.0);
    setSources(1, {3, 3, 1});
    display.RefreshChart();
    EXPECT_FALSE(frame(display).Series(0)->data()->isEmpty());
    // Slice 3 disappears while the entry still names it, so every series, the source name and the
    // Series1 slice object must come out empty.
    CurrentCamera->SetCameraSlicNum(2);
    display.RefreshChart();
    display.UpdateSourceInfo();
    for (int series = 0; series < 3; ++series)
        EXPECT_TRUE(frame(display).Series(series)->data()->isEmpty()) << series;
    EXPECT_EQ(frame(display).EditDataSourceSeries1->text(), "");
    EXPECT_EQ(frame(display).Series1SliceObject(), nullptr);
    for (QToolButton *button : {frame(display).ToolBtnSetRef, frame(display).ToolBtnLoadDrk})
        button->click();
    // With no valid slice, the reference and dark buttons make no engine call at all.
    EXPECT_TRUE(fakeSdk().calls.empty());
}

TEST_F(SpectroDisplayTest, AxisSwitchNeedsAWavelengthCalibrationOfEverySource)
{
    // Slice 2 has no wavelength calibration, so a form using it as a source must stay on the pixel
    // axis.
    TFrmSpectroDisplay &display = form({{}, {.wavelength = false}});
    feed(1, 1.0);
    feed(2, 2.0);
    setSources(1, {1, 2, 2});
    frame(display).ToolBtnAxis->click();
    EXPECT_EQ(frame(display).AxisMode, 0);
    EXPECT_EQ(frame(display).BottomAxisTitle(), "Pixel");

    setSources(1, {1, 0, 0});
    frame(display).ToolBtnAxis->click();
    EXPECT_EQ(frame(display).AxisMode, 1);
    EXPECT_EQ(frame(display).BottomAxisTitle(), "Wavelength(nm)");
    const auto keys = keysOf(frame(display).Series(0));
    EXPECT_DOUBLE_EQ(keys.front(), 400.0);
    // In wavelength mode, pixel 100 is keyed at 400 + 0.5 × 100 = 450 nm.
    EXPECT_DOUBLE_EQ(keys.at(100), 450.0);

    frame(display).ToolBtnAxis->click();
    EXPECT_EQ(frame(display).AxisMode, 0);
    EXPECT_EQ(frame(display).BottomAxisTitle(), "Pixel");
    EXPECT_DOUBLE_EQ(keysOf(frame(display).Series(0)).at(100), 100.0);

    setSources(1, {});
    // A form with no source has nothing uncalibrated, so it may switch the axis.
    frame(display).ToolBtnAxis->click(); // a form without sources may switch
    EXPECT_EQ(frame(display).AxisMode, 1);
}

TEST_F(SpectroDisplayTest, ReferenceAndDarkButtons)
{
    TFrmSpectroDisplay &display = form();
    setSources(1, {1, 0, 0});
    // The reference pane holds one field per source, Series1 then Series2. Setting the reference
    // before any result stores zeros and sends all 1392 points to the engine.
    frame(display).ToolBtnSetRef->click(); // before any result: all zero
    EXPECT_EQ(frame(display).PaneRefStatus->text(), "REF:ON,OFF");
    EXPECT_EQ(CurrentCamera->Slice(1)->RefData()[5], 0.0);
    ASSERT_EQ(fakeSdk().slices[1].sentRef.size(), 1392u);

    feed(2, 9.0);
    setSources(1, {0, 2, 0});
    // Only Series2 has a source, so only its field turns on, and its dark spectrum is the last
    // result, 9.
    frame(display).ToolBtnSetDrk->click();
    EXPECT_EQ(frame(display).PaneDrkStatus->text(), "DRK:OFF,ON");
    EXPECT_EQ(CurrentCamera->Slice(2)->DarkData()[5], 9.0);

    fakeSdk().slices[1].dark.assign(1392, 3.0);
    setSources(1, {1, 2, 0});
    // Loading fills slice 1 from the dark spectrum the fake engine stores. Slice 2 has none, so
    // its field is off.
    frame(display).ToolBtnLoadDrk->click(); // slice 2 has no stored dark: -1
    EXPECT_EQ(frame(display).PaneDrkStatus->text(), "DRK:ON,OFF");
    EXPECT_EQ(CurrentCamera->Slice(1)->DarkData()[5], 3.0);
    frame(display).ToolBtnLoadRef->click();
    // Neither slice stores a reference, so both fields turn off.
    EXPECT_EQ(frame(display).PaneRefStatus->text(), "REF:OFF,OFF");
    EXPECT_TRUE(prompter_.messages.isEmpty()); // every file written
}

// The engine keeps a spectrum whose file it could not write and answers -1, saying no more:
// the operator is told which file was not written, and the spectrum is on all the same.
TEST_F(SpectroDisplayTest, AReferenceOrDarkFileNotWrittenIsSaid)
{
    TFrmSpectroDisplay &display = form();
    // The expected messages are built from DataPath(), so the names of the files that were not
    // written follow from this path.
    CurrentCamera->SetDataPath("/data");
    feed(2, 9.0);
    setSources(1, {0, 2, 0});
    TDisplayFrame &f = frame(display);
    // Each case binds a reference to slice 2's stored array before the click, so it can show
    // afterwards that the spectrum was kept despite the -1 answer.
    const struct {
        QToolButton *button;
        const char *function;
        QLabel *pane;
        const char *paneText;
        std::string message;
        const TCCDDataArray &kept;
    } cases[] = {
        {f.ToolBtnSetRef, "SetDeviceSpectrometerRefData", f.PaneRefStatus, "REF:OFF,ON",
         "Cannot write the file " + CurrentCamera->DataPath() +
             "REF.xml\nThe reference spectrum of Spectrometer_2 is used, but only until the "
             "program ends.",
         CurrentCamera->Slice(2)->RefData()},
        {f.ToolBtnSetDrk, "SetDeviceSpectrometerDarkData", f.PaneDrkStatus, "DRK:OFF,ON",
         "Cannot write the file " + CurrentCamera->DataPath() +
             "DRK.xml\nThe dark spectrum of Spectrometer_2 is used, but only until the program "
             "ends.",
         CurrentCamera->Slice(2)->DarkData()},
    };
    for (const auto &c : cases) {
        prompter_.messages.clear();
        // Only the engine call for this case answers -1, so exactly one message is expected.
        fakeSdk().answers[c.function] = -1;
        c.button->click();
        ASSERT_EQ(prompter_.messages.size(), 1) << c.function;
        EXPECT_EQ(prompter_.messages[0].toStdString(), c.message);
        EXPECT_EQ(c.pane->text(), c.paneText);
        EXPECT_EQ(c.kept[5], 9.0);
    }
}

TEST_F(SpectroDisplayTest, ExposureTimeCorrectionBox)
{
    enum Slice { None, Calibrated, Uncalibrated };
    struct Case {
        Slice first, second;
        int on1, on2; // the correction afterwards: 1 on, 0 off, -1 not sent
        bool checked;
        const char *pane;
    };
    const Case cases[] = {
        {Calibrated, None, 1, -1, true, "ETC:ON,x"},
        {Calibrated, Calibrated, 1, 1, true, "ETC:ON,ON"},
        {Calibrated, Uncalibrated, 0, -1, false, "ETC:OFF,OFF"},
        {Uncalibrated, None, -1, -1, false, "ETC:OFF,OFF"},
        {Uncalibrated, Calibrated, -1, 1, false, "ETC:OFF,ON"},
        {Uncalibrated, Uncalibrated, -1, -1, false, "ETC:OFF,OFF"},
        {None, Calibrated, -1, 1, true, "ETC:x,ON"},
        {None, Uncalibrated, -1, -1, false, "ETC:OFF,OFF"},
        {None, None, -1, -1, true, "ETC:x,x"},
    };
    for (const Case &c : cases) {
        // Each case resets the fake engine and the globals and builds a fresh form, so no
        // correction state carries over between cases.
        TearDown();
        SetUp();
        // Slice 1 is calibrated, slice 2 is not.
        TFrmSpectroDisplay &display = form({{.etc = true}, {.etc = false}, {.etc = true}});
        // Maps a case to a slice number: None gives no source, Calibrated gives the calibrated
        // slot passed in (1 or 3), and Uncalibrated gives slice 2.
        const auto slotOf = [](Slice s, int32_t calibratedSlot) {
            return s == None ? 0 : s == Calibrated ? calibratedSlot : 2;
        };
        setSources(1, {slotOf(c.first, 1), slotOf(c.second, 3), 0});
        // The pane is preset to "ETC:x,x", so a field the click leaves unwritten still shows x.
        // Calibrated/None, for example, ends as "ETC:ON,x".
        frame(display).PaneETCStatus->setText("ETC:x,x");
        const int32_t slice1 = slotOf(c.first, 1), slice2 = slotOf(c.second, 3);
        frame(display).CheckETCStatus->click();
        // Finds the last ETC call for the slice and returns its last digit as on or off, or -1 if
        // none was sent. For example, "SetDeviceSpectrometerETCStatus 1 3 1" gives 1.
        const auto lastSent = [](int32_t slice) {
            int on = -1;
            for (const std::string &call : fakeSdk().callsOf("SetDeviceSpectrometerETCStatus"))
                if (call.find(" 1 " + std::to_string(slice) + " ") != std::string::npos)
                    on = call.back() - '0';
            return on;
        };
        const std::string name = std::to_string(c.first) + "/" + std::to_string(c.second);
        EXPECT_EQ(slice1 == 0 ? -1 : lastSent(slice1), c.on1) << name;
        EXPECT_EQ(slice2 == 0 ? -1 : lastSent(slice2), c.on2) << name;
        // The box ends checked only when no source is uncalibrated. Calibrated/Uncalibrated even
        // switches the first slice off with a 0.
        EXPECT_EQ(frame(display).CheckETCStatus->isChecked(), c.checked) << name;
        EXPECT_EQ(frame(display).PaneETCStatus->text(), c.pane) << name;
    }
}

TEST_F(SpectroDisplayTest, UncheckingTheBoxSwitchesTheCorrectionOff)
{
    TFrmSpectroDisplay &display = form({{.etc = true}, {.etc = true}});
    setSources(1, {1, 2, 0});
    frame(display).CheckETCStatus->click();
    EXPECT_EQ(frame(display).PaneETCStatus->text(), "ETC:ON,ON");
    fakeSdk().calls.clear();
    frame(display).CheckETCStatus->click();
    EXPECT_EQ(frame(display).PaneETCStatus->text(), "ETC:OFF,OFF");
    // Unchecking sends 0 to the Series1 slice first, then to the Series2 slice, and sends nothing
    // else.
    EXPECT_EQ(fakeSdk().callsOf("SetDeviceSpectrometerETCStatus"),
              (std::vector<std::string>{"SetDeviceSpectrometerETCStatus 1 1 0",
                                        "SetDeviceSpectrometerETCStatus 1 2 0"}));
}

TEST_F(SpectroDisplayTest, FrameInfoPanes)
{
    TFrmSpectroDisplay &display = form();
    TOutputDataProperty property{};
    property.ExposureTime = 1500;
    property.TimeStamp = 77;
    property.CCDGain = 6;
    property.OpticBlack = 3;
    // Each property shown goes to its own pane as a plain integer.
    display.ShowFrameInfo(property);
    EXPECT_EQ(frame(display).PaneExpTime->text(), "1500");
    EXPECT_EQ(frame(display).PaneTimeStamp->text(), "77");
    EXPECT_EQ(frame(display).PaneGain->text(), "6");
    EXPECT_EQ(frame(display).PaneOB->text(), "3");
}

TEST_F(SpectroDisplayTest, EditOpensTheDataSourceDialogOnTheFormsSources)
{
    TFrmSpectroDisplay &display = form();
    setSources(1, {3, 0, 4});
    QStringList seen;
    // The Edit click opens a modal dialog and does not return until it closes. This zero-delay
    // timer runs inside the dialog's event loop, reads the dialog and presses its OK.
    QTimer::singleShot(0, [&] {
        auto *dialog = display.findChild<TFrmManager *>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Data Source Selection");
        EXPECT_TRUE(dialog->isModal());
        seen << QString::number(dialog->Editors.EditFormIndex->value())
             << dialog->Editors.ComboBoxSeries1Src->currentText()
             << dialog->Editors.ComboBoxSeries2Src->currentText()
             << dialog->Editors.ComboBoxSeries3Src->currentText();
        dialog->Editors.ComboBoxSeries2Src->setCurrentIndex(1);
        dialog->Editors.ComboBoxSeries3Src->setCurrentIndex(2);
        dialog->Editors.BtnOK->click();
    });
    frame(display).BtnEditDataSource->click();
    // The dialog opened on form 1 and showed its stored sources, {3, 0, 4}.
    EXPECT_EQ(seen, (QStringList{"1", "Spectrometer_3", "Nil", "4: Series1 / Series2"}));
    // Series1 is kept, Series2 index 1 and operation index 2 are written, and the form's source
    // label follows.
    EXPECT_EQ(DataSourceTable[0], (TDataSourceEntry{3, 1, 2}));
    EXPECT_EQ(frame(display).EditDataSourceSeries2->text(), "Spectrometer_1");
    EXPECT_EQ(display.findChild<TFrmManager *>(), nullptr); // freed after its run
}

} // namespace
} // namespace nox
