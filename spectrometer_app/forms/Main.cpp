/*
 * Builds the main window and drives the device through the engine's calls. The constructor builds
 * the menus, toolbars, two tab pages and two status bars and starts both timers. The first show
 * binds CurrentCamera, starts the engine, applies the settings, creates the device and slice
 * frames and the spectrum views, and lays out the second page for the operation mode. The static
 * engine callbacks reach the window through FrmMain: CCD frames go to the image form, and
 * spectrometer results go to the display forms at most once per UI timer tick. Closing stops the
 * timers and the engine and frees the forms once.
 */
#include "Main.h"

#include "DataModule.h"
#include "FrameDeviceCtrl.h"
#include "FrameSliceSetup.h"
#include "FrameSpectroCtrl.h"
#include "GlobalVars.h"
#include "UnitAbsIrradCali.h"
#include "UnitDataManageCenter.h"
#include "UnitETC.h"
#include "datatypes.h"

#include <cvplatform/Locale.h>

#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace nox
{

// Set at the end of the constructor and cleared in the destructor; while it is null the static
// callbacks drop what they get.
TFrmMain *FrmMain = nullptr;

namespace
{

// Frame target passed to StartFrameGrab for continuous grabbing; a single grab passes 1.
constexpr int32_t ForeverTargetFrames = 0x8888;
// TimerPara sends pending device settings every 500 ms; TimerUpdateUI allows one display refresh
// every 200 ms.
constexpr int TimerParaMs = 500;
constexpr int TimerUpdateUIMs = 200;
// Pause in FormShow between loading the camera parameters and applying them.
constexpr unsigned long SettleBeforeSettingsMs = 1000;

// The caption also serves as the tooltip.
QToolButton *addToolButton(QToolBar *bar, const char *name, const QString &caption,
                           const QIcon &icon)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(icon);
    bar->addWidget(button);
    return button;
}

} // namespace

// dataModule_ is built first because the menus and the toolbar icons come from it. FrmMain is set
// last, so callbacks are dropped until construction ends.
TFrmMain::TFrmMain(Prompter &prompter, QWidget *parent)
    : QMainWindow(parent), prompter_(prompter), dataModule_(new TCVDM(*this))
{
    setObjectName("FrmMain");
    setWindowTitle("Corvane NOX");
    resize(229, 574);
    dataModule_->BuildMenuFull(*menuBar());
    buildToolBars();
    buildPages();
    buildStatusBars();

    TimerPara.setObjectName("TimerPara");
    TimerPara.setInterval(TimerParaMs);
    connect(&TimerPara, &QTimer::timeout, this, &TFrmMain::TimerParaTimer);
    TimerUpdateUI.setObjectName("TimerUpdateUI");
    TimerUpdateUI.setInterval(TimerUpdateUIMs);
    connect(&TimerUpdateUI, &QTimer::timeout, this, &TFrmMain::TimerUpdateUITimer);
    TimerPara.start();
    TimerUpdateUI.start();
    FrmMain = this;
}

TFrmMain::~TFrmMain()
{
    // SliceSetupFrame's destructor clears its global, so running this after a close finds that
    // pointer null.
    freeFrames();
    // Without a close the spectrum views go with the window that made them.
    if (spectroViewsMade_) {
        FreeAllDisplayForms();
        freeSpectroViews();
    }
    if (FrmMain == this) FrmMain = nullptr;
}

void TFrmMain::buildToolBars()
{
    auto *files = addToolBar("FrmMainToolBar");
    files->setObjectName("FrmMainToolBar");
    files->setMovable(false);
    // The Open button is shown but stays disabled.
    addToolButton(files, "FrmMainTBBtnOepn", "Open", dataModule_->Image(0))->setEnabled(false);
    connect(addToolButton(files, "FrmMainTBBtnSave", "Save", dataModule_->Image(1)),
            &QToolButton::clicked, this, &TFrmMain::SaveSpectrumFile);
    connect(addToolButton(files, "FrmMainTBCSV", "CSV", dataModule_->Image(2)),
            &QToolButton::clicked, this, &TFrmMain::ExportSpectrumCSV);

    auto *grab = addToolBar("RzToolbar2");
    grab->setObjectName("RzToolbar2");
    grab->setMovable(false);
    connect(addToolButton(grab, "RzToolButton2", "Single", dataModule_->Image(3)),
            &QToolButton::clicked, this, &TFrmMain::RzToolButton2Click);
    // The continuous button gets its icon from setGrabImage, whose "imageIndex" property records
    // the grab state that BtnGrabContinueClick reads.
    BtnGrabContinue = addToolButton(grab, "BtnGrabContinue", "Continuous", QIcon());
    setGrabImage(GrabIdleImage);
    connect(BtnGrabContinue, &QToolButton::clicked, this, &TFrmMain::BtnGrabContinueClick);
}

