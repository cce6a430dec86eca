#pragma once
// The modal data source dialog that a display form's "Edit" button opens: the form's two
// sources and its operation.

#include "SourceEditors.h"

#include <QDialog>

namespace nox
{

class TFrmManager : public QDialog
{
    Q_OBJECT
public:
    TFrmManager(QWidget *owner, const std::unique_ptr<TCamera> *device);

    /// Writes the choice into the data source table, rebuilds the manager's table and closes,
    /// whether or not the form exists.
    void BtnOKClick();

    TSourceEditors Editors;

private:
    const std::unique_ptr<TCamera> *device_;
};

} // namespace nox
