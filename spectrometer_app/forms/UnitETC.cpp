/*
 * Builds the exposure-time correction window and its table model around a TETCCalibration tool,
 * which holds all the run's state. The form reads the user's settings into the tool and forwards
 * button, menu, combo and timer events to it. It then redraws from what the tool reports:
 * showState sets the enabled controls, the button caption and the timer; showChart draws the three
 * plot series; showCoefficients fills the fit table. The table model reads and writes its cells
 * through the tool, so any tool call that changes rows must be followed by refresh before the view
 * repaints. The window watches the camera's slices so its chooser follows the slice count, and it
 * serves as the tool's host for frame grabs, stops and messages.
 */
#include "UnitETC.h"

#include "GlobalVars.h"
#include "Main.h"
#include "ToolForms.h"

#include <cvplatform/Locale.h>

#include <qcustomplot.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace nox
{

// The destructor resets this pointer, but only when it still points at the window being destroyed.
TFrmETC *FrmETC = nullptr;

namespace
{

// The timer interval in milliseconds, so the tool advances by one step each second.
constexpr int TimerMs = 1000;
// The model column of exposure times, the only column whose cells can become editable.
constexpr int ExposureColumn = 2;

// Makes a spin box with no arrow buttons, so its value can only be typed. QSpinBox clamps the
// start value into [low, high].
QSpinBox *integerEdit(QWidget *parent, const char *name, int low, int high, int value)
{
    auto *edit = new QSpinBox(parent);
    edit->setObjectName(name);
    edit->setRange(low, high);
    edit->setValue(value);
    edit->setGroupSeparatorShown(true); // ",0"
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return edit;
}

} // namespace

TETCTableModel::TETCTableModel(TETCCalibration &tool, QObject *parent)
    : QAbstractTableModel(parent), tool_(tool)
{
}

// The row count is fixed by the tool, whatever data it holds. A valid parent means a child level,
// which a flat table does not have, so it gets 0 rows.
int TETCTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TETCCalibration::Rows;
}

int TETCTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TETCTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // View rows count from 0 and the tool's rows from 1, so view row 0 reads tool row 1.
    const int32_t row = index.row() + 1;
    switch (index.column()) {
    case 0:
        return QString::number(row);
    case 1:
        return QString::fromStdString(tool_.OutputCell(row));
    // The default branch serves column 2. No higher column is asked for, because columnCount
    // returns 3.
    default:
        return QString::fromStdString(tool_.ExposureCell(row));
    }
}

QVariant TETCTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    static const char *const captions[] = {"No.", "CCD Output", "ExposureTime(us)"};
    // Any section outside 0..2 gets an empty QVariant.
    return section >= 0 && section < 3 ? QString(captions[section]) : QVariant();
}

Qt::ItemFlags TETCTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Both conditions must hold: the exposure column, and the editable_ switch that showState
    // keeps true only in manual mode while no run is active.
    if (index.column() == ExposureColumn && editable_) flags |= Qt::ItemIsEditable;
    return flags;
}

bool TETCTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checking flags again here refuses writes to columns 0 and 1, and to any cell while editable_
    // is false.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    // The typed text goes to the tool as a string, and the view row is shifted to the tool's
    // 1-based row.
    tool_.SetExposureCell(index.row() + 1, value.toString().toStdString());
    emit dataChanged(index, index);
    return true;
}

void TETCTableModel::refresh()
{
    // Covers the whole grid, rows 0..Rows-1 and columns 0..2, because a tool call can change any
    // cell.
    emit dataChanged(index(0, 0), index(TETCCalibration::Rows - 1, 2));
}

// The header declares tool_ before tableModel_, so the tool is constructed before the model takes
// its reference. The tool also gets the locale's decimal separator.
TFrmETC::TFrmETC(Prompter &prompter, const std::unique_ptr<TCamera> *camera, QWidget *parent)
    : QWidget(parent, Qt::Window), prompter_(prompter), camera_(camera),
      tool_(camera, SpectroRequests, *this, cvp::decimalSeparator()), tableModel_(tool_)
{
    setObjectName("FrmETC");
    setWindowTitle("CV_ETLinearCalib");
    FormCreate();
    // Both the variable and the camera it holds must exist. observing_ records the registration so
    // the destructor removes only what was added.
    if (camera_ != nullptr && *camera_) {
        (*camera_)->AddSliceObserver(this);
        observing_ = true;
    }
}

