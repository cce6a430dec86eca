// The spectrum chart frame offscreen: its layout and captions, the navigation buttons on a
// real chart, the held-button acceleration, the cursor and the legend's check boxes.

#include "FrameDisplay.h"
#include "SeriesGridModel.h"

#include "FakeSpectrometerSdk.h"
#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <vector>

// Checks the spectrum chart frame offscreen, with one frame per test built on a freshly reset fake
// SDK. It covers the frame's captions and starting state, and how the navigation buttons move the
// chart's axes. It also covers the held-button acceleration driven by the rapid-fire timer, the
// cursor readout, the legend's visibility toggles, the clearing of the computed series and the
// camera and slice references. Helpers plot straight lines, set axis ranges directly and send
// synthetic mouse events.
NOX_QT_TEST_APPLICATION;

namespace nox
{
namespace
{

class FrameDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from a reset fake SDK, so SDK state left by an earlier test cannot leak
        // into this one.
        test::resetFakeSdk();
        // The frame is sized and shown so that its layout gives the chart a real axis rect; pixel
        // conversions and legend item rects depend on that geometry.
        frame_.resize(900, 600);
        frame_.show();
    }

    // Series `index` := (i, slope * i) for i = 0..n-1, then the automatic scaling.
    void plotLine(int index, double slope, int n = 1000)
    {
        std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            x[std::size_t(i)] = i;
            y[std::size_t(i)] = slope * i;
        }
        // Both vectors have n points; a slope of 1 with the default 1000 points spans 0..999 on
        // both axes, which is the range the reset button must restore.
        frame_.SetSeriesPoints(index, x, y);
        frame_.Replot();
        // The frame's Replot applies the automatic scaling; this second replot lays out the chart
        // so that coordToPixel and the legend items' rects match what is drawn.
        frame_.MainChart->replot();
    }

    // Writes straight to the QCustomPlot axes, bypassing the frame, so that each navigation case
    // starts from a known range.
    void setRanges(TAxisRange bottom, TAxisRange left)
    {
        frame_.MainChart->xAxis->setRange(bottom.Min, bottom.Max);
        frame_.MainChart->yAxis->setRange(left.Min, left.Max);
    }

    static void mouse(QWidget *widget, QEvent::Type type, QPointF at)
    {
        // The buttons held after the event are left for a press or move and none for a release,
        // because the button is up once it has been released.
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        // Sent synchronously, so the frame's handlers have run before the next check.
        QApplication::sendEvent(widget, &event);
    }

    template <class T> T *child(const char *name)
    {
        // The name goes into the failure message, so a renamed widget is reported by name rather
        // than only as a null pointer.
        T *found = frame_.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    TDisplayFrame frame_;
};

