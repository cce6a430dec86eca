/*
 * Builds the spectrum display: a chart tab and a table tab, plus a status bar of panes. The chart
 * page holds a QCustomPlot with three graphs. Its legend uses check-box entries that toggle them,
 * and a crosshair tracer follows the mouse on the chosen series and writes its point to the cursor
 * pane. Navigation buttons replace an axis range with a range computed from the current one and
 * rapidFire_.K(), which grows while a repeating button is held. Replot rescales an axis to the
 * data only until a manual change clears that axis's automatic flag; Reset sets both flags again.
 */
#include "FrameDisplay.h"

#include "SeriesGridModel.h"
#include "WavCalibPage.h"

#include <cvplatform/Locale.h>

#include <qcustomplot.h>

#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nox
{

namespace
{

// Period of TimerRapidFire. While a repeating navigation button is held, each timeout calls
// rapidFire_.Tick().
constexpr int RapidFireIntervalMs = 1000;
// The other panes stretch with factor 1, so the cursor pane gets a fixed width instead, and its
// changing text does not resize it.
constexpr int CursorPaneWidth = 176;
constexpr int SidePanelMinWidth = 160;
// Passed as the percent argument of Zoom for both axes. Zoom-in uses a value below 100 and
// zoom-out a value above it.
constexpr double ZoomInPercent = 95.0;
constexpr double ZoomOutPercent = 105.0;

// Indexed by button id in buildDisplayOption, so DisplayOption() returns an index into this array.
const char *const DisplayOptionCaptions[TDisplayFrame::DisplayOptionCount] = {
    "CCD Raw Data", "Calibrated Data", "Dark Data",       "Reference Data",
    "DarkSub Data", "%T/R Data",       "Absorbance Data", "Absolute Irradiance"};
// Button id checked when the group is built, here the "Calibrated Data" caption.
constexpr int DisplayOptionAtStart = 1;

// A legend entry with a check box before the series' line and name: ticked while the series
// shows. A click on the entry toggles the series.
class TCheckLegendItem : public QCPPlottableLegendItem
{
public:
    // The box is drawn at the left edge of the entry. The base drawing is shifted right by BoxSize
    // + Gap, and minimumOuterSizeHint adds the same 14 px so the shifted line and name still fit.
    static constexpr int BoxSize = 10;
    static constexpr int Gap = 4;

    TCheckLegendItem(QCPLegend *legend, QCPAbstractPlottable *plottable)
        : QCPPlottableLegendItem(legend, plottable)
    {
    }

protected:
    // The box is centred vertically on the entry. For example, a rect centred at y = 20 gives a
    // box spanning y 15 to 24. The check mark is two strokes, from the left middle to the lower
    // centre and then up to the top right. It is drawn only while the plottable is visible, so the
    // next replot after a toggle updates it.
    void draw(QCPPainter *painter) override
    {
        const QRect box(mRect.left(), mRect.center().y() - BoxSize / 2, BoxSize, BoxSize);
        painter->setPen(QPen(Qt::black));
        painter->setBrush(Qt::white);
        painter->drawRect(box);
        if (plottable()->visible()) {
            painter->setPen(QPen(Qt::black, 2));
            const QPointF corner(box.center().x(), box.bottom() - 2);
            painter->drawLine(QPointF(box.left() + 2, box.center().y()), corner);
            painter->drawLine(corner, QPointF(box.right() - 2, box.top() + 2));
        }
        // save and restore keep the translation from leaking into whatever the painter draws after
        // this entry.
        painter->save();
        painter->translate(BoxSize + Gap, 0);
        QCPPlottableLegendItem::draw(painter);
        painter->restore();
    }

    QSize minimumOuterSizeHint() const override
    {
        return QCPPlottableLegendItem::minimumOuterSizeHint() + QSize(BoxSize + Gap, 0);
    }
};

// Each pane is added with stretch 1, so panes share the bar's width. The hint becomes the tooltip,
// and the caption starts empty unless given.
QLabel *addPane(QStatusBar *bar, QWidget *owner, const char *name, const QString &hint,
                const QString &caption = {})
{
    auto *pane = new QLabel(caption, owner);
    pane->setObjectName(name);
    pane->setToolTip(hint);
    pane->setFrameShape(QFrame::StyledPanel);
    bar->addWidget(pane, 1);
    return pane;
}

// With no hint, the button's text doubles as its tooltip.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text,
                        const QString &hint = {})
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint.isEmpty() ? text : hint);
    return button;
}

