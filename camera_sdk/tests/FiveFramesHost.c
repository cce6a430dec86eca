/* A minimal C host of the camera engine: grabs five frames from the first camera and prints
 * them. Frames arrive on this thread while it pumps its message loop. Exit status 0 when
 * exactly five frames came. */

#include "CvMessageLoop.h"
#include "ZAP_USBCCDCamera_SDK.h"

#include <poll.h>
#include <stdio.h>
#include <time.h>

static int framesSeen = 0;

static void ZAPCCDUSB_CDECL onFrame(TProcessedDataProperty *property, unsigned char *pixels)
{
    ++framesSeen;
    printf("frame %d: camera %d, %d x %d, first pixel %u\n", framesSeen, property->CameraID,
           property->Column, property->Row, pixels[0]);
}

static double secondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Pumps the loop until `frames` frames came or `seconds` passed. */
static void pumpUntil(int frames, double seconds)
{
    const double end = secondsNow() + seconds;
    struct pollfd loop = {CvMessageLoopFd(), POLLIN, 0};
    while (framesSeen < frames && secondsNow() < end) {
        if (poll(&loop, 1, 50) > 0) CvMessageLoopDispatch(0);
    }
}

/* ZAPCCDUSB_InitDevice, waiting up to `seconds` while another host of the user runs the engine. */
static int initDevice(double seconds)
{
    const double end = secondsNow() + seconds;
    const struct timespec pause = {0, 20000000};
    int count = ZAPCCDUSB_InitDevice();
    while (count == 0 && secondsNow() < end) {
        nanosleep(&pause, NULL);
        count = ZAPCCDUSB_InitDevice();
    }
    return count;
}

int main(void)
{
    if (initDevice(30.0) < 1) {
        fprintf(stderr, "no camera\n");
        return 1;
    }
    ZAPCCDUSB_AddDeviceToWorkingSet(1);
    if (ZAPCCDUSB_StartCameraEngine(0, 8) != 1) {
        fprintf(stderr, "the engine did not start\n");
        ZAPCCDUSB_UnInitDevice();
        return 1;
    }
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, onFrame);
    ZAPCCDUSB_StartFrameGrab(5);
    pumpUntil(5, 20.0);
    pumpUntil(6, 0.5); /* a sixth frame would be a fault */
    ZAPCCDUSB_StopFrameGrab();
    ZAPCCDUSB_InstallFrameHooker(FT_RAW, NULL);
    ZAPCCDUSB_StopCameraEngine();
    ZAPCCDUSB_UnInitDevice();
    printf("%d frames\n", framesSeen);
    return framesSeen == 5 ? 0 : 1;
}
