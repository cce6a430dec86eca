#pragma once
// The editors of one display form's sources that the data source manager and the data source
// dialog share: the form number, the two source lists, the operation list and "OK".

#include "DataSources.h"

#include <memory>

class QComboBox;
class QGridLayout;
class QPushButton;
class QSpinBox;
class QWidget;

namespace nox
{

struct TSourceEditors {
    QSpinBox *EditFormIndex = nullptr;
    QComboBox *ComboBoxSeries1Src = nullptr;
    QComboBox *ComboBoxSeries2Src = nullptr;
    QComboBox *ComboBoxSeries3Src = nullptr;
    QPushButton *BtnOK = nullptr;

    /// Builds the editors with their labels into `grid`, in rows from 0.
    static TSourceEditors Build(QWidget *parent, QGridLayout *grid, const QString &indexLabel);
    /// Both source lists := "Nil" and one item per slice of the device (none without one).
    void FillSources(const TCamera *camera) const;
    /// The operation list := the five operation names.
    void FillOperations() const;
    /// Writes the chosen sources into the entry of the form whose number the editor shows,
    /// when that form exists; true when written.
    bool WriteChosenSources() const;
};

} // namespace nox
