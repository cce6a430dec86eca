#include "UnitGlobalVar.h"

#include "CameraControls.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <filesystem>

namespace cvvelda
{

// The library's load handler fills these; they are constructed ahead of every load handler,
// whichever object file the linker places first.
std::string AppParaDir __attribute__((init_priority(101)));
std::unique_ptr<TCamerasCtrl> CameraCtrl __attribute__((init_priority(101)));
std::array<TOutputData *, MaxSliceCount> FramePtr{};

bool LibraryAttach()
{
    AppParaDir = cvp::dataRoot();
    std::error_code error;
    std::filesystem::create_directories(AppParaDir, error);
    if (!std::filesystem::is_directory(AppParaDir, error)) return false;
    CameraCtrl = std::make_unique<TCamerasCtrl>(AppParaDir, cvp::decimalSeparator());
    return true;
}

void LibraryDetach()
{
    CameraCtrl.reset();
}

} // namespace cvvelda
