#pragma once
// The editor of the wavelength reference sets: lists the sets of WavelengthSets.ini, shows
// one set's wavelengths, builds new sets from the lamp line tables, overwrites a set saved
// under its name, and edits and deletes the sets after the three protected ones.

#include "Prompter.h"
#include "WavelengthSets.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace nox
{

class TFrmCalibrationSetting : public QDialog
{
    Q_OBJECT
public:
    /// Edits `path`; reals are written with `separator`.
    TFrmCalibrationSetting(Prompter &prompter, std::string path, char separator,
                           QWidget *parent = nullptr);
    ~TFrmCalibrationSetting() override;

    /// Rebuilds the list from the file and shows the detail page.
    void FormShow();
    void StringGridCalibSetSelectCell(int row);
    void ToolBarBtnAddSetClick();
    void ToolBarBtnDelSetClick();
    void BitBtnCloseClick();
    void BitBtnSaveClick();
    void ComboBoxlampTypeChange();
    void BitBtnAddWavelengthClick();
    void BitBtnRemoveWavelengthClick();
    void BitBtnCalibSetEditClick();
    void TabShtSetEditShow();
    void BitBtnCancelClick();
    void PgCtrlSetPageChange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildSetList();
    void buildEditPage();
    void showEditPage();
    void showDraft();
    void saveSet(const std::string &name);
    bool confirmOverwrite();
    void afterWrite(bool written);
    std::vector<std::string> listedNames() const;
    std::string cellText(const QTableWidget *grid, int row, int column) const;

    Prompter &prompter_;
    WavelengthSetFile file_;
    char separator_;
    WavelengthSetDraft draft_;

    QToolButton *ToolBarBtnAddSet;
    QToolButton *ToolBarBtnDelSet;
    QTableWidget *StringGridCalibSet;
    QPushButton *BitBtnCalibSetEdit;
    QPushButton *BitBtnClose;
    QStackedWidget *PgCtrlSet;
    QWidget *TabShtCalibDetail;
    QTableWidget *StringGridSetDetail;
    QWidget *TabShtSetEdit;
    QLineEdit *EditSetName;
    QTableWidget *StringGridSetEdit;
    QPushButton *BitBtnSave;
    QPushButton *BitBtnCancel;
    QComboBox *ComboBoxlampType;
    QTableWidget *StringGridLampData;
    QToolButton *BitBtnAddWavelength;
    QToolButton *BitBtnRemoveWavelength;
};

/// The editor of the run, created at start-up.
extern TFrmCalibrationSetting *FrmCalibrationSetting;

} // namespace nox