TFrmETC::~TFrmETC()
{
    // The holder is checked again because the device variable may be empty by now.
    if (observing_ && *camera_) (*camera_)->RemoveSliceObserver(this);
    if (FrmETC == this) FrmETC = nullptr;
}

void TFrmETC::FormCreate()
{
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(buildSettings());
    auto *right = new QVBoxLayout;
    // buildChart must run before the next line, because it creates the ChartFrmETCData that the
    // line adds.
    buildChart();
    right->addWidget(ChartFrmETCData, 1);
    right->addWidget(buildSteps());
    layout->addLayout(right, 1);

    TimerFrmETC.setParent(this); // found by name; as a member it leaves before the form goes
    TimerFrmETC.setObjectName("TimerFrmETC");
    TimerFrmETC.setInterval(TimerMs);
    // The timer starts only through showState, once the tool reports TimerOn.
    TimerFrmETC.stop();
    connect(&TimerFrmETC, &QTimer::timeout, this, &TFrmETC::TimerFrmETCTimer);
    // Runs showState for the default manual mode. It needs every widget, so it must come after all
    // the build calls.
    RadioGroupSetETClick();
    // buildSteps pinned the degree range to MinTerms. The maximum is raised here, after the spin
    // box exists.
    EditPolyDegreeData->setMaximum(TETCCalibration::MaxTerms);
    BtnStartETC->setText(TETCCalibration::CaptionIdle);
    // Fills the coefficient grid with its captions and empty cells before any fit.
    showCoefficients();
    showState();
    resize(960, 760);
}