void TFrmMain::buildPages()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    RzPageControl1 = new QTabWidget(central);
    RzPageControl1->setObjectName("RzPageControl1");
    RzPageControl1->setTabPosition(QTabWidget::South);

    auto *tabSheet1 = new QWidget;
    tabSheet1->setObjectName("TabSheet1");
    GroupBoxDeviceCtrl = new QGroupBox(tabSheet1);
    GroupBoxDeviceCtrl->setObjectName("GroupBoxDeviceCtrl");
    (new QVBoxLayout(GroupBoxDeviceCtrl))->setContentsMargins(0, 0, 0, 0);
    (new QVBoxLayout(tabSheet1))->addWidget(GroupBoxDeviceCtrl);
    RzPageControl1->addTab(tabSheet1, "Device Control");

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    (new QVBoxLayout(TabSheet2))->setContentsMargins(0, 0, 0, 0);
    // The tab text stays empty until LayOutSecondPage names it for the operation mode.
    RzPageControl1->addTab(TabSheet2, QString());
    layout->addWidget(RzPageControl1, 1);
    setCentralWidget(central);
}

void TFrmMain::buildStatusBars()
{
    // Both status bars go into the central layout below the tab widget, not into the window's own
    // status bar.
    auto *bars = centralWidget()->layout();
    const auto addPane = [](QStatusBar *bar, const char *name, const QString &caption) {
        auto *pane = new QLabel(caption, bar);
        pane->setObjectName(name);
        bar->addWidget(pane, 1);
        return pane;
    };
    auto *first = new QStatusBar(centralWidget());
    first->setObjectName("RzStatusBar1");
    first->setSizeGripEnabled(false);
    StatusPaneDeviceID = addPane(first, "StatusPaneDeviceID", "Device ID: N");
    StatusPaneDeviceType = addPane(first, "StatusPaneDeviceType", "DeviceType");
    auto *second = new QStatusBar(centralWidget());
    second->setObjectName("RzStatusBar2");
    StatusPaneDeviceInfo = addPane(second, "StatusPaneDeviceInfo", "Module No Serial No");
    bars->addWidget(first);
    bars->addWidget(second);
}

void TFrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only; showing the window again after a hide does nothing
    // more.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TFrmMain::FormShow()
{
    move(10, 30);
    // Without a current camera the panes keep their placeholder texts and no frames are made;
    // later handlers test device_ or the frame globals for null.
    device_ = CurrentCamera.get();
    if (device_ == nullptr) return;
    ShowDeviceInfo(*device_);
    installFrameHooker();
    // EngineStarted is set only on an answer of 1, and FormCloseQuery stops the engine only then.
    if (CVVELDA_StartDeviceEngine() == 1) EngineStarted = true;
    device_->LoadCameraWorkPara();
    // The engine's first frames settle before the settings go out; nothing is delivered
    // meanwhile, as the GUI thread pumps the loop.
    QThread::msleep(SettleBeforeSettingsMs);
    device_->ApplyCameraSettings();
    installFrameHooker(); // an operation-mode request clears the device's callback
    createFrames();
    createSpectroViews();
    // Both forms get the address of CurrentCamera, so they see whatever camera it holds later.
    FrmETC = new TFrmETC(prompter_, &CurrentCamera, this);
    FrmAbs = new TFrmAbs(prompter_, &CurrentCamera, this);
    // createFrames has just set DeviceCtrlFrame, so it is not null here.
    const int mode = DeviceCtrlFrame->OperationModeItem();
    LayOutSecondPage(mode);
    takeFinalSize();
    // Camera mode shows the image form; spectrometer mode adds a first spectrum display form.
    if (mode == NOXOM_NORMALCCD) DeviceCtrlFrame->ImageForm()->show();
    if (mode == NOXOM_MULCHANL) FrmDataDeviceManagement->AddSpectroDisplayForm();
    // TimerPara already runs; start restarts its 500 ms interval.
    TimerPara.start();
}

// The frames just put in widen the window only as their layout requests climb, one posted
// event per level; the windows placed beside it next need its final width now.
void TFrmMain::takeFinalSize()
{
    for (QWidget *child : findChildren<QWidget *>()) child->updateGeometry();
    layout()->activate();
}

void TFrmMain::createSpectroViews()
{
    // The flag tells the destructor to free these views when no close ran. SpectroCtrlFrame has no
    // parent until LayOutSecondPage places it.
    spectroViewsMade_ = true;
    SpectroCtrlFrame = new TSpectroCtrlFrame;
    FrmDataDeviceManagement = new TFrmDataDeviceManagement(prompter_, nullptr, &CurrentCamera);
}

