/*
 * Declares the exposure-time correction window and the table model behind its GridETC view.
 * TETCTableModel keeps a reference to the form's TETCCalibration and reads every cell from it on
 * demand, so the tool must outlive it. TFrmETC owns both and declares the tool first. It serves as
 * the camera's slice observer and, privately, as the tool's host for frame grabs, stops and
 * messages.
 */
#pragma once
// The exposure-time correction window: a thin form over TETCCalibration.

#include "CameraIntf.h"
#include "ETCCalibration.h"
#include "Prompter.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QCustomPlot;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;

namespace nox
{

/// GridETC: "No.", "CCD Output", "ExposureTime(us)" over the tool's 15 rows; the exposure
/// column takes typing while `editable` says so.
class TETCTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TETCTableModel(TETCCalibration &tool, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    void setEditable(bool editable) { editable_ = editable; }
    void refresh();

private:
    // A reference, not a copy. In TFrmETC the model is declared after the tool, so it is destroyed
    // first.
    TETCCalibration &tool_;
    // Starts true; showState sets it from the mode and the run state.
    bool editable_ = true;
};

// Because TToolHost is inherited privately, its callbacks are reachable only through a TToolHost
// reference, such as the one the tool holds.
class TFrmETC : public QWidget, public ISliceObserver, private TToolHost
{
    Q_OBJECT
public:
    /// `camera` is the program's device variable; null creates the window without a device.
    TFrmETC(Prompter &prompter, const std::unique_ptr<TCamera> *camera, QWidget *parent = nullptr);
    ~TFrmETC() override;

    void SliceCountChanged(int32_t count) override;

    void ComboBoxSpectrometerChange();
    void RadioGroupSetETClick();
    void BtnStartETCClick();
    void EditPolyDegreeDataChange();
    void btnFrmETCSaveClick();
    void SetETMinMaxClick();
    void SetETMaxClick();
    void TimerFrmETCTimer();

    TETCCalibration &Tool() { return tool_; }

private:
    int32_t GrabOneFrame() override;
    void StopFrameGrab() override;
    void Message(const std::string &text) override;

    void FormCreate();
    QWidget *buildSettings();
    QWidget *buildSteps();
    void buildChart();
    int32_t tableMode() const;
    void showState();
    void showChart();
    void showCoefficients();

    Prompter &prompter_;
    const std::unique_ptr<TCamera> *camera_;
    // Must stay declared before tableModel_, which binds to it during construction.
    TETCCalibration tool_;
    TETCTableModel tableModel_;
    // True only after the constructor registered the window with a camera.
    bool observing_ = false;

    QComboBox *ComboBoxSpectrometer = nullptr;
    QCheckBox *CheckACP = nullptr;
    QSpinBox *FrmETCEditStartPixel = nullptr;
    QSpinBox *FrmETCEditEndPixel = nullptr;
    QButtonGroup *RadioGroupSetET = nullptr;
    QWidget *PanelMaxCCD = nullptr;
    QSpinBox *EditMaxCCDOutput = nullptr;
    QTableView *GridETC = nullptr;
    QMenu *FrmETCPopMenuSetET = nullptr;
    QPushButton *BtnStartETC = nullptr;
    QCustomPlot *ChartFrmETCData = nullptr;
    QSpinBox *EditPolyDegreeData = nullptr;
    QTableWidget *GridPolyData = nullptr;
    QPushButton *btnFrmETCSave = nullptr;
    // A value member; FormCreate gives it this window as its parent and a name.
    QTimer TimerFrmETC;
};

/// The exposure-time correction window made at start-up; null until then.
extern TFrmETC *FrmETC;

} // namespace nox