// Returned without a parent. addTab reparents it to the tab widget it is added to.
QWidget *page(const char *name)
{
    auto *widget = new QWidget;
    widget->setObjectName(name);
    return widget;
}

} // namespace

// The timer is configured here but only started by BtnChartLeftMouseDown. The chart page is built
// before the status bar.
TDisplayFrame::TDisplayFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName("DisplayFrame");
    TimerRapidFire.setObjectName("TimerRapidFire");
    TimerRapidFire.setInterval(RapidFireIntervalMs);
    connect(&TimerRapidFire, &QTimer::timeout, this, &TDisplayFrame::TimerRapidFireTimer);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RzPageControl2 = new QTabWidget(this);
    RzPageControl2->setObjectName("RzPageControl2");
    RzPageControl2->addTab(buildChartPage(), "Chart View");
    RzPageControl2->addTab(buildTablePage(), "Table View");
    layout->addWidget(RzPageControl2, 1);
    layout->addWidget(buildStatusBar());
}

TDisplayFrame::~TDisplayFrame() = default;

// Panes appear left to right in this order. Pane pointers are set here, so SetCursorInfo needs
// this to have run.
QWidget *TDisplayFrame::buildStatusBar()
{
    auto *bar = new QStatusBar(this);
    bar->setObjectName("RzStatusBar1");
    bar->setSizeGripEnabled(false);
    PaneETCStatus = addPane(bar, this, "PaneETCStatus", "ETC Status");
    PaneRefStatus = addPane(bar, this, "PaneRefStatus", "Reference File Status");
    PaneDrkStatus = addPane(bar, this, "PaneDrkStatus", "Dark File Status");
    PaneCursorInfo = addPane(bar, this, "PaneCursorInfo", "Cursor Information");
    PaneCursorInfo->setFixedWidth(CursorPaneWidth);
    PaneExpTime = addPane(bar, this, "PaneExpTime", "Exposure Time(us)");
    PaneGain = addPane(bar, this, "PaneGain", "Gain");
    PaneOB = addPane(bar, this, "PaneOB", "Optic Black");
    PaneTimeStamp = addPane(bar, this, "PaneTimeStamp", "TimeStamp");
    return bar;
}

// buildChart must run before MainChart is added to the layout, because it is null until then. The
// splitter gives all extra width to the chart side and keeps the side panel from collapsing.
QWidget *TDisplayFrame::buildChartPage()
{
    auto *sheet = page("TabSheet3");
    auto *splitter = new QSplitter(Qt::Horizontal, sheet);
    auto *chartSide = new QWidget(splitter);
    auto *chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);
    buildChart();
    chartLayout->addWidget(buildChartCorner());
    chartLayout->addWidget(MainChart, 1);
    splitter->addWidget(chartSide);
    splitter->addWidget(buildSidePanel());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(1, false);
    (new QVBoxLayout(sheet))->addWidget(splitter);
    sheet->layout()->setContentsMargins(0, 0, 0, 0);
    return sheet;
}

