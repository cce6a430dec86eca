/*
 * Builds the wavelength-calibration page inside one sheet of a TDisplayFrame and binds its widgets
 * to a WavCalibTable held by value and shown through TWavCalibTableModel. Each handler that
 * changes the table mutates table_ first and then calls tableChanged, which resets the model and
 * puts the table's current row back into the grid. Pixels are either typed into the grid or taken
 * from Shift+left clicks on the frame's chart through PixelToFill. CalcCurveFitting works on the
 * table and the frame's Series 1 slice; plotFit then draws the table points and the curve built
 * from the slice's WCalibPara. Messages and file dialogs go through prompter_, and .cal files are
 * written and read through cvp, with errno turned into text by fileError.
 */
#include "WavCalibPage.h"

#include "FrameDisplay.h"
#include "GlobalVars.h"
#include "UnitMsgBox.h"
#include "WavelengthSets.h"
#include "calibrationSetting.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <new>

namespace nox
{

namespace
{

// Model column indices: the wavelength text is in column 0 and the pixel text in column 1.
constexpr int WavelengthColumn = 0;
constexpr int PixelColumn = 1;
// Upper bound of the degree spin box and also its starting value.
constexpr int MaxPolyDegree = 3;

// A function-local static, so one WidgetPrompter is built on first use and shared by every page
// until SetPrompter replaces it.
WidgetPrompter &operatorPrompter()
{
    static WidgetPrompter prompter;
    return prompter;
}

// The I/O message of a file that could not be written or read.
std::string fileError(int error)
{
    // Any code not listed, including 0 when a failing call set no errno, falls through to "File
    // access denied".
    switch (error) {
    case ENOENT:
        return "File not found";
    case ENOSPC:
        return "Disk full";
    case EFBIG:
        return "File too large";
    case ENOMEM:
        return "Out of memory";
    case ENOTRECOVERABLE: // a save in place that failed part-way
        return "File damaged: its old contents could not be put back";
    default:
        return "File access denied";
    }
}

} // namespace

// The model keeps only a reference, so the table must outlive it; TWavCalibPage declares table_
// before model_, which gives that order.
TWavCalibTableModel::TWavCalibTableModel(WavCalibTable &table, QObject *parent)
    : QAbstractTableModel(parent), table_(table)
{
}

void TWavCalibTableModel::Refresh()
{
    // An empty reset is enough because the model reads table_ on every query; the view drops its
    // current index, which is why tableChanged restores it.
    beginResetModel();
    endResetModel();
}

int TWavCalibTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no child rows or columns.
    return parent.isValid() ? 0 : table_.RowCount();
}

int TWavCalibTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TWavCalibTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // Returns the stored text as typed, with no number formatting, so the decimal separator shows
    // exactly as entered.
    const CalibRow &row = table_.Rows()[static_cast<std::size_t>(index.row())];
    return QString::fromStdString(index.column() == WavelengthColumn ? row.Wavelength : row.Pixel);
}

bool TWavCalibTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only EditRole writes reach the table; the text is stored as typed, and problems surface
    // later as messages from Sort or CalText.
    if (!index.isValid() || role != Qt::EditRole) return false;
    std::string text = value.toString().toStdString();
    if (index.column() == WavelengthColumn)
        table_.SetWavelength(index.row(), std::move(text));
    else
        table_.SetPixel(index.row(), std::move(text));
    // Only the single edited cell is reported, so the view repaints that cell alone.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TWavCalibTableModel::flags(const QModelIndex &index) const
{
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant TWavCalibTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    // Row headers count from 1: section 0 shows "1".
    if (orientation == Qt::Vertical) return section + 1;
    return section == WavelengthColumn ? "Wavelength(nm)" : "Pixel Value";
}