void TFrmMain::ShowDeviceInfo(const TCamera &device)
{
    StatusPaneDeviceID->setText("Device ID: " + QString::number(device.DeviceID()));
    const std::string_view sensor = SensorName(device.DeviceType());
    // A string_view need not end in a zero, so its size is passed.
    StatusPaneDeviceType->setText(QString::fromUtf8(sensor.data(), qsizetype(sensor.size())));
    StatusPaneDeviceInfo->setText(
        QString::fromStdString(device.ModuleNo() + "_" + device.SerialNo()));
}

void TFrmMain::installFrameHooker()
{
    // Other operation modes leave the device's callback as it was.
    switch (device_->OperationMode()) {
    case NOXOM_NORMALCCD:
        device_->SetFrameHooker(&TFrmMain::CCDFrameCallback);
        break;
    case NOXOM_MULCHANL:
        device_->SetFrameHooker(&TFrmMain::SpectroFrameCallback);
        break;
    default:
        break;
    }
}

void TFrmMain::createFrames()
{
    DeviceCtrlFrame = new TDeviceCtrlFrame(GroupBoxDeviceCtrl, device_);
    GroupBoxDeviceCtrl->layout()->addWidget(DeviceCtrlFrame);
    // Shown now: a layout counts a child only once shown, and Qt would show it later.
    DeviceCtrlFrame->show();
    // Both callbacks are handed over before InitDeviceControls runs.
    DeviceCtrlFrame->SetCCDCallback(&TFrmMain::CCDFrameCallback);
    DeviceCtrlFrame->SetSpectroCallback(&TFrmMain::SpectroFrameCallback);
    DeviceCtrlFrame->InitDeviceControls();
    // Made without a parent; LayOutSecondPage moves it onto the second page in camera mode.
    SliceSetupFrame = new TSliceSetupFrame(nullptr, device_);
}

void TFrmMain::freeFrames()
{
    delete DeviceCtrlFrame;
    delete SliceSetupFrame;
}

void TFrmMain::placeOnSecondPage(QWidget *frame)
{
    if (frame == nullptr) return;
    // Changing a widget's parent hides it, so it is shown again after it joins the layout.
    frame->setParent(TabSheet2);
    TabSheet2->layout()->addWidget(frame);
    frame->show();
}

// The slice setup page is reached in camera mode only through the device control frame's
// access panel: its tab stays hidden.
void TFrmMain::LayOutSecondPage(int mode)
{
    const int index = RzPageControl1->indexOf(TabSheet2);
    switch (mode) {
    case NOXOM_NORMALCCD:
        // The frame the mode does not use is taken off the page but still lives; freeFrames or
        // freeSpectroViews deletes it.
        if (SpectroCtrlFrame != nullptr) SpectroCtrlFrame->setParent(nullptr);
        RzPageControl1->setTabText(index, "Slices Setup");
        placeOnSecondPage(SliceSetupFrame);
        // The tab stays hidden until RevealSecondPage shows it.
        RzPageControl1->setTabVisible(index, false);
        break;
    case NOXOM_MULCHANL:
        if (SliceSetupFrame != nullptr) SliceSetupFrame->setParent(nullptr);
        RzPageControl1->setTabText(index, "Spectrometer Setup");
        placeOnSecondPage(SpectroCtrlFrame);
        RzPageControl1->setTabVisible(index, true);
        break;
    default:
        break;
    }
}

void TFrmMain::RevealSecondPage()
{
    RzPageControl1->setTabVisible(RzPageControl1->indexOf(TabSheet2), true);
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // The close is always accepted; closed_ makes the cleanup run once even if more close events
    // come.
    FormCloseQuery();
    event->accept();
}

void TFrmMain::FormCloseQuery()
{
    if (closed_) return;
    closed_ = true;
    TimerPara.stop();
    TimerUpdateUI.stop();
    // Each shutdown step runs only while its flag is set, and clears the flag only when the call
    // answers 1.
    if (EngineStarted && CVVELDA_StopDeviceEngine() == 1) EngineStarted = false;
    if (DevicesInitialised && CVVELDA_UnInitDevice() == 1) DevicesInitialised = false;
    // Every slot, also those beyond the slice count.
    FreeAllDisplayForms();
    freeFrames();
    freeSpectroViews();
}

void TFrmMain::freeSpectroViews()
{
    // std::exchange nulls each global before its delete, so a second call deletes null.
    delete std::exchange(SpectroCtrlFrame, nullptr);
    delete std::exchange(FrmDataDeviceManagement, nullptr);
}

void TFrmMain::ResetDataSources()
{
    // Every entry goes back to empty; the management form then drops forms that are not listed and
    // refills its combos and table.
    DataSourceTable.fill({});
    if (FrmDataDeviceManagement == nullptr) return;
    FrmDataDeviceManagement->FreeUnlistedForms();
    FrmDataDeviceManagement->FillSourceCombos();
    FrmDataDeviceManagement->RefreshSourceTable();
}

