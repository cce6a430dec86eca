#pragma once
// The factory control panel: a tool window over a FactoryPanelModel. Every control carries
// its design name as objectName, so tests find it. Runs on the Qt application's thread.

#include "FactoryPanelModel.h"
#include "PanelDialogs.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QSlider;
class QTabWidget;
class QWidget;

namespace camera
{

class TFactoryForm : public QWidget
{
    Q_OBJECT

public:
    /// `dialogs` answers the message boxes; the real ones when null.
    explicit TFactoryForm(FactoryPanelModel &model, std::unique_ptr<PanelDialogs> dialogs = {});
    ~TFactoryForm() override;

    /// A new showing over `model`: FormShow, then the window appears.
    void showPanel(FactoryPanelModel &model);

private:
    void buildFactoryPage(QWidget *page);
    void buildDebugPage(QWidget *page);
    QGroupBox *buildPhaseGroup(const QString &title, PhaseGroup group,
                               const std::array<const char *, 3> &names,
                               const std::array<int, 3> &maxima);

    void formShow();
    void getVersionButtonClick();
    void getFromDeviceButtonClick();
    void setToDeviceButtonClick();
    void cameraStateButtonClick();
    void regWriteButtonClick();
    void regReadButtonClick();
    void fileOpenButtonClick();
    void startBitBtnClick();
    void shpTimerTimer();
    void showPhases(PhaseGroup group, const std::array<int32_t, 3> &values);
    void showCounters();
    void showMessage(const PanelMessage &message);

    FactoryPanelModel *model_;
    std::unique_ptr<PanelDialogs> dialogs_;

    QLabel *moduleSerialPane_;
    QTabWidget *pages_;
    QWidget *debugPage_;
    QLineEdit *cy68013AVerEdit_;
    QLineEdit *bf534AppVerEdit_;
    QGroupBox *moduleSerialBox_;
    QLineEdit *moduleNoEdit_;
    QLineEdit *serialNoEdit_;
    QLineEdit *userSerialNoEdit_;
    QGroupBox *resetBox_;
    std::array<QRadioButton *, 3> resetItems_;
    QGroupBox *cameraStateBox_;
    QLineEdit *cameraStateEdit_;
    QGroupBox *sensorRegisterBox_;
    QLineEdit *regWriteEdit_;
    QLineEdit *writeContentEdit_;
    QLineEdit *regReadEdit_;
    QLineEdit *readContentEdit_;
    QProgressBar *fileLoadProgressBar_;
    QLineEdit *fileNameEdit_;
    QCheckBox *flashWriteCheckBox_;
    QLabel *ccdParaLabel_;
    std::array<QSlider *, 6> phaseBars_; ///< SHP, SHD, DOUT, RG, H1, H3
    std::array<QLabel *, 6> phaseLabels_;
    std::array<QLabel *, 7> counterLabels_; ///< in the order of PoolCounters
    QCheckBox *minimizeFrameDelayCheckBox_;
    QTimer shpTimer_;
};

} // namespace camera