TEST_F(FrameDisplayTest, LayoutAndStateAtCreation)
{
    auto *pages = child<QTabWidget>("RzPageControl2");
    EXPECT_EQ(pages->tabText(0), "Chart View");
    EXPECT_EQ(pages->tabText(1), "Table View");
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet3");
    auto *side = child<QTabWidget>("RzPageControl1");
    EXPECT_EQ(side->tabText(0), "ControlPanel");
    EXPECT_EQ(side->tabText(1), "Wav.Calib.");
    EXPECT_EQ(side->currentWidget()->objectName(), "TabSheet1");
    EXPECT_EQ(frame_.TabSheet2->objectName(), "TabSheet2");
    EXPECT_GE(child<QWidget>("RzSizePanel1")->minimumWidth(), 160);

    const std::pair<const char *, const char *> panes[] = {
        {"PaneETCStatus", "ETC Status"},
        {"PaneRefStatus", "Reference File Status"},
        {"PaneDrkStatus", "Dark File Status"},
        {"PaneCursorInfo", "Cursor Information"},
        {"PaneExpTime", "Exposure Time(us)"},
        {"PaneGain", "Gain"},
        {"PaneOB", "Optic Black"},
        {"PaneTimeStamp", "TimeStamp"}};
    // Every status pane is checked for its tooltip; the cursor pane also needs a fixed width to
    // fit its x and y text.
    for (const auto &[name, hint] : panes) EXPECT_EQ(child<QLabel>(name)->toolTip(), hint);
    EXPECT_EQ(frame_.PaneCursorInfo->width(), 176);

    EXPECT_EQ(frame_.DisplayOption(), 1);
    QStringList options;
    for (auto *button : frame_.GroupDisplayOption->buttons()) options << button->text();
    EXPECT_EQ(options,
              (QStringList{"CCD Raw Data", "Calibrated Data", "Dark Data", "Reference Data",
                           "DarkSub Data", "%T/R Data", "Absorbance Data", "Absolute Irradiance"}));
    for (const auto &[name, caption] : {std::pair{"GroupGraphControl", "Graph Control"},
                                        {"GroupDisplayOption", "Display Option"},
                                        {"GroupOperation", "Data Operation"},
                                        {"GroupDataSource", "Data Source"}})
        EXPECT_EQ(child<QGroupBox>(name)->title(), caption);
    // The move and shrink/expand buttons auto-repeat, which is what a held button needs. Zoom and
    // reset act once per click.
    for (const char *name : {"BtnChartUp", "BtnChartDown", "BtnChartLeft", "BtnChartRight",
                             "BtnChartShrink", "BtnChartExpand"})
        EXPECT_TRUE(child<QToolButton>(name)->autoRepeat()) << name;
    for (const char *name : {"BtnchartZoomIn", "BtnChartZoomOut", "BtnChartreset"})
        EXPECT_FALSE(child<QToolButton>(name)->autoRepeat()) << name;
    for (const char *name : {"ToolBtnSmooth", "ToolbtnUndoSmooth"})
        EXPECT_FALSE(child<QToolButton>(name)->isEnabled()) << name;
    const std::pair<const char *, const char *> hints[] = {
        {"ToolBtnAxis", "Change Unit"},
        {"ToolBtnSetRef", "Save CalibData As Reference Data"},
        {"ToolBtnSetDrk", "Save CCD Raw Data As Dark Data"},
        {"ToolBtnLoadRef", "Load Reference Data"},
        {"ToolBtnLoadDrk", "Load Dark Data"}};
    for (const auto &[name, hint] : hints) EXPECT_EQ(child<QToolButton>(name)->toolTip(), hint);
    EXPECT_EQ(frame_.CheckETCStatus->text(), "ETC");
    EXPECT_FALSE(frame_.CheckRRCStatus->isEnabled());
    EXPECT_EQ(frame_.BtnEditDataSource->text(), "Edit");
    for (QLineEdit *edit :
         {frame_.EditDataSourceSeries1, frame_.EditDataSourceSeries2, frame_.EditDataSourceSeries3})
        EXPECT_TRUE(edit->isReadOnly());
    for (const char *name : {"StringGridSeries1", "StringGridSeries2", "StringGridSeries3"})
        EXPECT_EQ(child<QTableView>(name)->model()->columnCount(), 10) << name;

    // At creation the axis mode is 0, so the bottom axis is titled in pixels, and the cursor is
    // hidden and attached to series 1.
    EXPECT_EQ(frame_.AxisMode, 0);
    EXPECT_EQ(frame_.BottomAxisTitle(), "Pixel");
    EXPECT_FALSE(frame_.CursorActive());
    EXPECT_FALSE(frame_.CheckBoxChartCursor->isChecked());
    EXPECT_EQ(frame_.CheckBoxChartCursor->text(), "ViewCursor");
    EXPECT_EQ(frame_.BtnSetCursorSeries->text(), "ON");
    EXPECT_FALSE(frame_.BtnSetCursorSeries->isEnabled());
    EXPECT_TRUE(child<QAction>("CursorOnSeries1")->isChecked());
    EXPECT_EQ(child<QAction>("CursorOnSeries3")->text(), "Series 3");
    EXPECT_FALSE(frame_.TimerRapidFire.isActive());
    // The one-second interval is the tick the held-button test counts in.
    EXPECT_EQ(frame_.TimerRapidFire.interval(), 1000);
    EXPECT_TRUE(frame_.BottomAxisAutomatic());
    EXPECT_TRUE(frame_.LeftAxisAutomatic());
    EXPECT_EQ(frame_.Series(2)->pen().color(), QColor(Qt::blue));
}

