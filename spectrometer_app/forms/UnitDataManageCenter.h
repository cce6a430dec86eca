#pragma once
// The data source manager: the registry of the spectrum display forms, a table of their
// sources, editors for one form's sources, and the refresh of the visible forms from each
// spectrometer result.

#include "Prompter.h"
#include "SourceEditors.h"
#include "TextGridModel.h"

#include <QWidget>

#include <memory>

class QTableView;

namespace nox
{

class TFrmDataDeviceManagement : public QWidget
{
    Q_OBJECT
public:
    /// Frees every display form and empties every entry, then fills the editors from the
    /// device the variable holds. The display forms it makes speak through `prompter`.
    TFrmDataDeviceManagement(Prompter &prompter, QWidget *owner,
                             const std::unique_ptr<TCamera> *device);
    ~TFrmDataDeviceManagement() override;

    /// Makes a display form in the first free slot among the device's slices and shows it;
    /// its number, or 0 when every slot is taken.
    int32_t AddSpectroDisplayForm();
    /// Refreshes every listed form that shows and has a source.
    void UpdateSpectroDisplays(const TOutputDataProperty &DataProperty);
    void FillSourceCombos();
    /// Rebuilds the table and the spectrometer page's check list from the listed forms.
    void RefreshSourceTable();
    /// Frees the forms in slots at or beyond the device's slice count, which nothing lists.
    void FreeUnlistedForms();

    /// `row` counts from 1, the first row below the header.
    void StringGridFrmListClick(int row);
    void BtnOKClick();
    void FormShow();

    QTableView *StringGridFrmList = nullptr;
    TSourceEditors Editors;
    TTextGridModel &SourceTable() { return table_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TCamera *device() const { return device_ == nullptr ? nullptr : device_->get(); }
    int32_t listedSlots() const;

    Prompter &prompter_;
    const std::unique_ptr<TCamera> *device_ = nullptr;
    TTextGridModel table_;
};

/// The manager of the run, from the main window's start to its close.
extern TFrmDataDeviceManagement *FrmDataDeviceManagement;

/// Frees every display form and empties its slot.
void FreeAllDisplayForms();

} // namespace nox
