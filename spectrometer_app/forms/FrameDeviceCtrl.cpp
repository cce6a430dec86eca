/*
 * Builds the control panel of one device: operation and work mode, exposure range and slider,
 * optical black, gain, frame averaging, frame time, and a hidden access-code panel over the
 * operation mode group. Slider and spin-box changes are only recorded in pending_ and shown in
 * their labels. SendPendingSettings sends them later and re-syncs each control it reports. The
 * sync functions copy the device's values into the widgets under QSignalBlocker, so syncing never
 * records a pending change. A change of operation mode switches the device's frame callback and
 * shows or hides the image window and the main form's second page.
 */
#include "FrameDeviceCtrl.h"

#include "DeviceControls.h"
#include "GlobalVars.h"
#include "Main.h"
#include "datatypes.h"

#include <cvplatform/Locale.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace nox
{

namespace
{

constexpr int OpticBlackMin = 1, OpticBlackMax = 256;
constexpr int GainMin = 6, GainMax = 41;
constexpr int TickStep = 2;
constexpr int AverageMin = 1, AverageMax = 20;
constexpr int InitialRangeItem = 2; // "100ms"

// Button ids are the item positions, which the handlers pass on as mode values: 0 for the first
// item and 1 for the second.
QButtonGroup *addRadioItems(QGroupBox *group, const QStringList &items)
{
    auto *buttons = new QButtonGroup(group);
    auto *row = new QHBoxLayout(group); // two columns
    for (int i = 0; i < items.size(); ++i) {
        auto *item = new QRadioButton(items[i], group);
        buttons->addButton(item, i);
        row->addWidget(item);
    }
    return buttons;
}

// A null name leaves the group's object name empty.
QGroupBox *addGroup(QWidget *parent, const char *name, const QString &caption)
{
    auto *group = new QGroupBox(caption, parent);
    if (name != nullptr) group->setObjectName(name);
    return group;
}

QSlider *addSlider(QWidget *parent, const char *name, Qt::Orientation orientation, int min, int max)
{
    auto *slider = new QSlider(orientation, parent);
    slider->setObjectName(name);
    slider->setRange(min, max);
    return slider;
}

} // namespace

TDeviceCtrlFrame::TDeviceCtrlFrame(QWidget *owner, TCamera *device) : QFrame(owner), device_(device)
{
    setObjectName("DeviceCtrlFrame");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    // The build steps add widgets to the layout created above, in display order. buildAccessPanel
    // needs RadioGroupOperationMode from buildModeGroups, and connectHandlers comes last because
    // it connects the widgets the build steps create.
    buildModeGroups();
    buildExposureGroup();
    buildOtherGroups();
    buildAccessPanel();
    layout->addStretch(1);
    connectHandlers();

    // Without a device the image form is still created, titled with id 0, and the frame bitmap
    // stays empty.
    const int32_t id = device_ != nullptr ? device_->DeviceID() : 0;
    ImageForm_ = new TImageForm(this);
    ImageForm_->setObjectName("VideoForm_" + QString::number(id));
    ImageForm_->setWindowTitle("Camera_" + QString::number(id));
    ImageForm_->SetDeviceRef(device_);
    // The image form starts hidden; layOutMode shows it for every mode except NOXOM_MULCHANL.
    ImageForm_->hide();
    if (device_ != nullptr) {
        FrameBitmap_.Columns = device_->ColumnNum();
        FrameBitmap_.Rows = device_->RowNum();
        // Columns is converted to size_t before the multiplication, so the pixel count is computed
        // in size_t rather than int.
        FrameBitmap_.Pixels.assign(
            static_cast<std::size_t>(FrameBitmap_.Columns) * FrameBitmap_.Rows, 0);
    }
}

TDeviceCtrlFrame::~TDeviceCtrlFrame()
{
    // The global is cleared only if it still points at this frame, so destroying another frame
    // leaves it alone.
    if (DeviceCtrlFrame == this) DeviceCtrlFrame = nullptr;
}

void TDeviceCtrlFrame::buildModeGroups()
{
    RadioGroupOperationMode = addGroup(this, "RadioGroupOperationMode", "Operation Mode");
    operationModeItems_ = addRadioItems(RadioGroupOperationMode, {"CCD Mode", "NOX Mode"});
    RadioGroupWorkMode = addGroup(this, "RadioGroupWorkMode", "Work Mode");
    workModeItems_ = addRadioItems(RadioGroupWorkMode, {"Normal Mode", "ExtTrig Mode"});
    layout()->addWidget(RadioGroupOperationMode);
    layout()->addWidget(RadioGroupWorkMode);
}

void TDeviceCtrlFrame::buildExposureGroup()
{
    auto *group = addGroup(this, nullptr, "Exposure Control");
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Max ExposureTime", group), 0, 0);
    ComboBoxExpTimeRange = new QComboBox(group);
    ComboBoxExpTimeRange->setObjectName("ComboBoxExpTimeRange");
    // The list adds one item per ExposureRanges entry, so a combo index is also an index into that
    // table.
    for (const int32_t ms : ExposureRanges)
        ComboBoxExpTimeRange->addItem(QString::number(ms) + "ms");
    ComboBoxExpTimeRange->setCurrentIndex(InitialRangeItem);
    grid->addWidget(ComboBoxExpTimeRange, 0, 1);
    TrackbarExpTime =
        addSlider(group, "TrackbarExpTime", Qt::Horizontal, ExposureSliderMin, ExposureSliderMax);
    grid->addWidget(TrackbarExpTime, 1, 0, 1, 2);
    labelExpTime = new QLabel(group);
    labelExpTime->setObjectName("labelExpTime");
    grid->addWidget(labelExpTime, 2, 0, 1, 2);
    layout()->addWidget(group);

    auto *black = addGroup(this, nullptr, "Optical Black  Control");
    auto *column = new QVBoxLayout(black);
    TrackbarOpticblack =
        addSlider(black, "TrackbarOpticblack", Qt::Horizontal, OpticBlackMin, OpticBlackMax);
    TrackbarOpticblack->setTickInterval(TickStep);
    TrackbarOpticblack->setTickPosition(QSlider::TicksBelow);
    column->addWidget(TrackbarOpticblack);
    LabelOpticBlack = new QLabel(black);
    LabelOpticBlack->setObjectName("LabelOpticBlack");
    column->addWidget(LabelOpticBlack);
    layout()->addWidget(black);
}

void TDeviceCtrlFrame::buildOtherGroups()
{
    auto *row = new QHBoxLayout;
    // The gain group's title is also the gain readout, and it starts at the minimum gain.
    GroupGain = addGroup(this, "GroupGain", GainCaption(GainMin).c_str());
    TrackbarGain = addSlider(GroupGain, "TrackbarGain", Qt::Vertical, GainMin, GainMax);
    TrackbarGain->setTickInterval(TickStep);
    TrackbarGain->setTickPosition(QSlider::TicksBothSides);
    TrackbarGain->setInvertedAppearance(true); // the smallest gain at the top
    (new QVBoxLayout(GroupGain))->addWidget(TrackbarGain, 0, Qt::AlignHCenter);
    row->addWidget(GroupGain);

    auto *column = new QVBoxLayout;
    auto *average = addGroup(this, nullptr, "AverageNumber");
    EditAvgNum = new QSpinBox(average);
    EditAvgNum->setObjectName("EditAvgNum");
    EditAvgNum->setRange(AverageMin, AverageMax);
    (new QVBoxLayout(average))->addWidget(EditAvgNum);
    column->addWidget(average);

    auto *frameTime = addGroup(this, nullptr, "Frame Time");
    auto *line = new QHBoxLayout(frameTime);
    EditFrameTime = new QSpinBox(frameTime);
    EditFrameTime->setObjectName("EditFrameTime");
    // Takes any non-negative int. There are no step buttons, so the value is typed in, and it
    // reaches the device only through Set.
    EditFrameTime->setRange(0, INT_MAX);
    EditFrameTime->setGroupSeparatorShown(true);
    EditFrameTime->setButtonSymbols(QAbstractSpinBox::NoButtons);
    line->addWidget(EditFrameTime, 1);
    auto *set = new QPushButton("Set", frameTime);
    set->setObjectName("BtnFrameTime");
    connect(set, &QPushButton::clicked, this, &TDeviceCtrlFrame::BtnFrameTimeClick);
    line->addWidget(set);
    column->addWidget(frameTime);
    column->addStretch(1);
    row->addLayout(column, 1);
    // layout() is the QVBoxLayout set in the constructor; the cast is needed for addLayout, which
    // QLayout itself lacks.
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

void TDeviceCtrlFrame::buildAccessPanel()
{
    // A child of the operation mode group with no layout slot, so it can be placed over the
    // group's contents.
    PanelPwd = new QFrame(RadioGroupOperationMode);
    PanelPwd->setObjectName("PanelPwd");
    PanelPwd->setFrameShape(QFrame::StyledPanel);
    PanelPwd->setAutoFillBackground(true);
    auto *line = new QHBoxLayout(PanelPwd);
    line->setContentsMargins(2, 2, 2, 2);
    EditPWD = new QLineEdit(PanelPwd);
    EditPWD->setObjectName("EditPWD");
    // The validator still passes an empty entry, so BtnPWDOKClick checks the result of toInt.
    EditPWD->setValidator(new QIntValidator(EditPWD));
    line->addWidget(EditPWD, 1);
    const auto addButton = [&](const char *name, const char *hint, QStyle::StandardPixmap icon) {
        auto *button = new QToolButton(PanelPwd);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setIcon(style()->standardIcon(icon));
        line->addWidget(button);
        return button;
    };
    connect(addButton("BtnPWDOK", "Post", QStyle::SP_DialogApplyButton), &QToolButton::clicked,
            this, &TDeviceCtrlFrame::BtnPWDOKClick);
    connect(addButton("BtnPWDCancel", "Cancel", QStyle::SP_DialogCancelButton),
            &QToolButton::clicked, this, &TDeviceCtrlFrame::BtnPWDCancelClick);
    PanelPwd->hide();
}

void TDeviceCtrlFrame::connectHandlers()
{
    // idToggled fires for the button being unchecked and for the one being checked; only the
    // checked one is handled. When the device refuses the mode, syncOperationMode puts the
    // device's current mode back on the buttons.
    connect(operationModeItems_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && !RadioGroupOperationModeChanging(id)) syncOperationMode();
    });
    // The filter catches presses on the group, which is how a Shift-click opens the access panel.
    RadioGroupOperationMode->installEventFilter(this);
    // idClicked, unlike idToggled, does not fire on setChecked, so restoring the work mode in
    // InitDeviceControls does not send it back to the device.
    connect(workModeItems_, &QButtonGroup::idClicked, this,
            &TDeviceCtrlFrame::RadioGroupWorkModeClick);
    connect(ComboBoxExpTimeRange, &QComboBox::currentIndexChanged, this,
            &TDeviceCtrlFrame::ComboBoxExpTimeRangeChange);
    connect(TrackbarExpTime, &QSlider::valueChanged, this,
            &TDeviceCtrlFrame::TrackbarExpTimeChanging);
    connect(TrackbarOpticblack, &QSlider::valueChanged, this,
            &TDeviceCtrlFrame::TrackbarOpticblackChanging);
    connect(TrackbarGain, &QSlider::valueChanged, this, &TDeviceCtrlFrame::TrackbarGainChanging);
    connect(EditAvgNum, &QSpinBox::valueChanged, this, &TDeviceCtrlFrame::EditAvgNumChanging);
}