TEST_F(FrameDisplayTest, NavigationButtonsMoveTheAxesOfTheChart)
{
    // A line is plotted so that the buttons act on a chart that has data; each case then
    // overwrites both ranges before its click.
    plotLine(0, 1.0);
    struct Case {
        const char *button;
        TAxisRange bottom, left;
        TAxisRange bottomAfter, leftAfter;
    };
    // The expected ranges fix each step. Left and right shift the bottom axis by 10 on a span of
    // 100. Shrink on {100,103} gives {102,103} and then stops there. Expand leaves the unit span
    // {100,101} as it is and turns {100,110} into {100,109}. Up moves the left axis by 2 on spans
    // of both 150 and 250, down moves it by 1 on 40, and the zoom buttons change both axes by 5 at
    // each end.
    const Case cases[] = {
        {"BtnChartLeft", {0, 100}, {0, 100}, {10, 110}, {0, 100}},
        {"BtnChartRight", {0, 100}, {0, 100}, {-10, 90}, {0, 100}},
        {"BtnChartShrink", {100, 103}, {0, 100}, {102, 103}, {0, 100}},
        {"BtnChartShrink", {102, 103}, {0, 100}, {102, 103}, {0, 100}},
        {"BtnChartExpand", {100, 101}, {0, 100}, {100, 101}, {0, 100}},
        {"BtnChartExpand", {100, 110}, {0, 100}, {100, 109}, {0, 100}},
        {"BtnChartUp", {0, 100}, {0, 150}, {0, 100}, {-2, 148}},
        {"BtnChartUp", {0, 100}, {0, 250}, {0, 100}, {-2, 248}},
        {"BtnChartDown", {0, 100}, {0, 40}, {0, 100}, {1, 41}},
        {"BtnchartZoomIn", {0, 100}, {0, 100}, {-5, 105}, {-5, 105}},
        {"BtnChartZoomOut", {0, 100}, {0, 100}, {5, 95}, {5, 95}},
    };
    for (const Case &c : cases) {
        setRanges(c.bottom, c.left);
        child<QToolButton>(c.button)->click();
        EXPECT_EQ(frame_.BottomRange(), c.bottomAfter) << c.button;
        EXPECT_EQ(frame_.LeftRange(), c.leftAfter) << c.button;
    }
    // Any button that moves an axis turns its automatic scaling off.
    EXPECT_FALSE(frame_.BottomAxisAutomatic());
    EXPECT_FALSE(frame_.LeftAxisAutomatic());

    // Reset turns automatic scaling back on and rescales to the plotted line, 0..999 on both axes.
    child<QToolButton>("BtnChartreset")->click();
    EXPECT_TRUE(frame_.BottomAxisAutomatic());
    EXPECT_TRUE(frame_.LeftAxisAutomatic());
    EXPECT_EQ(frame_.BottomRange(), (TAxisRange{0, 999}));
    EXPECT_EQ(frame_.LeftRange(), (TAxisRange{0, 999}));
}