int32_t TFrmMain::GrabOneFrame()
{
    return CVVELDA_StartFrameGrab(1);
}

int32_t TFrmMain::GrabContinuous()
{
    return CVVELDA_StartFrameGrab(ForeverTargetFrames);
}

int32_t TFrmMain::StopGrab()
{
    return CVVELDA_StopFrameGrab();
}

void TFrmMain::RzToolButton2Click()
{
    GrabOneFrame();
}

void TFrmMain::setGrabImage(int image)
{
    BtnGrabContinue->setProperty("imageIndex", image);
    BtnGrabContinue->setIcon(dataModule_->Image(image));
}

void TFrmMain::BtnGrabContinueClick()
{
    if (BtnGrabContinue->property("imageIndex").toInt() == GrabIdleImage) {
        // The icon changes only when the engine answers 1, so a refused start or stop leaves the
        // button in its state.
        if (GrabContinuous() == 1) setGrabImage(GrabbingImage);
    } else if (StopGrab() == 1) {
        setGrabImage(GrabIdleImage);
    }
}

void TFrmMain::TimerParaTimer()
{
    if (DeviceCtrlFrame != nullptr) DeviceCtrlFrame->SendPendingSettings();
}

void TFrmMain::TimerUpdateUITimer()
{
    // Only raises a flag; onSpectroResult consumes it on the next accepted result.
    uiUpdateRequest_ = 1;
}

void TFrmMain::SaveSpectrumFile()
{
    exportSpectra(SpectrumFileKind::Nxd);
}

void TFrmMain::ExportSpectrumCSV()
{
    exportSpectra(SpectrumFileKind::Csv);
}

void TFrmMain::exportSpectra(SpectrumFileKind kind)
{
    // No export without a device or with a slice count of 0.
    if (device_ == nullptr || device_->SliceCount() == 0) return;
    const SpectrumFileDialogSettings settings = SpectrumExport::DialogSettings(kind);
    const auto path =
        prompter_.SaveFileName(this, {settings.Filter, settings.FileName, settings.DefaultExt});
    // A cancelled dialog gives no path.
    if (!path) return;
    // Numbers are written with the platform's decimal separator.
    SpectrumExport file(kind, cvp::decimalSeparator());
    const std::string exportedAt = SpectrumExport::ExportTimestamp(QDateTime::currentDateTime());
    // On failure the exporter's error text is shown to the operator.
    if (!file.Save(path->toStdString(), SpectrumExport::ContentOf(*device_), exportedAt))
        prompter_.Message(this, QString::fromStdString(file.ErrorText()));
}

void TFrmMain::CCDFrameCallback(TProcessedDataProperty *FrameProperty, unsigned char *Buffer)
{
    // The engine calls this without context, so FrmMain is the only way to reach the window.
    if (FrmMain != nullptr && FrameProperty != nullptr) FrmMain->onCCDFrame(*FrameProperty, Buffer);
}

// The trailing count is not used; results are read through DataProperty and Data.
void TFrmMain::SpectroFrameCallback(TOutputDataProperty *DataProperty, TOutputData *const *Data,
                                    int32_t)
{
    if (FrmMain != nullptr && DataProperty != nullptr)
        FrmMain->onSpectroResult(*DataProperty, Data);
}

void TFrmMain::onCCDFrame(const TProcessedDataProperty &property, const unsigned char *buffer)
{
    if (device_ == nullptr || DeviceCtrlFrame == nullptr) return;
    Gray8Frame &bitmap = DeviceCtrlFrame->FrameBitmap();
    // The frame is converted into the device control frame's bitmap; if the conversion fails, the
    // view keeps its previous picture.
    if (!ConvertCCDFrame(property, buffer, device_->ColumnNum(), device_->RowNum(), bitmap)) return;
    TImageForm *view = DeviceCtrlFrame->ImageForm();
    view->SetPictureSize(property.Column, property.Row);
    view->UpdateCaption(property);
    view->DrawFrame(bitmap);
}

void TFrmMain::onSpectroResult(const TOutputDataProperty &property, TOutputData *const *results)
{
    // Results AcceptSpectroResult refuses are neither displayed nor served to requests.
    if (device_ == nullptr || !AcceptSpectroResult(*device_, property, results)) return;
    // The spectrum displays refresh from the slices at most once per tick.
    if (uiUpdateRequest_ == 1) {
        uiUpdateRequest_ = 0;
        if (FrmDataDeviceManagement != nullptr)
            FrmDataDeviceManagement->UpdateSpectroDisplays(property);
    }
    // Requests are served on every accepted result, unlike the display refresh above.
    ServeSpectroRequests(*device_, property, SpectroRequests);
}

} // namespace nox
