/*
 * Runs the absolute irradiance calibration window. It lays out steps for one or two standard
 * lamps, a chart and a result grid with two memos, and passes each user action to tool_, then
 * redraws from the tool's state. The tool holds all calibration state; the form reads it back
 * through Lamp(k), LampMode, TimerOn and GridRows. FrmAbsTimer mirrors tool_.TimerOn(): showState
 * starts or stops it, and each tick calls tool_.Tick and redraws both lamps. The form also serves
 * as the tool's host for frame grabs and messages, and as a slice observer of the camera that
 * refreshes the spectrometer list.
 */
#include "UnitAbsIrradCali.h"

#include "GlobalVars.h"
#include "Main.h"
#include "ToolForms.h"

#include "LE_TxtImporter.h"

#include <cvplatform/Locale.h>

#include <qcustomplot.h>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace nox
{

// Cleared by the destructor when it still points at the window being destroyed.
TFrmAbs *FrmAbs = nullptr;

namespace
{

// FrmAbsTimer fires once per second while the tool reports its timer on.
constexpr int TimerMs = 1000;
// Most points the text importer may write per load; the count it reports is clamped to this.
constexpr int32_t ImporterCapacity = 4000;
// Index order is the unit combo's item order and the index passed to SetUnit; FrmAbsBtnUnitClick
// only labels indexes 0 to 2.
const char *const UnitTexts[] = {"uW/(cm^2.nm)", "mW/(cm^2.nm)", "W/(m^2.nm)"};

// Graphs of the chart, in the order they are added.
enum Series { FirstLamp, FirstMeasured, FirstFit, SecondLamp, SecondMeasured, SecondFit };

// A push button with its component name.
QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// A named spin box with its range and starting value.
QSpinBox *spin(QWidget *parent, const char *name, int low, int high, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// Each lamp's controls carry their own names.
struct LampNames {
    // Field order must follow the column order of the Names initialisers.
    const char *group, *label, *load, *degree, *fit, *exposure, *setExposure, *minutes, *start,
        *calc, *box, *smooth, *unsmooth;
};
// Indexed by lamp number minus one, so buildLamp works only for k = 1 or 2.
constexpr LampNames Names[2] = {
    {"First Standard Light Source", "FrmAbsLabelFirst", "FrmAbsBtnLoadFirst", "FrmAbsPolyDegree1",
     "RzButton1", "FrmAbsEditETFirst", "FrmAbsBtnSetETFirst", "FrmAbsEditTimeOutF",
     "FrmAbsBtnGetRawFirst", "FrmAbsBtnCalc_f", "FrmAbsBoxSize1", "FrmAbsBtnSmooth1",
     "FrmAbsBtnUnSmooth1"},
    {"Second Standard Light Source", "FrmAbsLabelSecond", "FrmAbsBtnLoadSecond",
     "FrmAbsPolyDegree2", "RzButton2", "FrmAbsEditETSecond", "FrmAbsBtnSetETSecond",
     "FrmAbsEditTimeOutS", "FrmAbsBtnGetRawSecond", "FrmAbsBtnCalc_S", "FrmAbsBoxSize2",
     "FrmAbsBtnSmooth2", "FrmAbsBtnUnSmooth2"},
};

} // namespace

// Keeps a reference only, so the tool must outlive the model; in TFrmAbs tool_ is declared first.
TAbsGridModel::TAbsGridModel(const TAbsIrradCalibration &tool, QObject *parent)
    : QAbstractTableModel(parent), tool_(tool)
{
}

int TAbsGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: an item has no children, so any valid parent has 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(tool_.GridRows().size());
}

int TAbsGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TAbsGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    // Each GridRows entry must hold at least two cells, one per column.
    const auto &row = tool_.GridRows()[static_cast<std::size_t>(index.row())];
    return QString::fromStdString(row[static_cast<std::size_t>(index.column())]);
}

