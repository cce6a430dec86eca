/*
 * Shows the operator's message box and save dialog with Qt widgets. The save dialog's
 * "caption|pattern" filter is rewritten into Qt's filter form before the dialog opens.
 */
#include "Prompter.h"

#include <QFileDialog>
#include <QMessageBox>

namespace nox
{

void WidgetPrompter::Message(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QString(), text, QMessageBox::Ok);
}

namespace
{

// "caption|pattern|caption|pattern" as Qt's ";;"-separated filters, "caption (pattern)".
QString qtFilter(const QString &filter)
{
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Stepping by two pairs each caption with its pattern, and an odd trailing caption is dropped:
    // "Text|*.txt|All" gives "Text (*.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + " (" + parts[i + 1] + ")";
    return filters.join(";;");
}

} // namespace

std::optional<QString> WidgetPrompter::SaveFileName(QWidget *parent,
                                                    const SaveDialogRequest &request)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtFilter(request.Filter));
    dialog.setDefaultSuffix(request.DefaultExt);
    dialog.selectFile(request.FileName);
    // Cancelling, or accepting with no file, answers nothing; otherwise the first selected path is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace nox