QWidget *TFrmETC::buildSettings()
{
    auto *panel = new QWidget(this);
    auto *column = new QVBoxLayout(panel);

    // QComboBox::activated fires only when the user picks an item, so refilling the list in
    // SliceCountChanged does not call ComboBoxSpectrometerChange.
    ComboBoxSpectrometer = AddSliceChooser(panel, *column);
    connect(ComboBoxSpectrometer, &QComboBox::activated, this,
            &TFrmETC::ComboBoxSpectrometerChange);

    auto *options = NewGroupBox(panel, "RzRadioGroup1", "PreTest Options");
    auto *optionRows = new QVBoxLayout(options);
    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel("Reference Pixel range:", options));
    // Both pixel boxes span 0..MAX_CCD_POINTS-1, with defaults 10 and 20.
    FrmETCEditStartPixel = integerEdit(options, "FrmETCEditStartPixel", 0, MAX_CCD_POINTS - 1, 10);
    range->addWidget(FrmETCEditStartPixel);
    range->addWidget(new QLabel("to", options));
    FrmETCEditEndPixel = integerEdit(options, "FrmETCEditEndPixel", 0, MAX_CCD_POINTS - 1, 20);
    range->addWidget(FrmETCEditEndPixel);
    optionRows->addLayout(range);
    CheckACP = new QCheckBox("AutoCompensation", options);
    CheckACP->setObjectName("CheckACP");
    CheckACP->setChecked(true);
    // Shown as checked but disabled, so the user cannot change it.
    CheckACP->setEnabled(false);
    optionRows->addWidget(CheckACP);
    column->addWidget(options);

    auto *step1 = NewGroupBox(panel, "RadioGroupSetET", "Step 1");
    auto *step1Rows = new QVBoxLayout(step1);
    RadioGroupSetET = new QButtonGroup(step1);
    const char *items[] = {"Automatically Set Exposure Time Section",
                           "Manully Set Exposure Time Section"};
    for (int i = 0; i < 2; ++i) {
        auto *item = new QRadioButton(items[i], step1);
        RadioGroupSetET->addButton(item, i);
        step1Rows->addWidget(item);
    }
    // Manual mode (id 1) is selected at start; tableMode maps id 0 to automatic.
    RadioGroupSetET->button(1)->setChecked(true);
    connect(RadioGroupSetET, &QButtonGroup::idClicked, this, &TFrmETC::RadioGroupSetETClick);
    PanelMaxCCD = new QWidget(step1);
    PanelMaxCCD->setObjectName("PanelMaxCCD");
    auto *maxRow = new QHBoxLayout(PanelMaxCCD);
    maxRow->setContentsMargins(0, 0, 0, 0);
    maxRow->addWidget(new QLabel("Maximum CCD Output", PanelMaxCCD));
    // A target of 0 would leave the search nothing to divide by.
    EditMaxCCDOutput = integerEdit(PanelMaxCCD, "EditMaxCCDOutput", 1, 65535, 4000);
    maxRow->addWidget(EditMaxCCDOutput);
    step1Rows->addWidget(PanelMaxCCD);
    column->addWidget(step1);

    GridETC = new QTableView(panel);
    GridETC->setObjectName("GridETC");
    GridETC->setModel(&tableModel_);
    GridETC->verticalHeader()->hide();
    GridETC->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridETC->setSelectionMode(QAbstractItemView::SingleSelection);
    // Right-clicks emit customContextMenuRequested with a viewport position, which the lambda
    // below maps to global coordinates to pop the menu at the click.
    GridETC->setContextMenuPolicy(Qt::CustomContextMenu);
    GridETC->horizontalHeader()->setStretchLastSection(true);
    GridETC->setColumnWidth(0, 40);
    FrmETCPopMenuSetET = new QMenu(GridETC);
    FrmETCPopMenuSetET->setObjectName("FrmETCPopMenuSetET");
    QAction *minMax = FrmETCPopMenuSetET->addAction("Set E.T. with MinET and MaxET ");
    minMax->setObjectName("SetETMinMax");
    connect(minMax, &QAction::triggered, this, &TFrmETC::SetETMinMaxClick);
    QAction *max = FrmETCPopMenuSetET->addAction("Set E.T. with maxET");
    max->setObjectName("SetETMax");
    connect(max, &QAction::triggered, this, &TFrmETC::SetETMaxClick);
    connect(GridETC, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        FrmETCPopMenuSetET->popup(GridETC->viewport()->mapToGlobal(at));
    });
    column->addWidget(GridETC, 1);

    auto *step2 = NewGroupBox(panel, "ETCRadioStart", "Step 2");
    auto *step2Row = new QHBoxLayout(step2);
    BtnStartETC = new QPushButton(step2);
    BtnStartETC->setObjectName("BtnStartETC");
    step2Row->addWidget(BtnStartETC);
    connect(BtnStartETC, &QPushButton::clicked, this, &TFrmETC::BtnStartETCClick);
    column->addWidget(step2);
    panel->setFixedWidth(330);
    return panel;
}

void TFrmETC::buildChart()
{
    ChartFrmETCData = new QCustomPlot(this);
    ChartFrmETCData->setObjectName("ChartFrmETCData");
    // Inserts an empty top row in the plot layout so the title element can sit at cell (0, 0)
    // above the axes.
    ChartFrmETCData->plotLayout()->insertRow(0);
    ChartFrmETCData->plotLayout()->addElement(
        0, 0,
        new QCPTextElement(ChartFrmETCData, "Exposure Time Linear Calibration(Raw Data View)"));
    ChartFrmETCData->xAxis->setLabel("ExposureTime(us)");
    ChartFrmETCData->yAxis->setLabel("CCD Output");
    ChartFrmETCData->legend->setVisible(true);
    const struct {
        const char *name;
        const char *title;
        QColor colour;
        QCPScatterStyle::ScatterShape shape;
    } series[] = {{"SeriesData", "Measured Data", Qt::red, QCPScatterStyle::ssCircle},
                  {"SeriesLine", "Expected Data", Qt::darkGreen, QCPScatterStyle::ssNone},
                  {"SeriesFitted", "FittedData", Qt::blue, QCPScatterStyle::ssNone}};
    // Graphs are created in the order measured, expected, fitted. showChart addresses them by the
    // indexes 0, 1 and 2, so the order must stay.
    for (const auto &s : series) {
        QCPGraph *graph = ChartFrmETCData->addGraph();
        graph->setObjectName(s.name);
        graph->setName(s.title);
        graph->setPen(QPen(s.colour));
        graph->setScatterStyle(QCPScatterStyle(s.shape, 6));
    }
}

