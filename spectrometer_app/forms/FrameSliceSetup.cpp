/*
 * Builds the slice setup page: a count edit with its Set button, a combo box that lists the
 * slices, a group box that shows one slice editor, and a Set button that stores that editor's
 * rows. SliceFrames holds one TSliceFrame per slice, indexed by slice number. place() swaps which
 * editor sits in the group box and falls back to the design-time SliceFrame1, which has no device.
 * A count change is first put to the engine; only when it succeeds are all editors deleted and
 * rebuilt with empty rows, and the main form's data sources reset. Combo index i always stands for
 * slice i + 1.
 */
#include "FrameSliceSetup.h"

#include "GlobalVars.h"
#include "Main.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace nox
{

namespace
{

// The count edit accepts -9999..9999; ChangeSliceCount decides whether a count is taken.
constexpr int SliceNumEditLimit = 9999;

// Items are added in slice order, so the item at index i names slice i + 1.
QString sliceItem(int32_t k)
{
    return "Spectrometer Slice Index: " + QString::number(k);
}

} // namespace

TSliceSetupFrame::TSliceSetupFrame(QWidget *owner, TCamera *device) : QFrame(owner), device_(device)
{
    setObjectName("SliceSetupFrame");
    auto *layout = new QVBoxLayout(this);
    auto *count = new QHBoxLayout;
    auto *label = new QLabel("Slices Num", this);
    label->setObjectName("RzLabel1");
    count->addWidget(label);
    EditSliceNum = new QSpinBox(this);
    EditSliceNum->setObjectName("EditSliceNum");
    EditSliceNum->setRange(-SliceNumEditLimit, SliceNumEditLimit);
    EditSliceNum->setGroupSeparatorShown(true);
    EditSliceNum->setButtonSymbols(QAbstractSpinBox::NoButtons);
    count->addWidget(EditSliceNum, 1);
    auto *setCount = new QPushButton("Set", this);
    setCount->setObjectName("BtnSetSliceNum");
    count->addWidget(setCount);
    layout->addLayout(count);

    ComboBoxSlice = new QComboBox(this);
    ComboBoxSlice->setObjectName("ComboBoxSlice");
    layout->addWidget(ComboBoxSlice);
    GroupBoxSlice = new QGroupBox(this);
    GroupBoxSlice->setObjectName("GroupBoxSlice");
    (new QVBoxLayout(GroupBoxSlice))->setContentsMargins(0, 0, 0, 0);
    // Created without a device, so its edits and check box change nothing. It fills the area
    // whenever no slice editor is placed.
    SliceFrame1 = new TSliceFrame(GroupBoxSlice, nullptr);
    GroupBoxSlice->layout()->addWidget(SliceFrame1);
    placed_ = SliceFrame1;
    layout->addWidget(GroupBoxSlice);
    auto *setRect = new QPushButton("Set", this);
    setRect->setObjectName("BtnSetSliceRect");
    layout->addWidget(setRect);
    layout->addStretch(1);

    connect(setCount, &QPushButton::clicked, this, &TSliceSetupFrame::BtnSetSliceNumClick);
    // Adding and clearing items also emits this signal; those steps run under QSignalBlocker, so
    // ComboBoxSliceChange runs for the operator's choices.
    connect(ComboBoxSlice, &QComboBox::currentIndexChanged, this,
            &TSliceSetupFrame::ComboBoxSliceChange);
    connect(setRect, &QPushButton::clicked, this, &TSliceSetupFrame::BtnSetSliceRectClick);

    // A device without slices keeps the design-time editor in place and leaves the combo box
    // empty.
    if (device_ == nullptr || device_->SliceCount() <= 0) return;
    EditSliceNum->setValue(device_->SliceCount());
    const QSignalBlocker blocker(ComboBoxSlice);
    for (int32_t k = 1; k <= device_->SliceCount(); ++k) {
        const TCCDSlice *slice = device_->Slice(k);
        // A slot with no slice object gets a default-initialised rectangle.
        const tSLICERect rect = slice != nullptr ? slice->SliceRect() : tSLICERect{};
        addEditor(k, {rect.StartRowNum, rect.RowNum});
    }
    // The blocker is still alive, so no signal fires; place is called directly to show slice 1.
    ComboBoxSlice->setCurrentIndex(0);
    place(SliceFrame(1));
}

TSliceSetupFrame::~TSliceSetupFrame()
{
    if (SliceSetupFrame == this) SliceSetupFrame = nullptr;
}

// Valid numbers are 1..MaxSlices; element 0 of the array is never filled.
TSliceFrame *TSliceSetupFrame::SliceFrame(int32_t k) const
{
    if (k < 1 || k > MaxSlices) return nullptr;
    return SliceFrames[static_cast<std::size_t>(k)];
}

// Each editor is parented to the group box but hidden, and only place() shows one. It reads
// device_->ColumnNum(), so callers check device_ first.
void TSliceSetupFrame::addEditor(int32_t k, TSliceRows rows)
{
    ComboBoxSlice->addItem(sliceItem(k));
    auto *editor = new TSliceFrame(GroupBoxSlice, device_);
    editor->setObjectName("SliceAreaFrame_" + QString::number(k));
    editor->SetSliceNo(k);
    editor->SetRows(rows);
    editor->SetColumnCount(device_->ColumnNum());
    editor->SetShowSlice(false);
    editor->hide();
    SliceFrames[static_cast<std::size_t>(k)] = editor;
}

// One editor fills the slice area; the design-time one when no slice has an editor.
void TSliceSetupFrame::place(TSliceFrame *editor)
{
    // Placing the editor that is already shown does nothing, which keeps the layout from holding
    // it twice.
    TSliceFrame *shown = editor != nullptr ? editor : SliceFrame1;
    if (placed_ == shown) return;
    GroupBoxSlice->layout()->removeWidget(placed_);
    placed_->hide();
    GroupBoxSlice->layout()->addWidget(shown);
    shown->show();
    placed_ = shown;
}

// place(nullptr) runs first, so placed_ points at SliceFrame1 before the editors are deleted;
// otherwise a later place would remove and hide a freed editor. Deleting a null slot does nothing.
void TSliceSetupFrame::freeEditors()
{
    place(nullptr);
    for (TSliceFrame *&editor : SliceFrames) {
        delete editor;
        editor = nullptr;
    }
    const QSignalBlocker blocker(ComboBoxSlice);
    ComboBoxSlice->clear();
}

void TSliceSetupFrame::BtnSetSliceNumClick()
{
    const int32_t n = EditSliceNum->value();
    // Typing the current count changes nothing.
    if (device_ == nullptr || n == device_->SliceCount()) return;
    // The engine stores the count first: a count it refuses leaves the slices as they are.
    if (ChangeSliceCount(*device_, n) != 1) return;
    freeEditors();
    const QSignalBlocker blocker(ComboBoxSlice);
    // New slices start with default rows, not rows read from the device.
    for (int32_t k = 1; k <= n; ++k) addEditor(k, {});
    // For n of 0 or less the combo box stays empty with no selection, and place shows SliceFrame1
    // because SliceFrame(1) is then null.
    ComboBoxSlice->setCurrentIndex(n >= 1 ? 0 : -1);
    place(SliceFrame(1));
    // Sources chosen against the old slices are cleared through the main form, when one exists.
    if (FrmMain != nullptr) FrmMain->ResetDataSources();
}

void TSliceSetupFrame::ComboBoxSliceChange()
{
    const int i = ComboBoxSlice->currentIndex();
    if (i < 0 || device_ == nullptr) return;
    // Index 0 selects slice 1, and so on.
    TSliceFrame *editor = SliceFrame(i + 1);
    if (editor == nullptr) return;
    place(editor);
    // Rows typed but not stored are dropped when the operator comes back to a slice.
    if (const TCCDSlice *slice = device_->Slice(i + 1))
        editor->SetRows({slice->SliceRect().StartRowNum, slice->SliceRect().RowNum});
}

// Stores the rows the chosen slice's editor shows. Those rows were limited only when the operator
// left the edits.
void TSliceSetupFrame::BtnSetSliceRectClick()
{
    const int i = ComboBoxSlice->currentIndex();
    if (i < 0 || device_ == nullptr) return;
    if (const TSliceFrame *editor = SliceFrame(i + 1))
        StoreSliceRows(*device_, i + 1, editor->Rows());
}

} // namespace nox
