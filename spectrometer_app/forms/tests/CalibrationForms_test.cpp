// The calibration windows offscreen over the recording stand-in of the engine: their
// controls, captions and states, the main window's wiring, and the lamp importer's dialogs.

#include "DataModule.h"
#include "GlobalVars.h"
#include "Main.h"
#include "UnitAbsIrradCali.h"
#include "UnitETC.h"

#include "CalibrationFixture.h"
#include "QtTestApplication.h"
#include "RecordingPrompter.h"
#include "TempFolder.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

// Runs the calibration windows offscreen against the fake SDK, with the recording prompter
// standing in for message boxes. Before each test the fixture opens a two-slice calibration device
// into CurrentCamera and clears the global SpectroRequests. The main window, TFrmETC and TFrmAbs
// are built with the prompter and the address of CurrentCamera. Timed work does not wait for real
// acquisition. The ETC test fills SpectroRequests.PixelMonitorResult itself, clears the request
// flag, and calls the timer handler once per row. The importer test creates an ImporterDriver
// before each click, because the import opens modal dialogs that block the click until the
// driver's polling answers them.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

using test::fakeSdk;

// Answers the importer's modal dialogs: picks `file` and keeps the text of a refusal.
class ImporterDriver
{
public:
    // Starts a 10 ms poll that acts on the active modal widget. A file dialog gets `file` typed
    // into its name field and is accepted. A message box has its text kept in `refusal` and is
    // accepted. Any other dialog is rejected once 10 s have passed, so a test cannot hang. The
    // poll runs inside the nested event loop of the modal click.
    explicit ImporterDriver(const std::string &file)
    {
        clock_.start();
        QObject::connect(&poll_, &QTimer::timeout, [this, file] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                files->findChild<QLineEdit *>("fileNameEdit")
                    ->setText(QString::fromStdString(file));
                static_cast<QDialog *>(files)->accept();
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                refusal = box->text();
                box->accept();
            } else if (auto *dialog = qobject_cast<QDialog *>(modal);
                       dialog && clock_.elapsed() > 10000) {
                dialog->reject(); // never hang
            }
        });
        poll_.start(10);
    }
    // Stays empty unless a message box appeared during the import.
    QString refusal;

private:
    // Destroying the driver stops this timer, so each driver is scoped to one import.
    QTimer poll_;
    QElapsedTimer clock_;
};

class CalibrationFormsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Two slices, which is why the slice combos list Spectrometer_1 and Spectrometer_2 after
        // Nil.
        test::openCalibrationDevice(CurrentCamera, 2);
        // SpectroRequests is global state that the tests drive by hand, so no request or result
        // may carry over from the previous test.
        SpectroRequests = TSpectroRequests{};
    }

    // Same lookup as in the other form tests: a missing widget is reported by name without
    // aborting the test.
    template <typename T> static T *child(QWidget &form, const char *name)
    {
        auto *found = form.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static QStringList itemsOf(QComboBox *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        return items;
    }

    cvp::test::TempFolder folder_;
    test::RecordingPrompter prompter_;
};

TEST_F(CalibrationFormsTest, TheMainWindowMakesBothToolsAndItsMenuShowsThem)
{
    TFrmMain form(prompter_);
    EXPECT_EQ(FrmETC, nullptr);
    // Before FormShow the tool windows do not exist yet, so the menu action has nothing to show.
    form.findChild<QAction *>("MainMenuToolETC")->trigger(); // nothing to show yet
    // FormShow creates both tools as hidden children of the main window. The menu actions then
    // show ETC (not modal) and the absolute calibration window.
    form.FormShow();
    ASSERT_NE(FrmETC, nullptr);
    ASSERT_NE(FrmAbs, nullptr);
    EXPECT_EQ(FrmETC->parent(), &form);
    EXPECT_FALSE(FrmETC->isVisible());
    form.findChild<QAction *>("MainMenuToolETC")->trigger();
    EXPECT_TRUE(FrmETC->isVisible());
    EXPECT_FALSE(FrmETC->isModal());
    form.findChild<QAction *>("AbsoluteIrradianceCalibration1")->trigger();
    EXPECT_TRUE(FrmAbs->isVisible());
    EXPECT_EQ(itemsOf(FrmETC->findChild<QComboBox *>("ComboBoxSpectrometer")),
              (QStringList{"Nil", "Spectrometer_1", "Spectrometer_2"}));
    form.FormCloseQuery();
}

