#pragma once
/* Test peer for the C host test: real windows on the real loop, reachable from C. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PeerWindow PeerWindow;

/* A window on the calling thread that counts the messages and timer ticks it receives. */
PeerWindow *peerOpenWindow(void);
void peerCloseWindow(PeerWindow *window);

/* Posts `count` messages from a thread of its own and waits for that thread; answers how
   many posts were accepted. */
int peerPostFromAnotherThread(PeerWindow *window, int count);

int peerStartTimer(PeerWindow *window, unsigned ms);
int peerStopTimer(PeerWindow *window);

/* The window's handler fails (throws) on the next message it receives. */
void peerFailNextMessage(PeerWindow *window);

int peerMessagesSeen(const PeerWindow *window);
int peerTicksSeen(const PeerWindow *window);

#ifdef __cplusplus
}
#endif
