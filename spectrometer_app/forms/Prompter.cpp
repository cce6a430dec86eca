/*
 * Implements the operator's prompts: WidgetPrompter turns each request into a Qt message box or
 * file dialog, while the base Prompter's defaults answer No and nothing, so a prompter that cannot
 * ask still gives a definite answer.
 */
#include "Prompter.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace nox
{

void WidgetPrompter::Message(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, QString(), text, QMessageBox::Ok);
}

bool Prompter::Question(QWidget *, const QString &, QuestionKind)
{
    return false;
}

std::optional<QString> Prompter::OpenFileName(QWidget *, const OpenDialogRequest &)
{
    return std::nullopt;
}

namespace
{

// "caption|pattern|caption|pattern" as Qt's ";;"-separated filters, "caption (pattern)".
QString qtFilter(const QString &filter)
{
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Parts are taken two at a time, and a trailing caption without a pattern is dropped, e.g.
    // "Text|*.txt|CSV" gives just "Text (*.txt)".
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
    const QFileInfo name(request.FileName);
    // QFileInfo reports "." as the path of a bare name, so only a name that carries a folder moves
    // the dialog there.
    if (name.path() != ".") dialog.setDirectory(name.path());
    dialog.selectFile(name.fileName());
    // A cancelled dialog, or one with nothing selected, answers nothing; otherwise the first
    // selected path is the answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

bool WidgetPrompter::Question(QWidget *parent, const QString &text, QuestionKind kind)
{
    // Only the icon depends on the kind; any answer but Yes, including closing the box, counts as
    // No.
    const auto answer =
        kind == QuestionKind::Warning
            ? QMessageBox::warning(parent, QString(), text, QMessageBox::Yes | QMessageBox::No)
            : QMessageBox::question(parent, QString(), text, QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes;
}

std::optional<QString> WidgetPrompter::OpenFileName(QWidget *parent,
                                                    const OpenDialogRequest &request)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(qtFilter(request.Filter));
    if (!request.Directory.isEmpty()) dialog.setDirectory(request.Directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace nox
