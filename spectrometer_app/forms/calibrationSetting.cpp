/*
 * Dialog that lists the calibration sets of a wavelength-set file and lets the operator add, edit,
 * overwrite and delete them. The left side shows set names with their section keys. The right side
 * is a stack holding a read-only detail page of the selected set's wavelengths and an edit page,
 * where a draft list is built from Mercury or Argon lamp lines. Every successful write goes back
 * through FormShow, which reloads file_, rebuilds the list and returns to the detail page. Sets
 * numbered up to ProtectedSetCount cannot be edited or deleted from the list. The dialog registers
 * itself in the global FrmCalibrationSetting, which WavCalibPage uses to open it.
 */
#include "calibrationSetting.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nox
{

// Null until a dialog is constructed; the most recently constructed dialog is the one registered.
TFrmCalibrationSetting *FrmCalibrationSetting = nullptr;

namespace
{

// Position of "Mercury" in the lamp combo; any other index means the Argon lines.
constexpr int MercuryItem = 0;
constexpr int RowHeight = 22;

// Every grid is read-only and starts with no rows; its contents change only through fillGrid,
// setRow and the buttons.
QTableWidget *newGrid(QWidget *parent, const char *name, bool header)
{
    auto *grid = new QTableWidget(0, 2, parent);
    grid->setObjectName(name);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(RowHeight);
    grid->horizontalHeader()->setVisible(header);
    // Labels and section names take what they need; the names and wavelengths the rest.
    grid->horizontalHeader()->setSectionResizeMode(0, header ? QHeaderView::Stretch
                                                             : QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setSectionResizeMode(1, header ? QHeaderView::ResizeToContents
                                                             : QHeaderView::Stretch);
    return grid;
}

QToolButton *newToolButton(QWidget *parent, const char *name, QStyle::StandardPixmap icon,
                           const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    return button;
}

QPushButton *newButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// setItem takes ownership of the new items and deletes any items already in those cells.
void setRow(QTableWidget *grid, int row, const std::string &first, const std::string &second)
{
    grid->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(first)));
    grid->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(second)));
}

// The row count is set first, so surplus rows are dropped; e.g. three entries give rows 0..2, and
// an empty vector gives no rows.
void fillGrid(QTableWidget *grid, const std::vector<LabelledValue> &rows)
{
    grid->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        setRow(grid, static_cast<int>(i), rows[i].Label, rows[i].Value);
}

} // namespace

// file_ and separator_ get the same separator, so parsing the file and formatting or reading
// values in the grids agree.
TFrmCalibrationSetting::TFrmCalibrationSetting(Prompter &prompter, std::string path, char separator,
                                               QWidget *parent)
    : QDialog(parent), prompter_(prompter), file_(std::move(path), separator), separator_(separator)
{
    setObjectName("FrmCalibrationSetting");
    setWindowTitle("Calibration Setting");
    setFixedSize(608, 301);
    buildSetList();
    // Must follow buildSetList, because the edit page is added to PgCtrlSet, which buildSetList
    // creates.
    buildEditPage();
    FrmCalibrationSetting = this;
}

TFrmCalibrationSetting::~TFrmCalibrationSetting()
{
    // Cleared only if it still points here, so a newer dialog's registration is left in place.
    if (FrmCalibrationSetting == this) FrmCalibrationSetting = nullptr;
}

void TFrmCalibrationSetting::buildSetList()
{
    auto *top = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel("Cal. Set", this));
    bar->addStretch(1);
    ToolBarBtnAddSet =
        newToolButton(this, "ToolBarBtnAddSet", QStyle::SP_FileDialogNewFolder, "Add Set");
    ToolBarBtnDelSet = newToolButton(this, "ToolBarBtnDelSet", QStyle::SP_TrashIcon, "Delete Set");
    bar->addWidget(ToolBarBtnAddSet);
    bar->addWidget(ToolBarBtnDelSet);
    left->addLayout(bar);
    StringGridCalibSet = newGrid(this, "StringGridCalibSet", true);
    StringGridCalibSet->setHorizontalHeaderLabels({"Set Name", "Set Index"});
    left->addWidget(StringGridCalibSet, 1);
    BitBtnCalibSetEdit = newButton(this, "BitBtnCalibSetEdit", "Edit");
    left->addWidget(BitBtnCalibSetEdit);
    top->addLayout(left, 5);

    auto *right = new QVBoxLayout;
    auto *exitRow = new QHBoxLayout;
    exitRow->addStretch(1);
    BitBtnClose = newButton(this, "BitBtnClose", "Exit");
    exitRow->addWidget(BitBtnClose);
    right->addLayout(exitRow);
    PgCtrlSet = new QStackedWidget(this);
    PgCtrlSet->setObjectName("PgCtrlSet");
    // Created without a parent; PgCtrlSet->addWidget reparents it.
    TabShtCalibDetail = new QWidget;
    TabShtCalibDetail->setObjectName("TabShtCalibDetail");
    StringGridSetDetail = newGrid(TabShtCalibDetail, "StringGridSetDetail", false);
    auto *detail = new QVBoxLayout(TabShtCalibDetail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->addWidget(StringGridSetDetail);
    PgCtrlSet->addWidget(TabShtCalibDetail);
    right->addWidget(PgCtrlSet, 1);
    top->addLayout(right, 7);

    connect(ToolBarBtnAddSet, &QToolButton::clicked, this,
            &TFrmCalibrationSetting::ToolBarBtnAddSetClick);
    connect(ToolBarBtnDelSet, &QToolButton::clicked, this,
            &TFrmCalibrationSetting::ToolBarBtnDelSetClick);
    // Only the new row is passed on; it is -1 when the grid has no current cell, and the handler
    // ignores that.
    connect(StringGridCalibSet, &QTableWidget::currentCellChanged, this,
            [this](int row) { StringGridCalibSetSelectCell(row); });
    connect(BitBtnCalibSetEdit, &QPushButton::clicked, this,
            &TFrmCalibrationSetting::BitBtnCalibSetEditClick);
    connect(BitBtnClose, &QPushButton::clicked, this, &TFrmCalibrationSetting::BitBtnCloseClick);
}

