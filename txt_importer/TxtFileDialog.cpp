/*
 * Shows the importer's modal open dialog and turns the chosen file into a table. ChooseTxtTable
 * first checks that a QApplication exists and that the caller is on its thread. It then lets the
 * operator pick an existing file and loads it with the platform's decimal separator. On refusal it
 * shows a warning with the path and the reason before returning nullopt.
 */
#include "TxtFileDialog.h"

#include <cvplatform/Locale.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

namespace letxt
{

namespace
{

constexpr const char *Caption = "Open Text File";

// Widgets may only be made on the application's own thread.
bool onGuiThread()
{
    // qobject_cast yields null when there is no instance or only a QCoreApplication, so a host
    // without widgets is refused as well.
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app != nullptr && QThread::currentThread() == app->thread();
}

std::optional<std::string> chooseFile()
{
    QFileDialog dialog(QApplication::activeWindow(), Caption, QString(),
                       "Text files (*.txt);;All files (*)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

void tellRefusal(const std::string &path, const std::string &reason)
{
    QMessageBox::warning(QApplication::activeWindow(), Caption,
                         QString::fromStdString(path + "\n\n" + reason));
}

} // namespace

std::optional<TxtTable> ChooseTxtTable(std::size_t maxPairs)
{
    if (!onGuiThread()) return std::nullopt;
    const auto path = chooseFile();
    if (!path) return std::nullopt;
    auto result = LoadTxtTable(*path, maxPairs, cvp::decimalSeparator());
    if (!result.Ok) {
        tellRefusal(*path, result.Error);
        return std::nullopt;
    }
    return std::move(result.Table);
}

} // namespace letxt