// Each graph is stored in series_ at its index. The legend click handler, the cursor and the table
// page all address series by that index.
void TDisplayFrame::buildChart()
{
    MainChart = new QCustomPlot(this);
    MainChart->setObjectName("MainChart");
    MainChart->setMinimumSize(200, 150);
    MainChart->xAxis->setLabel("Pixel");
    const QColor colours[SeriesCount] = {Qt::red, QColor(0, 128, 0), Qt::blue};
    for (int i = 0; i < SeriesCount; ++i) {
        QCPGraph *graph = MainChart->addGraph();
        graph->setName(QString("Series%1").arg(i + 1));
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle::ssNone);
        graph->setPen(QPen(colours[i]));
        series_[std::size_t(i)] = graph;
    }
    // The legend sits below the axis rect and lists the series with their check boxes.
    QCPLegend *legend = MainChart->legend;
    // Whatever entries the legend already holds are dropped, so each graph appears once, as a
    // check entry.
    legend->clearItems();
    for (QCPGraph *graph : series_) legend->addItem(new TCheckLegendItem(legend, graph));
    legend->setVisible(true);
    // Columns-first fill places the entries side by side in one row.
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // A new plot-layout row under the axis rect receives the legend. The tiny row stretch keeps
    // that row near its minimum height while the axis rect takes the rest.
    auto *bottom = new QCPLayoutGrid;
    MainChart->plotLayout()->addElement(1, 0, bottom);
    MainChart->plotLayout()->setRowStretchFactor(1, 0.001);
    // The legend is taken out of the axis rect's inset layout first, because an element can live
    // in only one layout.
    MainChart->axisRect()->insetLayout()->take(legend);
    bottom->addElement(0, 0, legend);
    bottom->setMargins(QMargins(0, 0, 0, 4));
    // Non-plottable legend items are ignored. The clicked entry's plottable is mapped back to its
    // index in series_ and that series is toggled.
    connect(MainChart, &QCustomPlot::legendClick, this,
            [this](QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *) {
                auto *entry = qobject_cast<QCPPlottableLegendItem *>(item);
                if (entry == nullptr) return;
                const auto at = std::find(series_.begin(), series_.end(), entry->plottable());
                if (at != series_.end()) ToggleSeriesVisible(int(at - series_.begin()));
            });

    // The tracer stays hidden until the ViewCursor box is ticked. With interpolation off it snaps
    // to the data point whose key is nearest the requested key, instead of a point between
    // samples.
    cursor_ = new QCPItemTracer(MainChart);
    cursor_->setStyle(QCPItemTracer::tsCrosshair);
    cursor_->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    cursor_->setInterpolating(false);
    cursor_->setVisible(false);
    // Mouse tracking makes mouseMove fire without a button held, so the cursor follows the
    // pointer.
    MainChart->setMouseTracking(true);
    connect(MainChart, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent *event) { MoveCursorTo(event->pos()); });
}

// The stretch pushes the check box and the menu button to the right. The menu button stays
// disabled until the cursor is switched on.
QWidget *TDisplayFrame::buildChartCorner()
{
    auto *corner = new QWidget(this);
    auto *row = new QHBoxLayout(corner);
    row->setContentsMargins(2, 2, 2, 2);
    row->addStretch(1);
    CheckBoxChartCursor = new QCheckBox("ViewCursor", corner);
    CheckBoxChartCursor->setObjectName("CheckBoxChartCursor");
    connect(CheckBoxChartCursor, &QCheckBox::clicked, this,
            &TDisplayFrame::CheckBoxChartCursorClick);
    BtnSetCursorSeries = toolButton(corner, "BtnSetCursorSeries", "ON");
    BtnSetCursorSeries->setEnabled(false);
    PopMenuSeriesCursor = new QMenu(BtnSetCursorSeries);
    PopMenuSeriesCursor->setObjectName("PopMenuSeriesCursor");
    // The exclusive action group keeps exactly one series action checked. Each action captures its
    // own index for attachCursor.
    auto *choices = new QActionGroup(PopMenuSeriesCursor);
    choices->setExclusive(true);
    const char *names[SeriesCount] = {"CursorOnSeries1", "CursorOnSeries2", "CursorOnSeries3"};
    for (int i = 0; i < SeriesCount; ++i) {
        QAction *item = PopMenuSeriesCursor->addAction(QString("Series %1").arg(i + 1));
        item->setObjectName(names[i]);
        item->setCheckable(true);
        item->setChecked(i == 0);
        choices->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { attachCursor(i); });
        cursorOnSeries_[std::size_t(i)] = item;
    }
    BtnSetCursorSeries->setMenu(PopMenuSeriesCursor);
    BtnSetCursorSeries->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(CheckBoxChartCursor);
    row->addWidget(BtnSetCursorSeries);
    return corner;
}