QWidget *TFrmETC::buildSteps()
{
    auto *panel = new QWidget(this);
    auto *row = new QHBoxLayout(panel);
    auto *step3 = NewGroupBox(panel, "RzGroupBox1",
                              "Step 3: Polynomial Fit measured Intensity-LightQuantity Curve");
    auto *step3Rows = new QVBoxLayout(step3);
    auto *degreeRow = new QHBoxLayout;
    degreeRow->addWidget(new QLabel("Set PolyDegree", step3));
    EditPolyDegreeData = new QSpinBox(step3);
    EditPolyDegreeData->setObjectName("EditPolyDegreeData");
    // The range is pinned to MinTerms here; FormCreate raises the maximum afterwards.
    EditPolyDegreeData->setRange(TETCCalibration::MinTerms, TETCCalibration::MinTerms);
    EditPolyDegreeData->setValue(TETCCalibration::MinTerms);
    degreeRow->addWidget(EditPolyDegreeData);
    degreeRow->addStretch(1);
    step3Rows->addLayout(degreeRow);
    // Every value change asks for a refit, which EditPolyDegreeDataChange ignores while the tool
    // does not allow fitting.
    connect(EditPolyDegreeData, &QSpinBox::valueChanged, this, &TFrmETC::EditPolyDegreeDataChange);
    // Two rows: row 0 holds the "A[k]" captions and row 1 holds "Coeff" in column 0 followed by
    // the values.
    GridPolyData = new QTableWidget(2, 1, step3);
    GridPolyData->setObjectName("GridPolyData");
    GridPolyData->horizontalHeader()->hide();
    GridPolyData->verticalHeader()->hide();
    GridPolyData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sized to show exactly the two rows, plus a small margin.
    GridPolyData->setFixedHeight(2 * GridPolyData->rowHeight(0) + 4);
    step3Rows->addWidget(GridPolyData);
    row->addWidget(step3, 1);

    auto *step4 = NewGroupBox(panel, "RzRadioGroup2", "Step 4");
    auto *step4Rows = new QVBoxLayout(step4);
    btnFrmETCSave = new QPushButton("Save ETC Coefficients", step4);
    btnFrmETCSave->setObjectName("btnFrmETCSave");
    step4Rows->addWidget(btnFrmETCSave);
    connect(btnFrmETCSave, &QPushButton::clicked, this, &TFrmETC::btnFrmETCSaveClick);
    row->addWidget(step4);
    return panel;
}

void TFrmETC::SliceCountChanged(int32_t count)
{
    // Called through the observer interface when the camera's slice count changes; it rebuilds the
    // chooser's list.
    ShowSliceList(*ComboBoxSpectrometer, count);
}

void TFrmETC::ComboBoxSpectrometerChange()
{
    // Passes the chooser's 0-based index to the tool unchanged.
    tool_.ChooseSlice(ComboBoxSpectrometer->currentIndex());
}

int32_t TFrmETC::tableMode() const
{
    // Any id other than 0 gives manual mode 1, including -1 when no button is checked.
    return RadioGroupSetET->checkedId() == 0 ? 0 : 1;
}

void TFrmETC::RadioGroupSetETClick()
{
    showState();
}

void TFrmETC::BtnStartETCClick()
{
    // The settings are read from the widgets at the moment of the click.
    const TETCRunSettings settings{FrmETCEditStartPixel->value(), FrmETCEditEndPixel->value(),
                                   EditMaxCCDOutput->value(), tableMode()};
    // StartStop returns 0, or the 1-based row of the exposure cell it rejected. Row 3, for
    // example, selects view row 2 and moves the focus to the grid so the user sees the cell.
    const int32_t invalidRow = tool_.StartStop(settings);
    showState();
    showChart();
    if (invalidRow != 0) {
        GridETC->selectRow(invalidRow - 1);
        GridETC->setFocus();
    }
}

