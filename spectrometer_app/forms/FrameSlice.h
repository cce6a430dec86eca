#pragma once
// The editor of one slice: its start row and row count (the columns are always the whole CCD
// width) and whether the camera image highlights its rows.

#include "SliceSetup.h"

#include <QFrame>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

namespace nox
{

class TSliceFrame : public QFrame
{
    Q_OBJECT
public:
    /// Without a device the editor changes nothing on leaving its edits or ticking its box.
    TSliceFrame(QWidget *owner, TCamera *device);

    int32_t SliceNo() const { return SliceNo_; }
    /// Slice `k` (1..32): its number and the group's caption "SLICE RECT:" + k.
    void SetSliceNo(int32_t k);
    TSliceRows Rows() const;
    void SetRows(TSliceRows rows);
    void SetColumnCount(int32_t columns);
    void SetShowSlice(bool show);

    /// Keep the band on the CCD; the focus returns to the edit that had to change.
    void EditStartRowExit();
    void EditRowNumExit();
    void CheckShowSliceClick();

private:
    void limitRows(SliceRowEdit left);

    TCamera *device_ = nullptr;
    int32_t SliceNo_ = 1;
    QGroupBox *GroupBoxSliceRect = nullptr;
    QSpinBox *EditStartRow = nullptr;
    QLineEdit *EditStartCol = nullptr;
    QSpinBox *EditRowNum = nullptr;
    QLineEdit *EditColNum = nullptr;
    QCheckBox *CheckShowSlice = nullptr;
};

} // namespace nox
