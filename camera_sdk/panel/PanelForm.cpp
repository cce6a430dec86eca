/*
 * Builds the factory control panel's widgets and passes each button, slider and check box action
 * to the FactoryPanelModel, writing the model's answers back into the widgets. The constructor
 * builds the factory and debug pages, the flash box, the OK row and the status bar, then starts a
 * 50 ms timer that keeps polling the model for phase updates and buffer counters. showPanel can
 * swap in another model before formShow refreshes every field and hides the factory-only boxes and
 * the debug tab unless the model reports factory mode. Messages and the file dialog go through the
 * PanelDialogs interface, so another implementation can answer them in place of the real boxes.
 */
#include "PanelForm.h"

#include "PanelDialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace camera
{

namespace
{

// Each tick asks the model for one phase update and, while the debug tab shows, for the buffer
// counters.
constexpr int kPhaseTimerMs = 50;
// Index of the debug tab in pages_; it holds because the constructor adds the factory tab first
// and the debug tab second.
constexpr int kDebugPage = 1;

// Gives the widget an object name, by which findChild can look it up, and returns it so that
// creating and naming fit in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(name);
    return widget;
}

QPushButton *button(const QString &caption, const char *name)
{
    return named(new QPushButton(caption), name);
}

// With no text the edit starts blank; only the firmware file name edit is given starting text.
QLineEdit *edit(const char *name, const QString &text = {})
{
    return named(new QLineEdit(text), name);
}

QGroupBox *group(const QString &title, const char *name)
{
    return named(new QGroupBox(title), name);
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

// A null dialogs pointer falls back to the real Qt dialogs. model_ is a pointer rather than a
// reference so that showPanel can point the form at another model.
TFactoryForm::TFactoryForm(FactoryPanelModel &model, std::unique_ptr<PanelDialogs> dialogs)
    : model_(&model), dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtPanelDialogs>())
{
    setObjectName("FactoryForm");
    setWindowTitle("Control Panel");

    pages_ = named(new QTabWidget, "PageControl");
    auto *factoryPage = named(new QWidget, "FactoryPage");
    debugPage_ = named(new QWidget, "DebugPage");
    buildFactoryPage(factoryPage);
    buildDebugPage(debugPage_);
    pages_->addTab(factoryPage, "Factory");
    pages_->addTab(debugPage_, "Debug");

    auto *flashBox = group(" Flash Write Control ", "FlashWriteBox");
    // Ticking the box sends nothing; only the button passes the box's current state to the model.
    flashWriteCheckBox_ = named(new QCheckBox("Flash Write Allowed"), "FlashWriteCheckBox");
    auto *flashButton = button("Set to camera", "FlashWPBitBtn");
    auto *flashLayout = new QHBoxLayout(flashBox);
    flashLayout->addWidget(flashWriteCheckBox_);
    flashLayout->addStretch();
    flashLayout->addWidget(flashButton);
    connect(flashButton, &QPushButton::clicked, this,
            [this] { model_->SetFlashWriteAllowed(flashWriteCheckBox_->isChecked()); });

    auto *okButton = button("OK", "OKButton");
    // OK only hides the form; the form, its model pointer and its running phase timer all stay
    // alive.
    connect(okButton, &QPushButton::clicked, this, &QWidget::hide);

    auto *statusBar = named(new QStatusBar, "StatusBar");
    // The status bar's only pane, stretched over its width, shows the status text from formShow
    // and from a Get... click.
    moduleSerialPane_ = named(new QLabel, "ModuleSerialPane");
    statusBar->addWidget(moduleSerialPane_, 1);
    statusBar->setSizeGripEnabled(false);

    // Widgets added to this layout or its nested row are reparented to this form, which then owns
    // and deletes them.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(flashBox);
    auto *okRow = new QHBoxLayout;
    okRow->addStretch();
    okRow->addWidget(okButton);
    layout->addLayout(okRow);
    layout->addWidget(statusBar);

    // The phase timer runs from creation, shown or not, as the camera's phases may be dirty.
    connect(&shpTimer_, &QTimer::timeout, this, &TFactoryForm::shpTimerTimer);
    shpTimer_.start(kPhaseTimerMs);
}

// Defined out of line, in this file, where PanelDialogs.h is included.
TFactoryForm::~TFactoryForm() = default;

void TFactoryForm::buildFactoryPage(QWidget *page)
{
    auto *versionBox = group(" Firmware Version ", "FirmwareVersionBox");
    cy68013AVerEdit_ = edit("CY68013AVerEdit");
    bf534AppVerEdit_ = edit("BF534AppVerEdit");
    // Read-only, filled only by the Get button from the model's version answer.
    cy68013AVerEdit_->setReadOnly(true);
    bf534AppVerEdit_->setReadOnly(true);
    auto *getVersion = button("Get", "GetVersionButton");
    auto *versionLayout = new QGridLayout(versionBox);
    versionLayout->addWidget(new QLabel("CY68013A Version:"), 0, 0);
    versionLayout->addWidget(cy68013AVerEdit_, 0, 1);
    versionLayout->addWidget(new QLabel("BF534 App Verrsion:"), 1, 0);
    versionLayout->addWidget(bf534AppVerEdit_, 1, 1);
    // The Get button spans both rows in the third column.
    versionLayout->addWidget(getVersion, 0, 2, 2, 1);
    connect(getVersion, &QPushButton::clicked, this, &TFactoryForm::getVersionButtonClick);

    // The group boxes that formShow hides outside factory mode are kept as members; the others are
    // reached only through their layouts.
    moduleSerialBox_ = group(" Configuration ", "ModuleSerialBox");
    moduleNoEdit_ = edit("ModuleNoEdit");
    serialNoEdit_ = edit("SerialNoEdit");
    userSerialNoEdit_ = edit("UserSerialNoEdit");
    auto *getButton = button("Get...", "GetFromDeviceButton");
    auto *setButton = button("Set...", "SetToDeviceButton");
    auto *storeButton = button("Store", "StoreButton");
    auto *configLayout = new QGridLayout(moduleSerialBox_);
    configLayout->addWidget(new QLabel("Module No.:"), 0, 0);
    configLayout->addWidget(moduleNoEdit_, 0, 1);
    configLayout->addWidget(getButton, 0, 2);
    configLayout->addWidget(new QLabel("Serial No.:"), 1, 0);
    configLayout->addWidget(serialNoEdit_, 1, 1);
    configLayout->addWidget(setButton, 1, 2);
    configLayout->addWidget(new QLabel("User Serial No.:"), 2, 0);
    configLayout->addWidget(userSerialNoEdit_, 2, 1);
    configLayout->addWidget(storeButton, 2, 2);
    connect(getButton, &QPushButton::clicked, this, &TFactoryForm::getFromDeviceButtonClick);
    connect(setButton, &QPushButton::clicked, this, &TFactoryForm::setToDeviceButtonClick);
    connect(storeButton, &QPushButton::clicked, this, [this] { model_->StoreIdentity(); });

    resetBox_ = group(" Reset Control ", "ResetBox");
    auto *radioGroup = group(QString(), "ResetRadioGroup");
    auto *radioLayout = new QHBoxLayout(radioGroup);
    const char *items[] = {"Camera", "BF534", "Sensor"};
    // The loop runs by resetItems_.size() and reads items by the same index, so the two must keep
    // the same count.
    for (size_t k = 0; k < resetItems_.size(); ++k) {
        resetItems_[k] = new QRadioButton(items[k]);
        radioLayout->addWidget(resetItems_[k]);
    }
    // The radio buttons share one parent and so are mutually exclusive; checking the first gives
    // the reset button a checked item from the start.
    resetItems_[0]->setChecked(true);
    auto *resetButton = button("Camera Reset", "ResetButton");
    auto *triggerButton = button("Soft Trigger", "SoftTriggerButton");
    auto *resetLayout = new QGridLayout(resetBox_);
    resetLayout->addWidget(radioGroup, 0, 0, 1, 2);
    resetLayout->addWidget(resetButton, 1, 0);
    resetLayout->addWidget(triggerButton, 1, 1);
    // The index of the checked radio button is the reset kind passed to the model: 0 for Camera, 1
    // for BF534, 2 for Sensor. With exclusive buttons each click makes at most one call.
    connect(resetButton, &QPushButton::clicked, this, [this] {
        for (size_t k = 0; k < resetItems_.size(); ++k)
            if (resetItems_[k]->isChecked()) model_->Reset(static_cast<int32_t>(k));
    });
    connect(triggerButton, &QPushButton::clicked, this, [this] { model_->SoftTrigger(); });

    cameraStateBox_ = group(QString(), "CameraStateBox");
    cameraStateEdit_ = edit("CameraStateEdit");
    auto *stateButton = button("Get Camera State", "CameraStateButton");
    auto *stateLayout = new QHBoxLayout(cameraStateBox_);
    stateLayout->addWidget(cameraStateEdit_);
    stateLayout->addWidget(stateButton);
    connect(stateButton, &QPushButton::clicked, this, &TFactoryForm::cameraStateButtonClick);

    sensorRegisterBox_ = group(" Register Control ", "SensorRegisterBox");
    regWriteEdit_ = edit("RegWriteEdit");
    writeContentEdit_ = edit("WriteContentEdit");
    regReadEdit_ = edit("RegReadEdit");
    readContentEdit_ = edit("ReadContentEdit");
    auto *writeButton = button("Write", "RegWriteButton");
    auto *readButton = button("Read", "RegReadButton");
    auto *registerLayout = new QGridLayout(sensorRegisterBox_);
    registerLayout->addWidget(new QLabel("Register No.:"), 0, 0);
    registerLayout->addWidget(regWriteEdit_, 0, 1);
    registerLayout->addWidget(new QLabel("Content:"), 0, 2);
    registerLayout->addWidget(writeContentEdit_, 0, 3);
    registerLayout->addWidget(writeButton, 0, 4);
    registerLayout->addWidget(new QLabel("Register No.:"), 1, 0);
    registerLayout->addWidget(regReadEdit_, 1, 1);
    registerLayout->addWidget(new QLabel("Content:"), 1, 2);
    registerLayout->addWidget(readContentEdit_, 1, 3);
    registerLayout->addWidget(readButton, 1, 4);
    connect(writeButton, &QPushButton::clicked, this, &TFactoryForm::regWriteButtonClick);
    connect(readButton, &QPushButton::clicked, this, &TFactoryForm::regReadButtonClick);

    auto *codeBox = group("BF Code Load", "BFCodeLoadBox");
    fileLoadProgressBar_ = named(new QProgressBar, "FileLoadProgressBar");
    // The bar counts percent; DownloadFirmware's callback moves it during a download.
    fileLoadProgressBar_->setRange(0, 100);
    fileLoadProgressBar_->setValue(0);
    // Starts with the file pattern as its actual text; PROG sends whatever the edit holds, this
    // pattern included, to the model.
    fileNameEdit_ = edit("FileNameEdit", "*.ldr");
    auto *openButton = button("...", "FileOpenButton");
    auto *progButton = button("PROG", "StartBitBtn");
    auto *codeLayout = new QGridLayout(codeBox);
    codeLayout->addWidget(fileLoadProgressBar_, 0, 0, 1, 3);
    codeLayout->addWidget(fileNameEdit_, 1, 0);
    codeLayout->addWidget(openButton, 1, 1);
    codeLayout->addWidget(progButton, 1, 2);
    connect(openButton, &QPushButton::clicked, this, &TFactoryForm::fileOpenButtonClick);
    connect(progButton, &QPushButton::clicked, this, &TFactoryForm::startBitBtnClick);

    auto *layout = new QVBoxLayout(page);
    // The casts give the initializer list one element type, QWidget pointer.
    for (QWidget *box :
         {static_cast<QWidget *>(versionBox), static_cast<QWidget *>(moduleSerialBox_),
          static_cast<QWidget *>(resetBox_), static_cast<QWidget *>(cameraStateBox_),
          static_cast<QWidget *>(sensorRegisterBox_), static_cast<QWidget *>(codeBox)})
        layout->addWidget(box);
    layout->addStretch();
}

// Builds one box of three sliders with value labels for a phase group and records them in
// phaseBars_ and phaseLabels_ at slots 0 to 2 for ShpShdDout and 3 to 5 for RgH1H3, the same slots
// showPhases and formShow use. Each slider's grid row is its tag, which the model receives
// together with the group.
QGroupBox *TFactoryForm::buildPhaseGroup(const QString &title, PhaseGroup phaseGroup,
                                         const std::array<const char *, 3> &names,
                                         const std::array<int, 3> &maxima)
{
    auto *box = group(title, phaseGroup == PhaseGroup::ShpShdDout ? "SHPSHDDOUTBox" : "RGH1H3Box");
    auto *layout = new QGridLayout(box);
    const size_t first = phaseGroup == PhaseGroup::ShpShdDout ? 0 : 3;
    for (int tag = 0; tag < 3; ++tag) {
        const size_t k = first + static_cast<size_t>(tag);
        const QString name = names[static_cast<size_t>(tag)];
        // For the name SHP the object names are SHPTrackBar and SHPLabel; the temporary byte array
        // lives until named has stored the name.
        auto *bar = named(new QSlider(Qt::Horizontal), (name + "TrackBar").toLatin1().constData());
        bar->setRange(0, maxima[static_cast<size_t>(tag)]);
        bar->setProperty("tag", tag);
        auto *value = named(new QLabel("0"), (name + "Label").toLatin1().constData());
        value->setMinimumWidth(24);
        layout->addWidget(new QLabel(name + ":"), tag, 0);
        layout->addWidget(bar, tag, 1);
        layout->addWidget(value, tag, 2);
        phaseBars_[k] = bar;
        phaseLabels_[k] = value;
        // Every value change calls the model, whether from the operator or from setValue, which is
        // why formShow blocks the bars' signals while it sets them.
        connect(bar, &QSlider::valueChanged, this, [this, phaseGroup, tag](int position) {
            model_->MovePhase(phaseGroup, tag, position);
        });
    }
    return box;
}

void TFactoryForm::buildDebugPage(QWidget *page)
{
    ccdParaLabel_ = named(new QLabel, "CCDParaLabel");
    // The maxima are the sliders' upper ends: 47 for each bar of the first group, and 37, 23 and
    // 47 for RG, H1 and H3.
    auto *shpBox = buildPhaseGroup("SHP/SHD/DOUT Phases", PhaseGroup::ShpShdDout,
                                   {"SHP", "SHD", "DOUT"}, {47, 47, 47});
    auto *rgBox =
        buildPhaseGroup("RG/H1/H3 Phases", PhaseGroup::RgH1H3, {"RG", "H1", "H3"}, {37, 23, 47});

    auto *countersBox = group("Buffers", "PoolCountersBox");
    auto *countersLayout = new QGridLayout(countersBox);
    // The order of these seven rows must match the order of values in showCounters, which fills
    // counterLabels_ by index: row 4, Raw Ignored, shows rawDrops.
    const std::array<std::pair<const char *, const char *>, 7> counters{{
        {"Raw Used:", "RawUsedLabel"},
        {"Raw Available:", "RawAvailableLabel"},
        {"Processed Used:", "ProcessUsedLabel"},
        {"Processed Available:", "ProcessAvailableLabel"},
        {"Raw Ignored:", "RawIgnoreLabel"},
        {"Processed Ignored:", "ProcessIgnoreLabel"},
        {"On Camera Ignored:", "OnCameraIgnoreLabel"},
    }};
    for (size_t k = 0; k < counters.size(); ++k) {
        const int row = static_cast<int>(k);
        counterLabels_[k] = named(new QLabel("0"), counters[k].second);
        countersLayout->addWidget(new QLabel(counters[k].first), row, 0);
        countersLayout->addWidget(counterLabels_[k], row, 1);
    }
    minimizeFrameDelayCheckBox_ =
        named(new QCheckBox("Minimize Frame Delay"), "MinimizeFrameDelayCheckBox");
    // Placed on row 7, under the last counter, spanning both columns.
    countersLayout->addWidget(minimizeFrameDelayCheckBox_, static_cast<int>(counters.size()), 0, 1,
                              2);
    // clicked comes only from the operator, not from setChecked, so formShow's refresh of the box
    // sends nothing to the model.
    connect(minimizeFrameDelayCheckBox_, &QCheckBox::clicked, this,
            [this](bool on) { model_->SetMinimumFrameDelay(on); });

    auto *storeButton = button("Store to Camera", "StoreSHPSHDButton");
    connect(storeButton, &QPushButton::clicked, this, [this] { model_->StoreCCDPhases(); });

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(ccdParaLabel_);
    layout->addWidget(shpBox);
    layout->addWidget(rgBox);
    layout->addWidget(countersBox);
    layout->addWidget(storeButton, 0, Qt::AlignRight);
    layout->addStretch();
}

// Points the form at the given model before refreshing, so later clicks and timer ticks use it
// too; raise and activateWindow bring an already open form to the front.
void TFactoryForm::showPanel(FactoryPanelModel &model)
{
    model_ = &model;
    formShow();
    show();
    raise();
    activateWindow();
}

void TFactoryForm::formShow()
{
    // One FormShow call supplies everything the refresh writes: status text, identity, mode, the
    // six phases and the frame delay flag.
    const PanelShowState state = model_->FormShow();
    moduleSerialPane_->setText(fromStd(state.statusText));
    moduleNoEdit_->setText(fromStd(state.identity.moduleNo));
    serialNoEdit_->setText(fromStd(state.identity.serialNo));
    userSerialNoEdit_->setText(fromStd(state.identity.userSerialNo));

    for (QWidget *factoryOnly :
         {static_cast<QWidget *>(moduleSerialBox_), static_cast<QWidget *>(cameraStateBox_),
          static_cast<QWidget *>(sensorRegisterBox_), static_cast<QWidget *>(resetBox_)})
        factoryOnly->setVisible(state.factoryMode);
    // Hiding the debug tab also stops the counter polling in shpTimerTimer, which checks this
    // visibility.
    pages_->setTabVisible(kDebugPage, state.factoryMode);

    // Setting the bars is no move of the operator's: nothing may be sent for it.
    for (size_t k = 0; k < phaseBars_.size(); ++k) {
        // The blocker lasts one loop pass, so each bar's signals return right after its value is
        // set; the label is set here since no valueChanged reaches the model or any label.
        const QSignalBlocker detached(phaseBars_[k]);
        phaseBars_[k]->setValue(state.phases[k]);
        phaseLabels_[k]->setNum(state.phases[k]);
    }
    // setChecked emits no clicked signal, so no SetMinimumFrameDelay call follows.
    minimizeFrameDelayCheckBox_->setChecked(state.minimumFrameDelay);
}

void TFactoryForm::getVersionButtonClick()
{
    const FirmwareVersions versions = model_->GetVersion();
    cy68013AVerEdit_->setText(fromStd(versions.controller));
    bf534AppVerEdit_->setText(fromStd(versions.dsp));
    // With no CCD parameters in the answer the label keeps its previous text.
    if (versions.ccdParameters) ccdParaLabel_->setText(fromStd(*versions.ccdParameters));
}

void TFactoryForm::getFromDeviceButtonClick()
{
    const auto [identity, status] = model_->GetFromDevice();
    moduleNoEdit_->setText(fromStd(identity.moduleNo));
    serialNoEdit_->setText(fromStd(identity.serialNo));
    userSerialNoEdit_->setText(fromStd(identity.userSerialNo));
    moduleSerialPane_->setText(fromStd(status));
}

void TFactoryForm::setToDeviceButtonClick()
{
    // The three edit texts go in order module, serial, user serial, without any check here; the
    // model decides what to do with them.
    model_->SetToDevice({moduleNoEdit_->text().toStdString(), serialNoEdit_->text().toStdString(),
                         userSerialNoEdit_->text().toStdString()});
}

void TFactoryForm::cameraStateButtonClick()
{
    cameraStateEdit_->setText(fromStd(model_->CameraState()));
}

void TFactoryForm::regWriteButtonClick()
{
    // RegWrite returns a message only when it refuses the input; without one nothing is shown.
    if (const auto refusal = model_->RegWrite(regWriteEdit_->text().toStdString(),
                                              writeContentEdit_->text().toStdString()))
        showMessage(*refusal);
}

void TFactoryForm::regReadButtonClick()
{
    // The content field is set only on success; after a refusal it keeps its previous text.
    const RegisterRead read = model_->RegRead(regReadEdit_->text().toStdString());
    if (read.refusal)
        showMessage(*read.refusal);
    else
        readContentEdit_->setText(fromStd(read.content));
}

void TFactoryForm::fileOpenButtonClick()
{
    // Cancelling leaves the file name edit as it was.
    if (const auto path = dialogs_->openFirmwareFile(this)) fileNameEdit_->setText(*path);
}

void TFactoryForm::startBitBtnClick()
{
    // The callback writes each reported percent to the bar, and repaint paints it immediately
    // instead of waiting for the event loop.
    const PanelMessage outcome =
        model_->DownloadFirmware(fileNameEdit_->text().toStdString(), [this](int32_t percent) {
            fileLoadProgressBar_->setValue(percent);
            fileLoadProgressBar_->repaint();
        });
    // The outcome is shown whether the download succeeded or failed; its title decides the kind of
    // box.
    showMessage(outcome);
}

void TFactoryForm::shpTimerTimer()
{
    // Only the three labels of the updated group change; the sliders stay where they are and send
    // nothing.
    if (const auto update = model_->PhaseTick()) showPhases(update->group, update->values);
    // Counters are polled only while the form is shown and the debug tab is visible, that is, in
    // factory mode.
    if (isVisible() && pages_->isTabVisible(kDebugPage)) showCounters();
}

void TFactoryForm::showPhases(PhaseGroup phaseGroup, const std::array<int32_t, 3> &values)
{
    // Same slot split as buildPhaseGroup: RgH1H3 values land in slots 3 to 5.
    const size_t first = phaseGroup == PhaseGroup::ShpShdDout ? 0 : 3;
    for (size_t k = 0; k < values.size(); ++k) phaseLabels_[first + k]->setNum(values[k]);
}

void TFactoryForm::showCounters()
{
    const PoolCounters c = model_->Counters();
    // Listed in the row order of the counters table built in buildDebugPage.
    const std::array<int64_t, 7> values{
        c.rawUsed,  c.rawAvailable,   c.processedUsed, c.processedAvailable,
        c.rawDrops, c.processedDrops, c.cameraDrops};
    for (size_t k = 0; k < values.size(); ++k)
        counterLabels_[k]->setText(QString::number(values[k]));
}

void TFactoryForm::showMessage(const PanelMessage &message)
{
    // An empty title gives the plain information box in QtPanelDialogs; any other title gives the
    // critical box.
    dialogs_->message(this, fromStd(message.text), fromStd(message.title));
}

} // namespace camera
