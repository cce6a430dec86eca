#pragma once
// What runs before the main window: folders, the single-instance guard, the message pump and
// the device dialog.

#include "Prompter.h"

#include <cvplatform/NamedMutex.h>

#include <QObject>

#include <memory>

class QApplication;
class QWidget;

namespace nox
{

inline constexpr const char *InstanceMutexName = "CorvaneZAPCameraOneInstance";

/// Takes the single-instance guard at once; when another instance holds it, says so and
/// answers null.
std::unique_ptr<cvp::NamedMutex> TakeSingleInstance(Prompter &prompter);

/// Pumps the GUI thread's message loop from Qt's, so the engine's callbacks arrive here.
void InstallMessagePump(QObject &owner);

/// AppPath from the program file, AppDataPath the data root shared with the engine.
void SetApplicationFolders();

/// Shows the device dialog modally; StartupStatus afterwards.
uint8_t RunDeviceDialog();

/// The forms that live as long as the main form, owned by it: the reference-set editor and
/// the reference and dark setup form.
void CreateStartupForms(QWidget &mainForm, Prompter &prompter);

/// The whole run: guard, dialog, main window, loop. The process's exit code.
int RunProgram(QApplication &application, Prompter &prompter);

} // namespace nox
