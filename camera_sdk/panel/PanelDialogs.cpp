/*
 * Shows the panel's messages and its firmware file choice in modal Qt boxes: message picks the box
 * by whether a title is given, and openFirmwareFile returns one existing path or none.
 */
#include "PanelDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace camera
{

void QtPanelDialogs::message(QWidget *parent, const QString &text, const QString &title)
{
    if (title.isEmpty())
        QMessageBox::information(parent, QString(), text);
    else
        QMessageBox::critical(parent, title, text);
}

std::optional<QString> QtPanelDialogs::openFirmwareFile(QWidget *parent)
{
    QFileDialog dialog(parent, QString(), QString(), "LDR File (*.ldr)");
    dialog.setObjectName("FileOpenDialog");
    dialog.setDefaultSuffix("ldr");
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog and an accepted one with no selection both give none.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace camera