// The Wav.Calib. tab receives a TWavCalibPage built on this frame with TabSheet2 as its parent.
// LoadCalibSetNames forwards to that page.
QWidget *TDisplayFrame::buildSidePanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName("RzSizePanel1");
    panel->setMinimumWidth(SidePanelMinWidth);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    RzPageControl1 = new QTabWidget(panel);
    RzPageControl1->setObjectName("RzPageControl1");
    RzPageControl1->addTab(buildControlPanel(), "ControlPanel");
    TabSheet2 = page("TabSheet2");
    RzPageControl1->addTab(TabSheet2, "Wav.Calib.");
    WavCalibPage = new TWavCalibPage(*this, TabSheet2);
    layout->addWidget(RzPageControl1);
    return panel;
}

// The trailing stretch keeps the four groups packed at the top of the tab.
QWidget *TDisplayFrame::buildControlPanel()
{
    auto *sheet = page("TabSheet1");
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(buildGraphControl());
    layout->addWidget(buildDisplayOption());
    layout->addWidget(buildOperation());
    layout->addWidget(buildDataSource());
    layout->addStretch(1);
    return sheet;
}

// Repeating buttons auto-repeat their clicked signal while held. Only those get this frame as
// event filter, so press and release can drive the rapid-fire count that scales each step.
QToolButton *TDisplayFrame::navigationButton(QWidget *parent, const char *name,
                                             const QString &caption, void (TDisplayFrame::*click)(),
                                             bool repeats)
{
    QToolButton *button = toolButton(parent, name, caption);
    button->setMinimumWidth(34);
    button->setAutoRepeat(repeats);
    if (repeats) button->installEventFilter(this); // the held time scales the steps
    connect(button, &QToolButton::clicked, this, click);
    return button;
}

// Row 0 holds zoom in, up, zoom out, Smooth and Undo. Row 1 holds left, reset and right. Row 2
// holds shrink, down and expand. Zoom and reset do not repeat.
QGroupBox *TDisplayFrame::buildGraphControl()
{
    auto *group = new QGroupBox("Graph Control", this);
    group->setObjectName("GroupGraphControl");
    auto *grid = new QGridLayout(group);
    grid->setSpacing(2);
    using F = TDisplayFrame;
    grid->addWidget(navigationButton(group, "BtnchartZoomIn", "+", &F::BtnchartZoomInClick, false),
                    0, 0);
    grid->addWidget(navigationButton(group, "BtnChartUp", "Up", &F::BtnChartUpClick, true), 0, 1);
    grid->addWidget(
        navigationButton(group, "BtnChartZoomOut", "-", &F::BtnChartZoomOutClick, false), 0, 2);
    // Smooth and Undo are created disabled and with no handler connected.
    for (const auto &[name, caption, column] :
         {std::tuple{"ToolBtnSmooth", "Smooth", 3}, std::tuple{"ToolbtnUndoSmooth", "Undo", 4}}) {
        QToolButton *button = toolButton(group, name, caption);
        button->setEnabled(false);
        grid->addWidget(button, 0, column);
    }
    grid->addWidget(navigationButton(group, "BtnChartLeft", "<", &F::BtnChartLeftClick, true), 1,
                    0);
    grid->addWidget(
        navigationButton(group, "BtnChartreset", "Reset", &F::BtnChartresetClick, false), 1, 1);
    grid->addWidget(navigationButton(group, "BtnChartRight", ">", &F::BtnChartRightClick, true), 1,
                    2);
    grid->addWidget(navigationButton(group, "BtnChartShrink", "|<", &F::BtnChartShrinkClick, true),
                    2, 0);
    grid->addWidget(navigationButton(group, "BtnChartDown", "Down", &F::BtnChartDownClick, true), 2,
                    1);
    grid->addWidget(navigationButton(group, "BtnChartExpand", ">|", &F::BtnChartExpandClick, true),
                    2, 2);
    return group;
}

// Button ids run from 0 to DisplayOptionCount - 1, matching the caption index. A checkedId of -1
// means no option is selected.
QGroupBox *TDisplayFrame::buildDisplayOption()
{
    auto *group = new QGroupBox("Display Option", this);
    group->setObjectName("GroupDisplayOption");
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(0);
    GroupDisplayOption = new QButtonGroup(group);
    for (int i = 0; i < DisplayOptionCount; ++i) {
        auto *item = new QRadioButton(DisplayOptionCaptions[i], group);
        item->setChecked(i == DisplayOptionAtStart);
        GroupDisplayOption->addButton(item, i);
        layout->addWidget(item);
    }
    return group;
}

