// Starts the program's forms as an operator would (device dialog answered with OK, main
// window, continuous grab for two seconds) and saves a picture of each window:
//   nox_main_window_screenshot OUTPUT_FOLDER
// Run under a real display (scripts/screenshot uses Xvfb).

#include "DeviceSelect.h"
#include "GlobalVars.h"
#include "Main.h"
#include "NoxStartup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace
{

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Saves the device dialog's picture once it is up, then answers it with OK.
void answerDeviceDialog(QTimer &poll, const QString &folder)
{
    QObject::connect(&poll, &QTimer::timeout, [&poll, folder] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<nox::TDeviceForm *>(w);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            poll.stop();
            pumpFor(300);
            dialog->grab().save(folder + "/device-dialog.png");
            dialog->findChild<QPushButton *>("OKButton")->click();
        }
    });
    poll.start(20);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    nox::WidgetPrompter prompter;
    nox::SetApplicationFolders();
    const auto guard = nox::TakeSingleInstance(prompter);
    if (!guard) return 1;
    nox::InstallMessagePump(application);
    QTimer poll;
    answerDeviceDialog(poll, folder);
    if (nox::RunDeviceDialog() != nox::StartupDeviceAdded) return 1;

    nox::TFrmMain form(prompter);
    form.show();
    form.findChild<QToolButton *>("BtnGrabContinue")->click();
    pumpFor(2000);
    const bool saved = form.grab().save(folder + "/main-window.png");
    form.close();
    return saved ? 0 : 1;
}
