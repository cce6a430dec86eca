/* A host whose worker thread starts the camera library while its main thread unloads it
 * (DlopenHost.h). The worker pumps its own message loop; the main thread ends the library; then
 * the worker pumps again and ends: nothing of the library may be left in the worker's loop.
 * Stages:
 *   init            the worker enumerates the cameras (the hot-plug window is the worker's)
 *                   and stops pumping while the main thread ends the library;
 *   grabbing        the worker also starts the engine and a continuous grab (the frame timer
 *                   is the worker's) and leaves it running;
 *   callback        as grabbing, but the worker goes on pumping, and its frame callback takes
 *                   300 ms: the main thread ends the library while the callback runs;
 *   callback_uninit as callback, the main thread calling ZAPCCDUSB_UnInitDevice first.
 * With close the main thread calls dlclose, and the library must leave the process; with keep
 * the library stays loaded until the process ends. Once the library has ended (uninitialised
 * or closed), no frame callback may be running or run afterwards. */

#define _GNU_SOURCE /* dladdr */

#include "CameraHostSdk.h"
#include "WorkerHost.h"

static int IsCallbackStage(const DlopenHost *host)
{
    return IsStage(host, "callback") || IsStage(host, "callback_uninit");
}

static void ZAPCCDUSB_CDECL onFrameSlowly(TProcessedDataProperty *property, unsigned char *pixels)
{
    onFrame(property, pixels);
    callbackTakingItsTime();
}

/* The worker's use of the library; 0 when it went as the stage asks. */
static int startLibrary(const DlopenHost *host)
{
    if (findCameras() != 0) return 1;
    if (IsStage(host, "init")) return 0;
    if (sdk.AddDeviceToWorkingSet(1) != 1) return 1;
    if (grabFrames(host, FT_RAW) != 0) return 1;
    if (IsCallbackStage(host)) sdk.InstallFrameHooker(FT_RAW, onFrameSlowly);
    return 0;
}

static void *worker(void *argument)
{
    const DlopenHost *host = argument;
    outliveTheLibrary(host, startLibrary(host), IsCallbackStage(host));
    return NULL;
}

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    bindSdk(&host);
    BindMessageLoop(&host);
    void *platform = holdPlatform(&host);

    pthread_t thread;
    if (pthread_create(&thread, NULL, worker, &host) != 0) return 3;
    awaitTurn(MAIN_UNLOADS);
    int status = handOver.workerStatus;
    const int uninitialised = IsStage(&host, "callback_uninit");
    if (uninitialised && sdk.UnInitDevice() != 0) status = 1;
    status = EndHostUnloading(&host, status);
    const int ended = uninitialised || host.closeAtEnd;
    if (ended && slowCallbackStillRuns()) status = 1;
    const int framesWhenEnded = ended ? frames : 0;
    passTurn(WORKER_ENDS);
    pthread_join(thread, NULL);
    if (ended && frames != framesWhenEnded) {
        fprintf(stderr, "%d frame callbacks came after the library had ended\n",
                frames - framesWhenEnded);
        status = 1;
    }
    dlclose(platform);
    printf("%s: %d frames\n", host.stage, frames);
    return status;
}