void TDeviceCtrlFrame::InitDeviceControls()
{
    // Copies every device setting into the controls. Each step blocks signals, so none of it is
    // taken as a user change.
    if (device_ == nullptr) return;
    {
        const QSignalBlocker blocker(workModeItems_);
        if (auto *item = workModeItems_->button(device_->WorkMode())) item->setChecked(true);
    }
    syncOperationMode();
    syncExposure();
    syncOpticBlack();
    syncGain();
    {
        const QSignalBlocker blocker(EditFrameTime);
        EditFrameTime->setValue(device_->FrameTime());
    }
    syncAverage();
}

void TDeviceCtrlFrame::syncOperationMode()
{
    const QSignalBlocker blocker(operationModeItems_);
    if (auto *item = operationModeItems_->button(device_->OperationMode())) item->setChecked(true);
}

void TDeviceCtrlFrame::syncExposure()
{
    const int32_t us = device_->ExposureTime();
    // ExposureRangeIndex picks the range for this time. The combo and slider are set together
    // under blockers, so ComboBoxExpTimeRangeChange does not move the slider in between.
    const int32_t range = ExposureRangeIndex(us);
    const QSignalBlocker rangeBlocker(ComboBoxExpTimeRange);
    const QSignalBlocker sliderBlocker(TrackbarExpTime);
    ComboBoxExpTimeRange->setCurrentIndex(range);
    TrackbarExpTime->setValue(ExposureSliderPosition(us, range));
    labelExpTime->setText(QString::fromStdString(ExposureLabel(us, cvp::decimalSeparator())));
}

