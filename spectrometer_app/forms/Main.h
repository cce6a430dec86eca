#pragma once
// The main window: starts the device's work when first shown, receives the engine's frames,
// grabs, sends the deferred device setting, exports spectra and, when it closes, stops the
// engine and releases the devices.

#include "Prompter.h"
#include "SpectroResults.h"
#include "SpectrumExport.h"

#include <QMainWindow>
#include <QTimer>

class QGroupBox;
class QLabel;
class QTabWidget;
class QToolButton;
class QWidget;

namespace nox
{

class TCVDM;

class TFrmMain : public QMainWindow
{
    Q_OBJECT
public:
    /// Picture numbers of the continuous-grab button: idle and grabbing.
    static constexpr int GrabIdleImage = 20;
    static constexpr int GrabbingImage = 21;

    explicit TFrmMain(Prompter &prompter, QWidget *parent = nullptr);
    ~TFrmMain() override;

    /// Starts the device's work: callbacks, engine, Para.Ini, settings, second page.
    void FormShow();
    /// Stops the engine, then releases the devices; the close is never refused.
    void FormCloseQuery();

    int32_t GrabOneFrame();
    int32_t GrabContinuous();
    int32_t StopGrab();
    void ShowDeviceInfo(const TCamera &device);

    /// Empties every data source and lets the manager refill its lists and its table, after a
    /// change of the slice count.
    void ResetDataSources();

    void SaveSpectrumFile();
    void ExportSpectrumCSV();

    void RzToolButton2Click();
    void BtnGrabContinueClick();
    void TimerParaTimer();
    void TimerUpdateUITimer();

    /// The second page for operation mode `mode`: the slice setup frame with its tab hidden
    /// in camera mode, the spectrometer setup in spectrometer mode.
    void LayOutSecondPage(int mode);
    /// Shows the tab of the second page (the access code's reward).
    void RevealSecondPage();
    uint8_t UIUpdateRequest() const { return uiUpdateRequest_; }

    /// The engine's callbacks; they reach the main window of the run.
    static void CCDFrameCallback(TProcessedDataProperty *FrameProperty, unsigned char *Buffer);
    static void SpectroFrameCallback(TOutputDataProperty *DataProperty, TOutputData *const *Data,
                                     int32_t DataHigh);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildToolBars();
    void buildPages();
    void buildStatusBars();
    void installFrameHooker();
    void createSpectroViews();
    void freeSpectroViews();
    void createFrames();
    void takeFinalSize();
    void freeFrames();
    void placeOnSecondPage(QWidget *frame);
    void exportSpectra(SpectrumFileKind kind);
    void setGrabImage(int image);
    void onCCDFrame(const TProcessedDataProperty &property, const unsigned char *buffer);
    void onSpectroResult(const TOutputDataProperty &property, TOutputData *const *results);

    Prompter &prompter_;
    TCVDM *dataModule_;
    TCamera *device_ = nullptr;
    uint8_t uiUpdateRequest_ = 0;
    bool shown_ = false;
    bool closed_ = false;
    bool spectroViewsMade_ = false;

    QToolButton *BtnGrabContinue = nullptr;
    QGroupBox *GroupBoxDeviceCtrl = nullptr;
    QTabWidget *RzPageControl1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QLabel *StatusPaneDeviceID = nullptr;
    QLabel *StatusPaneDeviceType = nullptr;
    QLabel *StatusPaneDeviceInfo = nullptr;
    QTimer TimerPara;
    QTimer TimerUpdateUI;
};

/// The main window of the run, while it exists.
extern TFrmMain *FrmMain;

} // namespace nox