// An empty reset makes attached views read rowCount and data again after the tool's rows change.
void TAbsGridModel::refresh()
{
    beginResetModel();
    endResetModel();
}

TFrmAbs::TFrmAbs(Prompter &prompter, const std::unique_ptr<TCamera> *camera, QWidget *parent)
    : QWidget(parent, Qt::Window), prompter_(prompter), camera_(camera),
      tool_(camera, SpectroRequests, *this, cvp::decimalSeparator()), gridModel_(tool_)
{
    setObjectName("FrmAbs");
    setWindowTitle("Absolute Irradiance Calibration");
    auto *layout = new QHBoxLayout(this);
    auto *steps = new QVBoxLayout;
    steps->addWidget(buildTopSteps());
    steps->addWidget(buildLamp(1));
    // The second lamp's group sits in its own panel so showLampMode can enable or disable it
    // whole.
    FrmAbsPanelSecond = new QWidget(this);
    FrmAbsPanelSecond->setObjectName("FrmAbsPanelSecond");
    auto *second = new QVBoxLayout(FrmAbsPanelSecond);
    second->setContentsMargins(0, 0, 0, 0);
    second->addWidget(buildLamp(2));
    steps->addWidget(FrmAbsPanelSecond);
    steps->addWidget(buildSaveStep());
    steps->addStretch(1);
    layout->addLayout(steps);
    auto *right = new QVBoxLayout;
    buildChart();
    right->addWidget(FrmAbsChart, 3);
    right->addWidget(buildResults(), 2);
    layout->addLayout(right, 1);

    FrmAbsTimer.setParent(this); // found by name; as a member it leaves before the form goes
    FrmAbsTimer.setObjectName("FrmAbsTimer");
    FrmAbsTimer.setInterval(TimerMs);
    connect(&FrmAbsTimer, &QTimer::timeout, this, &TFrmAbs::FrmAbsTimerTimer);
    // Both run after every widget and graph exists, since they touch the chart and the lamp
    // controls.
    showLampMode();
    showState();
    resize(1180, 860);
    // The pointer may be null or point at an empty owner; the window observes only a live device,
    // and observing_ tells the destructor to undo it.
    if (camera_ != nullptr && *camera_) {
        (*camera_)->AddSliceObserver(this);
        observing_ = true;
    }
}

TFrmAbs::~TFrmAbs()
{
    // Unregisters only when it registered and the device still exists.
    if (observing_ && *camera_) (*camera_)->RemoveSliceObserver(this);
    if (FrmAbs == this) FrmAbs = nullptr;
}