void TDeviceCtrlFrame::syncOpticBlack()
{
    const QSignalBlocker blocker(TrackbarOpticblack);
    TrackbarOpticblack->setValue(device_->OpticBlack());
    // The label shows the slider's value after setValue, clamped to 1..256, rather than the raw
    // device value; syncGain does the same within 6..41.
    LabelOpticBlack->setText(QString::fromStdString(OpticBlackLabel(TrackbarOpticblack->value())));
}

void TDeviceCtrlFrame::syncGain()
{
    const QSignalBlocker blocker(TrackbarGain);
    TrackbarGain->setValue(device_->GreenGain());
    GroupGain->setTitle(QString::fromStdString(GainCaption(TrackbarGain->value())));
}

void TDeviceCtrlFrame::syncAverage()
{
    const QSignalBlocker blocker(EditAvgNum);
    EditAvgNum->setValue(device_->AverageFrameNum());
}

// Any other kind is ignored.
void TDeviceCtrlFrame::syncControl(int32_t kind)
{
    switch (kind) {
    case PendingExposureTime:
        syncExposure();
        break;
    case PendingOpticalBlack:
        syncOpticBlack();
        break;
    case PendingAverageFrames:
        syncAverage();
        break;
    case PendingGain:
        syncGain();
        break;
    default:
        break;
    }
}

