/*
 * Builds the spectrometer page: two buttons that reach the data management form in
 * FrmDataDeviceManagement, and a check list with one item per spectrum display form. The
 * management form fills the list through ClearFormItems and AddFormItem, and the rebuilding_ flag
 * makes itemChanged ignore signals raised meanwhile. An operator's tick maps the item's text to a
 * form number and posts a show or hide of that form in SpectroDisplayForms to the event loop.
 */
#include "FrameSpectroCtrl.h"

#include "DataSources.h"
#include "GlobalVars.h"
#include "UnitDataManageCenter.h"
#include "UnitSpectroDisplay.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace nox
{

TSpectroCtrlFrame::TSpectroCtrlFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName("SpectroCtrlFrame");
    auto *layout = new QVBoxLayout(this);
    BtnAddSpectroFrm = new QPushButton("Add Spectrum Display Form", this);
    BtnAddSpectroFrm->setObjectName("BtnAddSpectroFrm");
    RzButton1 = new QPushButton("View Spectrometer Management", this);
    RzButton1->setObjectName("RzButton1");
    CheckGroupSpectroFrm = new QListWidget(this);
    CheckGroupSpectroFrm->setObjectName("CheckGroupSpectroFrm");
    layout->addWidget(BtnAddSpectroFrm);
    layout->addWidget(RzButton1);
    layout->addWidget(CheckGroupSpectroFrm, 1);
    connect(BtnAddSpectroFrm, &QPushButton::clicked, this,
            &TSpectroCtrlFrame::BtnAddSpectroFrmClick);
    connect(RzButton1, &QPushButton::clicked, this, &TSpectroCtrlFrame::RzButton1Click);
    // itemChanged fires for any change of an item's data, not only its check box, and the current
    // check state is forwarded each time.
    connect(CheckGroupSpectroFrm, &QListWidget::itemChanged, this, &TSpectroCtrlFrame::itemChanged);
}

// On the main window's page it may go with that window.
TSpectroCtrlFrame::~TSpectroCtrlFrame()
{
    // The global is cleared only when it still points here, so a different frame stored there
    // stays.
    if (SpectroCtrlFrame == this) SpectroCtrlFrame = nullptr;
}

void TSpectroCtrlFrame::BtnAddSpectroFrmClick()
{
    // Nothing happens while the management form does not exist.
    if (FrmDataDeviceManagement != nullptr) FrmDataDeviceManagement->AddSpectroDisplayForm();
}

void TSpectroCtrlFrame::RzButton1Click()
{
    if (FrmDataDeviceManagement == nullptr) return;
    FrmDataDeviceManagement->show();
    FrmDataDeviceManagement->raise();
}

void TSpectroCtrlFrame::ClearFormItems()
{
    rebuilding_ = true;
    CheckGroupSpectroFrm->clear();
    rebuilding_ = false;
}

void TSpectroCtrlFrame::AddFormItem(int32_t form, bool checked)
{
    rebuilding_ = true;
    auto *item = new QListWidgetItem("SpectrumDisplayForm_" + QString::number(form));
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    CheckGroupSpectroFrm->addItem(item);
    rebuilding_ = false;
}

void TSpectroCtrlFrame::itemChanged(QListWidgetItem *item)
{
    if (rebuilding_) return;
    // row(item) gives the item's position, which CheckGroupSpectroFrmChange looks up again by
    // index.
    CheckGroupSpectroFrmChange(CheckGroupSpectroFrm->row(item), item->checkState() == Qt::Checked);
}

void TSpectroCtrlFrame::CheckGroupSpectroFrmChange(int index, bool checked)
{
    const QListWidgetItem *item = CheckGroupSpectroFrm->item(index);
    if (item == nullptr) return;
    // The form number is read back from the text that AddFormItem wrote, "SpectrumDisplayForm_"
    // plus the number. Form 3 sits in slot 2; a missing or out-of-range number is ignored.
    const auto n = FormNumberOfCheckItem(item->text());
    if (!n || *n < 1 || *n > MaxDisplayForms) return;
    TFrmSpectroDisplay *form = SpectroDisplayForms[std::size_t(*n - 1)];
    if (form == nullptr) return;
    // Hiding a form rebuilds this list: the change waits until the list's signal is over.
    QMetaObject::invokeMethod(
        form, [form, checked] { form->setVisible(checked); }, Qt::QueuedConnection);
}

} // namespace nox