TEST_F(CalibrationFormsTest, ETCWindowAtStart)
{
    TFrmETC form(prompter_, &CurrentCamera);
    EXPECT_EQ(form.windowTitle(), "CV_ETLinearCalib");
    auto *slices = child<QComboBox>(form, "ComboBoxSpectrometer");
    EXPECT_EQ(itemsOf(slices), (QStringList{"Nil", "Spectrometer_1", "Spectrometer_2"}));
    EXPECT_EQ(slices->currentIndex(), 0);
    // The combo follows the camera's slice count with no further call: one slice leaves only Nil
    // and Spectrometer_1.
    CurrentCamera->SetCameraSlicNum(1);
    EXPECT_EQ(itemsOf(slices), (QStringList{"Nil", "Spectrometer_1"}));
    EXPECT_EQ(child<QGroupBox>(form, "RzRadioGroup1")->title(), "PreTest Options");
    auto *acp = child<QCheckBox>(form, "CheckACP");
    EXPECT_EQ(acp->text(), "AutoCompensation");
    EXPECT_TRUE(acp->isChecked());
    EXPECT_FALSE(acp->isEnabled());
    EXPECT_EQ(child<QSpinBox>(form, "FrmETCEditStartPixel")->value(), 10);
    EXPECT_EQ(child<QSpinBox>(form, "FrmETCEditEndPixel")->value(), 20);
    auto *step1 = child<QGroupBox>(form, "RadioGroupSetET");
    EXPECT_EQ(step1->title(), "Step 1");
    const auto items = step1->findChildren<QRadioButton *>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Automatically Set Exposure Time Section");
    EXPECT_EQ(items[1]->text(), "Manully Set Exposure Time Section");
    // Manual mode is the default. In it, the max CCD panel is disabled and the exposure column is
    // editable. Clicking the automatic option below reverses both.
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(child<QWidget>(form, "PanelMaxCCD")->isEnabled());
    EXPECT_EQ(child<QSpinBox>(form, "EditMaxCCDOutput")->value(), 4000);
    auto *grid = child<QTableView>(form, "GridETC");
    auto *model = grid->model();
    EXPECT_EQ(model->rowCount(), 15);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "No.");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "CCD Output");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "ExposureTime(us)");
    EXPECT_EQ(model->index(14, 0).data().toString(), "15");
    EXPECT_TRUE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    items[0]->click();
    EXPECT_TRUE(child<QWidget>(form, "PanelMaxCCD")->isEnabled());
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);
    auto *menu = child<QMenu>(form, "FrmETCPopMenuSetET");
    EXPECT_NE(menu->findChild<QAction *>("SetETMinMax"), nullptr);
    QStringList captions;
    for (QAction *a : menu->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Set E.T. with MinET and MaxET ", "Set E.T. with maxET"}));
    EXPECT_EQ(child<QPushButton>(form, "BtnStartETC")->text(), "Start ETC Calibration");
    EXPECT_EQ(child<QGroupBox>(form, "ETCRadioStart")->title(), "Step 2");
    EXPECT_EQ(child<QGroupBox>(form, "RzGroupBox1")->title(),
              "Step 3: Polynomial Fit measured Intensity-LightQuantity Curve");
    auto *degree = child<QSpinBox>(form, "EditPolyDegreeData");
    EXPECT_FALSE(degree->isEnabled());
    EXPECT_EQ(degree->minimum(), 3);
    EXPECT_EQ(degree->maximum(), 15);
    EXPECT_EQ(degree->value(), 3);
    // Row 0 holds the coefficient labels and row 1 holds "Coeff". Column j is labelled A[j-1], so
    // A[2] is in column 3.
    auto *coefficients = child<QTableWidget>(form, "GridPolyData");
    EXPECT_EQ(coefficients->rowCount(), 2);
    EXPECT_EQ(coefficients->item(1, 0)->text(), "Coeff");
    EXPECT_EQ(coefficients->item(0, 1)->text(), "A[0]");
    EXPECT_EQ(coefficients->item(0, 3)->text(), "A[2]");
    auto *save = child<QPushButton>(form, "btnFrmETCSave");
    EXPECT_EQ(save->text(), "Save ETC Coefficients");
    EXPECT_FALSE(save->isEnabled());
    auto *chart = child<QCustomPlot>(form, "ChartFrmETCData");
    ASSERT_EQ(chart->graphCount(), 3);
    EXPECT_EQ(chart->graph(0)->name(), "Measured Data");
    EXPECT_EQ(chart->graph(1)->name(), "Expected Data");
    EXPECT_EQ(chart->graph(2)->name(), "FittedData");
}

