#pragma once
// The "Wav.Calib." page of the chart frame: a reference set's wavelengths in a table, pixels
// typed in or taken from the chart by Shift+left click (optionally the peak's centre), the
// two-way fit into the Series 1 slice, its result box and plot, the slice's calibration saved
// to the device, and the table kept in .cal files.

#include "Prompter.h"
#include "WavCalibTable.h"

#include <QAbstractTableModel>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QMouseEvent;
class QSpinBox;
class QTableView;
class QToolButton;

namespace nox
{

class TDisplayFrame;

/// The calibration table as the grid shows and edits it: column 0 the wavelength, column 1
/// the pixel, one row per data row of the table.
class TWavCalibTableModel : public QAbstractTableModel
{
public:
    explicit TWavCalibTableModel(WavCalibTable &table, QObject *parent = nullptr);

    /// Tells the view that the table changed as a whole.
    void Refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    WavCalibTable &table_;
};

class TWavCalibPage : public QWidget
{
    Q_OBJECT
public:
    /// Builds the page into `sheet` of `frame`, whose chart, cursor and series it uses.
    TWavCalibPage(TDisplayFrame &frame, QWidget *sheet);

    /// Messages and file dialogs go here (the operator's own boxes until set).
    void SetPrompter(Prompter &prompter) { prompter_ = &prompter; }
    WavCalibTable &Table() { return table_; }

    void LoadCalibSetNames();
    void ComBoBoxCalibSetChange();
    void CheckBoxEnableDataSetClick();
    void ToolBarCalibSetClick();
    void TToolBarCalibAddClick();
    void toolbarCalibDelClick();
    void TToolBarCalibClearClick();
    void TToolbarCalibSortClick();
    void CheckBoxAutoFillClick();
    void CheckBoxPeakToolsClick();
    void MainChartMouseDown(QMouseEvent *event);
    void ToolBarCalibCurveFitClick();
    void ToolBarCoeffSaveClick();
    void ToolBarCalibSaveClick();
    void ToolBarCalibOpenClick();

private:
    void buildDataPanel(QWidget *panel);
    QToolButton *toolButton(QWidget *parent, const char *name, const QString &hint,
                            void (TWavCalibPage::*click)());
    void activateCursor();
    void tableChanged();
    void message(const std::string &text);
    void plotFit(const CurveFit &fit);
    std::string dataPath() const;
    std::vector<double> series1Values() const;

    TDisplayFrame &frame_;
    Prompter *prompter_;
    char separator_;
    WavCalibTable table_;
    TWavCalibTableModel model_;

    QCheckBox *CheckBoxEnableDataSet;
    QWidget *PanelCalibrationData;
    QComboBox *ComBoBoxCalibSet;
    QSpinBox *SpinEditPolyDegree;
    QCheckBox *CheckBoxAutoFill;
    QCheckBox *CheckBoxPeakTools;
    QTableView *StringGridCalibTable;
    QWidget *PanelCalibrationToolbar;
};

} // namespace nox