QWidget *TFrmAbs::buildTopSteps()
{
    auto *panel = new QWidget(this);
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    // activated fires on user choices only, so refilling the list from code does not call
    // ChooseSlice.
    ComboBoxSpectrometer = AddSliceChooser(panel, *rows);
    connect(ComboBoxSpectrometer, &QComboBox::activated, this,
            &TFrmAbs::ComboBoxSpectrometerChange);

    auto *step1 = NewGroupBox(panel, "FrmAbsRGLightSource", "Step 1 -Standard Light Source Type");
    auto *step1Rows = new QVBoxLayout(step1);
    FrmAbsRGLightSource = new QButtonGroup(step1);
    const char *items[] = {"Standalone light source", "Combined light source"};
    auto *itemRow = new QHBoxLayout;
    // Button ids 0 and 1 are the tool's lamp modes: 0 standalone, 1 combined.
    for (int i = 0; i < 2; ++i) {
        auto *item = new QRadioButton(items[i], step1);
        FrmAbsRGLightSource->addButton(item, i);
        itemRow->addWidget(item);
    }
    FrmAbsRGLightSource->button(0)->setChecked(true);
    connect(FrmAbsRGLightSource, &QButtonGroup::idClicked, this,
            &TFrmAbs::FrmAbsRGLightSourceClick);
    step1Rows->addLayout(itemRow);
    FrmAbsPanelJointWavlength = new QWidget(step1);
    FrmAbsPanelJointWavlength->setObjectName("FrmAbsPanelJointWavlength");
    auto *jointRow = new QHBoxLayout(FrmAbsPanelJointWavlength);
    jointRow->setContentsMargins(0, 0, 0, 0);
    jointRow->addWidget(new QLabel("Joint Wavelength value(nm)", FrmAbsPanelJointWavlength));
    FrmAbsEditJointWavelength = new QDoubleSpinBox(FrmAbsPanelJointWavlength);
    FrmAbsEditJointWavelength->setObjectName("FrmAbsEditJointWavelength");
    FrmAbsEditJointWavelength->setRange(100.0, 2000.0);
    FrmAbsEditJointWavelength->setDecimals(1);
    FrmAbsEditJointWavelength->setValue(400.0);
    FrmAbsEditJointWavelength->setGroupSeparatorShown(true); // ",0.0"
    FrmAbsEditJointWavelength->setButtonSymbols(QAbstractSpinBox::NoButtons);
    jointRow->addWidget(FrmAbsEditJointWavelength);
    // Each edit updates the range labels at once; the tool gets the value only on OK.
    connect(FrmAbsEditJointWavelength, &QDoubleSpinBox::textChanged, this,
            &TFrmAbs::FrmAbsEditJointWavelengthChange);
    auto *jointOk = button(FrmAbsPanelJointWavlength, "FrmAbsBtnJointWavelength", "OK");
    connect(jointOk, &QPushButton::clicked, this, &TFrmAbs::FrmAbsBtnJointWavelengthClick);
    jointRow->addWidget(jointOk);
    step1Rows->addWidget(FrmAbsPanelJointWavlength);
    rows->addWidget(step1);

    auto *step2 = NewGroupBox(panel, nullptr, "Step 2 - Unit");
    auto *unitRow = new QHBoxLayout(step2);
    FrmAbsComboBoxUnit = new QComboBox(step2);
    FrmAbsComboBoxUnit->setObjectName("FrmAbsComboBoxUnit");
    for (const char *unit : UnitTexts) FrmAbsComboBoxUnit->addItem(unit);
    unitRow->addWidget(FrmAbsComboBoxUnit, 1);
    auto *unitOk = button(step2, "FrmAbsBtnUnit", "OK");
    connect(unitOk, &QPushButton::clicked, this, &TFrmAbs::FrmAbsBtnUnitClick);
    unitRow->addWidget(unitOk);
    rows->addWidget(step2);
    return panel;
}

