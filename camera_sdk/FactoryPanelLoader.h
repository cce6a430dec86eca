#pragma once
// The factory control panel's form lives in a Qt plugin beside this library, loaded on first
// use, so the library itself never needs Qt. The form can only be shown by a host that runs a
// Qt application on the calling thread; any other host gets a refusal and nothing changes.

#include "FactoryPanelModel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace camera
{

class FactoryPanel;

/// File name of the plugin, looked for in the folder of the library that holds this code.
inline constexpr const char *kFactoryPanelPlugin = "libZAP_USBCCDCamera_Panel.so";

class FactoryPanelLoader
{
public:
    /// The loader of the plugin beside this library.
    static FactoryPanelLoader &instance();

    explicit FactoryPanelLoader(std::string pluginPath) : pluginPath_(std::move(pluginPath)) {}
    FactoryPanelLoader(const FactoryPanelLoader &) = delete;
    FactoryPanelLoader &operator=(const FactoryPanelLoader &) = delete;

    /// True when the host runs a Qt application on this thread and the plugin is loaded.
    /// Qt is never brought into a process that does not hold it already.
    bool Ready();
    /// Shows the form over `model` (creating it on first use); false when not Ready.
    bool Show(FactoryPanelModel &model);
    /// Hides the form; nothing when it was never shown.
    void Hide();
    /// Frees the form and its timer, as the engine stop does; the model may go afterwards.
    void Close();

private:
    struct Plugin {
        int32_t (*ready)();
        int32_t (*show)(FactoryPanelModel *);
        void (*hide)();
        void (*close)();
    };
    bool load();

    std::string pluginPath_;
    void *handle_ = nullptr; ///< never closed: Qt code does not unload safely
    Plugin plugin_{};
};

/// ZAPCCDUSB_ShowFactoryControlPanel once DeviceID and engine state are checked: -1 when the
/// form cannot be shown, with nothing changed; otherwise factory mode from the password and
/// the settings, `stopGrabbing`, the panel opened on `deviceId` and shown: 1.
int32_t ShowFactoryControlPanel(FactoryPanelLoader &loader, FactoryPanel &panel, int32_t deviceId,
                                const char *password, const std::function<void()> &stopGrabbing);

} // namespace camera