// Initialisation order follows the declaration order: separator_ before table_, which is built
// from it, and table_ before model_, which refers to it. The page also puts a new layout on sheet,
// so sheet must not have a layout yet.
TWavCalibPage::TWavCalibPage(TDisplayFrame &frame, QWidget *sheet)
    : QWidget(sheet), frame_(frame), prompter_(&operatorPrompter()),
      separator_(cvp::decimalSeparator()), table_(separator_), model_(table_, this)
{
    setObjectName("WavCalibPage");
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    CheckBoxEnableDataSet = new QCheckBox("Enable Data Table", this);
    CheckBoxEnableDataSet->setObjectName("CheckBoxEnableDataSet");
    connect(CheckBoxEnableDataSet, &QCheckBox::clicked, this,
            &TWavCalibPage::CheckBoxEnableDataSetClick);
    layout->addWidget(CheckBoxEnableDataSet);

    PanelCalibrationData = new QWidget(this);
    PanelCalibrationData->setObjectName("PanelCalibrationData");
    buildDataPanel(PanelCalibrationData);
    // The data panel starts hidden and the short toolbar shown; CheckBoxEnableDataSetClick swaps
    // the two.
    PanelCalibrationData->setVisible(false);
    layout->addWidget(PanelCalibrationData, 1);

    PanelCalibrationToolbar = new QWidget(this);
    PanelCalibrationToolbar->setObjectName("PanelCalibrationToolbar");
    auto *toolbar = new QHBoxLayout(PanelCalibrationToolbar);
    toolbar->setContentsMargins(0, 0, 0, 0);
    // toolButton sets the hint as the button's text as well, so the following line replaces that
    // text with the short caption while the tooltip keeps the long one.
    auto *calSet = toolButton(PanelCalibrationToolbar, "ToolBarCalibSet", "Open Callib Set Table",
                              &TWavCalibPage::ToolBarCalibSetClick);
    calSet->setText("Cal.Set");
    calSet->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto *coeff = new QToolButton(PanelCalibrationToolbar);
    coeff->setObjectName("ToolBarCoeffSet");
    coeff->setText("Coeff");
    coeff->setToolTip("Open Coeff Set Table");
    toolbar->addWidget(calSet);
    toolbar->addWidget(coeff);
    toolbar->addStretch(1);
    layout->addStretch(0);
    layout->addWidget(PanelCalibrationToolbar);

    // Every press on the chart arrives here; MainChartMouseDown does its own filtering.
    connect(frame_.MainChart, &QCustomPlot::mousePress, this, &TWavCalibPage::MainChartMouseDown);
}

QToolButton *TWavCalibPage::toolButton(QWidget *parent, const char *name, const QString &hint,
                                       void (TWavCalibPage::*click)())
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setText(hint);
    connect(button, &QToolButton::clicked, this, click);
    return button;
}

