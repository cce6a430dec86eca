/* A C host pumping the message loop through its two C functions only. */

#include "CvMessageLoopPeer.h"

#include <CvMessageLoop.h>

#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <time.h>

enum { longWaitMs = 10000 }; /* only reached when the loop is broken */

static int failures;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static int readable(int fd, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    /* True only when poll reports the one descriptor ready with POLLIN; a timeout of 0 checks
       without waiting. */
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void idleLoopIsNotReadable(void)
{
    const int fd = CvMessageLoopFd();
    CHECK(fd >= 0);
    /* A second call on the same thread must answer the same descriptor. */
    CHECK(CvMessageLoopFd() == fd);
    CHECK(!readable(fd, 0));
    CHECK(CvMessageLoopDispatch(0) == 0);
}

static void dispatchWaitsUpToItsTimeout(void)
{
    const double start = nowMs();
    CHECK(CvMessageLoopDispatch(30) == 0);
    const double waited = nowMs() - start;
    /* The lower bound of 29 rather than 30 leaves room for clock rounding. */
    CHECK(waited >= 29 && waited < longWaitMs);
}

static void postsFromAnotherThreadMakeTheFdReadableUntilDispatched(void)
{
    PeerWindow *w = peerOpenWindow();
    const int fd = CvMessageLoopFd();
    CHECK(peerPostFromAnotherThread(w, 3) == 3);
    CHECK(readable(fd, longWaitMs));
    CHECK(readable(fd, 0)); /* level-triggered: still readable until dispatched */
    /* Dispatch answers how many messages it handled, here the 3 posts. */
    CHECK(CvMessageLoopDispatch(0) == 3);
    CHECK(peerMessagesSeen(w) == 3);
    CHECK(!readable(fd, 0));
    peerCloseWindow(w);
}

static void aDueTimerMakesTheFdReadable(void)
{
    PeerWindow *w = peerOpenWindow();
    const int fd = CvMessageLoopFd();
    CHECK(peerStartTimer(w, 10));
    CHECK(readable(fd, longWaitMs));
    CHECK(CvMessageLoopDispatch(0) == 1);
    CHECK(peerTicksSeen(w) == 1);
    CHECK(peerStopTimer(w));
    /* Once the timer is stopped no further tick may leave the descriptor readable. */
    CHECK(!readable(fd, 0));
    peerCloseWindow(w);
}

static void aFailingHandlerAnswersMinusOneAndKeepsTheRestQueued(void)
{
    PeerWindow *w = peerOpenWindow();
    peerFailNextMessage(w);
    CHECK(peerPostFromAnotherThread(w, 2) == 2);
    /* The first message throws, so this dispatch answers -1 and the second stays queued; the next
       dispatch handles it, and the count reaches 2 because receive counts before throwing. */
    CHECK(CvMessageLoopDispatch(0) == -1);
    CHECK(CvMessageLoopDispatch(0) == 1);
    CHECK(peerMessagesSeen(w) == 2);
    peerCloseWindow(w);
}

static void *fdOfThisThread(void *out)
{
    *(int *)out = CvMessageLoopFd();
    return NULL;
}

static void eachThreadHasItsOwnLoop(void)
{
    int other = -1;
    pthread_t t;
    CHECK(pthread_create(&t, NULL, fdOfThisThread, &other) == 0);
    pthread_join(t, NULL);
    CHECK(other >= 0);
    /* A new thread must get a descriptor of its own, not this thread's. */
    CHECK(other != CvMessageLoopFd());
}

int main(void)
{
    idleLoopIsNotReadable();
    dispatchWaitsUpToItsTimeout();
    postsFromAnotherThreadMakeTheFdReadableUntilDispatched();
    aDueTimerMakesTheFdReadable();
    aFailingHandlerAnswersMinusOneAndKeepsTheRestQueued();
    eachThreadHasItsOwnLoop();
    if (failures == 0) printf("all C host checks passed\n");
    /* The exit status is 0 only when no CHECK failed. */
    return failures == 0 ? 0 : 1;
}
