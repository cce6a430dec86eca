#pragma once
// The device dialog: lists the spectrometers, fixes the pixel depth, creates the device
// object of the chosen one and adds it to the engine's working set.

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QRadioButton;

namespace nox
{

class TDeviceForm : public QDialog
{
    Q_OBJECT
public:
    explicit TDeviceForm(QWidget *parent = nullptr);

    /// Enumerates the devices and lists them, the first selected.
    void FormShow();
    /// Sets StartupStatus by the choice and the engine's answer, then closes with OK.
    void OKButtonClick();

    void done(int result) override;
    /// The close box and Escape do nothing: the dialog ends only through OK.
    void reject() override {}

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void addDeviceItem(int32_t index, bool identified);
    void selectDevice(int32_t index);

    QGroupBox *DeviceRadioGroup;
    QButtonGroup *deviceButtons_;
    QGroupBox *BitSelectRadioGroup;
    QRadioButton *bit8_;
    bool shown_ = false;
};

} // namespace nox
