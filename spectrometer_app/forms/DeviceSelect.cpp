/*
 * Runs the device selection dialog. On first show it initialises the capture engine, reads each
 * found device's module and serial number, and offers one radio button per device. OK sets the bit
 * depth, creates or keeps CurrentCamera and adds the device to the engine's working set, recording
 * the outcome in StartupStatus. The engine numbers devices from 1, while DeviceList slots and
 * button ids start at 0, which is why each engine call passes index + 1.
 */
#include "DeviceSelect.h"

#include "GlobalVars.h"

#include "CV_VELDA_SDK.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace nox
{

namespace
{

// Each identity buffer holds 16 characters plus one zeroed slot; identityText reads only the first
// 16.
constexpr int IdentityLength = 16;

// A buffer of the engine up to its first zero, at most 16 characters, without the blanks and
// control characters around it.
std::string identityText(const std::array<char, IdentityLength + 1> &buffer)
{
    // Stops at the first zero or after 16 characters, whichever comes first, so a buffer with no
    // terminator is still bounded.
    const auto end = std::find(buffer.begin(), buffer.begin() + IdentityLength, '\0');
    std::string text(buffer.begin(), end);
    // Any byte up to 0x20 counts as padding, which covers the space and every control character.
    // The unsigned cast stops bytes above 127 from comparing as negative and being stripped.
    const auto isPadding = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const auto first = std::find_if_not(text.begin(), text.end(), isPadding);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isPadding).base();
    // An all-padding text leaves first past last, so it gives an empty string.
    return first < last ? std::string(first, last) : std::string();
}

// The identity of device `deviceNo`; empty strings when the engine cannot tell it.
std::pair<TDevice, bool> readIdentity(int32_t deviceNo)
{
    std::array<char, IdentityLength + 1> module{};
    std::array<char, IdentityLength + 1> serial{};
    // Any engine result other than 1 counts as failure; the device is then listed with an empty
    // identity and disabled.
    if (CVVELDA_GetDeviceModuleNoSerialNo(deviceNo, module.data(), serial.data()) != 1)
        return {TDevice{}, false};
    return {TDevice{identityText(module), identityText(serial)}, true};
}

} // namespace

TDeviceForm::TDeviceForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("DeviceForm");
    setWindowTitle("Device Selection");
    // A tool window with a title bar and close box but no minimise or maximise buttons.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(213, 270);

    DeviceRadioGroup = new QGroupBox("Devices", this);
    DeviceRadioGroup->setObjectName("DeviceRadioGroup");
    DeviceRadioGroup->setLayout(new QVBoxLayout);
    deviceButtons_ = new QButtonGroup(this);

    BitSelectRadioGroup = new QGroupBox("Camera Bit Selection ", this);
    BitSelectRadioGroup->setObjectName("BitSelectRadioGroup");
    auto *bits = new QHBoxLayout(BitSelectRadioGroup);
    bit8_ = new QRadioButton("8 Bit");
    auto *bit12 = new QRadioButton("12 Bit");
    bit12->setChecked(true);
    bits->addWidget(bit8_);
    bits->addWidget(bit12);
    // The bit group starts disabled with 12 bit checked, so OKButtonClick sends 12 unless bit8_ is
    // checked.
    BitSelectRadioGroup->setEnabled(false);

    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    QFont bold = ok->font();
    bold.setBold(true);
    ok->setFont(bold);
    connect(ok, &QPushButton::clicked, this, &TDeviceForm::OKButtonClick);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DeviceRadioGroup, 1);
    layout->addWidget(BitSelectRadioGroup);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    // Centres the dialog on the primary screen's available area; this is skipped when no screen is
    // reported.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TDeviceForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FormShow runs only on the first show; a later show would otherwise list the devices a second
    // time.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TDeviceForm::FormShow()
{
    const int32_t found = CVVELDA_InitDevice();
    // A count of zero or less leaves the list empty, so OK finds nothing checked and ends with no
    // choice.
    if (found <= 0) return;
    DevicesInitialised = true;
    // Only the first MaxListedDevices devices are listed.
    const int32_t listed = std::min(found, MaxListedDevices);
    for (int32_t i = 0; i < listed; ++i) {
        const auto [device, identified] = readIdentity(i + 1);
        DeviceList[static_cast<std::size_t>(i)] = device;
        addDeviceItem(i, identified);
    }
    // The first entry is checked only if it was identified; otherwise nothing starts checked.
    selectDevice(0);
}

void TDeviceForm::addDeviceItem(int32_t index, bool identified)
{
    const TDevice &device = DeviceList[static_cast<std::size_t>(index)];
    // The caption is module_serial, so an unidentified device shows only "_".
    auto *item = new QRadioButton(QString::fromStdString(device.ModuleNo + "_" + device.SerialNo));
    // A device whose identity the engine would not tell cannot be told apart: not offered.
    item->setEnabled(identified);
    DeviceRadioGroup->layout()->addWidget(item);
    deviceButtons_->addButton(item, index);
}

void TDeviceForm::selectDevice(int32_t index)
{
    if (QAbstractButton *item = deviceButtons_->button(index); item && item->isEnabled())
        item->setChecked(true);
}

void TDeviceForm::OKButtonClick()
{
    // Preset so that OK with nothing checked ends with no choice.
    StartupStatus = StartupNoChoice;
    const int32_t chosen = deviceButtons_->checkedId();
    if (chosen >= 0) {
        CVVELDA_SetDevicesBitOption(bit8_->isChecked() ? 8 : 12);
        // An existing CurrentCamera is kept; only when none exists is one created, from chosen +
        // 1.
        if (!CurrentCamera) CurrentCamera = std::make_unique<TCamera>(chosen + 1);
        CurrentCamera->SetDevice(DeviceList[static_cast<std::size_t>(chosen)]);
        CurrentCamera->SetDataPath(AppDataPath);
        if (CVVELDA_AddDeviceToWorkingSet(CurrentCamera->DeviceID()) == 1) {
            StartupStatus = StartupDeviceAdded;
            TCameraProperty property{};
            // property starts zero-initialised and is filled through an int32_t view of it, so any
            // field the engine does not write stays zero.
            CVVELDA_GetDeviceProperty(chosen + 1, reinterpret_cast<int32_t *>(&property));
            CurrentCamera->SetCameraProperty(property);
        } else {
            StartupStatus = StartupDeviceRefused;
        }
    }
    // Calls the base done directly; an Accepted result would not reset StartupStatus in the
    // override anyway.
    QDialog::done(QDialog::Accepted);
}

void TDeviceForm::done(int result)
{
    // Any result other than Accepted, for example a call to done(Rejected), ends with no choice.
    if (result != QDialog::Accepted) StartupStatus = StartupNoChoice;
    QDialog::done(result);
}

void TDeviceForm::closeEvent(QCloseEvent *event)
{
    // The close event is ignored, so the window stays open and only done can end the dialog.
    event->ignore();
}

} // namespace nox
