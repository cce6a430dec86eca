// The plugin's entry points, looked up by name by the camera library. Each runs on the host's
// Qt thread; none lets an exception out.

#include "PanelForm.h"

#include <QApplication>
#include <QPointer>
#include <QThread>

namespace
{

// Lives on the Qt application's thread. Not a static owner: a form still open when the process
// ends must not be destroyed after the application is gone.
QPointer<camera::TFactoryForm> form;

/// The application is going: its form goes first, while widgets can still be deleted.
void dropForm()
{
    delete form.data();
}

bool onQtThread()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t CvFactoryPanelReady()
{
    return onQtThread() ? 1 : -1;
}

__attribute__((visibility("default"))) int32_t CvFactoryPanelShow(camera::FactoryPanelModel *model)
{
    if (!model || !onQtThread()) return -1;
    try {
        if (!form) {
            form = new camera::TFactoryForm(*model);
            qAddPostRoutine(dropForm);
        }
        form->showPanel(*model);
        return 1;
    } catch (...) {
        return -1;
    }
}

__attribute__((visibility("default"))) void CvFactoryPanelHide()
{
    if (form && onQtThread()) form->hide();
}

__attribute__((visibility("default"))) void CvFactoryPanelClose()
{
    if (onQtThread()) delete form.data();
}

} // extern "C"