TEST_F(CalibrationFormsTest, ETCWindowRunsAManualCalibration)
{
    TFrmETC form(prompter_, &CurrentCamera);
    auto *start = child<QPushButton>(form, "BtnStartETC");
    // With no slice chosen (Nil), Start only prompts.
    start->click();
    EXPECT_EQ(prompter_.messages, QStringList{"Please Set Camera and Spectrometer first!"});
    auto *slices = child<QComboBox>(form, "ComboBoxSpectrometer");
    slices->setCurrentIndex(1);
    // The change handler is called directly after setCurrentIndex to select slice 1.
    form.ComboBoxSpectrometerChange();
    auto *grid = child<QTableView>(form, "GridETC");
    prompter_.messages.clear();
    // All exposures are still empty, so Start rejects row 1 and moves the grid's current row to 0.
    start->click();
    EXPECT_EQ(prompter_.messages,
              QStringList{"Exposure Time you entered you enterd at Row:1 is invalid."});
    EXPECT_EQ(grid->currentIndex().row(), 0);

    auto *model = grid->model();
    // With 15000 in the last row, the maxET action fills the column; the checks show 100 in row 0
    // and 2000 in row 1.
    model->setData(model->index(14, 2), "15000");
    child<QMenu>(form, "FrmETCPopMenuSetET")->actions()[1]->trigger();
    EXPECT_EQ(model->index(1, 2).data().toString(), "2000");
    EXPECT_EQ(model->index(0, 2).data().toString(), "100");
    // A started run changes the caption, starts TimerFrmETC and locks the exposure column.
    start->click();
    EXPECT_EQ(start->text(), "ETC Calib Running...Stop");
    EXPECT_TRUE(form.findChild<QTimer *>("TimerFrmETC")->isActive());
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable); // not while running
    // Each tick reads the exposure the tool asks for, answers with CCD output exposure × 0.2,
    // clears Requested and runs the timer handler. The last row therefore reads 15000 × 0.2 =
    // 3000.
    for (int row = 1; row <= 15; ++row) {
        const int32_t exposure = form.Tool().RequestedExposure();
        SpectroRequests.PixelMonitorResult = {exposure, exposure * 0.2};
        SpectroRequests.PixelMonitorRequest.Requested = 0;
        form.TimerFrmETCTimer();
    }
    // After the 15th row the run finishes: the timer stops, and both the degree box and Save
    // become enabled.
    EXPECT_EQ(start->text(), "ETC Calibration Finished");
    EXPECT_FALSE(form.findChild<QTimer *>("TimerFrmETC")->isActive());
    EXPECT_EQ(model->index(14, 1).data().toString(), "3000");
    auto *degree = child<QSpinBox>(form, "EditPolyDegreeData");
    EXPECT_TRUE(degree->isEnabled());
    EXPECT_TRUE(child<QPushButton>(form, "btnFrmETCSave")->isEnabled());
    // Degree 4 widens the coefficient grid to 5 columns, and the last one is filled.
    degree->setValue(4);
    auto *coefficients = child<QTableWidget>(form, "GridPolyData");
    EXPECT_EQ(coefficients->columnCount(), 5);
    EXPECT_FALSE(coefficients->item(1, 4)->text().isEmpty());
    // After the 15 ticks the measured graph holds 16 points.
    EXPECT_EQ(child<QCustomPlot>(form, "ChartFrmETCData")->graph(0)->dataCount(), 16);
    // Save writes the coefficients through one SDK call. Pressing Start again afterwards restores
    // its caption.
    child<QPushButton>(form, "btnFrmETCSave")->click();
    EXPECT_EQ(fakeSdk().callsOf("SaveDeviceSpectrometerETCCalPara").size(), 1u);
    start->click();
    EXPECT_EQ(start->text(), "Start ETC Calibration");
}

