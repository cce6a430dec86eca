// The plugin's entry points, looked up by name by the camera library. Each runs on the host's
// Qt thread; none lets an exception out.

#include "PanelForm.h"

#include <QApplication>
#include <QThread>

#include <memory>

namespace
{

std::unique_ptr<camera::TFactoryForm> form; ///< lives on the Qt application's thread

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
        if (!form) form = std::make_unique<camera::TFactoryForm>(*model);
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
    if (onQtThread()) form.reset();
}

} // extern "C"
