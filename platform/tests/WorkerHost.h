/* What the run-time hosts (DlopenHost.h) share whose worker thread uses the library while their
 * main thread ends it: the hand-over between the two threads, a callback that takes its time
 * while the main thread ends the library, and the platform layer held for the worker's loop.
 * The includer defines _GNU_SOURCE (dladdr) before any include. */
#pragma once

#include "DlopenHost.h"

#include <pthread.h>
#include <stdatomic.h>

/* The worker's turn, then the main thread's, then the worker's again. */
enum Turn { WORKER_STARTS, MAIN_UNLOADS, WORKER_ENDS };

static struct {
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    enum Turn turn;
    int workerStatus;
} handOver = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, WORKER_STARTS, 1};

static inline void passTurn(enum Turn next)
{
    pthread_mutex_lock(&handOver.mutex);
    handOver.turn = next;
    pthread_cond_broadcast(&handOver.changed);
    pthread_mutex_unlock(&handOver.mutex);
}

static inline void awaitTurn(enum Turn turn)
{
    pthread_mutex_lock(&handOver.mutex);
    while (handOver.turn != turn) pthread_cond_wait(&handOver.changed, &handOver.mutex);
    pthread_mutex_unlock(&handOver.mutex);
}

static inline enum Turn currentTurn(void)
{
    pthread_mutex_lock(&handOver.mutex);
    const enum Turn turn = handOver.turn;
    pthread_mutex_unlock(&handOver.mutex);
    return turn;
}

/* Pumps the worker's loop while the turn is `turn`, or until the time is up; true when it
 * passed. */
static inline int pumpWhileTurn(const DlopenHost *host, enum Turn turn, double seconds)
{
    const double end = HostSecondsNow() + seconds;
    while (currentTurn() == turn && HostSecondsNow() < end) host->loopDispatch(20);
    return currentTurn() != turn;
}

/* The worker's loop once the main thread has ended the library: whatever the library had left
 * in it runs now, or as the thread ends. */
static inline void pumpAfterTheEnd(const DlopenHost *host)
{
    const double end = HostSecondsNow() + 0.2;
    while (HostSecondsNow() < end) host->loopDispatch(20);
}

/* 1 while a slow callback runs. */
static atomic_int slowCallbackRunning;

/* The body of a callback that takes its time (300 ms): the first hands the turn to the main
 * thread as it begins, so the main thread ends the library while it runs, and frames pile up
 * meanwhile. */
static inline void callbackTakingItsTime(void)
{
    atomic_store(&slowCallbackRunning, 1);
    if (currentTurn() == WORKER_STARTS) passTurn(MAIN_UNLOADS);
    const struct timespec pause = {0, 300000000};
    nanosleep(&pause, NULL);
    atomic_store(&slowCallbackRunning, 0);
}

/* The worker's part while its slow callback is installed: pumps until the callback has handed
 * the turn over (a failure when none came in time) and the main thread has passed it back. */
static inline void pumpThroughTheEnd(const DlopenHost *host)
{
    if (!pumpWhileTurn(host, WORKER_STARTS, 30.0)) {
        fprintf(stderr, "no callback came in time\n");
        handOver.workerStatus = 1;
        passTurn(MAIN_UNLOADS);
    }
    pumpWhileTurn(host, MAIN_UNLOADS, 120.0);
}

/* The worker's part once it started the library (`status` 0 when it did): with its slow
 * callback installed it pumps through the library's end, else it hands the turn to the main
 * thread and waits for the end; then it pumps on as a host's loop would. */
static inline void outliveTheLibrary(const DlopenHost *host, int status, int slowCallback)
{
    handOver.workerStatus = status;
    if (status == 0 && slowCallback) {
        pumpThroughTheEnd(host);
    } else {
        passTurn(MAIN_UNLOADS);
        awaitTurn(WORKER_ENDS);
    }
    pumpAfterTheEnd(host);
}

/* Holds the dependency of the library that defines `symbol`, so that it stays loaded when the
 * library goes. */
static inline void *holdDependency(const DlopenHost *host, const char *symbol)
{
    Dl_info info;
    void *dependency = NULL;
    if (dladdr(HostSymbol(host, symbol), &info) != 0)
        dependency = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (dependency == NULL) {
        fprintf(stderr, "the library of %s not found\n", symbol);
        exit(3);
    }
    return dependency;
}

/* Holds the platform layer, whose loop the worker pumps after the library has gone. */
static inline void *holdPlatform(const DlopenHost *host)
{
    return holdDependency(host, "CvMessageLoopDispatch");
}

/* The check the main thread makes once it has ended the library: 1 when a slow callback still
 * runs. */
static inline int slowCallbackStillRuns(void)
{
    if (!atomic_load(&slowCallbackRunning)) return 0;
    fprintf(stderr, "the callback still ran after the library had ended\n");
    return 1;
}