TEST_F(CalibrationFormsTest, AbsWindowAtStart)
{
    TFrmAbs form(prompter_, &CurrentCamera);
    EXPECT_EQ(form.windowTitle(), "Absolute Irradiance Calibration");
    EXPECT_EQ(itemsOf(child<QComboBox>(form, "ComboBoxSpectrometer")),
              (QStringList{"Nil", "Spectrometer_1", "Spectrometer_2"}));
    auto *source = child<QGroupBox>(form, "FrmAbsRGLightSource");
    EXPECT_EQ(source->title(), "Step 1 -Standard Light Source Type");
    const auto items = source->findChildren<QRadioButton *>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Standalone light source");
    EXPECT_EQ(items[1]->text(), "Combined light source");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(child<QWidget>(form, "FrmAbsPanelJointWavlength")->isEnabled());
    EXPECT_EQ(child<QDoubleSpinBox>(form, "FrmAbsEditJointWavelength")->value(), 400.0);
    EXPECT_EQ(itemsOf(child<QComboBox>(form, "FrmAbsComboBoxUnit")),
              (QStringList{"uW/(cm^2.nm)", "mW/(cm^2.nm)", "W/(m^2.nm)"}));
    EXPECT_FALSE(child<QWidget>(form, "FrmAbsPanelSecond")->isEnabled());
    EXPECT_FALSE(child<QWidget>(form, "FrmAbsPanelSecondStep56")->isEnabled());
    EXPECT_TRUE(child<QLabel>(form, "FrmAbsLabelFirst")->isHidden());
    // Before a joint wavelength is committed, the labels show the default 400.0 as "(<400.0nm)"
    // and "(>400.0nm)".
    EXPECT_EQ(child<QLabel>(form, "FrmAbsLabelFirst")->text(), "(<400.0nm)");
    EXPECT_EQ(child<QLabel>(form, "FrmAbsLabelSecond")->text(), "(>400.0nm)");
    EXPECT_EQ(child<QSpinBox>(form, "FrmAbsPolyDegree1")->value(), 8);
    EXPECT_EQ(child<QDoubleSpinBox>(form, "FrmAbsEditETFirst")->value(), 0.1);
    EXPECT_EQ(child<QSpinBox>(form, "FrmAbsEditTimeOutF")->maximum(), 60);
    // Step 2 with a start value of 3 keeps the box size odd.
    auto *box = child<QSpinBox>(form, "FrmAbsBoxSize2");
    EXPECT_EQ(box->singleStep(), 2);
    EXPECT_EQ(box->value(), 3);
    EXPECT_EQ(child<QPushButton>(form, "FrmAbsBtnGetRawFirst")->text(), "Start");
    EXPECT_EQ(child<QPushButton>(form, "FrmAbsBtnCalc_S")->text(), "Calc");
    EXPECT_EQ(child<QPushButton>(form, "RzButton2")->text(), "PolyFit");
    EXPECT_EQ(child<QToolButton>(form, "FrmAbsBtnUnSmooth1")->toolTip(), "Undo Smooth");
    EXPECT_EQ(child<QPushButton>(form, "FrmAbsBtnSave")->text(), "OK");
    auto *chart = child<QCustomPlot>(form, "FrmAbsChart");
    EXPECT_EQ(chart->xAxis->label(), "wavelength(nm)");
    EXPECT_EQ(chart->yAxis->label(), "Optical Density-");
    ASSERT_EQ(chart->graphCount(), 6);
    EXPECT_EQ(chart->graph(1)->name(), "FirstMeasured Data");
    EXPECT_EQ(chart->graph(4)->name(), "SecondMeasuredData");
    EXPECT_FALSE(chart->graph(4)->visible());
    EXPECT_TRUE(chart->graph(1)->visible());
}