QGroupBox *TFrmAbs::buildLamp(int32_t k)
{
    // k is 1 or 2; Names and lamp(k) are indexed from it.
    const LampNames &n = Names[k - 1];
    LampControls &c = lamp(k);
    c.Group = NewGroupBox(this, nullptr, n.group);
    auto *rows = new QVBoxLayout(c.Group);
    // The starting text matches the joint wavelength's default of 400.0.
    c.RangeLabel = new QLabel(k == 1 ? "(<400.0nm)" : "(>400.0nm)", c.Group);
    c.RangeLabel->setObjectName(n.label);
    rows->addWidget(c.RangeLabel);

    auto *step3 = NewGroupBox(c.Group, nullptr, "Step 3");
    auto *step3Rows = new QGridLayout(step3);
    step3Rows->addWidget(new QLabel("Load Standard Lamp(tab delimited txt file)", step3), 0, 0, 1,
                         3);
    c.Load = button(step3, n.load, "Load");
    // Polynomial degree for PolyFit, 3 to 15, starting at 8.
    c.PolyDegree = spin(step3, n.degree, 3, 15, 8);
    c.PolyFit = button(step3, n.fit, "PolyFit");
    step3Rows->addWidget(c.Load, 1, 0);
    step3Rows->addWidget(c.PolyDegree, 1, 1);
    step3Rows->addWidget(c.PolyFit, 1, 2);
    rows->addWidget(step3);

    auto *step4 = NewGroupBox(c.Group, nullptr, "Step 4");
    auto *step4Row = new QHBoxLayout(step4);
    step4Row->addWidget(new QLabel("Set Exposure time(ms)", step4));
    c.Exposure = new QDoubleSpinBox(step4);
    c.Exposure->setObjectName(n.exposure);
    c.Exposure->setRange(0.1, 60000.0);
    c.Exposure->setDecimals(1);
    // Exposure in ms, from 0.1 to 60000 with one decimal.
    c.Exposure->setValue(0.1);
    step4Row->addWidget(c.Exposure);
    c.SetExposure = button(step4, n.setExposure, "Set");
    step4Row->addWidget(c.SetExposure);
    rows->addWidget(step4);

    c.Steps56 = new QWidget(c.Group);
    // Only the second lamp's steps 5 and 6 panel is named; showLampMode disables it in standalone
    // mode.
    if (k == 2) c.Steps56->setObjectName("FrmAbsPanelSecondStep56");
    auto *steps56 = new QVBoxLayout(c.Steps56);
    steps56->setContentsMargins(0, 0, 0, 0);
    auto *step5 = NewGroupBox(c.Steps56, nullptr, "Step 5");
    auto *step5Row = new QHBoxLayout(step5);
    step5Row->addWidget(new QLabel("Acquire raw data.", step5));
    step5Row->addWidget(new QLabel("(After           mins)", step5));
    // Minutes to wait before acquiring, 0 to 60.
    c.Minutes = spin(step5, n.minutes, 0, 60, 0);
    step5Row->addWidget(c.Minutes);
    // The caption starts as the tool's constant; showState then sets each lamp's own caption.
    c.Start = button(step5, n.start, TAbsIrradCalibration::StartCaption);
    step5Row->addWidget(c.Start);
    steps56->addWidget(step5);

    auto *step6 = NewGroupBox(c.Steps56, nullptr, "Step 6");
    auto *step6Row = new QHBoxLayout(step6);
    step6Row->addWidget(new QLabel("Calc Coefficients", step6));
    c.Calc = button(step6, n.calc, "Calc");
    step6Row->addWidget(c.Calc);
    auto *smoothing = new QWidget(step6);
    auto *smoothRow = new QHBoxLayout(smoothing);
    smoothRow->setContentsMargins(0, 0, 0, 0);
    smoothRow->addWidget(new QLabel("BoxSize", smoothing));
    // Box sizes run 3, 5, ... 15: step 2 from an odd start, with typing blocked below, keeps every
    // value odd.
    c.BoxSize = spin(smoothing, n.box, 3, 15, 3);
    c.BoxSize->setSingleStep(2);
    c.BoxSize->findChild<QLineEdit *>()->setReadOnly(true); // the arrows only
    smoothRow->addWidget(c.BoxSize);
    smoothRow->addWidget(new QLabel("(Boxcar smooting)", smoothing));
    c.Smooth = new QToolButton(smoothing);
    c.Smooth->setObjectName(n.smooth);
    c.Smooth->setToolTip("Smooth");
    c.Smooth->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    c.UnSmooth = new QToolButton(smoothing);
    c.UnSmooth->setObjectName(n.unsmooth);
    c.UnSmooth->setToolTip("Undo Smooth");
    c.UnSmooth->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    smoothRow->addWidget(c.Smooth);
    smoothRow->addWidget(c.UnSmooth);
    step6Row->addWidget(smoothing);
    steps56->addWidget(step6);
    rows->addWidget(c.Steps56);

    // Each lambda captures k, so one set of helpers serves both lamps, as the named Click methods
    // of the header do.
    connect(c.Load, &QPushButton::clicked, this, [this, k] { loadLamp(k); });
    connect(c.PolyFit, &QPushButton::clicked, this, [this, k] { fitLamp(k); });
    connect(c.SetExposure, &QPushButton::clicked, this, [this, k] { setExposure(k); });
    connect(c.Start, &QPushButton::clicked, this, [this, k] { startAcquisition(k); });
    connect(c.Calc, &QPushButton::clicked, this, [this, k] { calc(k); });
    connect(c.Smooth, &QToolButton::clicked, this, [this, k] { smooth(k); });
    connect(c.UnSmooth, &QToolButton::clicked, this, [this, k] { undoSmooth(k); });
    return c.Group;
}

