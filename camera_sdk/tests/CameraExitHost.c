/* A host that loads the camera library at run time, uses the first camera and ends normally
 * (DlopenHost.h); closed with dlclose, the library must leave the process. Stages:
 *   uninit     cameras enumerated, the first added to the working set, cameras uninitialised;
 *   tidy       frames grabbed, then the grab and the engine stopped and the cameras
 *              uninitialised;
 *   grabbing   the process ends while a continuous grab runs, the engine never stopped;
 *   converting as grabbing, with processed (FT_BMP) frames. */

#include "CameraHostSdk.h"

static int run(DlopenHost *host)
{
    if (findCameras() != 0) return 1;
    if (sdk.AddDeviceToWorkingSet(1) != 1) return 1;
    if (IsStage(host, "uninit")) return sdk.UnInitDevice() == 0 ? 0 : 1;
    if (grabFrames(host, IsStage(host, "converting") ? FT_BMP : FT_RAW) != 0) return 1;
    if (IsStage(host, "grabbing") || IsStage(host, "converting")) return 0;
    sdk.StopFrameGrab();
    sdk.InstallFrameHooker(FT_RAW, NULL);
    sdk.StopCameraEngine();
    return sdk.UnInitDevice() == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    bindSdk(&host);
    BindMessageLoop(&host);
    const int status = run(&host);
    printf("%s: %d frames\n", host.stage, frames);
    return EndHostUnloading(&host, status);
}
