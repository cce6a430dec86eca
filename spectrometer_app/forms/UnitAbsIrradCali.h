/*
 * Declares TAbsGridModel, a read-only two-column view of the tool's GridRows, and TFrmAbs, which
 * owns the tool and that model. TFrmAbs receives camera slice changes as an ISliceObserver and
 * implements TToolHost privately, handing the tool frame grabs and messages. Its named Click
 * methods each forward to a per-lamp helper with k = 1 or 2.
 */
#pragma once
// The absolute irradiance calibration window: a thin form over TAbsIrradCalibration.

#include "AbsIrradCalibration.h"
#include "CameraIntf.h"
#include "Prompter.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QButtonGroup;
class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolButton;

namespace nox
{

/// FrmAbsGrid: the lamp tables as text, two columns, up to two blocks of 2448 rows.
class TAbsGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Keeps a reference to `tool`, which must outlive the model.
    explicit TAbsGridModel(const TAbsIrradCalibration &tool, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Call after the tool's rows change.
    void refresh();

private:
    const TAbsIrradCalibration &tool_;
};

class TFrmAbs : public QWidget, public ISliceObserver, private TToolHost
{
    Q_OBJECT
public:
    // `camera` points at an owner's pointer, which may be null or empty; it is checked on each
    // use.
    TFrmAbs(Prompter &prompter, const std::unique_ptr<TCamera> *camera, QWidget *parent = nullptr);
    ~TFrmAbs() override;

    void SliceCountChanged(int32_t count) override;

    void FormShow();
    void FormClose();
    void ComboBoxSpectrometerChange();
    void FrmAbsRGLightSourceClick();
    void FrmAbsEditJointWavelengthChange();
    void FrmAbsBtnJointWavelengthClick();
    void FrmAbsBtnUnitClick();
    void FrmAbsBtnLoadFirstClick() { loadLamp(1); }
    void FrmAbsBtnLoadSecondClick() { loadLamp(2); }
    void RzButton1Click() { fitLamp(1); }
    void RzButton2Click() { fitLamp(2); }
    void FrmAbsBtnSetETFirstClick() { setExposure(1); }
    void FrmAbsBtnSetETSecondClick() { setExposure(2); }
    void FrmAbsBtnGetRawFirstClick() { startAcquisition(1); }
    void FrmAbsBtnGetRawSecondClick() { startAcquisition(2); }
    void FrmAbsBtnSmooth1Click() { smooth(1); }
    void FrmAbsBtnSmooth2Click() { smooth(2); }
    void FrmAbsBtnUnSmooth1Click() { undoSmooth(1); }
    void FrmAbsBtnUnSmooth2Click() { undoSmooth(2); }
    void FrmAbsBtnCalc_fClick() { calc(1); }
    void FrmAbsBtnCalc_SClick() { calc(2); }
    void FrmAbsBtnSaveClick();
    void FrmAbsTimerTimer();

    // Direct access to the tool; changes made through it do not redraw the window.
    TAbsIrradCalibration &Tool() { return tool_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    /// The controls of one lamp's steps 3 to 6.
    struct LampControls {
        QGroupBox *Group = nullptr;
        QLabel *RangeLabel = nullptr;
        QPushButton *Load = nullptr;
        QSpinBox *PolyDegree = nullptr;
        QPushButton *PolyFit = nullptr;
        QDoubleSpinBox *Exposure = nullptr;
        QPushButton *SetExposure = nullptr;
        QSpinBox *Minutes = nullptr;
        QPushButton *Start = nullptr;
        QPushButton *Calc = nullptr;
        QSpinBox *BoxSize = nullptr;
        QToolButton *Smooth = nullptr;
        QToolButton *UnSmooth = nullptr;
        QWidget *Steps56 = nullptr;
    };

    // Host hooks for the tool: grabbing goes through the main window, stopping a grab does
    // nothing.
    int32_t GrabOneFrame() override;
    void StopFrameGrab() override {}
    void Message(const std::string &text) override;

    QWidget *buildTopSteps();
    QGroupBox *buildLamp(int32_t k);
    QWidget *buildSaveStep();
    void buildChart();
    QWidget *buildResults();
    void showLampMode();
    void showLamp(int32_t k);
    void showState();
    void loadLamp(int32_t k);
    void fitLamp(int32_t k);
    void setExposure(int32_t k);
    void startAcquisition(int32_t k);
    void smooth(int32_t k);
    void undoSmooth(int32_t k);
    void calc(int32_t k);
    // Any k other than 2 gives the first lamp's controls.
    LampControls &lamp(int32_t k) { return lamps_[k == 2 ? 1 : 0]; }

    Prompter &prompter_;
    const std::unique_ptr<TCamera> *camera_;
    // tool_ comes before gridModel_, so the model's reference binds to a built tool, and the model
    // is destroyed first.
    TAbsIrradCalibration tool_;
    TAbsGridModel gridModel_;
    // True only while this window is registered as a slice observer.
    bool observing_ = false;

    QComboBox *ComboBoxSpectrometer = nullptr;
    QButtonGroup *FrmAbsRGLightSource = nullptr;
    QWidget *FrmAbsPanelJointWavlength = nullptr;
    QDoubleSpinBox *FrmAbsEditJointWavelength = nullptr;
    QComboBox *FrmAbsComboBoxUnit = nullptr;
    QWidget *FrmAbsPanelSecond = nullptr;
    std::array<LampControls, 2> lamps_;
    QTableView *FrmAbsGrid = nullptr;
    QPlainTextEdit *FrmAbsMemo = nullptr;
    QPlainTextEdit *FrmAbsMemo2 = nullptr;
    QCustomPlot *FrmAbsChart = nullptr;
    QTimer FrmAbsTimer;
};

/// The absolute irradiance window made at start-up; null until then.
extern TFrmAbs *FrmAbs;

} // namespace nox
