/*
 * Finds the panel plugin beside the shared object that holds this code, loads it on first use and
 * calls its four C entry points. Ready refuses unless Qt's core library is already in the process
 * and the plugin reports ready, and Show goes through Ready each time. ShowFactoryControlPanel
 * checks readiness before it stops grabbing or opens the panel, so a refusal changes nothing.
 */
#include "FactoryPanelLoader.h"

#include "FactoryPanel.h"
#include "PanelSettings.h"
#include "ethernet_address.h"

#include <dlfcn.h>

namespace camera
{

namespace
{

/// The folder of the shared object (or program) this code was linked into.
std::string ownFolder()
{
    Dl_info info{};
    // dladdr on this function's own address names the file it was loaded from. The result is '.'
    // when that cannot be found or the path has no slash.
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) == 0 || !info.dli_fname) return ".";
    const std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

bool qtIsLoaded()
{
    // RTLD_NOLOAD only finds a library that is already loaded and never loads one, so this check
    // does not bring Qt into the process.
    void *core = dlopen("libQt6Core.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!core) return false;
    dlclose(core); // drops only the reference RTLD_NOLOAD took
    return true;
}

template <class F> bool bind(void *handle, const char *name, F &entry)
{
    entry = reinterpret_cast<F>(dlsym(handle, name));
    return entry != nullptr;
}

} // namespace

FactoryPanelLoader &FactoryPanelLoader::instance()
{
    static FactoryPanelLoader loader(ownFolder() + "/" + kFactoryPanelPlugin);
    return loader;
}

bool FactoryPanelLoader::load()
{
    if (handle_) return true;
    void *handle = dlopen(pluginPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    Plugin plugin{};
    // A plugin missing any of the four entry points is closed again and handle_ stays null, so a
    // later call tries the load afresh.
    if (!bind(handle, "CvFactoryPanelReady", plugin.ready) ||
        !bind(handle, "CvFactoryPanelShow", plugin.show) ||
        !bind(handle, "CvFactoryPanelHide", plugin.hide) ||
        !bind(handle, "CvFactoryPanelClose", plugin.close)) {
        dlclose(handle);
        return false;
    }
    handle_ = handle;
    plugin_ = plugin;
    return true;
}

bool FactoryPanelLoader::Ready()
{
    return qtIsLoaded() && load() && plugin_.ready() == 1;
}

bool FactoryPanelLoader::Show(FactoryPanelModel &model)
{
    return Ready() && plugin_.show(&model) == 1;
}

void FactoryPanelLoader::Hide()
{
    if (handle_) plugin_.hide();
}

void FactoryPanelLoader::Close()
{
    if (handle_) plugin_.close();
}

int32_t ShowFactoryControlPanel(FactoryPanelLoader &loader, FactoryPanel &panel, int32_t deviceId,
                                const char *password, const std::function<void()> &stopGrabbing)
{
    if (!loader.Ready()) return -1;
    const PanelSettings settings = LoadPanelSettings(PanelSettingsPath());
    // A null password is treated as empty.
    const bool factoryMode = PasswordOpensFactoryMode(password ? password : "",
                                                      FactoryAccessCode(settings.accessCodeKey));
    stopGrabbing();
    panel.Open(deviceId, factoryMode);
    return loader.Show(panel) ? 1 : -1;
}

} // namespace camera