void TWavCalibPage::buildDataPanel(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *settings = new QGridLayout;
    settings->addWidget(new QLabel("Calib. Set", panel), 0, 0);
    ComBoBoxCalibSet = new QComboBox(panel);
    ComBoBoxCalibSet->setObjectName("ComBoBoxCalibSet");
    connect(ComBoBoxCalibSet, &QComboBox::currentIndexChanged, this,
            &TWavCalibPage::ComBoBoxCalibSetChange);
    settings->addWidget(ComBoBoxCalibSet, 0, 1);
    settings->addWidget(new QLabel("Poly.Degree", panel), 1, 0);
    SpinEditPolyDegree = new QSpinBox(panel);
    SpinEditPolyDegree->setObjectName("SpinEditPolyDegree");
    // Degree range 1..MaxPolyDegree, starting at MaxPolyDegree. The box is disabled, so as built
    // the fit and the plot both use degree 3.
    SpinEditPolyDegree->setRange(1, MaxPolyDegree);
    SpinEditPolyDegree->setValue(MaxPolyDegree);
    SpinEditPolyDegree->setEnabled(false);
    settings->addWidget(SpinEditPolyDegree, 1, 1);
    layout->addLayout(settings);

    // Captures layout by reference; each call adds one horizontal row of buttons, pushed to the
    // left by a trailing stretch.
    const auto addRow = [&](std::initializer_list<QToolButton *> buttons) {
        auto *row = new QHBoxLayout;
        for (QToolButton *button : buttons) row->addWidget(button);
        row->addStretch(1);
        layout->addLayout(row);
    };
    using P = TWavCalibPage;
    // Returns the button it was given, so icon(toolButton(...)) nests inside the addRow lists.
    const auto icon = [panel](QToolButton *button, QStyle::StandardPixmap pixmap) {
        button->setIcon(panel->style()->standardIcon(pixmap));
        return button;
    };
    addRow({icon(toolButton(panel, "TToolBarCalibAdd", "Insert", &P::TToolBarCalibAddClick),
                 QStyle::SP_FileDialogNewFolder),
            icon(toolButton(panel, "toolbarCalibDel", "Delete", &P::toolbarCalibDelClick),
                 QStyle::SP_TrashIcon),
            icon(toolButton(panel, "TToolBarCalibClear", "Clear", &P::TToolBarCalibClearClick),
                 QStyle::SP_DialogResetButton),
            icon(toolButton(panel, "TToolbarCalibSort", "Sort", &P::TToolbarCalibSortClick),
                 QStyle::SP_ArrowDown)});
    addRow({icon(toolButton(panel, "ToolBarCalibSave", "Save calibration table data",
                            &P::ToolBarCalibSaveClick),
                 QStyle::SP_DialogSaveButton),
            icon(toolButton(panel, "ToolBarCalibOpen", "Load calibration table data",
                            &P::ToolBarCalibOpenClick),
                 QStyle::SP_DialogOpenButton),
            icon(toolButton(panel, "ToolBarCalibCurveFit", "Calc.Curve Fitting",
                            &P::ToolBarCalibCurveFitClick),
                 QStyle::SP_BrowserReload),
            icon(toolButton(panel, "ToolBarCoeffSave", "Save Calibration Coefficients",
                            &P::ToolBarCoeffSaveClick),
                 QStyle::SP_DriveHDIcon)});

    auto *checks = new QHBoxLayout;
    CheckBoxAutoFill = new QCheckBox("Auto-Fill", panel);
    CheckBoxAutoFill->setObjectName("CheckBoxAutoFill");
    connect(CheckBoxAutoFill, &QCheckBox::clicked, this, &TWavCalibPage::CheckBoxAutoFillClick);
    CheckBoxPeakTools = new QCheckBox("Peak Finder", panel);
    CheckBoxPeakTools->setObjectName("CheckBoxPeakTools");
    // Stays disabled until Auto-Fill is checked (see CheckBoxAutoFillClick).
    CheckBoxPeakTools->setEnabled(false);
    connect(CheckBoxPeakTools, &QCheckBox::clicked, this, &TWavCalibPage::CheckBoxPeakToolsClick);
    checks->addWidget(CheckBoxAutoFill);
    checks->addWidget(CheckBoxPeakTools);
    layout->addLayout(checks);

    layout->addWidget(new QLabel("Calibration Table", panel));
    StringGridCalibTable = new QTableView(panel);
    StringGridCalibTable->setObjectName("StringGridCalibTable");
    StringGridCalibTable->setModel(&model_);
    StringGridCalibTable->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGridCalibTable->verticalHeader()->setDefaultSectionSize(20);
    StringGridCalibTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    StringGridCalibTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Keeps the table's current row in step with the grid's; an invalid index, such as after a
    // reset, leaves the table's row unchanged.
    connect(StringGridCalibTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid()) table_.SetCurrentRow(current.row());
            });
    layout->addWidget(StringGridCalibTable, 1);
}

void TWavCalibPage::message(const std::string &text)
{
    prompter_->Message(this, QString::fromStdString(text));
}

// The grid shows the table afresh with the table's current row as the grid's.
void TWavCalibPage::tableChanged()
{
    // Moving the grid's current index back also raises currentChanged, which hands the same row
    // back to the table.
    model_.Refresh();
    // If the table's current row is outside the rows, this index is invalid and the grid ends up
    // with no selection.
    const QModelIndex current = model_.index(table_.CurrentRow(), 0);
    StringGridCalibTable->selectionModel()->setCurrentIndex(current,
                                                            QItemSelectionModel::ClearAndSelect);
}

std::string TWavCalibPage::dataPath() const
{
    const auto *camera = frame_.Camera();
    // Empty when the frame has no camera slot or the slot is empty; the save dialog then starts
    // from a bare "*.cal".
    return camera != nullptr && *camera ? (*camera)->DataPath() : std::string();
}

void TWavCalibPage::LoadCalibSetNames()
{
    // Blocks currentIndexChanged through the whole refill, including setCurrentIndex, so the table
    // is not reloaded here and keeps its rows until the operator picks a set.
    const QSignalBlocker quiet(ComBoBoxCalibSet);
    ComBoBoxCalibSet->clear();
    const WavelengthSetFile file(AppDataPath + WavelengthSetsFileName, separator_);
    const int32_t n = file.TotalCount();
    // Set sections are numbered from 1, so combo item i stands for section i+1. A set with no name
    // is listed as "Set_k", e.g. "Set_2" for the second.
    for (int32_t k = 1; k <= n; ++k) {
        const std::string name = file.Name(CalibSetSection(k)).value_or("Set_" + std::to_string(k));
        ComBoBoxCalibSet->addItem(QString::fromStdString(name));
    }
    if (n > 0) ComBoBoxCalibSet->setCurrentIndex(0);
}

