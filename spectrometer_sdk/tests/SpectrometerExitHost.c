/* A host that loads the spectrometer library at run time, uses the first spectrometer and ends
 * normally (DlopenHost.h). Stages:
 *   uninit   devices enumerated, the first added to the working set, devices uninitialised;
 *   tidy     a result grabbed, then the engine stopped and the devices uninitialised;
 *   grabbing the process ends while a continuous grab runs, the engine never stopped;
 *   callback a worker thread grabs and pumps its loop, its result callback taking 300 ms; the
 *            main thread ends the process, with close after dlclose, while the callback runs
 *            (WorkerHost.h): once dlclose has returned, no callback may run;
 *   held     as grabbing, the host holding the camera library itself, so that it stays when the
 *            spectrometer library goes; the loop is pumped on afterwards;
 *   callback_held
 *            as callback, the host holding the camera library itself.
 * Once the spectrometer library has gone while the camera library stays, the engine it started
 * there must have stopped, and none of its callbacks may be called. */

#define _GNU_SOURCE /* dladdr */

#include "CV_VELDA_SDK.h"
#include "WorkerHost.h"

static volatile int results = 0;

static void CVVELDA_CDECL onResult(TOutputDataProperty *summary, TOutputData *const *data,
                                   int32_t last)
{
    (void)last;
    if (summary->SpectrometerCnt >= 1 && data[0] != NULL) ++results;
}

static void CVVELDA_CDECL onResultSlowly(TOutputDataProperty *summary, TOutputData *const *data,
                                         int32_t last)
{
    onResult(summary, data, last);
    callbackTakingItsTime();
}

static struct {
    __typeof__(CVVELDA_InitDevice) *InitDevice;
    __typeof__(CVVELDA_UnInitDevice) *UnInitDevice;
    __typeof__(CVVELDA_AddDeviceToWorkingSet) *AddDeviceToWorkingSet;
    __typeof__(CVVELDA_SetDevicesBitOption) *SetDevicesBitOption;
    __typeof__(CVVELDA_GetDeviceCCDSize) *GetDeviceCCDSize;
    __typeof__(CVVELDA_SaveDeviceSpectrometerNum) *SaveDeviceSpectrometerNum;
    __typeof__(CVVELDA_SaveDeviceSpectrometerSliceRect) *SaveDeviceSpectrometerSliceRect;
    __typeof__(CVVELDA_StartDeviceEngine) *StartDeviceEngine;
    __typeof__(CVVELDA_StopDeviceEngine) *StopDeviceEngine;
    __typeof__(CVVELDA_SetDeviceOperationMode) *SetDeviceOperationMode;
    __typeof__(CVVELDA_InstallSpectrometerFrameHooker) *InstallSpectrometerFrameHooker;
    __typeof__(CVVELDA_SetDeviceExposureTime) *SetDeviceExposureTime;
    __typeof__(CVVELDA_StartFrameGrab) *StartFrameGrab;
    __typeof__(CVVELDA_StopFrameGrab) *StopFrameGrab;
} sdk;

static void bindSdk(const DlopenHost *host)
{
    HOST_BIND(host, sdk.InitDevice, "CVVELDA_InitDevice");
    HOST_BIND(host, sdk.UnInitDevice, "CVVELDA_UnInitDevice");
    HOST_BIND(host, sdk.AddDeviceToWorkingSet, "CVVELDA_AddDeviceToWorkingSet");
    HOST_BIND(host, sdk.SetDevicesBitOption, "CVVELDA_SetDevicesBitOption");
    HOST_BIND(host, sdk.GetDeviceCCDSize, "CVVELDA_GetDeviceCCDSize");
    HOST_BIND(host, sdk.SaveDeviceSpectrometerNum, "CVVELDA_SaveDeviceSpectrometerNum");
    HOST_BIND(host, sdk.SaveDeviceSpectrometerSliceRect, "CVVELDA_SaveDeviceSpectrometerSliceRect");
    HOST_BIND(host, sdk.StartDeviceEngine, "CVVELDA_StartDeviceEngine");
    HOST_BIND(host, sdk.StopDeviceEngine, "CVVELDA_StopDeviceEngine");
    HOST_BIND(host, sdk.SetDeviceOperationMode, "CVVELDA_SetDeviceOperationMode");
    HOST_BIND(host, sdk.InstallSpectrometerFrameHooker, "CVVELDA_InstallSpectrometerFrameHooker");
    HOST_BIND(host, sdk.SetDeviceExposureTime, "CVVELDA_SetDeviceExposureTime");
    HOST_BIND(host, sdk.StartFrameGrab, "CVVELDA_StartFrameGrab");
    HOST_BIND(host, sdk.StopFrameGrab, "CVVELDA_StopFrameGrab");
}

