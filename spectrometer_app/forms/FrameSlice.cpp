/*
 * Builds the editor of one slice: a group box captioned with the slice number, spin boxes for the
 * start row and the row count, read-only fields for the start column and the column count, and a
 * check box. When the operator leaves a row edit, the pair goes with the device's row count to
 * LimitSliceRows. A returned pair is written back, and the focus goes back to the edit that was
 * left. Ticking the box sets the rectangle display of the device's slice with this editor's
 * number. Without a device both handlers return at once.
 */
#include "FrameSlice.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace nox
{

namespace
{

// Upper bound of the row spin boxes; the device's real row count is applied only when an edit is
// left, through limitRows.
constexpr int MaxRowEdit = 99999;

// Puts a label in column 0 and a spin box without arrows in column 1 of the given row. Both are
// parented to the grid's widget, so the grid must already be set on a widget.
QSpinBox *addRowEdit(QGridLayout *grid, int row, const char *name, const QString &label)
{
    auto *parent = grid->parentWidget();
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto *edit = new QSpinBox(parent);
    edit->setObjectName(name);
    edit->setRange(0, MaxRowEdit); // rows are never negative
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    grid->addWidget(edit, row, 1);
    return edit;
}

// The read-only counterpart, which starts as "0". SetColumnCount later fills the column-count
// field; nothing here changes the start column.
QLineEdit *addReadOnly(QGridLayout *grid, int row, const char *name, const QString &label)
{
    auto *parent = grid->parentWidget();
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto *edit = new QLineEdit("0", parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    grid->addWidget(edit, row, 1);
    return edit;
}

} // namespace

// A null device leaves device_ null, and then limitRows and CheckShowSliceClick do nothing.
TSliceFrame::TSliceFrame(QWidget *owner, TCamera *device) : QFrame(owner)
{
    if (device != nullptr) device_ = device;
    setObjectName("SliceFrame1");
    GroupBoxSliceRect = new QGroupBox("SLICE RECT:1", this);
    GroupBoxSliceRect->setObjectName("GroupBoxSliceRect");
    auto *grid = new QGridLayout(GroupBoxSliceRect);
    EditStartRow = addRowEdit(grid, 0, "EditStartRow", "Start Row(Pixel)");
    EditStartCol = addReadOnly(grid, 1, "EditStartCol", "Start Column");
    EditRowNum = addRowEdit(grid, 2, "EditRowNum", "Row Number(Pixel)");
    EditColNum = addReadOnly(grid, 3, "EditColNum", "Column Number");
    CheckShowSlice = new QCheckBox("Show Slice Rect", GroupBoxSliceRect);
    CheckShowSlice->setObjectName("CheckShowSlice");
    grid->addWidget(CheckShowSlice, 4, 0, 1, 2);
    // Row 5 takes the spare height, so the fields stay at the top of the group.
    grid->setRowStretch(5, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GroupBoxSliceRect);

    // editingFinished fires on Enter or when the focus leaves, so the limits are checked as the
    // operator moves away from a row edit.
    connect(EditStartRow, &QSpinBox::editingFinished, this, &TSliceFrame::EditStartRowExit);
    connect(EditRowNum, &QSpinBox::editingFinished, this, &TSliceFrame::EditRowNumExit);
    connect(CheckShowSlice, &QCheckBox::clicked, this, &TSliceFrame::CheckShowSliceClick);
}

// Only the number and the caption change; rows and the check box keep their values until SetRows
// and SetShowSlice are called.
void TSliceFrame::SetSliceNo(int32_t k)
{
    SliceNo_ = k;
    GroupBoxSliceRect->setTitle("SLICE RECT:" + QString::number(k));
}

TSliceRows TSliceFrame::Rows() const
{
    return {EditStartRow->value(), EditRowNum->value()};
}

// setValue clamps to 0..99999 and does not emit editingFinished, so rows set from code are not
// checked against the device.
void TSliceFrame::SetRows(TSliceRows rows)
{
    EditStartRow->setValue(rows.StartRow);
    EditRowNum->setValue(rows.RowCount);
}

void TSliceFrame::SetColumnCount(int32_t columns)
{
    EditColNum->setText(QString::number(columns));
}

void TSliceFrame::SetShowSlice(bool show)
{
    CheckShowSlice->setChecked(show);
}

void TSliceFrame::EditStartRowExit()
{
    limitRows(SliceRowEdit::StartRow);
}

void TSliceFrame::EditRowNumExit()
{
    limitRows(SliceRowEdit::RowCount);
}

// Passes the edit that was left, so LimitSliceRows knows which value to adjust. When it returns no
// pair, the edits stay as typed and the focus is not moved.
void TSliceFrame::limitRows(SliceRowEdit left)
{
    if (device_ == nullptr) return;
    const auto limited = LimitSliceRows(Rows(), device_->RowNum(), left);
    if (!limited) return;
    SetRows(*limited);
    (left == SliceRowEdit::StartRow ? EditStartRow : EditRowNum)->setFocus();
}

// The slice is looked up by number on each click, so a number the device no longer has makes the
// click do nothing.
void TSliceFrame::CheckShowSliceClick()
{
    if (device_ == nullptr) return;
    if (TCCDSlice *slice = device_->Slice(SliceNo_))
        slice->SetShowRect(CheckShowSlice->isChecked());
}

} // namespace nox