void TWavCalibPage::ComBoBoxCalibSetChange()
{
    const WavelengthSetFile file(AppDataPath + WavelengthSetsFileName, separator_);
    // Replaces the whole table with the chosen set's wavelengths, e.g. combo index 0 loads section
    // 1.
    table_.LoadSet(file.Wavelengths(CalibSetSection(ComBoBoxCalibSet->currentIndex() + 1)));
    tableChanged();
}

void TWavCalibPage::CheckBoxEnableDataSetClick()
{
    const bool enabled = CheckBoxEnableDataSet->isChecked();
    PanelCalibrationData->setVisible(enabled);
    PanelCalibrationToolbar->setVisible(!enabled);
    // Turning the panel on reloads the selected set, replacing whatever the table held.
    if (enabled) ComBoBoxCalibSetChange();
}

void TWavCalibPage::ToolBarCalibSetClick()
{
    // The global is null when no settings dialog exists; the names are reloaded in either case,
    // since sets may have been added, renamed or deleted.
    if (FrmCalibrationSetting != nullptr) FrmCalibrationSetting->exec();
    LoadCalibSetNames();
}

void TWavCalibPage::TToolBarCalibAddClick()
{
    table_.Insert();
    tableChanged();
}

void TWavCalibPage::toolbarCalibDelClick()
{
    table_.Delete();
    tableChanged();
}

void TWavCalibPage::TToolBarCalibClearClick()
{
    table_.Clear();
    tableChanged();
}

void TWavCalibPage::TToolbarCalibSortClick()
{
    // An empty string means the sort succeeded. The grid is refreshed before any message, so the
    // message appears over the table's current state.
    const std::string failure = table_.Sort();
    tableChanged();
    if (!failure.empty()) message(failure);
}

// The cursor shows, as "ViewCursor" shows it, and follows the mouse on Series 1.
void TWavCalibPage::activateCursor()
{
    // setChecked does not emit clicked, so the frame's click handler is called by hand to turn the
    // cursor on.
    if (!frame_.CursorActive()) {
        frame_.CheckBoxChartCursor->setChecked(true);
        frame_.CheckBoxChartCursorClick();
    }
    frame_.CursorOnSeries1Click();
}

void TWavCalibPage::CheckBoxAutoFillClick()
{
    // This flag is what MainChartMouseDown checks before taking a pixel.
    frame_.AutoFill = CheckBoxAutoFill->isChecked();
    if (frame_.AutoFill) {
        activateCursor();
        CheckBoxPeakTools->setEnabled(true);
        return;
    }
    if (!frame_.CheckBoxChartCursor->isChecked()) frame_.CheckBoxChartCursorClick();
    // Peak Finder is unticked, disabled and cleared in the frame, so a later Auto-Fill always
    // starts with peak finding off.
    CheckBoxPeakTools->setChecked(false);
    CheckBoxPeakTools->setEnabled(false);
    frame_.PeakFinder = false;
}

void TWavCalibPage::CheckBoxPeakToolsClick()
{
    // Ignored unless Auto-Fill is on; the box is disabled in that case anyway.
    if (!CheckBoxAutoFill->isChecked()) return;
    frame_.PeakFinder = CheckBoxPeakTools->isChecked();
    if (!frame_.CursorActive()) activateCursor();
}

std::vector<double> TWavCalibPage::series1Values() const
{
    std::vector<double> values;
    // Copies the y values of frame Series(0) in key order, so element i is the i-th plotted point.
    for (const QCPGraphData &point : *frame_.Series(0)->data()) values.push_back(point.value);
    return values;
}

void TWavCalibPage::MainChartMouseDown(QMouseEvent *event)
{
    // Requires the left button alone, with no other button held and Shift as the only modifier;
    // Ctrl+Shift or a right click is ignored.
    const bool shiftLeftOnly = event->button() == Qt::LeftButton &&
                               event->buttons() == Qt::LeftButton &&
                               event->modifiers() == Qt::ShiftModifier;
    // Pixels are only taken while Auto-Fill is on and the frame's AxisMode is 0.
    if (!frame_.AutoFill || frame_.AxisMode != 0 || !shiftLeftOnly) return;
    // The result can carry a message, a pixel or both; the message is shown first and the pixel,
    // if any, is then written into the table.
    const AutoFillPixel fill = PixelToFill(frame_.CursorX(), frame_.PeakFinder, series1Values());
    if (!fill.Message.empty()) message(fill.Message);
    if (!fill.Pixel) return;
    table_.FillPixel(*fill.Pixel);
    tableChanged();
}

