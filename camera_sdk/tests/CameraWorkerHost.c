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

#include <pthread.h>
#include <stdatomic.h>

/* The hand-over between the two threads: the worker's turn, then the main thread's, then the
 * worker's again. */
enum Turn { WORKER_STARTS, MAIN_UNLOADS, WORKER_ENDS };

static struct {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    enum Turn turn;
    int workerStatus;
} handOver = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, WORKER_STARTS, 1};

static void passTurn(enum Turn next)
{
    pthread_mutex_lock(&handOver.mutex);
    handOver.turn = next;
    pthread_cond_broadcast(&handOver.changed);
    pthread_mutex_unlock(&handOver.mutex);
}

static void awaitTurn(enum Turn turn)
{
    pthread_mutex_lock(&handOver.mutex);
    while (handOver.turn != turn) pthread_cond_wait(&handOver.changed, &handOver.mutex);
    pthread_mutex_unlock(&handOver.mutex);
}

static int IsCallbackStage(const DlopenHost *host)
{
    return IsStage(host, "callback") || IsStage(host, "callback_uninit");
}

static enum Turn currentTurn(void)
{
    pthread_mutex_lock(&handOver.mutex);
    const enum Turn turn = handOver.turn;
    pthread_mutex_unlock(&handOver.mutex);
    return turn;
}

/* 1 while the slow frame callback runs. */
static atomic_int callbackRunning;

/* Hands the turn to the main thread as it begins, then takes its time. */
static void ZAPCCDUSB_CDECL onFrameSlowly(TProcessedDataProperty *property, unsigned char *pixels)
{
    atomic_store(&callbackRunning, 1);
    onFrame(property, pixels);
    if (currentTurn() == WORKER_STARTS) passTurn(MAIN_UNLOADS);
    takeTimeInCallback();
    atomic_store(&callbackRunning, 0);
}

/* Pumps while the turn is `turn`, or until the time is up; true when it passed. */
static int pumpWhileTurn(const DlopenHost *host, enum Turn turn, double seconds)
{
    const double end = HostSecondsNow() + seconds;
    while (currentTurn() == turn && HostSecondsNow() < end) host->loopDispatch(20);
    return currentTurn() != turn;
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
    handOver.workerStatus = startLibrary(host);
    if (handOver.workerStatus == 0 && IsCallbackStage(host)) {
        /* The slow callback hands the turn over; the worker goes on pumping meanwhile. */
        if (!pumpWhileTurn(host, WORKER_STARTS, 30.0)) {
            fprintf(stderr, "no frame after the slow callback was installed\n");
            handOver.workerStatus = 1;
            passTurn(MAIN_UNLOADS);
        }
        pumpWhileTurn(host, MAIN_UNLOADS, 120.0);
    } else {
        passTurn(MAIN_UNLOADS);
        awaitTurn(WORKER_ENDS);
    }
    /* Whatever the library had left in this thread's loop would run now, or as the thread
     * ends. */
    const double end = HostSecondsNow() + 0.2;
    while (HostSecondsNow() < end) host->loopDispatch(20);
    return NULL;
}

/* Holds the platform layer, whose loop the worker pumps after the library has gone. */
static void *holdPlatform(const DlopenHost *host)
{
    Dl_info info;
    void *platform = NULL;
    if (dladdr(HostSymbol(host, "CvMessageLoopDispatch"), &info) != 0)
        platform = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (platform == NULL) {
        fprintf(stderr, "platform layer not found\n");
        exit(3);
    }
    return platform;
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
    if (ended && atomic_load(&callbackRunning)) {
        fprintf(stderr, "the frame callback still ran after the library had ended\n");
        status = 1;
    }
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
