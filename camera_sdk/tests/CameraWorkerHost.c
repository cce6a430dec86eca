/* A host whose worker thread starts the camera library while its main thread unloads it
 * (DlopenHost.h). The worker pumps its own message loop, stops pumping, lets the main thread
 * end the library, then pumps again and ends: nothing of the library may be left in the
 * worker's loop. Stages:
 *   init     the worker enumerates the cameras (the hot-plug window is the worker's);
 *   grabbing the worker also starts the engine and a continuous grab (the frame timer is
 *            the worker's) and leaves it running.
 * With close the main thread calls dlclose, and the library must leave the process; with keep
 * the library stays loaded until the process ends. */

#define _GNU_SOURCE /* dladdr */

#include "CameraHostSdk.h"

#include <pthread.h>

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

/* The worker's use of the library; 0 when it went as the stage asks. */
static int startLibrary(const DlopenHost *host)
{
    if (findCameras() != 0) return 1;
    if (IsStage(host, "init")) return 0;
    if (sdk.AddDeviceToWorkingSet(1) != 1) return 1;
    return grabFrames(host, FT_RAW);
}

static void *worker(void *argument)
{
    const DlopenHost *host = argument;
    handOver.workerStatus = startLibrary(host);
    passTurn(MAIN_UNLOADS);
    awaitTurn(WORKER_ENDS);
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
    const int status = EndHostUnloading(&host, handOver.workerStatus);
    passTurn(WORKER_ENDS);
    pthread_join(thread, NULL);
    dlclose(platform);
    printf("%s: %d frames\n", host.stage, frames);
    return status;
}