void TWavCalibPage::ToolBarCalibCurveFitClick()
{
    // A non-empty message means the fit failed, and nothing is shown or plotted.
    const CurveFit fit = CalcCurveFitting(table_, frame_.Series1SliceObject(),
                                          SpinEditPolyDegree->value(), separator_);
    if (!fit.Message.empty()) {
        message(fit.Message);
        return;
    }
    // Closed, the box goes: each fit shows a new one.
    auto *box = new TFrmMsgBox(&frame_);
    box->setWindowTitle("Calibration Coefficients");
    // fit.Lines must hold at least TFrmMsgBox::LineCount entries.
    for (int i = 0; i < TFrmMsgBox::LineCount; ++i)
        box->Line(i)->setText(QString::fromStdString(fit.Lines[static_cast<std::size_t>(i)]));
    box->exec();
    box->deleteLater();
    plotFit(fit);
}

void TWavCalibPage::plotFit(const CurveFit &fit)
{
    // Series 1 gets the table's pixel/wavelength pairs and series 2 the fitted curve; both are
    // cleared first, so repeated fits do not pile up points.
    frame_.ClearSeries(1);
    frame_.SetSeriesPoints(1, fit.Points.Pixels, fit.Points.Wavelengths);
    const TCCDSlice *slice = frame_.Series1SliceObject();
    const auto *camera = frame_.Camera();
    // With no camera the column count is 0, and it is passed to FitCurve unchanged.
    const int32_t columns = camera != nullptr && *camera ? (*camera)->ColumnNum() : 0;
    const std::vector<double> curve =
        FitCurve(slice->SpectroProperty().WCalibPara, SpinEditPolyDegree->value(), columns);
    std::vector<double> x(curve.size());
    // x is the pixel index, so curve[i] is drawn at pixel i; e.g. the third value sits at x = 2.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    frame_.ClearSeries(2);
    frame_.SetSeriesPoints(2, x, curve);
    frame_.Replot();
}

void TWavCalibPage::ToolBarCoeffSaveClick()
{
    TCCDSlice *slice = frame_.Series1SliceObject();
    if (slice == nullptr) {
        message(NoSeries1Slice);
        return;
    }
    // SaveWavelengthCalib returns 1 on success; any other value gives the error message.
    if (slice->SaveWavelengthCalib() != 1) message(SaveWavelengthCalibError);
}

void TWavCalibPage::ToolBarCalibSaveClick()
{
    // The dialog starts at the camera's data path with a "*.cal" pattern. An empty optional means
    // the operator cancelled.
    const auto path = prompter_->SaveFileName(
        this, {CalFileFilter, QString::fromStdString(dataPath()) + "*.cal", QString()});
    if (!path) return;
    // CalText may refuse the table with a message; in that case no file is written.
    const CalFileText file = table_.CalText();
    if (!file.Message.empty()) {
        message(file.Message);
        return;
    }
    // errno is cleared so that a failure which sets no errno maps to the default text rather than
    // to a stale code.
    errno = 0;
    if (!cvp::writeFileAtomically(path->toStdString(), file.Contents)) message(fileError(errno));
}

void TWavCalibPage::ToolBarCalibOpenClick()
{
    const auto path =
        prompter_->OpenFileName(this, {CalFileFilter, QString::fromStdString(dataPath())});
    if (!path) return;
    std::string contents;
    if (!cvp::readFile(path->toStdString(), contents)) {
        message(fileError(errno));
        return;
    }
    std::string failure;
    // On bad_alloc the table stays as it was and the operator gets the out-of-memory text.
    try {
        failure = table_.LoadCalText(contents);
    } catch (const std::bad_alloc &) { // the table as it was
        failure = fileError(ENOMEM);
    }
    // Runs whether or not the load succeeded, so the grid always matches the table before any
    // message is shown.
    tableChanged();
    if (!failure.empty()) message(failure);
}

} // namespace nox