QWidget *TFrmAbs::buildSaveStep()
{
    auto *step7 = NewGroupBox(this, nullptr, "Step 7 - Save Results");
    auto *row = new QHBoxLayout(step7);
    row->addWidget(new QLabel("Save the absolute irradiance calibration coefficients", step7));
    auto *save = button(step7, "FrmAbsBtnSave", "OK");
    connect(save, &QPushButton::clicked, this, &TFrmAbs::FrmAbsBtnSaveClick);
    row->addWidget(save);
    return step7;
}

void TFrmAbs::buildChart()
{
    FrmAbsChart = new QCustomPlot(this);
    FrmAbsChart->setObjectName("FrmAbsChart");
    FrmAbsChart->xAxis->setLabel("wavelength(nm)");
    FrmAbsChart->yAxis->setLabel("Optical Density-");
    FrmAbsChart->legend->setVisible(true);
    const struct {
        const char *title;
        QColor colour;
    } series[] = {{"First Lamp", Qt::red},
                  {"FirstMeasured Data", Qt::darkGreen},
                  {"FirstFit", Qt::blue},
                  {"Second Lamp", Qt::magenta},
                  {"SecondMeasuredData", Qt::darkCyan},
                  {"SecondFit", Qt::darkYellow}};
    // Graphs are added in Series order, so showLamp can find a lamp's three graphs at offset,
    // offset + 1 and offset + 2.
    for (const auto &s : series) {
        QCPGraph *graph = FrmAbsChart->addGraph();
        graph->setName(s.title);
        graph->setPen(QPen(s.colour));
    }
    // The measured spectra are drawn wide, so a fit lying on them stays visible.
    for (int measured : {FirstMeasured, SecondMeasured}) {
        QPen pen = FrmAbsChart->graph(measured)->pen();
        pen.setWidth(5);
        FrmAbsChart->graph(measured)->setPen(pen);
    }
}

QWidget *TFrmAbs::buildResults()
{
    auto *panel = new QWidget(this);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    FrmAbsGrid = new QTableView(panel);
    FrmAbsGrid->setObjectName("FrmAbsGrid");
    // The model is a member of the window, so the view does not own it.
    FrmAbsGrid->setModel(&gridModel_);
    FrmAbsGrid->horizontalHeader()->hide();
    FrmAbsGrid->verticalHeader()->hide();
    // With the headers hidden, the default section sizes still give 20-pixel rows and 130-pixel
    // columns.
    FrmAbsGrid->verticalHeader()->setDefaultSectionSize(20);
    FrmAbsGrid->horizontalHeader()->setDefaultSectionSize(130);
    row->addWidget(FrmAbsGrid, 3);
    FrmAbsMemo = new QPlainTextEdit(panel);
    FrmAbsMemo->setObjectName("FrmAbsMemo");
    FrmAbsMemo2 = new QPlainTextEdit(panel);
    FrmAbsMemo2->setObjectName("FrmAbsMemo2");
    for (QPlainTextEdit *memo : {FrmAbsMemo, FrmAbsMemo2}) {
        memo->setReadOnly(true);
        row->addWidget(memo, 2);
    }
    return panel;
}

void TFrmAbs::SliceCountChanged(int32_t count)
{
    // Rebuilds the list with "Nil" selected; the change comes from code, so ChooseSlice is not
    // called here.
    ShowSliceList(*ComboBoxSpectrometer, count);
}