void TFrmCalibrationSetting::buildEditPage()
{
    TabShtSetEdit = new QWidget;
    TabShtSetEdit->setObjectName("TabShtSetEdit");
    auto *page = new QHBoxLayout(TabShtSetEdit);
    page->setContentsMargins(0, 0, 0, 0);

    auto *set = new QVBoxLayout;
    set->addWidget(new QLabel("Calibration Set Name", TabShtSetEdit));
    EditSetName = new QLineEdit(TabShtSetEdit);
    EditSetName->setObjectName("EditSetName");
    set->addWidget(EditSetName);
    StringGridSetEdit = newGrid(TabShtSetEdit, "StringGridSetEdit", false);
    set->addWidget(StringGridSetEdit, 1);
    auto *buttons = new QHBoxLayout;
    BitBtnSave = newButton(TabShtSetEdit, "BitBtnSave", "Save");
    BitBtnCancel = newButton(TabShtSetEdit, "BitBtnCancel", "Cancel");
    buttons->addWidget(BitBtnSave);
    buttons->addWidget(BitBtnCancel);
    set->addLayout(buttons);
    page->addLayout(set, 1);

    auto *arrows = new QVBoxLayout;
    arrows->addStretch(1);
    BitBtnAddWavelength =
        newToolButton(TabShtSetEdit, "BitBtnAddWavelength", QStyle::SP_ArrowLeft, "Add Wavelength");
    BitBtnRemoveWavelength = newToolButton(TabShtSetEdit, "BitBtnRemoveWavelength",
                                           QStyle::SP_ArrowRight, "Remove Wavelength");
    arrows->addWidget(BitBtnAddWavelength);
    arrows->addWidget(BitBtnRemoveWavelength);
    arrows->addStretch(1);
    page->addLayout(arrows);

    auto *lamp = new QVBoxLayout;
    lamp->addWidget(new QLabel("Lamp Type", TabShtSetEdit));
    ComboBoxlampType = new QComboBox(TabShtSetEdit);
    ComboBoxlampType->setObjectName("ComboBoxlampType");
    ComboBoxlampType->addItems({"Mercury", "Argon"});
    ComboBoxlampType->setCurrentIndex(MercuryItem);
    lamp->addWidget(ComboBoxlampType);
    StringGridLampData = newGrid(TabShtSetEdit, "StringGridLampData", false);
    lamp->addWidget(StringGridLampData, 1);
    page->addLayout(lamp, 1);
    PgCtrlSet->addWidget(TabShtSetEdit);

    connect(BitBtnSave, &QPushButton::clicked, this, &TFrmCalibrationSetting::BitBtnSaveClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &TFrmCalibrationSetting::BitBtnCancelClick);
    connect(ComboBoxlampType, &QComboBox::currentIndexChanged, this,
            &TFrmCalibrationSetting::ComboBoxlampTypeChange);
    connect(BitBtnAddWavelength, &QToolButton::clicked, this,
            &TFrmCalibrationSetting::BitBtnAddWavelengthClick);
    connect(StringGridLampData, &QTableWidget::cellDoubleClicked, this,
            &TFrmCalibrationSetting::BitBtnAddWavelengthClick);
    connect(BitBtnRemoveWavelength, &QToolButton::clicked, this,
            &TFrmCalibrationSetting::BitBtnRemoveWavelengthClick);
    // Opening the edit page resets it (lamp lines, name, draft); every page change also enables or
    // disables the set list.
    connect(PgCtrlSet, &QStackedWidget::currentChanged, this, [this] {
        if (PgCtrlSet->currentWidget() == TabShtSetEdit) TabShtSetEditShow();
        PgCtrlSetPageChange();
    });
}