TEST_F(CalibrationFormsTest, AbsWindowLightSourceUnitAndJoint)
{
    TFrmAbs form(prompter_, &CurrentCamera);
    form.show();
    const auto items =
        form.findChild<QGroupBox *>("FrmAbsRGLightSource")->findChildren<QRadioButton *>();
    // Combined mode before a slice is chosen only prompts and falls back to standalone, so
    // LampMode stays 0.
    items[1]->click(); // before a slice
    EXPECT_EQ(prompter_.messages, QStringList{"Please Select Spectrometer Channel first!"});
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(form.Tool().LampMode(), 0);
    auto *slices = child<QComboBox>(form, "ComboBoxSpectrometer");
    slices->setCurrentIndex(1);
    form.ComboBoxSpectrometerChange();
    // With a slice chosen, combined mode sets LampMode 1, enables the second panel and the joint
    // panel, shows the first label and makes graph 4 visible.
    items[1]->click();
    EXPECT_EQ(form.Tool().LampMode(), 1);
    EXPECT_TRUE(child<QWidget>(form, "FrmAbsPanelSecond")->isEnabled());
    EXPECT_TRUE(child<QWidget>(form, "FrmAbsPanelJointWavlength")->isEnabled());
    EXPECT_FALSE(child<QLabel>(form, "FrmAbsLabelFirst")->isHidden());
    EXPECT_TRUE(child<QCustomPlot>(form, "FrmAbsChart")->graph(4)->visible());
    // The labels follow the spin box at once, and the second one switches to ">=". The tool's
    // joint wavelength changes only when FrmAbsBtnJointWavelength is pressed.
    child<QDoubleSpinBox>(form, "FrmAbsEditJointWavelength")->setValue(450.0);
    EXPECT_EQ(child<QLabel>(form, "FrmAbsLabelFirst")->text(), "(<450.0nm)");
    EXPECT_EQ(child<QLabel>(form, "FrmAbsLabelSecond")->text(), "(>=450.0nm)");
    child<QPushButton>(form, "FrmAbsBtnJointWavelength")->click();
    EXPECT_DOUBLE_EQ(form.Tool().JointWavelength(), 450.0);

    // Shown again: one lamp, and the panels say so.
    form.hide();
    // Showing the window again resets it to one lamp and disables the second panel.
    form.show();
    EXPECT_EQ(form.Tool().LampMode(), 0);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(child<QWidget>(form, "FrmAbsPanelSecond")->isEnabled());

    // Index 2 is "W/(m^2.nm)". Applying it stores Wmnm in the record and appends the unit to the
    // y-axis label.
    child<QComboBox>(form, "FrmAbsComboBoxUnit")->setCurrentIndex(2);
    child<QPushButton>(form, "FrmAbsBtnUnit")->click();
    EXPECT_EQ(form.Tool().AICRecord().IntenUnit, Wmnm);
    EXPECT_EQ(child<QCustomPlot>(form, "FrmAbsChart")->yAxis->label(),
              "Optical Density_W/(m^2.nm)");

    // Closing the window during an acquisition stops FrmAbsTimer and the tool's timer flag, and
    // the button keeps its "Wait..." caption.
    child<QPushButton>(form, "FrmAbsBtnGetRawFirst")->click();
    EXPECT_TRUE(form.findChild<QTimer *>("FrmAbsTimer")->isActive());
    form.close(); // the acquisition simply stops
    EXPECT_FALSE(form.findChild<QTimer *>("FrmAbsTimer")->isActive());
    EXPECT_FALSE(form.Tool().TimerOn());
    EXPECT_EQ(child<QPushButton>(form, "FrmAbsBtnGetRawFirst")->text(), "Wait...");
}