// The five tool buttons fill columns 0 to 4 of row 0. ETC spans columns 0–1 and the disabled RRC
// spans 2–3. No click handlers are connected in this method.
QGroupBox *TDisplayFrame::buildOperation()
{
    auto *group = new QGroupBox("Data Operation", this);
    group->setObjectName("GroupOperation");
    auto *grid = new QGridLayout(group);
    grid->setSpacing(2);
    ToolBtnAxis = toolButton(group, "ToolBtnAxis", "nm", "Change Unit");
    ToolBtnSetRef = toolButton(group, "ToolBtnSetRef", "Ref", "Save CalibData As Reference Data");
    ToolBtnSetDrk = toolButton(group, "ToolBtnSetDrk", "Drk", "Save CCD Raw Data As Dark Data");
    ToolBtnLoadRef = toolButton(group, "ToolBtnLoadRef", "LRef", "Load Reference Data");
    ToolBtnLoadDrk = toolButton(group, "ToolBtnLoadDrk", "LDrk", "Load Dark Data");
    int column = 0;
    for (QToolButton *button :
         {ToolBtnAxis, ToolBtnSetRef, ToolBtnSetDrk, ToolBtnLoadRef, ToolBtnLoadDrk})
        grid->addWidget(button, 0, column++);
    CheckETCStatus = new QCheckBox("ETC", group);
    CheckETCStatus->setObjectName("CheckETCStatus");
    CheckRRCStatus = new QCheckBox("RRC", group);
    CheckRRCStatus->setObjectName("CheckRRCStatus");
    CheckRRCStatus->setEnabled(false);
    grid->addWidget(CheckETCStatus, 1, 0, 1, 2);
    grid->addWidget(CheckRRCStatus, 1, 2, 1, 2);
    return group;
}

QGroupBox *TDisplayFrame::buildDataSource()
{
    auto *group = new QGroupBox("Data Source", this);
    group->setObjectName("GroupDataSource");
    auto *grid = new QGridLayout(group);
    grid->setSpacing(2);
    const char *captions[SeriesCount] = {"Series1:", "Series2:", "Series3"};
    const char *names[SeriesCount] = {"EditDataSourceSeries1", "EditDataSourceSeries2",
                                      "EditDataSourceSeries3"};
    // Pointers to the three member fields let the loop store each new edit in its named member.
    QLineEdit **edits[SeriesCount] = {&EditDataSourceSeries1, &EditDataSourceSeries2,
                                      &EditDataSourceSeries3};
    for (int i = 0; i < SeriesCount; ++i) {
        auto *edit = new QLineEdit(group);
        edit->setObjectName(names[i]);
        edit->setReadOnly(true);
        *edits[i] = edit;
        grid->addWidget(new QLabel(captions[i], group), i, 0);
        grid->addWidget(edit, i, 1);
    }
    BtnEditDataSource = toolButton(group, "BtnEditDataSource", "Edit");
    grid->addWidget(BtnEditDataSource, SeriesCount, 1, Qt::AlignRight);
    return group;
}

// Adds one read-only table per series, stacked with equal stretch. Each model gets the platform
// decimal separator for its numbers.
QWidget *TDisplayFrame::buildTablePage()
{
    auto *sheet = page("TabSheet4");
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    const char *names[SeriesCount] = {"StringGridSeries1", "StringGridSeries2",
                                      "StringGridSeries3"};
    for (int i = 0; i < SeriesCount; ++i) {
        // The model's parent is the frame, not the view, so the model lives as long as the frame.
        auto *model = new TSeriesGridModel(cvp::decimalSeparator(), this);
        auto *view = new QTableView(sheet);
        view->setObjectName(names[i]);
        view->setModel(model);
        view->verticalHeader()->setVisible(false);
        view->verticalHeader()->setDefaultSectionSize(18);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        gridModels_[std::size_t(i)] = model;
        StringGridSeries[std::size_t(i)] = view;
        layout->addWidget(view, 1);
    }
    return sheet;
}

// Stores the address of the owning unique_ptr rather than the camera itself. A camera later placed
// in that slot is therefore what Series1SliceObject sees. A null argument leaves the previous slot
// in place.
void TDisplayFrame::SetCamera(const std::unique_ptr<TCamera> *slot)
{
    if (slot != nullptr) camera_ = slot;
}

