/*
 * Builds the data source dialog on the shared TSourceEditors layout and fills its source and
 * operation choices from the device. On OK it writes the chosen sources and closes; the manager's
 * table is rebuilt only when that write succeeds and a manager exists.
 */
#include "UnitManager.h"

#include "UnitDataManageCenter.h"

#include <QGridLayout>
#include <QPushButton>

namespace nox
{

TFrmManager::TFrmManager(QWidget *owner, const std::unique_ptr<TCamera> *device)
    : QDialog(owner), device_(device)
{
    setObjectName("FrmManager");
    setWindowTitle("Data Source Selection");
    auto *grid = new QGridLayout(this);
    Editors = TSourceEditors::Build(this, grid, "Spectrum Forms");
    Editors.FillSources(device_ == nullptr ? nullptr : device_->get());
    Editors.FillOperations();
    connect(Editors.BtnOK, &QPushButton::clicked, this, &TFrmManager::BtnOKClick);
}

void TFrmManager::BtnOKClick()
{
    if (Editors.WriteChosenSources() && FrmDataDeviceManagement != nullptr)
        FrmDataDeviceManagement->RefreshSourceTable();
    accept();
}

} // namespace nox
