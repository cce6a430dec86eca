/*
 * Runs the data source manager window. It creates spectrum display forms in the global
 * SpectroDisplayForms slots, lists their sources in a table and edits them through TSourceEditors.
 * Form number n uses slot n - 1, and only the first listedSlots() slots are used: the device's
 * slice count, clamped to MaxDisplayForms. The constructor frees every form and clears
 * DataSourceTable, so the window starts from nothing. RefreshSourceTable rebuilds the table and
 * the control frame's form items; a table click loads the editors, and OK writes them back and
 * refreshes.
 */
#include "UnitDataManageCenter.h"

#include "FrameSpectroCtrl.h"
#include "GlobalVars.h"
#include "Main.h"
#include "UnitSpectroDisplay.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>

#include <algorithm>

namespace nox
{

// Cleared by the destructor when it still points at the window being destroyed.
TFrmDataDeviceManagement *FrmDataDeviceManagement = nullptr;

namespace
{

// One column per header set in the constructor.
constexpr int TableColumns = 5;

void freeDisplayForm(std::size_t slot)
{
    // The slot empties first, so nothing the form does while it goes finds it listed.
    TFrmSpectroDisplay *form = std::exchange(SpectroDisplayForms[slot], nullptr);
    // An empty slot gives null, and deleting null does nothing.
    delete form;
}

} // namespace

void FreeAllDisplayForms()
{
    // Walks every slot, whatever the device's slice count.
    for (std::size_t slot = 0; slot < SpectroDisplayForms.size(); ++slot) freeDisplayForm(slot);
}

TFrmDataDeviceManagement::TFrmDataDeviceManagement(Prompter &prompter, QWidget *owner,
                                                   const std::unique_ptr<TCamera> *device)
    : QWidget(owner, Qt::Window), prompter_(prompter), table_(TableColumns)
{
    setObjectName("FrmDataDeviceManagement");
    setWindowTitle("Data Source Manager");
    resize(820, 360);
    // Frees all forms and clears the global count and source table before the window is built.
    FreeAllDisplayForms();
    DisplayFormCount = 0;
    DataSourceTable.fill({});

    auto *layout = new QHBoxLayout(this);
    StringGridFrmList = new QTableView(this);
    StringGridFrmList->setObjectName("StringGridFrmList");
    StringGridFrmList->setModel(&table_);
    StringGridFrmList->verticalHeader()->setVisible(false);
    StringGridFrmList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    StringGridFrmList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridFrmList->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(StringGridFrmList, &QTableView::clicked, this,
            [this](const QModelIndex &index) { StringGridFrmListClick(index.row() + 1); });
    auto *group = new QGroupBox("Spectrum Display Form", this);
    auto *grid = new QGridLayout(group);
    Editors = TSourceEditors::Build(group, grid, "Form Index");
    // A stretch row below the editors keeps them at the top of the group.
    grid->setRowStretch(grid->rowCount(), 1);
    layout->addWidget(StringGridFrmList, 1);
    layout->addWidget(group);
    connect(Editors.BtnOK, &QPushButton::clicked, this, &TFrmDataDeviceManagement::BtnOKClick);

    // Without a device, the source lists, table headers and operation list stay empty.
    if (device == nullptr) return;
    device_ = device;
    Editors.FillSources(this->device());
    table_.SetHeaders({"No.", "Display Form", "Series No.", "Device Index", "Spectrometer Index"});
    Editors.FillOperations();
}

TFrmDataDeviceManagement::~TFrmDataDeviceManagement()
{
    if (FrmDataDeviceManagement == this) FrmDataDeviceManagement = nullptr;
}

int32_t TFrmDataDeviceManagement::listedSlots() const
{
    // A slice count of 0 gives no slots; one above MaxDisplayForms gives MaxDisplayForms.
    return device() == nullptr ? 0
                               : std::clamp<int32_t>(device()->SliceCount(), 0, MaxDisplayForms);
}

int32_t TFrmDataDeviceManagement::AddSpectroDisplayForm()
{
    // The first empty listed slot gets the form: with forms 1 and 3 open, the new form is 2. The
    // result is 0 when every listed slot is taken.
    for (int32_t n = 1; n <= listedSlots(); ++n) {
        TFrmSpectroDisplay *&slot = SpectroDisplayForms[std::size_t(n - 1)];
        if (slot != nullptr) continue;
        ++DisplayFormCount;
        // The form has no parent; freeDisplayForm deletes it.
        slot = new TFrmSpectroDisplay(prompter_, nullptr, device_);
        slot->SetFormIndex(n);
        slot->setObjectName("SpectroFrm_" + QString::number(n));
        slot->setWindowTitle("SpectroDisplayForm_" + QString::number(n));
        slot->show();
        RefreshSourceTable();
        return n;
    }
    return 0;
}

void TFrmDataDeviceManagement::UpdateSpectroDisplays(const TOutputDataProperty &DataProperty)
{
    for (int32_t slot = 0; slot < listedSlots(); ++slot) {
        TFrmSpectroDisplay *form = SpectroDisplayForms[std::size_t(slot)];
        // Hidden forms and forms without a source are skipped.
        if (form == nullptr || !form->isVisible()) continue;
        if (!DataSourceTable[std::size_t(slot)].HasSource()) continue;
        form->ShowFrameInfo(DataProperty);
        form->RefreshChart();
    }
}

void TFrmDataDeviceManagement::FillSourceCombos()
{
    if (device_ != nullptr) Editors.FillSources(device());
}

void TFrmDataDeviceManagement::RefreshSourceTable()
{
    if (device() == nullptr) {
        table_.SetRowCount(0);
        return;
    }
    int listed = 0;
    for (int32_t slot = 0; slot < listedSlots(); ++slot)
        if (SpectroDisplayForms[std::size_t(slot)] != nullptr) ++listed;
    // Only the forms listed have rows: none is left of a form no longer listed.
    table_.SetRowCount(3 * listed);
    // The control frame's form items are rebuilt in step with the table.
    if (SpectroCtrlFrame != nullptr) SpectroCtrlFrame->ClearFormItems();
    int row = 0;
    for (int32_t n = 1; n <= listedSlots(); ++n) {
        TFrmSpectroDisplay *form = SpectroDisplayForms[std::size_t(n - 1)];
        if (form == nullptr) continue;
        form->UpdateSourceInfo();
        if (SpectroCtrlFrame != nullptr) SpectroCtrlFrame->AddFormItem(n, form->isVisible());
        // Rows are written one after another from 0, in form-number order.
        for (const auto &cells : SourceTableRows(n, DataSourceTable[std::size_t(n - 1)], *device()))
            table_.SetRow(row++, QStringList(cells.begin(), cells.end()));
    }
}

void TFrmDataDeviceManagement::FreeUnlistedForms()
{
    // Frees slots from listedSlots() up: with a slice count of 2, slots 2 onward go.
    for (std::size_t slot = std::size_t(listedSlots()); slot < SpectroDisplayForms.size(); ++slot)
        freeDisplayForm(slot);
}

void TFrmDataDeviceManagement::StringGridFrmListClick(int row)
{
    // Row 0 is the header and has no form.
    if (row < 1) return;
    const int first = GroupFirstRow(row) - 1; // the model's rows start below the header
    const auto n = FormNumberOfCell(table_.Cell(first, 0));
    // A group whose first cell holds no form number changes nothing.
    if (!n) return;
    Editors.EditFormIndex->setValue(*n);
    constexpr int SpectrometerIndex = 4;
    QComboBox *lists[] = {Editors.ComboBoxSeries1Src, Editors.ComboBoxSeries2Src,
                          Editors.ComboBoxSeries3Src};
    // The group's three rows feed the three lists in order, from the spectrometer index column.
    for (int i = 0; i < 3; ++i)
        lists[i]->setCurrentIndex(ItemOfIndexCell(table_.Cell(first + i, SpectrometerIndex)));
}

void TFrmDataDeviceManagement::BtnOKClick()
{
    // The table is rebuilt only when a form was written.
    if (Editors.WriteChosenSources()) RefreshSourceTable();
}

void TFrmDataDeviceManagement::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as a restore, leave the window where the user put it.
    if (!event->spontaneous()) FormShow();
}

void TFrmDataDeviceManagement::FormShow()
{
    if (FrmMain == nullptr) return;
    const QRect main = FrmMain->frameGeometry();
    // Places the window 2 pixels right of the main window's frame, at the top of the screen.
    move(main.left() + main.width() + 2, 0);
}

} // namespace nox
