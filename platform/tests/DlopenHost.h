/* What the hosts that load a library at run time share, as a script's foreign-function
 * interface loads it: the library opened by path, its functions bound by name, the message
 * loop pumped through the library's own platform layer, and the ending the test asks for.
 *
 *   host <library> <stage> <close|keep>
 *
 * close: the library is closed with dlclose before main returns; keep: it stays loaded until
 * the process ends. Either way the host ends normally, so its exit status is 0 only when the
 * library ends cleanly as well. */
#pragma once

#include <dlfcn.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct DlopenHost {
    void *library;
    const char *path;
    const char *stage;
    int closeAtEnd;
    int (*loopFd)(void);
    int (*loopDispatch)(int);
} DlopenHost;

static inline void *HostSymbol(const DlopenHost *host, const char *name)
{
    void *symbol = dlsym(host->library, name);
    if (symbol == NULL) {
        fprintf(stderr, "no symbol %s\n", name);
        exit(3);
    }
    return symbol;
}

/* Binds the function pointer `fp` to the library's export `name`. */
#define HOST_BIND(host, fp, name)                                                                  \
    do {                                                                                           \
        void *symbol_ = HostSymbol((host), (name));                                                \
        memcpy(&(fp), &symbol_, sizeof(fp));                                                       \
    } while (0)

static inline DlopenHost OpenHost(int argc, char **argv)
{
    DlopenHost host;
    memset(&host, 0, sizeof host);
    if (argc != 4 || (strcmp(argv[3], "close") != 0 && strcmp(argv[3], "keep") != 0)) {
        fprintf(stderr, "usage: %s <library> <stage> <close|keep>\n", argv[0]);
        exit(2);
    }
    host.library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (host.library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        exit(3);
    }
    host.path = argv[1];
    host.stage = argv[2];
    host.closeAtEnd = strcmp(argv[3], "close") == 0;
    return host;
}

/* The message loop of the library's platform layer, found among the library's dependencies. */
static inline void BindMessageLoop(DlopenHost *host)
{
    HOST_BIND(host, host->loopFd, "CvMessageLoopFd");
    HOST_BIND(host, host->loopDispatch, "CvMessageLoopDispatch");
}

static inline int IsStage(const DlopenHost *host, const char *stage)
{
    return strcmp(host->stage, stage) == 0;
}

static inline double HostSecondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Pumps the loop until *count reaches target or the time is up; true when it did. */
static inline int PumpUntil(const DlopenHost *host, const volatile int *count, int target,
                            double seconds)
{
    const double end = HostSecondsNow() + seconds;
    struct pollfd loop = {host->loopFd(), POLLIN, 0};
    while (*count < target && HostSecondsNow() < end) {
        if (poll(&loop, 1, 50) > 0) host->loopDispatch(0);
    }
    return *count >= target;
}

/* Calls `call` until it answers more than 0 or the time is up: another process of the user may
 * hold the camera engine for a while. */
static inline int RetryWhileZero(int (*call)(void), double seconds)
{
    const double end = HostSecondsNow() + seconds;
    const struct timespec pause = {0, 50000000};
    int answer = call();
    while (answer <= 0 && HostSecondsNow() < end) {
        nanosleep(&pause, NULL);
        answer = call();
    }
    return answer;
}

/* The ending the test asked for; the answer is main's result. */
static inline int EndHost(DlopenHost *host, int status)
{
    if (host->closeAtEnd && dlclose(host->library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 1;
    }
    return status;
}

/* True while the library is mapped into the process (dlopen without loading it again). */
static inline int HostLibraryMapped(const DlopenHost *host)
{
    void *again = dlopen(host->path, RTLD_NOW | RTLD_NOLOAD);
    if (again == NULL) return 0;
    dlclose(again);
    return 1;
}

/* As EndHost, for a library that must leave the process with its dlclose: nothing of it may
 * keep it loaded (a thread-exit destructor, for one). */
static inline int EndHostUnloading(DlopenHost *host, int status)
{
    const int ended = EndHost(host, status);
    if (host->closeAtEnd && HostLibraryMapped(host)) {
        fprintf(stderr, "%s is still mapped after dlclose\n", host->path);
        return 1;
    }
    return ended;
}
