#pragma once
// What the tests that play a Qt host share: arguments for their application and a way to
// find the panel's window among its top-level widgets.

#include <QApplication>
#include <QWidget>

namespace camera
{

/// The panel's window, or null when the application has none.
inline QWidget *panelWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "FactoryForm") return w;
    return nullptr;
}

/// Command-line arguments that outlive the application made from them.
struct QtHostArguments {
    int argc = 1;
    char name[16] = "panel-test";
    char *argv[2] = {name, nullptr};
};

} // namespace camera
