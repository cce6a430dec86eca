/*
 * Builds, fills and reads the shared editors for one display form's sources, and writes the choice
 * into the global DataSourceTable. Build creates the widgets under `parent`, lays them out as
 * label and editor rows, and returns the struct of pointers by value. FillSources and
 * FillOperations fill the lists before use. WriteChosenSources reads the form number from the
 * read-only spin box, which the caller sets, and writes only when that form's slot holds a form.
 */
#include "SourceEditors.h"

#include "GlobalVars.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace nox
{

namespace
{

// A named combo box, at least 150 pixels wide so source names stay readable.
QComboBox *sourceList(QWidget *parent, const char *name)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(name);
    list->setMinimumWidth(150);
    return list;
}

} // namespace

TSourceEditors TSourceEditors::Build(QWidget *parent, QGridLayout *grid, const QString &indexLabel)
{
    TSourceEditors editors;
    editors.EditFormIndex = new QSpinBox(parent);
    editors.EditFormIndex->setObjectName("EditFormIndex");
    // Read-only and without arrows: code sets the form number (a table click, for instance), and
    // the user never types it.
    editors.EditFormIndex->setReadOnly(true);
    editors.EditFormIndex->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // 0 means no form is chosen, and WriteChosenSources refuses it.
    editors.EditFormIndex->setRange(0, MaxDisplayForms);
    editors.ComboBoxSeries1Src = sourceList(parent, "ComboBoxSeries1Src");
    editors.ComboBoxSeries2Src = sourceList(parent, "ComboBoxSeries2Src");
    editors.ComboBoxSeries3Src = sourceList(parent, "ComboBoxSeries3Src");
    editors.BtnOK = new QPushButton("OK", parent);
    editors.BtnOK->setObjectName("BtnOK");
    const std::pair<QString, QWidget *> rows[] = {{indexLabel, editors.EditFormIndex},
                                                  {"Series 1", editors.ComboBoxSeries1Src},
                                                  {"Series 2", editors.ComboBoxSeries2Src},
                                                  {"Series 3", editors.ComboBoxSeries3Src}};
    // Rows 0 to 3 take the four label and editor pairs, so OK lands in row 4, column 1.
    int row = 0;
    for (const auto &[label, editor] : rows) {
        grid->addWidget(new QLabel(label, parent), row, 0);
        grid->addWidget(editor, row++, 1);
    }
    grid->addWidget(editors.BtnOK, row, 1, Qt::AlignRight);
    return editors;
}

void TSourceEditors::FillSources(const TCamera *camera) const
{
    // A null camera counts as a device with no slices.
    const QStringList items = SourceItems(camera == nullptr ? 0 : camera->SliceCount());
    // Only series 1 and 2 list sources; series 3 lists operations instead, filled by
    // FillOperations.
    for (QComboBox *list : {ComboBoxSeries1Src, ComboBoxSeries2Src}) {
        list->clear();
        list->addItems(items);
    }
}

void TSourceEditors::FillOperations() const
{
    ComboBoxSeries3Src->clear();
    for (const char *name : SeriesOperationNames) ComboBoxSeries3Src->addItem(name);
}

bool TSourceEditors::WriteChosenSources() const
{
    const int n = EditFormIndex->value();
    // Form numbers are 1-based: form 3 lives at index 2 of both SpectroDisplayForms and
    // DataSourceTable.
    if (n < 1 || n > MaxDisplayForms || SpectroDisplayForms[std::size_t(n - 1)] == nullptr)
        return false;
    TDataSourceEntry &entry = DataSourceTable[std::size_t(n - 1)];
    // An empty list reports current index -1, and that value is passed on as it is.
    entry = ChosenEntry(entry, ComboBoxSeries1Src->currentIndex(),
                        ComboBoxSeries2Src->currentIndex(), ComboBoxSeries3Src->currentIndex());
    return true;
}

} // namespace nox
