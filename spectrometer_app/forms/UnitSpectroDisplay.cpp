/*
 * Implements a spectrum display form that plots up to three series from the camera's slices. The
 * 1-based FormIndex selects the form's entry in DataSourceTable (two source slots and an
 * operation) and its slot in SpectroDisplayForms; an index of 0 or out of range gives the form no
 * sources. RefreshChart plots each source's displayed spectrum against pixel or wavelength, and
 * the pointwise operation of the two sources as Series3. UpdateSourceInfo and the Fill methods
 * keep the three grids and the source edits in step with the entry. The tool buttons act on each
 * present source slice and record the outcome in the ETC, REF and DRK panes.
 */
#include "UnitSpectroDisplay.h"

#include "GlobalVars.h"
#include "Main.h"
#include "SeriesGridModel.h"
#include "UnitDataManageCenter.h"
#include "UnitManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <vector>

namespace nox
{

namespace
{

// These indexes serve both for the chart's series and for the grids below it.
constexpr int Series1 = 0;
constexpr int Series2 = 1;
constexpr int Series3 = 2;

// Headers for every column after the first; InitSeriesGrid builds the first header for each grid.
const char *const GridHeaders[TSeriesGridModel::ColumnCount - 1] = {
    "Wavelength(nm)", "CCD Data",  "Calib Data",  "Dark Data",     "Ref Data",
    "Dark_Sub Data",  "%T/R Data", "Absorb Data", "Absolute Irrad"};

// Cuts n down to MAX_CCD_POINTS, so the span never reaches past the fixed-size array.
std::span<const double> firstOf(const TCCDDataArray &values, std::size_t n)
{
    return std::span<const double>(values, std::min<std::size_t>(n, MAX_CCD_POINTS));
}

// Counts any nonzero Existed flag as calibrated.
bool etcCalibrated(const TSpectrometer &slice)
{
    return slice.SpectroProperty().ETCCalibPara.Existed != 0;
}

} // namespace

TFrmSpectroDisplay::TFrmSpectroDisplay(Prompter &prompter, QWidget *owner,
                                       const std::unique_ptr<TCamera> *device)
    : QWidget(owner, Qt::Window), prompter_(prompter), device_(device)
{
    setObjectName("FrmSpectroDisplay");
    resize(900, 600);
    DisplayFrame1 = new TDisplayFrame(this);
    DisplayFrame1->setObjectName("DisplayFrame1");
    (new QVBoxLayout(this))->addWidget(DisplayFrame1);
    layout()->setContentsMargins(0, 0, 0, 0);
    DisplayFrame1->SetCamera(device_);
    DisplayFrame1->LoadCalibSetNames();
    DisplayFrame1->RzPageControl1->setTabText(1, "Wav. Calib.");
    // The panes start at "OFF,OFF"; PaneWithState later rewrites them from their current text.
    DisplayFrame1->PaneETCStatus->setText("ETC:OFF,OFF");
    DisplayFrame1->PaneRefStatus->setText("REF:OFF,OFF");
    DisplayFrame1->PaneDrkStatus->setText("DRK:OFF,OFF");
    // All three grids get headers, but the Series3 grid is hidden.
    for (int grid : {Series1, Series2, Series3}) InitSeriesGrid(grid);
    DisplayFrame1->StringGridSeries[Series3]->hide();

    TDisplayFrame &f = *DisplayFrame1;
    using F = TFrmSpectroDisplay;
    connect(f.BtnEditDataSource, &QToolButton::clicked, this,
            &F::DisplayFrame1BtnEditDataSourceClick);
    connect(f.ToolBtnAxis, &QToolButton::clicked, this, &F::DisplayFrame1ToolBtnAxisClick);
    connect(f.ToolBtnSetRef, &QToolButton::clicked, this, &F::DisplayFrame1ToolBtnSetRefClick);
    connect(f.ToolBtnSetDrk, &QToolButton::clicked, this, &F::DisplayFrame1ToolBtnSetDrkClick);
    connect(f.ToolBtnLoadRef, &QToolButton::clicked, this, &F::DisplayFrame1ToolBtnLoadRefClick);
    connect(f.ToolBtnLoadDrk, &QToolButton::clicked, this, &F::DisplayFrame1ToolBtnLoadDrkClick);
    // Every change of the box counts, also the handler's own unchecking.
    connect(f.CheckETCStatus, &QCheckBox::toggled, this, &F::DisplayFrame1CheckETCStatusClick);
    connect(f.GroupDisplayOption, &QButtonGroup::idClicked, this,
            &F::DisplayFrame1GroupDisplayOptionClick);
}

TFrmSpectroDisplay::~TFrmSpectroDisplay()
{
    // hideEvent checks this flag to skip the manager refresh while the form is being torn down.
    destroying_ = true;
    --DisplayFormCount;
    // Freed by anyone else than the registry, the slot must not keep it.
    if (FormIndex >= 1 && FormIndex <= MaxDisplayForms &&
        SpectroDisplayForms[std::size_t(FormIndex - 1)] == this)
        SpectroDisplayForms[std::size_t(FormIndex - 1)] = nullptr;
}

TDataSourceEntry TFrmSpectroDisplay::entry() const
{
    // An index out of range yields a default entry.
    if (FormIndex < 1 || FormIndex > MaxDisplayForms) return {};
    return DataSourceTable[std::size_t(FormIndex - 1)];
}

TCCDSlice *TFrmSpectroDisplay::source(int32_t slot) const
{
    // Resolves a slot through SourceSlice on the device's current camera.
    return SourceSlice(device(), slot);
}

void TFrmSpectroDisplay::RefreshChart()
{
    // Nothing is drawn for a form without an index, a hidden form or a missing device.
    if (FormIndex == 0 || !isVisible() || device() == nullptr) return;
    // The slices' arrays hold 2448 values whatever the sensor's width.
    const int points = std::clamp<int32_t>(device()->ColumnNum(), 0, MAX_CCD_POINTS);
    const TDataSourceEntry sources = entry();
    const TCCDSlice *first = source(sources.Series1Source);
    const TCCDSlice *second = source(sources.Series2Source);
    // Series3 is cleared first, because plotOperation returns without drawing when a source or the
    // operation is missing, which would otherwise leave stale points.
    DisplayFrame1->ClearSeries(Series3);
    plotSource(Series1, first, points);
    plotSource(Series2, second, points);
    plotOperation(first, second, sources.Series3Operation, points);
    DisplayFrame1->Replot();
}

void TFrmSpectroDisplay::plotSource(int series, const TCCDSlice *slice, int points)
{
    if (slice == nullptr) {
        DisplayFrame1->ClearSeries(series);
        return;
    }
    // The grid's data columns are filled before the chart, whatever the axis mode.
    FillDataColumns(series, slice);
    const auto n = static_cast<std::size_t>(points);
    const TCCDDataArray &values = DisplayedSpectrum(*slice, DisplayFrame1->DisplayOption());
    // AxisMode 1 plots against the slice's wavelengths; any other mode plots against pixel numbers
    // 0..n-1.
    if (DisplayFrame1->AxisMode == 1) {
        DisplayFrame1->SetSeriesPoints(series, firstOf(slice->Wavelength(), n), firstOf(values, n));
        return;
    }
    std::vector<double> pixels(n);
    // Pixel keys count from 0, so n = 4 gives 0, 1, 2, 3.
    std::iota(pixels.begin(), pixels.end(), 0.0);
    DisplayFrame1->SetSeriesPoints(series, pixels, firstOf(values, n));
}

void TFrmSpectroDisplay::plotOperation(const TCCDSlice *first, const TCCDSlice *second,
                                       int operation, int points)
{
    // Operation 0 means no Series3.
    if (first == nullptr || second == nullptr || operation == 0) return;
    const int option = DisplayFrame1->DisplayOption();
    const TCCDDataArray &y1 = DisplayedSpectrum(*first, option);
    const TCCDDataArray &y2 = DisplayedSpectrum(*second, option);
    std::vector<double> keys, values;
    keys.reserve(std::size_t(points));
    values.reserve(std::size_t(points));
    for (int i = 0; i < points; ++i) {
        // Each point where SeriesOperation gives no value is skipped in both vectors, so keys and
        // values stay paired. Series3 may therefore have fewer points than `points`.
        const auto v = SeriesOperation(operation, y1[i], y2[i]);
        if (!v) continue; // a quotient by zero has no point
        // In wavelength mode the x values come from the second source's wavelengths.
        keys.push_back(DisplayFrame1->AxisMode == 1 ? second->Wavelength()[i] : double(i));
        values.push_back(*v);
    }
    DisplayFrame1->SetSeriesPoints(Series3, keys, values);
}

void TFrmSpectroDisplay::ShowFrameInfo(const TOutputDataProperty &DataProperty)
{
    DisplayFrame1->PaneExpTime->setText(QString::number(DataProperty.ExposureTime));
    DisplayFrame1->PaneTimeStamp->setText(QString::number(DataProperty.TimeStamp));
    DisplayFrame1->PaneGain->setText(QString::number(DataProperty.CCDGain));
    DisplayFrame1->PaneOB->setText(QString::number(DataProperty.OpticBlack));
}

void TFrmSpectroDisplay::UpdateSourceInfo()
{
    // An index of 0 or below leaves the edits and grids as they are.
    if (FormIndex <= 0) return;
    const TDataSourceEntry sources = entry();
    const TCCDSlice *first = source(sources.Series1Source);
    const TCCDSlice *second = source(sources.Series2Source);
    const auto name = [](const TCCDSlice *slice) {
        // A slice is shown as "Spectrometer_" followed by its SliceNo, and a missing source as an
        // empty string.
        return slice == nullptr ? QString() : "Spectrometer_" + QString::number(slice->SliceNo());
    };
    DisplayFrame1->EditDataSourceSeries1->setText(name(first));
    // The calibration page keeps its slice when Series1 loses its source.
    DisplayFrame1->SetSeries1Slice(first == nullptr ? 0 : sources.Series1Source);
    FillPixelColumns(Series1, first);
    DisplayFrame1->EditDataSourceSeries2->setText(name(second));
    FillPixelColumns(Series2, second);
    const int operation = sources.Series3Operation;
    // Operation 0, or one beyond SeriesOperationNames, clears the Series3 edit. The Series3 grid
    // takes its pixel columns from the first source, and keeps its old rows when that source is
    // missing.
    if (operation > 0 && operation < int(SeriesOperationNames.size())) {
        DisplayFrame1->EditDataSourceSeries3->setText(SeriesOperationNames[operation]);
        FillPixelColumns(Series3, first);
    } else {
        DisplayFrame1->EditDataSourceSeries3->clear();
    }
}

void TFrmSpectroDisplay::SetETCPane(int state, int on)
{
    QLabel *pane = DisplayFrame1->PaneETCStatus;
    pane->setText(PaneWithState(pane->text(), "ETC:", state, on));
}

void TFrmSpectroDisplay::SetRefPane(int state, int on)
{
    QLabel *pane = DisplayFrame1->PaneRefStatus;
    pane->setText(PaneWithState(pane->text(), "REF:", state, on));
}

void TFrmSpectroDisplay::SetDrkPane(int state, int on)
{
    QLabel *pane = DisplayFrame1->PaneDrkStatus;
    pane->setText(PaneWithState(pane->text(), "DRK:", state, on));
}

void TFrmSpectroDisplay::InitSeriesGrid(int grid)
{
    // The first header carries the grid's 1-based number, e.g. "Series2/PixelNo" for grid 1.
    QStringList headers{QString("Series%1/PixelNo").arg(grid + 1)};
    for (const char *header : GridHeaders) headers << header;
    DisplayFrame1->GridModel(grid).SetHeaders(headers);
    DisplayFrame1->StringGridSeries[std::size_t(grid)]->resizeColumnsToContents(); // the headers
}

void TFrmSpectroDisplay::FillPixelColumns(int grid, const TSpectrometer *source)
{
    if (source == nullptr) return;
    // The row count follows the slice's pixel count. Column 0 holds pixel numbers and column 1 the
    // wavelengths, cut to the array size.
    const auto pixels = static_cast<std::size_t>(source->PixelCount());
    TSeriesGridModel &model = DisplayFrame1->GridModel(grid);
    model.SetPixelRows(int(pixels));
    std::vector<double> numbers(pixels);
    std::iota(numbers.begin(), numbers.end(), 0.0);
    model.SetColumn(0, numbers);
    model.SetColumn(1, firstOf(source->Wavelength(), pixels));
}

void TFrmSpectroDisplay::FillDataColumns(int grid, const TSpectrometer *source)
{
    if (source == nullptr) return;
    TSeriesGridModel &model = DisplayFrame1->GridModel(grid);
    // Sized for this slice first: the source may have changed since the table was laid out.
    if (model.rowCount() != source->PixelCount()) FillPixelColumns(grid, source);
    const auto pixels = static_cast<std::size_t>(source->PixelCount());
    // Columns 2..9 take the spectra in the order TableSpectra yields them; the array has room for
    // eight.
    std::array<std::span<const double>, 8> columns;
    std::size_t i = 0;
    for (const TCCDDataArray *spectrum : TableSpectra(*source))
        columns[i++] = firstOf(*spectrum, pixels);
    model.SetColumns(2, columns);
}

// Calls act with state 1 for the Series1 source and 2 for the Series2 source, skipping missing
// ones. If both slots name the same slice, act runs on it twice.
template <class Act> void TFrmSpectroDisplay::forEachSource(Act act)
{
    const TDataSourceEntry sources = entry();
    if (TCCDSlice *slice = source(sources.Series1Source)) act(1, *slice);
    if (TCCDSlice *slice = source(sources.Series2Source)) act(2, *slice);
}

// The spectrum is on whether or not its file took it: the engine uses it all the same.
void TFrmSpectroDisplay::takeSpectra(RefDarkKind kind)
{
    // A form without an index takes nothing.
    if (FormIndex < 1) return;
    // A member-function pointer picks the pane setter, so one loop serves both kinds.
    const auto setPane = kind == RefDarkKind::Reference ? &TFrmSpectroDisplay::SetRefPane
                                                        : &TFrmSpectroDisplay::SetDrkPane;
    forEachSource([this, kind, setPane](int state, TCCDSlice &slice) {
        const std::string failure = TakeSpectrumOfLastResult(slice, kind, device()->DataPath());
        (this->*setPane)(state, 1);
        // An empty failure text means success; otherwise the text is shown after the pane is set.
        if (!failure.empty()) prompter_.Message(this, QString::fromStdString(failure));
    });
}

void TFrmSpectroDisplay::DisplayFrame1ToolBtnSetRefClick()
{
    takeSpectra(RefDarkKind::Reference);
}

void TFrmSpectroDisplay::DisplayFrame1ToolBtnSetDrkClick()
{
    takeSpectra(RefDarkKind::Dark);
}

void TFrmSpectroDisplay::DisplayFrame1ToolBtnLoadRefClick()
{
    if (FormIndex < 1) return;
    forEachSource([this](int state, TCCDSlice &slice) {
        // Only a return of 1 from the load shows ON; any other value shows OFF.
        SetRefPane(state, slice.LoadRefData() == 1 ? 1 : 0);
    });
}

void TFrmSpectroDisplay::DisplayFrame1ToolBtnLoadDrkClick()
{
    if (FormIndex < 1) return;
    forEachSource([this](int state, TCCDSlice &slice) {
        SetDrkPane(state, slice.LoadDarkData() == 1 ? 1 : 0);
    });
}

bool TFrmSpectroDisplay::wavelengthCalibrated(int32_t slot) const
{
    const TCCDSlice *slice = source(slot);
    // True only when the slot resolves to a slice whose WCalibPara.existed flag is nonzero.
    return slice != nullptr && slice->SpectroProperty().WCalibPara.existed != 0;
}

void TFrmSpectroDisplay::DisplayFrame1ToolBtnAxisClick()
{
    // Going back to pixels is always allowed. Going to wavelength needs every used slot
    // calibrated, with slot 0 counting as calibrated: Series1 calibrated and Series2 slot 0
    // switches, while a nonzero slot that resolves to no slice keeps pixels.
    if (DisplayFrame1->AxisMode == 1) {
        DisplayFrame1->AxisMode = 0;
        DisplayFrame1->SetBottomAxisTitle("Pixel");
    } else if (FormIndex > 0) {
        const TDataSourceEntry sources = entry();
        const bool calibrated =
            (sources.Series1Source == 0 || wavelengthCalibrated(sources.Series1Source)) &&
            (sources.Series2Source == 0 || wavelengthCalibrated(sources.Series2Source));
        if (calibrated) {
            DisplayFrame1->AxisMode = 1;
            DisplayFrame1->SetBottomAxisTitle("Wavelength(nm)");
        }
    }
    // Redraws in every case, including when the mode did not change.
    RefreshChart();
}

// Unchecking the box from here runs this handler again, in its unchecked branch, before the
// outer run goes on: the outcomes of the checked branch rely on that.
void TFrmSpectroDisplay::DisplayFrame1CheckETCStatusClick()
{
    if (FormIndex <= 0) return;
    QCheckBox *box = DisplayFrame1->CheckETCStatus;
    const TDataSourceEntry sources = entry();
    TCCDSlice *first = source(sources.Series1Source);
    TCCDSlice *second = source(sources.Series2Source);
    // Unchecked: ETC is switched off on both present sources, and both panes show OFF.
    if (!box->isChecked()) {
        for (TCCDSlice *slice : {first, second})
            if (slice != nullptr) slice->SetETCStatus(0);
        SetETCPane(1, 0);
        SetETCPane(2, 0);
        return;
    }
    // First calibrated and second not: the first is switched on, then unchecking below re-enters
    // and switches both off. First not calibrated and second calibrated: the re-entry clears
    // everything, then the second is switched on and pane 2 shows ON while the box stays
    // unchecked.
    if (first != nullptr) {
        const bool calibrated = etcCalibrated(*first);
        if (calibrated)
            first->SetETCStatus(1);
        else
            box->setChecked(false);
        SetETCPane(1, calibrated ? 1 : 0);
    }
    // With no second source, the outcome rests on the first alone.
    if (second == nullptr) return;
    if (etcCalibrated(*second)) {
        second->SetETCStatus(1);
        SetETCPane(2, 1);
        return;
    }
    box->setChecked(false);
    SetETCPane(2, 0);
}

void TFrmSpectroDisplay::DisplayFrame1BtnEditDataSourceClick()
{
    // The registry slot must also be occupied, not only the index in range.
    if (FormIndex <= 0 || SpectroDisplayForms[std::size_t(FormIndex - 1)] == nullptr) return;
    const TDataSourceEntry sources = entry();
    // A combo item is the slot's SliceNo, or item 0 when the slot has no slice.
    const auto itemOf = [this](int32_t slot) {
        const TCCDSlice *slice = source(slot);
        return slice == nullptr ? 0 : slice->SliceNo();
    };
    // A modal dialog on the stack. Its OK writes the table and refreshes the manager; this form is
    // not redrawn here.
    TFrmManager dialog(this, device_);
    dialog.Editors.EditFormIndex->setValue(FormIndex);
    dialog.Editors.ComboBoxSeries1Src->setCurrentIndex(itemOf(sources.Series1Source));
    dialog.Editors.ComboBoxSeries2Src->setCurrentIndex(itemOf(sources.Series2Source));
    dialog.Editors.ComboBoxSeries3Src->setCurrentIndex(sources.Series3Operation);
    dialog.exec();
}

void TFrmSpectroDisplay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as restoring a minimised window, keep the form where it
    // is; only shows requested by the program reposition it.
    if (!event->spontaneous()) FormShow();
}

void TFrmSpectroDisplay::FormShow()
{
    if (FrmMain == nullptr) return;
    const QRect main = FrmMain->frameGeometry();
    // The form is placed 2 pixels to the right of the main window's frame, aligned to its top.
    const int left = main.left() + main.width() + 2;
    move(left, main.top());
    const int screenWidth = screen() == nullptr ? 0 : screen()->availableGeometry().width();
    // The form is widened to the rest of the screen's available width only when that exceeds its
    // minimum width. With a screen width of 1920 and left at 802, it becomes 1118 wide.
    if (screenWidth - left > minimumWidth()) resize(screenWidth - left, height());
}

void TFrmSpectroDisplay::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hides during destruction and hides from the window system, such as minimising, do not make
    // the manager rebuild its table.
    if (destroying_ || event->spontaneous()) return;
    if (FrmDataDeviceManagement != nullptr) FrmDataDeviceManagement->RefreshSourceTable();
}

} // namespace nox