void TFrmETC::TimerFrmETCTimer()
{
    // Each tick advances the tool by one step. showState then stops the timer once the tool's
    // TimerOn turns false.
    tool_.Tick();
    showState();
    showChart();
    // The coefficient grid is redrawn only when a tick leaves the tool in Finished.
    if (tool_.CurrentState() == TETCCalibration::State::Finished) showCoefficients();
}

void TFrmETC::EditPolyDegreeDataChange()
{
    // While the tool does not allow fitting, degree changes leave the fit, the chart and the grid
    // as they are.
    if (!tool_.FitEnabled()) return;
    tool_.Fit(EditPolyDegreeData->value());
    showCoefficients();
    showChart();
    showState();
}

void TFrmETC::btnFrmETCSaveClick()
{
    tool_.Save();
}

void TFrmETC::SetETMinMaxClick()
{
    // The tool writes the exposure column itself, and the model does not watch the tool, so
    // refresh must follow.
    tool_.FillFromMinMax();
    tableModel_.refresh();
}

void TFrmETC::SetETMaxClick()
{
    tool_.FillFromMax();
    tableModel_.refresh();
}

void TFrmETC::showState()
{
    // A run counts as active while the tool is Searching or Measuring.
    const bool running = tool_.CurrentState() == TETCCalibration::State::Searching ||
                         tool_.CurrentState() == TETCCalibration::State::Measuring;
    // The maximum CCD output target is used only in automatic mode, so its panel is enabled only
    // there.
    PanelMaxCCD->setEnabled(tableMode() == 0);
    tableModel_.setEditable(tableMode() == 1 && !running);
    tableModel_.refresh();
    BtnStartETC->setText(QString::fromStdString(tool_.Caption()));
    EditPolyDegreeData->setEnabled(tool_.FitEnabled());
    btnFrmETCSave->setEnabled(tool_.SaveEnabled());
    // The timer is started or stopped only when its state must change. QTimer::start on an active
    // timer restarts its interval, and this runs on every tick.
    if (tool_.TimerOn() != TimerFrmETC.isActive()) {
        if (tool_.TimerOn())
            TimerFrmETC.start();
        else
            TimerFrmETC.stop();
    }
}

void TFrmETC::showChart()
{
    SetSeriesPoints(*ChartFrmETCData->graph(0), tool_.MeasuredData());
    SetSeriesPoints(*ChartFrmETCData->graph(1), tool_.ExpectedData());
    SetSeriesPoints(*ChartFrmETCData->graph(2), tool_.FittedData());
    // rescaleAxes fits the axes to all three graphs. A queued replot merges repeated requests into
    // one at the next event-loop pass.
    ChartFrmETCData->rescaleAxes();
    ChartFrmETCData->replot(QCustomPlot::rpQueuedReplot);
}

void TFrmETC::showCoefficients()
{
    const auto &cells = tool_.CoefficientCells();
    // The column count is the larger of the tool's coefficient count and the chosen degree. With 3
    // cells and degree 5, A[0]..A[4] are shown, the last two empty, and the grid gets 6 columns
    // including the caption column.
    const int columns = std::max<int>(static_cast<int>(cells.size()), EditPolyDegreeData->value());
    GridPolyData->setColumnCount(columns + 1);
    // QTableWidget takes ownership of each item and deletes any item it replaces, so refilling
    // does not pile up items.
    GridPolyData->setItem(1, 0, new QTableWidgetItem("Coeff"));
    for (int k = 0; k < columns; ++k) {
        GridPolyData->setItem(0, k + 1, new QTableWidgetItem("A[" + QString::number(k) + "]"));
        const auto text = k < static_cast<int>(cells.size()) ? cells[k] : std::string();
        GridPolyData->setItem(1, k + 1, new QTableWidgetItem(QString::fromStdString(text)));
    }
}

int32_t TFrmETC::GrabOneFrame()
{
    // Returns -1 when the main window does not exist.
    return FrmMain != nullptr ? FrmMain->GrabOneFrame() : -1;
}

void TFrmETC::StopFrameGrab()
{
    // Stopping goes straight to the library call, not through the main window.
    CVVELDA_StopFrameGrab();
}

void TFrmETC::Message(const std::string &text)
{
    // Messages are parented to this window.
    prompter_.Message(this, QString::fromStdString(text));
}

} // namespace nox
