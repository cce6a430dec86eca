#pragma once
// The spectrum chart frame that every spectrum display form carries: a status bar, the chart
// with three series, a measuring cursor and axis navigation, a side panel of controls and a
// page of three number tables. What is plotted, and the handlers of the data operation and
// data source controls, belong to the embedding form.

#include "ChartNavigation.h"
#include "ObjectCamera.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

class QAction;
class QButtonGroup;
class QCheckBox;
class QCPGraph;
class QCPItemTracer;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QTabWidget;
class QTableView;
class QToolButton;

namespace nox
{

class TSeriesGridModel;
class TWavCalibPage;

class TDisplayFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SeriesCount = 3;
    static constexpr int DisplayOptionCount = 8;

    explicit TDisplayFrame(QWidget *parent = nullptr);
    ~TDisplayFrame() override;

    /// The variable holding the current device; a null argument keeps the earlier one.
    void SetCamera(const std::unique_ptr<TCamera> *slot);
    /// The slice slot (1..32) that feeds Series 1; 0 keeps the earlier slot.
    void SetSeries1Slice(int32_t slot);
    void SetCursorInfo(const QString &text);
    /// The wavelength calibration page's reference set names, from WavelengthSets.ini.
    void LoadCalibSetNames();

    const std::unique_ptr<TCamera> *Camera() const { return camera_; }
    int32_t Series1Slice() const { return series1Slice_; }
    /// The slice now in the Series 1 slot, or null when the slot is empty or none is set.
    TCCDSlice *Series1SliceObject() const;

    /// Series 0..2 (Series1..Series3). Clearing Series1 or Series2 clears Series3 too, as it is
    /// computed from them.
    QCPGraph *Series(int index) const { return series_[std::size_t(index)]; }
    void SetSeriesPoints(int index, std::span<const double> keys, std::span<const double> values);
    void ClearSeries(int index);
    /// Rescales the axes that scale automatically and repaints.
    void Replot();

    int DisplayOption() const;
    void SetBottomAxisTitle(const QString &title);
    QString BottomAxisTitle() const;
    TAxisRange BottomRange() const;
    TAxisRange LeftRange() const;
    bool BottomAxisAutomatic() const { return bottomAutomatic_; }
    bool LeftAxisAutomatic() const { return leftAutomatic_; }
    /// The series the cursor is attached to (0..2) and whether it shows.
    int CursorSeries() const { return cursorSeries_; }
    bool CursorActive() const;
    /// The x value where the cursor last stood.
    double CursorX() const;
    /// Shows or hides a series, as its legend check box does.
    void ToggleSeriesVisible(int index);
    /// Moves the cursor to the chart's pixel position, as the mouse does.
    void MoveCursorTo(const QPoint &pixel);
    TSeriesGridModel &GridModel(int index) const { return *gridModels_[std::size_t(index)]; }

    // Handlers.
    void CheckBoxChartCursorClick();
    void CursorOnSeries1Click() { attachCursor(0); }
    void CursorOnSeries2Click() { attachCursor(1); }
    void CursorOnSeries3Click() { attachCursor(2); }
    void MainChartCursorChange(double x, double y);
    void BtnChartLeftMouseDown();
    void BtnChartLeftMouseUp();
    void TimerRapidFireTimer();
    void BtnChartLeftClick();
    void BtnChartRightClick();
    void BtnChartUpClick();
    void BtnChartDownClick();
    void BtnChartShrinkClick();
    void BtnChartExpandClick();
    void BtnchartZoomInClick();
    void BtnChartZoomOutClick();
    void BtnChartresetClick();

    /// 0: pixels on the bottom axis; 1: wavelength (nm).
    uint8_t AxisMode = 0;
    /// Written by the wavelength calibration page's check boxes.
    bool AutoFill = false;
    bool PeakFinder = false;
    int32_t RapidFireCount() const { return rapidFire_.K(); }

    // Components the embedding form uses.
    QLabel *PaneETCStatus = nullptr;
    QLabel *PaneRefStatus = nullptr;
    QLabel *PaneDrkStatus = nullptr;
    QLabel *PaneCursorInfo = nullptr;
    QLabel *PaneExpTime = nullptr;
    QLabel *PaneGain = nullptr;
    QLabel *PaneOB = nullptr;
    QLabel *PaneTimeStamp = nullptr;
    QTabWidget *RzPageControl1 = nullptr;
    QTabWidget *RzPageControl2 = nullptr;
    QWidget *TabSheet2 = nullptr; // the wavelength calibration page
    TWavCalibPage *WavCalibPage = nullptr;
    QCustomPlot *MainChart = nullptr;
    QButtonGroup *GroupDisplayOption = nullptr;
    QToolButton *ToolBtnAxis = nullptr;
    QToolButton *ToolBtnSetRef = nullptr;
    QToolButton *ToolBtnSetDrk = nullptr;
    QToolButton *ToolBtnLoadRef = nullptr;
    QToolButton *ToolBtnLoadDrk = nullptr;
    QCheckBox *CheckETCStatus = nullptr;
    QCheckBox *CheckRRCStatus = nullptr;
    QLineEdit *EditDataSourceSeries1 = nullptr;
    QLineEdit *EditDataSourceSeries2 = nullptr;
    QLineEdit *EditDataSourceSeries3 = nullptr;
    QToolButton *BtnEditDataSource = nullptr;
    std::array<QTableView *, SeriesCount> StringGridSeries{};
    QCheckBox *CheckBoxChartCursor = nullptr;
    QToolButton *BtnSetCursorSeries = nullptr;
    QTimer TimerRapidFire;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildStatusBar();
    QWidget *buildChartPage();
    QWidget *buildChartCorner();
    QWidget *buildSidePanel();
    QWidget *buildControlPanel();
    QGroupBox *buildGraphControl();
    QGroupBox *buildDisplayOption();
    QGroupBox *buildOperation();
    QGroupBox *buildDataSource();
    QWidget *buildTablePage();
    void buildChart();
    QToolButton *navigationButton(QWidget *parent, const char *name, const QString &caption,
                                  void (TDisplayFrame::*click)(), bool repeats);
    void attachCursor(int series);
    void setBottom(TAxisRange range);
    void setLeft(TAxisRange range);
    void zoom(double percent);

    const std::unique_ptr<TCamera> *camera_ = nullptr;
    int32_t series1Slice_ = 0;
    std::array<QCPGraph *, SeriesCount> series_{};
    std::array<TSeriesGridModel *, SeriesCount> gridModels_{};
    QCPItemTracer *cursor_ = nullptr;
    QMenu *PopMenuSeriesCursor = nullptr;
    std::array<QAction *, SeriesCount> cursorOnSeries_{};
    int cursorSeries_ = 0;
    bool bottomAutomatic_ = true;
    bool leftAutomatic_ = true;
    TRapidFire rapidFire_;
};

} // namespace nox
