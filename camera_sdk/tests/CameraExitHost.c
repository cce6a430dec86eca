/* A host that loads the camera library at run time, uses the first camera and ends normally
 * (DlopenHost.h); closed with dlclose, the library must leave the process. Stages:
 *   uninit     cameras enumerated, the first added to the working set, cameras uninitialised;
 *   tidy       frames grabbed, then the grab and the engine stopped and the cameras
 *              uninitialised;
 *   grabbing   the process ends while a continuous grab runs, the engine never stopped;
 *   converting as grabbing, with processed (FT_BMP) frames;
 *   uninit_in_callback
 *              while grabbing, the frame callback takes its time, then uninitialises the
 *              cameras: no frame callback may come afterwards. */

#include "CameraHostSdk.h"

static volatile int unInitialised = 0;
static int unInitResult = -1;
static int framesAtUnInit = 0;

static void ZAPCCDUSB_CDECL onFrameThenUnInit(TProcessedDataProperty *property,
                                              unsigned char *pixels)
{
    onFrame(property, pixels);
    if (unInitialised) return;
    const struct timespec pause = {0, 300000000}; /* frames pile up meanwhile */
    nanosleep(&pause, NULL);
    framesAtUnInit = frames;
    unInitResult = sdk.UnInitDevice();
    unInitialised = 1;
}

/* 0 when the uninitialisation inside the callback answered 0 and ended the frames. */
static int unInitInCallback(const DlopenHost *host)
{
    sdk.InstallFrameHooker(FT_RAW, onFrameThenUnInit);
    if (!PumpUntil(host, &unInitialised, 1, 30.0)) {
        fprintf(stderr, "no frame after the callback was installed\n");
        return 1;
    }
    const double end = HostSecondsNow() + 0.5;
    while (HostSecondsNow() < end) host->loopDispatch(20);
    if (frames != framesAtUnInit) {
        fprintf(stderr, "%d frame callbacks came after the cameras were uninitialised\n",
                frames - framesAtUnInit);
        return 1;
    }
    return unInitResult == 0 ? 0 : 1;
}

static int run(DlopenHost *host)
{
    if (findCameras() != 0) return 1;
    if (sdk.AddDeviceToWorkingSet(1) != 1) return 1;
    if (IsStage(host, "uninit")) return sdk.UnInitDevice() == 0 ? 0 : 1;
    if (grabFrames(host, IsStage(host, "converting") ? FT_BMP : FT_RAW) != 0) return 1;
    if (IsStage(host, "uninit_in_callback")) return unInitInCallback(host);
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
