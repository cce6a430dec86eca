#pragma once
// The "Device Control" page: operation and work mode, exposure, optical black, gain, frame
// time and averaging of the current device. Mode, work mode and frame time go out at once;
// the sliders and the average box wait for the main form's timer. The frame owns the camera
// image window and the bitmap that camera-mode frames are drawn into.

#include "DeferredSetting.h"
#include "ShowForm.h"

#include <QFrame>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QToolButton;

namespace nox
{

class TDeviceCtrlFrame : public QFrame
{
    Q_OBJECT
public:
    /// Creates the hidden image window and the bitmap of the device's CCD size.
    TDeviceCtrlFrame(QWidget *owner, TCamera *device);
    ~TDeviceCtrlFrame() override;

    void SetCCDCallback(TDeviceFrameCallBack callback) { CCDCallback_ = callback; }
    void SetSpectroCallback(TDeviceSpectroFrameCallBack callback) { SpectroCallback_ = callback; }
    /// Sets every control from the device object without raising its handler.
    void InitDeviceControls();

    /// Sends the waiting settings (the main form's 500-ms tick); a refused one shows the
    /// device's value again.
    void SendPendingSettings();
    const TDeferredSettings &PendingSettings() const { return pending_; }

    /// The selected item of RadioGroupOperationMode (-1 with none).
    int OperationModeItem() const;
    Gray8Frame &FrameBitmap() { return FrameBitmap_; }
    TImageForm *ImageForm() const { return ImageForm_; }

    /// Asks the device for the mode; answers whether the group may take the new item. The
    /// second page and the callback follow the device's mode afterwards.
    bool RadioGroupOperationModeChanging(int newIndex);
    void RadioGroupOperationModeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys);
    void RadioGroupWorkModeClick();
    void ComboBoxExpTimeRangeChange();
    void TrackbarExpTimeChanging(int position);
    void TrackbarOpticblackChanging(int position);
    void TrackbarGainChanging(int position);
    void EditAvgNumChanging(int value);
    void BtnFrameTimeClick();
    void BtnPWDOKClick();
    void BtnPWDCancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildModeGroups();
    void buildExposureGroup();
    void buildOtherGroups();
    void buildAccessPanel();
    void connectHandlers();
    void layOutMode(uint8_t mode);
    void syncOperationMode();
    void syncExposure();
    void syncOpticBlack();
    void syncGain();
    void syncAverage();
    void syncControl(int32_t kind);

    TCamera *device_;
    TDeviceFrameCallBack CCDCallback_ = nullptr;
    TDeviceSpectroFrameCallBack SpectroCallback_ = nullptr;
    TDeferredSettings pending_;
    Gray8Frame FrameBitmap_;
    TImageForm *ImageForm_ = nullptr;

    QGroupBox *RadioGroupOperationMode = nullptr;
    QButtonGroup *operationModeItems_ = nullptr;
    QGroupBox *RadioGroupWorkMode = nullptr;
    QButtonGroup *workModeItems_ = nullptr;
    QComboBox *ComboBoxExpTimeRange = nullptr;
    QSlider *TrackbarExpTime = nullptr;
    QLabel *labelExpTime = nullptr;
    QSlider *TrackbarOpticblack = nullptr;
    QLabel *LabelOpticBlack = nullptr;
    QGroupBox *GroupGain = nullptr;
    QSlider *TrackbarGain = nullptr;
    QSpinBox *EditAvgNum = nullptr;
    QSpinBox *EditFrameTime = nullptr;
    QFrame *PanelPwd = nullptr;
    QLineEdit *EditPWD = nullptr;
};

} // namespace nox