// A slot of zero or below is ignored and the previous one kept.
void TDisplayFrame::SetSeries1Slice(int32_t slot)
{
    if (slot > 0) series1Slice_ = slot;
}

// Returns null when no slot is set, the slot is empty, or no positive slice was ever given.
TCCDSlice *TDisplayFrame::Series1SliceObject() const
{
    if (camera_ == nullptr || !*camera_ || series1Slice_ <= 0) return nullptr;
    return (*camera_)->Slice(series1Slice_);
}

void TDisplayFrame::SetCursorInfo(const QString &text)
{
    PaneCursorInfo->setText(text);
}

void TDisplayFrame::SetSeriesPoints(int index, std::span<const double> keys,
                                    std::span<const double> values)
{
    // Only the shorter length is used. For example, 5 keys and 3 values give 3 points.
    const std::size_t n = std::min(keys.size(), values.size());
    QVector<double> x(static_cast<qsizetype>(n)), y(static_cast<qsizetype>(n));
    std::copy_n(keys.begin(), n, x.begin());
    std::copy_n(values.begin(), n, y.begin());
    // The sorted check is passed as setData's already-sorted flag, so QCustomPlot sorts the keys
    // itself only when they are out of order.
    const bool ascending = std::is_sorted(x.begin(), x.end());
    series_[std::size_t(index)]->setData(x, y, ascending);
}

// The index must lie in 0..SeriesCount-1. Clearing series 0 or 1 also clears series 2, while
// clearing series 2 touches only itself.
void TDisplayFrame::ClearSeries(int index)
{
    series_[std::size_t(index)]->data()->clear();
    if (index < 2) series_[2]->data()->clear();
}

