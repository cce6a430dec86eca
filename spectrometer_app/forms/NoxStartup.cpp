/*
 * Runs start-up in a fixed order: the folders first, then the single-instance guard, then the
 * flags saying devices and engine are not yet up, then the message pump and the device dialog.
 * Only when the dialog reports an added device does it build the main window and its startup forms
 * and enter Qt's loop; every earlier exit returns 0.
 */
#include "NoxStartup.h"

#include "DeviceSelect.h"
#include "GlobalVars.h"
#include "Main.h"
#include "RefDarkSetup.h"
#include "calibrationSetting.h"

#include "CvMessageLoop.h"
#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <QApplication>
#include <QSocketNotifier>

namespace nox
{

std::unique_ptr<cvp::NamedMutex> TakeSingleInstance(Prompter &prompter)
{
    // One atomic take: two instances started together cannot both pass.
    auto guard = cvp::NamedMutex::tryAcquire(InstanceMutexName);
    if (!guard) prompter.Message(nullptr, "The Application is already running!");
    return guard;
}

void InstallMessagePump(QObject &owner)
{
    // The notifier is parented to owner, so it lives as long as the application; each time the
    // loop's descriptor turns readable, pending messages are dispatched on the GUI thread.
    auto *notifier = new QSocketNotifier(CvMessageLoopFd(), QSocketNotifier::Read, &owner);
    QObject::connect(notifier, &QSocketNotifier::activated, &owner,
                     [] { CvMessageLoopDispatch(0); });
}

void SetApplicationFolders()
{
    AppPath = QCoreApplication::applicationDirPath().toStdString() + "/";
    AppDataPath = cvp::dataRoot();
}

uint8_t RunDeviceDialog()
{
    TDeviceForm dialog;
    dialog.exec();
    return StartupStatus;
}

void CreateStartupForms(QWidget &mainForm, Prompter &prompter)
{
    new TFrmCalibrationSetting(prompter, AppDataPath + WavelengthSetsFileName,
                               cvp::decimalSeparator(), &mainForm);
    new TFormRefDarkSetup(CurrentCamera, &mainForm);
}

int RunProgram(QApplication &application, Prompter &prompter)
{
    SetApplicationFolders();
    // The guard is held until RunProgram returns, that is across the whole event loop, so the
    // instance keeps the mutex while it runs.
    const auto guard = TakeSingleInstance(prompter);
    if (!guard) return 0;
    DevicesInitialised = false;
    EngineStarted = false;
    InstallMessagePump(application);
    if (RunDeviceDialog() != StartupDeviceAdded) return 0;
    QApplication::setApplicationName("Corvane_NOX");
    // The main window lives on the stack; the startup forms parented to it are destroyed with it
    // when the loop ends.
    TFrmMain form(prompter);
    CreateStartupForms(form, prompter);
    form.show();
    return application.exec();
}

} // namespace nox