void TFrmAbs::showEvent(QShowEvent *event)
{
    // FormShow runs after the base class has handled the show.
    QWidget::showEvent(event);
    FormShow();
}

void TFrmAbs::closeEvent(QCloseEvent *event)
{
    // Both the tool's timer and FrmAbsTimer stop before the base class closes the window.
    FormClose();
    QWidget::closeEvent(event);
}

// The radio group shows the mode the tool is in, so the panels never offer a second lamp
// that the calculation would not use.
void TFrmAbs::FormShow()
{
    // The radio group then shows button 0, the standalone mode the tool resets to.
    tool_.ResetLampMode();
    FrmAbsRGLightSource->button(0)->setChecked(true);
    showLampMode();
}

void TFrmAbs::FormClose()
{
    tool_.StopTimer();
    FrmAbsTimer.stop();
}

void TFrmAbs::ComboBoxSpectrometerChange()
{
    tool_.ChooseSlice(ComboBoxSpectrometer->currentIndex());
}

void TFrmAbs::FrmAbsRGLightSourceClick()
{
    // If the tool refuses the new mode, the radio group goes back to the mode the tool kept; the
    // joint wavelength is passed along for combined mode.
    const int item = FrmAbsRGLightSource->checkedId();
    if (!tool_.ChooseLightSource(item, FrmAbsEditJointWavelength->value()))
        FrmAbsRGLightSource->button(tool_.LampMode())->setChecked(true);
    showLampMode();
}

void TFrmAbs::showLampMode()
{
    // Mode 1 is combined; all other modes count as standalone.
    const bool combined = tool_.LampMode() == 1;
    FrmAbsPanelJointWavlength->setEnabled(combined);
    FrmAbsPanelSecond->setEnabled(combined);
    lamp(2).Steps56->setEnabled(combined);
    lamp(1).RangeLabel->setVisible(combined);
    // In standalone mode the second lamp's three graphs are hidden and taken out of the legend.
    for (int series : {SecondLamp, SecondMeasured, SecondFit}) {
        QCPGraph *graph = FrmAbsChart->graph(series);
        graph->setVisible(combined);
        if (combined)
            graph->addToLegend();
        else
            graph->removeFromLegend();
    }
    // A queued replot merges with any other replot asked for in the same event pass.
    FrmAbsChart->replot(QCustomPlot::rpQueuedReplot);
}

void TFrmAbs::FrmAbsEditJointWavelengthChange()
{
    // Uses the displayed text, so the labels show the box's formatting: 400.0 gives "(<400.0nm)"
    // and "(>=400.0nm)".
    const QString text = FrmAbsEditJointWavelength->text();
    lamp(1).RangeLabel->setText("(<" + text + "nm)");
    lamp(2).RangeLabel->setText("(>=" + text + "nm)");
}

void TFrmAbs::FrmAbsBtnJointWavelengthClick()
{
    tool_.ApplyJointWavelength(FrmAbsEditJointWavelength->value());
}

void TFrmAbs::FrmAbsBtnUnitClick()
{
    // An empty combo gives -1; the tool still gets it, while the axis label changes only for 0 to
    // 2.
    const int index = FrmAbsComboBoxUnit->currentIndex();
    tool_.SetUnit(index);
    if (index >= 0 && index < 3)
        FrmAbsChart->yAxis->setLabel(QString("Optical Density_") + UnitTexts[index]);
    FrmAbsChart->replot(QCustomPlot::rpQueuedReplot);
}