// Only axes still marked automatic are rescaled. rescale(true) considers visible plottables only.
// The queued replot merges repeated requests into one on the next event-loop pass.
void TDisplayFrame::Replot()
{
    if (bottomAutomatic_) MainChart->xAxis->rescale(true);
    if (leftAutomatic_) MainChart->yAxis->rescale(true);
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

// Returns -1 when no option is checked.
int TDisplayFrame::DisplayOption() const
{
    return GroupDisplayOption->checkedId();
}

void TDisplayFrame::SetBottomAxisTitle(const QString &title)
{
    MainChart->xAxis->setLabel(title);
}

QString TDisplayFrame::BottomAxisTitle() const
{
    return MainChart->xAxis->label();
}

TAxisRange TDisplayFrame::BottomRange() const
{
    const QCPRange r = MainChart->xAxis->range();
    return {r.lower, r.upper};
}

TAxisRange TDisplayFrame::LeftRange() const
{
    const QCPRange r = MainChart->yAxis->range();
    return {r.lower, r.upper};
}

// Follows the tracer's visibility, which only CheckBoxChartCursorClick changes.
bool TDisplayFrame::CursorActive() const
{
    return cursor_->visible();
}

// Key of the point the tracer last snapped to. It is meaningful once MoveCursorTo has placed the
// tracer.
double TDisplayFrame::CursorX() const
{
    return cursor_->position->key();
}

void TDisplayFrame::LoadCalibSetNames()
{
    WavCalibPage->LoadCalibSetNames();
}

// After the replot the legend's check mark follows, since the check entry reads the graph's
// visibility.
void TDisplayFrame::ToggleSeriesVisible(int index)
{
    QCPGraph *graph = series_[std::size_t(index)];
    graph->setVisible(!graph->visible());
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

// Switching on re-attaches the remembered series so the menu check matches it. Switching off only
// hides the tracer and keeps the choice.
void TDisplayFrame::CheckBoxChartCursorClick()
{
    const bool on = CheckBoxChartCursor->isChecked();
    BtnSetCursorSeries->setEnabled(on);
    if (on) attachCursor(cursorSeries_);
    cursor_->setVisible(on);
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

// Records the series and checks its menu action. The tracer is moved onto that graph at the next
// mouse move.
void TDisplayFrame::attachCursor(int series)
{
    cursorSeries_ = series;
    cursorOnSeries_[std::size_t(series)]->setChecked(true);
}

void TDisplayFrame::MoveCursorTo(const QPoint &pixel)
{
    QCPGraph *graph = series_[std::size_t(cursorSeries_)];
    if (!cursor_->visible() || graph->data()->isEmpty()) return;
    // Attached only to a series with points: the tracer cannot place itself on an empty one.
    cursor_->setGraph(graph);
    // The mouse x becomes a key on the bottom axis. updatePosition then snaps to the nearest
    // sample, so the status pane shows that sample's key and value, not the raw mouse position.
    cursor_->setGraphKey(MainChart->xAxis->pixelToCoord(pixel.x()));
    cursor_->updatePosition();
    MainChartCursorChange(cursor_->position->key(), cursor_->position->value());
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

// CursorText formats both coordinates according to AxisMode and the locale's decimal separator.
void TDisplayFrame::MainChartCursorChange(double x, double y)
{
    SetCursorInfo(QString::fromStdString(CursorText(x, y, AxisMode, cvp::decimalSeparator())));
}

bool TDisplayFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Press starts the held-time count. The base filter's result is returned, so the button still
    // gets the event and its auto-repeat.
    if (event->type() == QEvent::MouseButtonPress) BtnChartLeftMouseDown();
    // The release's own click still counts the held seconds: the count ends after it.
    if (event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(this, &TDisplayFrame::BtnChartLeftMouseUp, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// The timer starts only when Press() returns true.
void TDisplayFrame::BtnChartLeftMouseDown()
{
    if (rapidFire_.Press()) TimerRapidFire.start();
}

// The timer stops before Release, so no tick arrives after the count has ended.
void TDisplayFrame::BtnChartLeftMouseUp()
{
    TimerRapidFire.stop();
    rapidFire_.Release();
}

void TDisplayFrame::TimerRapidFireTimer()
{
    rapidFire_.Tick();
}

// A manual range turns off autoscaling of the bottom axis until Reset.
void TDisplayFrame::setBottom(TAxisRange range)
{
    bottomAutomatic_ = false;
    MainChart->xAxis->setRange(range.Min, range.Max);
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

void TDisplayFrame::setLeft(TAxisRange range)
{
    leftAutomatic_ = false;
    MainChart->yAxis->setRange(range.Min, range.Max);
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

// Each step computes a new range from the current one and rapidFire_.K(), the factor that grows
// while a repeating button is held.
void TDisplayFrame::BtnChartLeftClick()
{
    setBottom(MoveLeft(BottomRange(), rapidFire_.K()));
}

void TDisplayFrame::BtnChartRightClick()
{
    setBottom(MoveRight(BottomRange(), rapidFire_.K()));
}

void TDisplayFrame::BtnChartShrinkClick()
{
    setBottom(Shrink(BottomRange(), rapidFire_.K()));
}

void TDisplayFrame::BtnChartExpandClick()
{
    setBottom(Expand(BottomRange(), rapidFire_.K()));
}

void TDisplayFrame::BtnChartUpClick()
{
    setLeft(MoveUp(LeftRange(), rapidFire_.K()));
}

void TDisplayFrame::BtnChartDownClick()
{
    setLeft(MoveDown(LeftRange(), rapidFire_.K()));
}

// Zooming turns off autoscaling of both axes and applies the same percent to each.
void TDisplayFrame::zoom(double percent)
{
    bottomAutomatic_ = false;
    leftAutomatic_ = false;
    const TAxisRange bottom = Zoom(BottomRange(), percent);
    const TAxisRange left = Zoom(LeftRange(), percent);
    MainChart->xAxis->setRange(bottom.Min, bottom.Max);
    MainChart->yAxis->setRange(left.Min, left.Max);
    MainChart->replot(QCustomPlot::rpQueuedReplot);
}

void TDisplayFrame::BtnchartZoomInClick()
{
    zoom(ZoomInPercent);
}

void TDisplayFrame::BtnChartZoomOutClick()
{
    zoom(ZoomOutPercent);
}

// Both axes become automatic again, and Replot then rescales them to the visible data.
void TDisplayFrame::BtnChartresetClick()
{
    bottomAutomatic_ = true;
    leftAutomatic_ = true;
    Replot();
}

} // namespace nox