TEST_F(FrameDisplayTest, AButtonHeldDownMovesFurtherEverySecond)
{
    auto *left = child<QToolButton>("BtnChartLeft");
    setRanges({0, 100}, {0, 100});
    // Pressing a move button starts the rapid-fire timer with its count at 0.
    mouse(left, QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(frame_.TimerRapidFire.isActive());
    EXPECT_EQ(frame_.RapidFireCount(), 0);
    // These ticks are called directly instead of waiting two real seconds.
    frame_.TimerRapidFireTimer(); // two ticks of the one-second timer
    frame_.TimerRapidFireTimer();
    frame_.BtnChartLeftClick(); // a repeat of the held button
    // After two ticks one click moves by 30, three times the single step of 10: {0,100} becomes
    // {30,130}.
    EXPECT_EQ(frame_.BottomRange(), (TAxisRange{30, 130}));
    // The release adds one more click at the same accelerated step of 30, which gives {60,160}.
    mouse(left, QEvent::MouseButtonRelease, {5, 5}); // the release clicks once more
    EXPECT_EQ(frame_.BottomRange(), (TAxisRange{60, 160}));
    QApplication::processEvents();
    // Once the release has been processed, the timer is stopped and the count is back to 0. A
    // plain click then moves by the base step of 10 again.
    EXPECT_FALSE(frame_.TimerRapidFire.isActive());
    EXPECT_EQ(frame_.RapidFireCount(), 0);
    setRanges({0, 100}, {0, 100});
    left->click();
    EXPECT_EQ(frame_.BottomRange(), (TAxisRange{10, 110}));

    // The same count scales the vertical buttons: span 1000, one second held: 2 x 10.
    auto *down = child<QToolButton>("BtnChartDown");
    setRanges({0, 100}, {0, 1000});
    // With span 1000 and one tick, the press-release pair moves the left axis by 20, so {0,1000}
    // becomes {20,1020}.
    mouse(down, QEvent::MouseButtonPress, {5, 5});
    frame_.TimerRapidFireTimer();
    mouse(down, QEvent::MouseButtonRelease, {5, 5});
    QApplication::processEvents();
    EXPECT_EQ(frame_.LeftRange(), (TAxisRange{20, 1020}));
}

TEST_F(FrameDisplayTest, CursorFollowsTheMouseOnTheChosenSeries)
{
    // With slope 10 over 100 points, neighbouring points sit a few pixels apart, so a mouse x maps
    // to one point without ambiguity.
    plotLine(0, 10.0, 100); // a few pixels between points
    plotLine(2, -1.0, 100);
    // Choosing a series while the cursor is hidden only moves the menu's check mark and the
    // attachment; it does not show the cursor.
    frame_.CursorOnSeries3Click(); // chosen while hidden: attached, not shown
    EXPECT_EQ(frame_.CursorSeries(), 2);
    EXPECT_FALSE(frame_.CursorActive());
    EXPECT_TRUE(child<QAction>("CursorOnSeries3")->isChecked());
    EXPECT_FALSE(child<QAction>("CursorOnSeries1")->isChecked());

    // Showing the cursor enables the button that picks its series.
    frame_.CheckBoxChartCursor->click();
    EXPECT_TRUE(frame_.CursorActive());
    EXPECT_TRUE(frame_.BtnSetCursorSeries->isEnabled());
    EXPECT_EQ(frame_.CursorSeries(), 2);
    QCPAxis *x = frame_.MainChart->xAxis;
    // The mouse x is placed at key 20. Series 2 is y = -x, so the readout is -20; the y pixel is
    // not used for the value.
    const QPoint at(int(x->coordToPixel(20.0)), 50);
    mouse(frame_.MainChart, QEvent::MouseMove, at);
    EXPECT_EQ(frame_.PaneCursorInfo->text(), "x: 20;y: -20");

    // Re-attached to series 1 (y = 10x), the same point reads 200.
    child<QAction>("CursorOnSeries1")->trigger();
    frame_.MoveCursorTo(at);
    EXPECT_EQ(frame_.PaneCursorInfo->text(), "x: 20;y: 200");

    // In axis mode 1 the readout is expected to round x to 546.074 from 546.07449, and y 2.0
    // prints as 2.
    frame_.AxisMode = 1;
    frame_.MainChartCursorChange(546.07449, 2.0);
    EXPECT_EQ(frame_.PaneCursorInfo->text(), "x: 546.074;y: 2");

    frame_.CheckBoxChartCursor->click();
    EXPECT_FALSE(frame_.CursorActive());
    EXPECT_FALSE(frame_.BtnSetCursorSeries->isEnabled());
    // Once the cursor is hidden, mouse moves leave the last readout unchanged.
    mouse(frame_.MainChart, QEvent::MouseMove, at + QPoint(40, 0));
    EXPECT_EQ(frame_.PaneCursorInfo->text(), "x: 546.074;y: 2");
}

TEST_F(FrameDisplayTest, LegendCheckBoxesHideAndShowASeries)
{
    plotLine(0, 1.0);
    plotLine(1, 2.0);
    // Legend item 1 belongs to series 1; its rect is only valid after the replot that plotLine
    // makes.
    QCPAbstractLegendItem *entry = frame_.MainChart->legend->item(1);
    ASSERT_NE(entry, nullptr);
    const QPointF at = QRectF(entry->rect()).center();
    // A full press and release at one spot counts as a click on the legend entry. The first click
    // hides series 1 and leaves series 0 alone, and the second click shows it again.
    mouse(frame_.MainChart, QEvent::MouseButtonPress, at);
    mouse(frame_.MainChart, QEvent::MouseButtonRelease, at);
    EXPECT_TRUE(frame_.Series(0)->visible());
    EXPECT_FALSE(frame_.Series(1)->visible());
    mouse(frame_.MainChart, QEvent::MouseButtonPress, at);
    mouse(frame_.MainChart, QEvent::MouseButtonRelease, at);
    EXPECT_TRUE(frame_.Series(1)->visible());
}

TEST_F(FrameDisplayTest, ClearingAnOperandClearsTheComputedSeries)
{
    // Series 2 is replotted as well on each pass, because the previous pass emptied it. Clearing
    // either operand, 0 or 1, must also empty series 2.
    for (int series : {0, 1}) {
        plotLine(0, 1.0);
        plotLine(1, 1.0);
        plotLine(2, 2.0);
        frame_.ClearSeries(series);
        EXPECT_TRUE(frame_.Series(series)->data()->isEmpty());
        EXPECT_TRUE(frame_.Series(2)->data()->isEmpty()) << series;
    }
    // Clearing series 2 itself is checked separately.
    plotLine(2, 2.0);
    frame_.ClearSeries(2);
    EXPECT_TRUE(frame_.Series(2)->data()->isEmpty());
}

TEST_F(FrameDisplayTest, SlotReferencesFollowTheDevice)
{
    // The CCD size is set before the camera is built, because its construction reads the fake
    // SDK's properties.
    test::fakeSdk().property.MaxCCDSize = {1392, 1040};
    std::unique_ptr<TCamera> camera = std::make_unique<TCamera>(1);
    camera->SetCameraSlicNum(3);
    // The frame stores the address of the owning pointer rather than the camera itself.
    frame_.SetCamera(&camera);
    frame_.SetCamera(nullptr); // none keeps the earlier reference
    EXPECT_EQ(frame_.Camera(), &camera);
    frame_.SetSeries1Slice(3);
    // Slice 0 is ignored in the same way as a null camera, so slice 3 stays selected.
    frame_.SetSeries1Slice(0);
    EXPECT_EQ(frame_.Series1Slice(), 3);
    // The slice object is looked up through the camera on every call. Dropping the camera to 2
    // slices therefore gives null, and restoring 3 slices gives the new object in that slot.
    EXPECT_EQ(frame_.Series1SliceObject(), camera->Slice(3));
    camera->SetCameraSlicNum(2); // the slot is empty now
    EXPECT_EQ(frame_.Series1SliceObject(), nullptr);
    camera->SetCameraSlicNum(3); // a new object in the same slot
    EXPECT_EQ(frame_.Series1SliceObject(), camera->Slice(3));
}

} // namespace
} // namespace nox