/* Slice 1 over rows 100..119 and the whole width, then the engine in spectrometer mode. */
static int startSpectrometer(void)
{
    int32_t size[2] = {0, 0};
    sdk.GetDeviceCCDSize(1, size);
    const tSLICERect rect = {100, 0, 20, size[1]};
    return sdk.SaveDeviceSpectrometerNum(1, 1) == 1 &&
           sdk.SaveDeviceSpectrometerSliceRect(1, 1, &rect) == 1 && sdk.StartDeviceEngine() == 1 &&
           sdk.SetDeviceOperationMode(1, NOXOM_MULCHANL) == 1 &&
           sdk.InstallSpectrometerFrameHooker(1, onResult) == 1 &&
           sdk.SetDeviceExposureTime(1, 1000) == 1000;
}

static int isCallbackStage(const DlopenHost *host)
{
    return IsStage(host, "callback") || IsStage(host, "callback_held");
}

/* The camera library, held by the host in the stages that ask for it; else null. */
static void *holdCamera(const DlopenHost *host)
{
    if (!IsStage(host, "held") && !IsStage(host, "callback_held")) return NULL;
    return holdDependency(host, "ZAPCCDUSB_StopFrameGrab");
}

/* Lets the held camera library go; 1 when the engine the spectrometer library started there
 * still runs after that library has gone. */
static int releaseCamera(const DlopenHost *host, void *camera)
{
    if (camera == NULL) return 0;
    int stillRuns = 0;
    if (host->closeAtEnd) {
        int32_t (*stopFrameGrab)(void);
        void *symbol = dlsym(camera, "ZAPCCDUSB_StopFrameGrab");
        memcpy(&stopFrameGrab, &symbol, sizeof stopFrameGrab);
        stillRuns = stopFrameGrab() != -1; /* -1: the engine does not run */
        if (stillRuns) fprintf(stderr, "the camera engine runs on without the library\n");
    }
    dlclose(camera);
    return stillRuns;
}

static int run(const DlopenHost *host)
{
    if (RetryWhileZero(sdk.InitDevice, 60.0) < 1) {
        fprintf(stderr, "no spectrometer\n");
        return 1;
    }
    if (sdk.SetDevicesBitOption(12) != 1 || sdk.AddDeviceToWorkingSet(1) != 1) {
        fprintf(stderr, "the spectrometer cannot join the working set\n");
        return 1;
    }
    if (IsStage(host, "uninit")) return sdk.UnInitDevice() == 1 ? 0 : 1;

    if (!startSpectrometer()) {
        fprintf(stderr, "the spectrometer cannot start\n");
        return 1;
    }
    sdk.StartFrameGrab(FOREVER_TARGET_FRAMES);
    if (!PumpUntil(host, &results, 2, 30.0)) {
        fprintf(stderr, "no result\n");
        return 1;
    }
    if (IsStage(host, "grabbing") || IsStage(host, "held")) return 0;
    if (isCallbackStage(host))
        return sdk.InstallSpectrometerFrameHooker(1, onResultSlowly) == 1 ? 0 : 1;
    sdk.StopFrameGrab();
    sdk.StopDeviceEngine();
    return sdk.UnInitDevice() == 1 ? 0 : 1;
}

static void *worker(void *argument)
{
    const DlopenHost *host = argument;
    outliveTheLibrary(host, run(host), 1);
    return NULL;
}

/* The callback stages: the main thread ends the library while the worker's callback runs. */
static int endWhileTheCallbackRuns(DlopenHost *host, void *camera)
{
    void *platform = holdPlatform(host);
    pthread_t thread;
    if (pthread_create(&thread, NULL, worker, host) != 0) return 3;
    awaitTurn(MAIN_UNLOADS);
    int status = EndHost(host, handOver.workerStatus);
    if (host->closeAtEnd && slowCallbackStillRuns()) status = 1;
    passTurn(WORKER_ENDS);
    pthread_join(thread, NULL);
    if (releaseCamera(host, camera)) status = 1;
    dlclose(platform);
    printf("%s: %d results\n", host->stage, results);
    return status;
}

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    bindSdk(&host);
    BindMessageLoop(&host);
    void *camera = holdCamera(&host);
    if (isCallbackStage(&host)) return endWhileTheCallbackRuns(&host, camera);
    const int status = run(&host);
    printf("%s: %d results\n", host.stage, results);
    const int ended = EndHost(&host, status);
    /* The engine's loop, pumped on as a host would once the library has gone. */
    if (camera != NULL && host.closeAtEnd) pumpAfterTheEnd(&host);
    return releaseCamera(&host, camera) ? 1 : ended;
}