void TDeviceCtrlFrame::SendPendingSettings()
{
    if (device_ == nullptr) return;
    // Each kind that Send yields is re-synced from the device, so the widgets show what the device
    // holds after the send.
    for (const int32_t kind : pending_.Send(*device_)) syncControl(kind);
}

int TDeviceCtrlFrame::OperationModeItem() const
{
    return operationModeItems_->checkedId();
}

bool TDeviceCtrlFrame::RadioGroupOperationModeChanging(int newIndex)
{
    if (device_ == nullptr) return false;
    // Success is a return of exactly 1. newIndex is the button id, 0 or 1.
    const bool accepted = device_->SetOperationMode(static_cast<uint8_t>(newIndex)) == 1;
    // The engine drops the device's callback on every mode request, a refused one too.
    layOutMode(device_->OperationMode());
    return accepted;
}

void TDeviceCtrlFrame::layOutMode(uint8_t mode)
{
    // Only NOXOM_MULCHANL hides the image window and hooks the spectrum callback; every other mode
    // shows the window and hooks the image callback.
    if (mode == NOXOM_MULCHANL) {
        ImageForm_->hide();
        device_->SetFrameHooker(SpectroCallback_);
    } else {
        ImageForm_->show();
        device_->SetFrameHooker(CCDCallback_);
    }
    if (FrmMain != nullptr) FrmMain->LayOutSecondPage(mode);
}