TEST_F(CalibrationFormsTest, AbsWindowLoadsLampTablesThroughTheImporter)
{
    TFrmAbs form(prompter_, &CurrentCamera);
    form.show();
    auto *slices = child<QComboBox>(form, "ComboBoxSpectrometer");
    slices->setCurrentIndex(1);
    form.ComboBoxSpectrometerChange();
    // 801 lines from 300 to 1100 nm, each with its own number as the value.
    std::string good;
    for (int nm = 300; nm <= 1100; ++nm)
        good += std::to_string(nm) + "\t" + std::to_string(nm) + "\n";
    std::string tooMany;
    // 4001 pairs, one more than the 4000 named in the refusal.
    for (int i = 0; i < 4001; ++i) tooMany += std::to_string(i) + "\t1\n";
    const struct {
        const char *name;
        std::string text;
        const char *reason; // in the importer's refusal
    } malformed[] = {
        {"text", "350\t1\nlamp\t2\n", "line 2"},
        {"not finite", "350\t1\n351\tnan\n", "line 2"},
        {"descending", "351\t1\n350\t2\n", "line 2"},
        {"too many pairs", tooMany, "4000"},
    };
    const std::string goodPath = folder_.path() + "/good.txt";
    ASSERT_TRUE(cvp::writeFileAtomically(goodPath, good));
    {
        // The driver lives only in this block, so its poll stops before the later imports create
        // their own drivers.
        ImporterDriver driver(goodPath);
        child<QPushButton>(form, "FrmAbsBtnLoadFirst")->click();
        EXPECT_TRUE(driver.refusal.isEmpty());
    }
    auto *grid = child<QTableView>(form, "FrmAbsGrid");
    // Of the good file, lamp 1 keeps 704 points; the grid shows them below its "Standard Lamp Data
    // 1" title row, 705 rows in all.
    ASSERT_EQ(grid->model()->rowCount(), 705);
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), "Standard Lamp Data 1");
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "349");

    // Each refused file leaves lamp 1 and the grid as the good import left them, at 704 points and
    // 705 rows.
    for (const auto &bad : malformed) {
        const std::string path = folder_.path() + "/bad.txt";
        ASSERT_TRUE(cvp::writeFileAtomically(path, bad.text));
        ImporterDriver driver(path);
        child<QPushButton>(form, "FrmAbsBtnLoadFirst")->click();
        EXPECT_FALSE(driver.refusal.isEmpty()) << bad.name;
        EXPECT_TRUE(driver.refusal.contains(bad.reason))
            << bad.name << ": " << driver.refusal.toStdString();
        EXPECT_EQ(form.Tool().Lamp(1).Points.size(), 704u) << bad.name;
        EXPECT_EQ(grid->model()->rowCount(), 705) << bad.name;
    }

    // RzButton1 writes the lamp 1 fit coefficients to the memo, starting with its heading and A1
    // and ending with a dashed rule, and shows no message.
    child<QPushButton>(form, "RzButton1")->click();
    const QString memo = child<QPlainTextEdit>(form, "FrmAbsMemo")->toPlainText();
    EXPECT_TRUE(memo.startsWith("Standard Light Source 1 Curve Fitting Coefficients\nA1:  "));
    EXPECT_TRUE(memo.endsWith("---------------"));
    EXPECT_TRUE(prompter_.messages.isEmpty());
}

} // namespace
} // namespace nox