void TFrmCalibrationSetting::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs after the base showEvent so the dialog is re-centred over its parent on each show.
    if (parentWidget() != nullptr) move(parentWidget()->geometry().center() - rect().center());
    FormShow();
}

std::string TFrmCalibrationSetting::cellText(const QTableWidget *grid, int row, int column) const
{
    const QTableWidgetItem *item = grid->item(row, column);
    // A cell with no item reads as an empty string, which is how the blank placeholder rows are
    // recognised.
    return item == nullptr ? std::string() : item->text().toStdString();
}

void TFrmCalibrationSetting::FormShow()
{
    // Reloaded on every show, so the list follows the file on disk rather than an earlier read.
    file_.Reload();
    const int32_t n = file_.TotalCount();
    // The old current row is kept and clamped into the new range: e.g. row 5 with three sets
    // becomes row 2, and -1 becomes 0.
    const int current = StringGridCalibSet->currentRow();
    // Blocks currentCellChanged through the end of the function; the selection handler is called
    // explicitly instead.
    QSignalBlocker quiet(StringGridCalibSet);
    StringGridCalibSet->clearContents();
    // At least one row even with no sets, so the clamp range is never empty; that row stays blank.
    StringGridCalibSet->setRowCount(std::max(n, 1));
    for (int32_t k = 1; k <= n; ++k) {
        const std::string section = CalibSetSection(k);
        setRow(StringGridCalibSet, k - 1, file_.Name(section).value_or(section), section);
    }
    const int row = std::clamp(current, 0, StringGridCalibSet->rowCount() - 1);
    StringGridCalibSet->setCurrentCell(row, 0);
    // Showing the details page raises currentChanged, which re-enables the set list if the edit
    // page was open.
    PgCtrlSet->setCurrentWidget(TabShtCalibDetail);
    BitBtnCalibSetEdit->setEnabled(false);
    StringGridCalibSetSelectCell(row);
    ToolBarBtnAddSet->setEnabled(true);
}

void TFrmCalibrationSetting::StringGridCalibSetSelectCell(int row)
{
    if (row < 0) return;
    // Rows are 0-based and set numbers 1-based, so row r is set r+1; if ProtectedSetCount is 3,
    // rows 0 to 2 can be neither edited nor deleted.
    const bool editable = row + 1 > ProtectedSetCount;
    ToolBarBtnDelSet->setEnabled(editable);
    BitBtnCalibSetEdit->setEnabled(editable);
    // Column 1 holds the section key; the blank placeholder row gives an empty key and therefore
    // no wavelengths.
    const std::string section = cellText(StringGridCalibSet, row, 1);
    const auto rows = section.empty() ? std::vector<LabelledValue>{}
                                      : LabelledValues(file_.Wavelengths(section), "W", separator_);
    StringGridSetDetail->clearContents();
    // An empty set is still shown as one blank row.
    fillGrid(StringGridSetDetail, rows.empty() ? std::vector<LabelledValue>(1) : rows);
}

void TFrmCalibrationSetting::ToolBarBtnAddSetClick()
{
    // Add and Delete stay disabled until FormShow runs again after a save or Cancel.
    showEditPage();
    ToolBarBtnAddSet->setEnabled(false);
    ToolBarBtnDelSet->setEnabled(false);
}

void TFrmCalibrationSetting::showEditPage()
{
    // Already on the edit page: nothing is reset.
    if (PgCtrlSet->currentWidget() == TabShtSetEdit) return;
    PgCtrlSet->setCurrentWidget(TabShtSetEdit);
}

void TFrmCalibrationSetting::PgCtrlSetPageChange()
{
    // The list is locked while editing so the selected set cannot change under the draft.
    StringGridCalibSet->setEnabled(PgCtrlSet->currentWidget() != TabShtSetEdit);
}

void TFrmCalibrationSetting::TabShtSetEditShow()
{
    // Refills the lamp lines for the current lamp type, then clears the name and the draft.
    ComboBoxlampTypeChange();
    EditSetName->clear();
    draft_.Reset();
    showDraft();
}

void TFrmCalibrationSetting::showDraft()
{
    StringGridSetEdit->clearContents();
    fillGrid(StringGridSetEdit, draft_.Rows());
}

void TFrmCalibrationSetting::ComboBoxlampTypeChange()
{
    const auto lines = ComboBoxlampType->currentIndex() == MercuryItem
                           ? std::span<const double>(MercuryLines)
                           : std::span<const double>(ArgonLines);
    StringGridLampData->clearContents();
    fillGrid(StringGridLampData, LabelledValues(lines, "w", separator_));
}