void TDeviceCtrlFrame::RadioGroupOperationModeMouseDown(Qt::MouseButton button,
                                                        Qt::KeyboardModifiers keys)
{
    // Only a left press with Shift and no other modifier counts, and only while the checked mode
    // id equals NOXOM_NORMALCCD.
    if (button != Qt::LeftButton || keys != Qt::ShiftModifier) return;
    if (OperationModeItem() != NOXOM_NORMALCCD) return;
    // The panel is sized to cover the group's content area.
    PanelPwd->setGeometry(RadioGroupOperationMode->contentsRect());
    PanelPwd->show();
    PanelPwd->raise();
}

bool TDeviceCtrlFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == RadioGroupOperationMode && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        RadioGroupOperationModeMouseDown(press->button(), press->modifiers());
    }
    // The event is always passed on, so the press still reaches the group.
    return QFrame::eventFilter(watched, event);
}

void TDeviceCtrlFrame::BtnPWDOKClick()
{
    bool isNumber = false;
    const int code = EditPWD->text().toInt(&isNumber);
    // The code must equal SliceSetupAccessCode from the program settings under AppDataPath. A
    // non-number or a wrong code leaves the panel open and gives no message.
    if (!isNumber || code != SliceSetupAccessCode(ProgramSettingsPath(AppDataPath))) return;
    PanelPwd->hide();
    if (FrmMain != nullptr) FrmMain->RevealSecondPage();
}

void TDeviceCtrlFrame::BtnPWDCancelClick()
{
    PanelPwd->hide();
}

void TDeviceCtrlFrame::RadioGroupWorkModeClick()
{
    if (device_ == nullptr) return;
    // In the exclusive group a click always leaves a button checked, so the id passed on is 0 or
    // 1.
    device_->SetWorkMode(static_cast<uint8_t>(workModeItems_->checkedId()));
}

void TDeviceCtrlFrame::BtnFrameTimeClick()
{
    // Frame time goes to the device at once rather than through pending_.
    if (device_ != nullptr) device_->SetFrameTime(EditFrameTime->value());
}

void TDeviceCtrlFrame::ComboBoxExpTimeRangeChange()
{
    const int range = ComboBoxExpTimeRange->currentIndex();
    // A range whose step is zero leaves the slider and the pending exposure as they are.
    if (device_ == nullptr || ExposureStep(range) == 0) return;
    // Raises TrackbarExpTimeChanging only when the position moves (the slider clamps to 1).
    TrackbarExpTime->setValue(ExposureSliderPosition(device_->ExposureTime(), range));
}

void TDeviceCtrlFrame::TrackbarExpTimeChanging(int position)
{
    const int32_t step = ExposureStep(ComboBoxExpTimeRange->currentIndex());
    if (step == 0) return;
    // The position times the range's step: position 50 with a step of 2000 records 100000.
    const int32_t us = position * step;
    pending_.Record(PendingExposureTime, us);
    labelExpTime->setText(QString::fromStdString(ExposureLabel(us, cvp::decimalSeparator())));
}

void TDeviceCtrlFrame::TrackbarOpticblackChanging(int position)
{
    // This is only recorded; the device receives it on the next SendPendingSettings.
    pending_.Record(PendingOpticalBlack, position);
    LabelOpticBlack->setText(QString::fromStdString(OpticBlackLabel(position)));
}

void TDeviceCtrlFrame::TrackbarGainChanging(int position)
{
    pending_.Record(PendingGain, position);
    GroupGain->setTitle(QString::fromStdString(GainCaption(position)));
}

void TDeviceCtrlFrame::EditAvgNumChanging(int value)
{
    // The average count is recorded like the sliders; the spin box keeps it within 1..20.
    pending_.Record(PendingAverageFrames, value);
}

} // namespace nox
