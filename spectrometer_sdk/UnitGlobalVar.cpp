#include "UnitGlobalVar.h"

#include "CameraControls.h"
#include "UnitLibMain.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <filesystem>
#include <utility>

namespace cvvelda
{

// The library's load handler fills it; it is constructed ahead of every load handler,
// whichever object file the linker places first.
std::string AppParaDir __attribute__((init_priority(101)));
// A plain pointer, so that no static destructor ends the manager: at process exit static
// destructors run before the unload handler, which would then free it a second time.
TCamerasCtrl *CameraCtrl = nullptr;
std::array<TOutputData *, MaxSliceCount> FramePtr{};

void SetCameraCtrl(std::unique_ptr<TCamerasCtrl> ctrl)
{
    // The camera engine may be handing a frame to the manager on another thread: the library's
    // unload, for one, comes before the camera engine's.
    CloseFramePath();
    delete std::exchange(CameraCtrl, ctrl.release());
    if (CameraCtrl != nullptr) OpenFramePath();
}

bool LibraryAttach()
{
    AppParaDir = cvp::dataRoot();
    std::error_code error;
    std::filesystem::create_directories(AppParaDir, error);
    if (!std::filesystem::is_directory(AppParaDir, error)) return false;
    SetCameraCtrl(std::make_unique<TCamerasCtrl>(AppParaDir, cvp::decimalSeparator()));
    return true;
}

namespace
{

// What the manager started in the camera engine ends with the library, as at
// CVVELDA_UnInitDevice: the engine, and with it every callback installed there. A host may keep
// the camera library loaded, and its engine would call into an unloaded library. A frame handed
// over on another thread meanwhile leaves the manager alone.
void EndCameraEngineUse()
{
    CloseFramePath();
    if (CameraCtrl != nullptr) CameraCtrl->UnInitDevices();
}

// Made after the camera engine, so destroyed before it at process exit, where the unload
// handler would come after the camera engine's end. At dlclose the unload handler comes first
// and leaves it nothing to end.
struct CameraEngineUser {
    ~CameraEngineUser() { EndCameraEngineUse(); }
};

} // namespace

void EndUseBeforeTheCameraEngine()
{
    static CameraEngineUser user;
}

void LibraryDetach()
{
    EndCameraEngineUse();
    SetCameraCtrl(nullptr);
}

} // namespace cvvelda