void TFrmAbs::loadLamp(int32_t k)
{
    // Lamp 1 needs a chosen slice; lamp 2 also needs combined mode and a non-zero slice slot.
    // Otherwise nothing happens.
    if (k == 1 ? !tool_.IsSliceSelected() : (tool_.SliceSlot() == 0 || tool_.LampMode() != 1))
        return;
    // Both buffers are sized to the capacity passed to the importer before it writes into them.
    std::vector<double> x(ImporterCapacity), y(ImporterCapacity);
    int32_t count = 0;
    if (LE_OpenTxtFile(x.data(), ImporterCapacity, y.data(), ImporterCapacity, &count, nullptr,
                       nullptr, nullptr) != LE_TXT_LOADED)
        return;
    // Keeps the vectors within what was filled: a count of 5000 becomes 4000, and -1 becomes 0.
    count = std::clamp(count, 0, ImporterCapacity);
    x.resize(static_cast<std::size_t>(count));
    y.resize(static_cast<std::size_t>(count));
    // When the tool rejects the data, the grid and chart stay as they were.
    if (!tool_.LoadLamp(k, x, y)) return;
    // The grid shows the lamp tables, so only a load changes it.
    gridModel_.refresh();
    showLamp(k);
}

void TFrmAbs::fitLamp(int32_t k)
{
    tool_.FitLamp(k, lamp(k).PolyDegree->value());
    showLamp(k);
}

void TFrmAbs::setExposure(int32_t k)
{
    // The tool takes one exposure; k only picks which lamp's spin box is read.
    tool_.SetExposure(lamp(k).Exposure->value());
}

void TFrmAbs::startAcquisition(int32_t k)
{
    // showState then shows the new caption and starts FrmAbsTimer if the tool turned its timer on.
    tool_.StartAcquisition(k, lamp(k).Minutes->value());
    showState();
}

void TFrmAbs::smooth(int32_t k)
{
    tool_.Smooth(k, lamp(k).BoxSize->value());
    showLamp(k);
}

void TFrmAbs::undoSmooth(int32_t k)
{
    tool_.UndoSmooth(k);
    showLamp(k);
}

void TFrmAbs::calc(int32_t k)
{
    tool_.Calc(k);
    showLamp(k);
}

void TFrmAbs::FrmAbsBtnSaveClick()
{
    tool_.Save();
}

void TFrmAbs::FrmAbsTimerTimer()
{
    // Each tick advances the tool, mirrors its timer state and redraws both lamps.
    tool_.Tick();
    showState();
    for (int32_t k : {1, 2}) showLamp(k);
}

void TFrmAbs::showLamp(int32_t k)
{
    const TLampState &state = tool_.Lamp(k);
    // The offset is 0 or 3; the three graphs from it are the lamp, measured and fit series.
    const int offset = k == 1 ? FirstLamp : SecondLamp;
    SetSeriesPoints(*FrmAbsChart->graph(offset), state.LampSeries);
    SetSeriesPoints(*FrmAbsChart->graph(offset + 1), state.MeasuredSeries);
    SetSeriesPoints(*FrmAbsChart->graph(offset + 2), state.FitSeries);
    // Passing true rescales to visible graphs only, so the hidden second-lamp graphs do not
    // stretch the axes.
    FrmAbsChart->rescaleAxes(true);
    FrmAbsChart->replot(QCustomPlot::rpQueuedReplot);
    QStringList lines;
    for (const std::string &line : state.Memo) lines << QString::fromStdString(line);
    (k == 1 ? FrmAbsMemo : FrmAbsMemo2)->setPlainText(lines.join('\n'));
}

void TFrmAbs::showState()
{
    for (int32_t k : {1, 2})
        lamp(k).Start->setText(QString::fromStdString(tool_.Lamp(k).StartCaption));
    // Changes the timer only when it differs, since start() on a running QTimer would restart its
    // interval.
    if (tool_.TimerOn() != FrmAbsTimer.isActive()) {
        if (tool_.TimerOn())
            FrmAbsTimer.start();
        else
            FrmAbsTimer.stop();
    }
}

int32_t TFrmAbs::GrabOneFrame()
{
    // -1 when the main window does not exist.
    return FrmMain != nullptr ? FrmMain->GrabOneFrame() : -1;
}

void TFrmAbs::Message(const std::string &text)
{
    // The message goes through the prompter with this window as parent.
    prompter_.Message(this, QString::fromStdString(text));
}

} // namespace nox
