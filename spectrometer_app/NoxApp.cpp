// The operator program's entry.

#include "NoxStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    nox::WidgetPrompter prompter;
    // RunProgram's answer becomes the exit code; questions go through real dialogs.
    return nox::RunProgram(application, prompter);
}