void TFrmCalibrationSetting::BitBtnCalibSetEditClick()
{
    const int row = StringGridCalibSet->currentRow();
    if (row + 1 <= ProtectedSetCount) return;
    // The page switch resets the name and the draft first, so filling them from the selected set
    // must come after it.
    showEditPage();
    EditSetName->setText(QString::fromStdString(cellText(StringGridCalibSet, row, 0)));
    std::vector<LabelledValue> rows;
    // The draft is copied from the detail grid's text, including its blank placeholder row when
    // the set is empty.
    for (int r = 0; r < StringGridSetDetail->rowCount(); ++r)
        rows.push_back({cellText(StringGridSetDetail, r, 0), cellText(StringGridSetDetail, r, 1)});
    draft_.Assign(std::move(rows));
    showDraft();
}

void TFrmCalibrationSetting::BitBtnAddWavelengthClick()
{
    // Adds the wavelength text from column 1 of the selected lamp line; double-clicks reach here
    // too, and their cell arguments are ignored.
    const int row = StringGridLampData->currentRow();
    if (row < 0) return;
    draft_.Add(cellText(StringGridLampData, row, 1));
    showDraft();
}

void TFrmCalibrationSetting::BitBtnRemoveWavelengthClick()
{
    draft_.Remove(StringGridSetEdit->currentRow());
    showDraft();
}

// Names of every listed row, including a blank one when the file has no sets.
std::vector<std::string> TFrmCalibrationSetting::listedNames() const
{
    std::vector<std::string> names;
    for (int r = 0; r < StringGridCalibSet->rowCount(); ++r)
        names.push_back(cellText(StringGridCalibSet, r, 0));
    return names;
}

void TFrmCalibrationSetting::BitBtnSaveClick()
{
    const std::string name = EditSetName->text().toStdString();
    // The name is not trimmed, so a name made only of spaces is accepted.
    if (name.empty()) {
        prompter_.Message(this, "Please Enter Set Name!");
        return;
    }
    saveSet(name);
}

void TFrmCalibrationSetting::saveSet(const std::string &name)
{
    // FindSetByName returns 0 when no listed row has the name, otherwise the set number that
    // OverwriteSet takes.
    const int32_t existing = FindSetByName(listedNames(), name);
    // The overwrite question comes before the empty-draft check, so saving an empty draft under an
    // existing name still asks and then writes nothing.
    if (existing != 0 && !confirmOverwrite()) return;
    if (draft_.ValueCount() == 0) return;
    // A failure message means no value list is written and the edit page stays as it is.
    const RealsOrMessage values = draft_.SortedValues(separator_);
    if (!values.Message.empty()) {
        prompter_.Message(this, QString::fromStdString(values.Message));
        return;
    }
    // A new name is appended as a new set; an existing one is replaced in place under the same
    // number.
    afterWrite(existing == 0 ? file_.AppendSet(name, values.Values)
                             : file_.OverwriteSet(existing, name, values.Values));
}

// Any set, one of the three that come with the file too, is overwritten once the operator
// agrees: only editing and deleting spare those.
bool TFrmCalibrationSetting::confirmOverwrite()
{
    return prompter_.Question(this, "OverWrite the Setting?", QuestionKind::Confirmation);
}

// A refused write leaves the file as it was and the page as the operator left it.
void TFrmCalibrationSetting::afterWrite(bool written)
{
    // Success rebuilds the list from the file and returns to the details page.
    if (written) {
        FormShow();
        return;
    }
    const QString path = QString::fromStdString(file_.Path());
    prompter_.Message(this, QString("Unable to write to %1").arg(path));
}

void TFrmCalibrationSetting::ToolBarBtnDelSetClick()
{
    const int row = StringGridCalibSet->currentRow();
    // Protected sets, and no current row at all (-1 gives 0), leave the file untouched.
    if (row + 1 <= ProtectedSetCount) return;
    const std::string section = cellText(StringGridCalibSet, row, 1);
    // The blank placeholder row has no section key, so there is nothing to delete.
    if (section.empty()) return;
    const QString question = QString::fromStdString("Delete Cal.Set:" + section + "?");
    if (!prompter_.Question(this, question, QuestionKind::Warning)) return;
    // DeleteSet gets both the section key and the 1-based set number of the row.
    afterWrite(file_.DeleteSet(section, row + 1));
}

void TFrmCalibrationSetting::BitBtnCancelClick()
{
    // Cancel discards the edit by rebuilding from the file and returning to the details page; the
    // draft itself is reset the next time the edit page opens.
    FormShow();
}

void TFrmCalibrationSetting::BitBtnCloseClick()
{
    // Closes the dialog; ToolBarCalibSetClick reloads the set names after exec returns, however
    // the dialog was closed.
    accept();
}

} // namespace nox
