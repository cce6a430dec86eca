/* A minimal host of the spectrometer library in C: it finds the first spectrometer, grabs
 * averaged results while pumping its message loop until one was exposed as it asked, and prints
 * the strongest peaks of slice 1 in nanometres.
 *
 *   spectrometer_host [first-row rows a0 a1 a2 a3]
 *
 * With arguments it first stores slice 1 (rows first-row .. first-row + rows - 1, the whole
 * width) and its wavelength cubic a0 + a1 x + a2 x^2 + a3 x^3 (nm at pixel x). */

#include "CV_VELDA_SDK.h"
#include "CvMessageLoop.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { MaxPeaks = 5, Neighbourhood = 4 };
/* The strongest line of the demonstration mercury-argon scene reaches some 40 % of full scale. */
enum { ExposureUs = 250, AveragedFrames = 4 };

static int resultCount;
static TOutputDataProperty resultSummary;
static int pixelCount;
static double spectrum[MAX_CCD_POINTS];

/* Spectrometer callback: copy what is needed; the arrays belong to the library. The frames the
 * camera took before the exposure was set come first, and an average reports the exposure of its
 * first frame: only a result at the exposure asked for is kept. */
static void onResult(TOutputDataProperty *summary, TOutputData *const *data, int32_t last)
{
    (void)last;
    if (resultCount == 0 && summary->ExposureTime == ExposureUs && summary->SpectrometerCnt >= 1 &&
        data[0] != NULL) {
        for (int i = 0; i < pixelCount; ++i) spectrum[i] = data[0]->CCDData[i];
        resultSummary = *summary;
        ++resultCount;
    }
}

static double secondsNow(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Pumps the loop until a result arrived or the time is up. */
static int waitForResult(double seconds)
{
    const double end = secondsNow() + seconds;
    struct pollfd loop = {CvMessageLoopFd(), POLLIN, 0};
    while (resultCount == 0 && secondsNow() < end) {
        if (poll(&loop, 1, 50) > 0) CvMessageLoopDispatch(0);
    }
    return resultCount > 0;
}

static int setUpSlice(char **argv)
{
    const tSLICERect rect = {atoi(argv[1]), 0, atoi(argv[2]), pixelCount};
    double calibration[8] = {0};
    for (int i = 0; i < 4; ++i) calibration[i] = atof(argv[3 + i]);
    return CVVELDA_SaveDeviceSpectrometerNum(1, 1) == 1 &&
           CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &rect) == 1 &&
           CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, calibration) == 1;
}

static int isPeak(int x)
{
    for (int d = -Neighbourhood; d <= Neighbourhood; ++d) {
        if (d != 0 && spectrum[x + d] > spectrum[x]) return 0;
    }
    return 1;
}

/* The strongest local maxima, strongest first. */
static int strongestPeaks(int *peaks)
{
    int found = 0;
    for (int x = Neighbourhood; x < pixelCount - Neighbourhood; ++x) {
        if (!isPeak(x)) continue;
        int at = found < MaxPeaks ? found++ : MaxPeaks;
        while (at > 0 && spectrum[peaks[at - 1]] < spectrum[x]) {
            if (at < MaxPeaks) peaks[at] = peaks[at - 1];
            --at;
        }
        if (at < MaxPeaks) peaks[at] = x;
    }
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 1 && argc != 7) {
        fprintf(stderr, "usage: %s [first-row rows a0 a1 a2 a3]\n", argv[0]);
        return 2;
    }
    if (CVVELDA_InitDevice() < 1 || CVVELDA_SetDevicesBitOption(12) != 1 ||
        CVVELDA_AddDeviceToWorkingSet(1) != 1) {
        fprintf(stderr, "no spectrometer\n");
        return 1;
    }
    int32_t size[2];
    CVVELDA_GetDeviceCCDSize(1, size);
    pixelCount = size[1];
    if (argc == 7 && !setUpSlice(argv)) {
        fprintf(stderr, "the slice could not be stored\n");
        return 1;
    }
    if (CVVELDA_GetDeviceSpectrometerNum(1) < 1 || CVVELDA_StartDeviceEngine() != 1 ||
        CVVELDA_SetDeviceOperationMode(1, NOXOM_MULCHANL) != 1 ||
        CVVELDA_InstallSpectrometerFrameHooker(1, onResult) != 1) {
        fprintf(stderr, "the spectrometer cannot start\n");
        CVVELDA_UnInitDevice();
        return 1;
    }
    CVVELDA_SetDeviceExposureTime(1, ExposureUs);
    CVVELDA_SetDeviceAverageFrameNum(1, AveragedFrames);
    CVVELDA_StartFrameGrab(FOREVER_TARGET_FRAMES);
    const int grabbed = waitForResult(20.0);
    CVVELDA_StopDeviceEngine();
    if (grabbed) {
        printf("%d frames of %d us\n", resultSummary.AvgFrameCnt, resultSummary.ExposureTime);
        int peaks[MaxPeaks];
        const int count = strongestPeaks(peaks);
        for (int k = 0; k < count; ++k) {
            const int32_t thousandths = CVVELDA_GetDeviceSpectrometerWavValue(1, 1, peaks[k]);
            printf("%.3f nm  %.0f counts\n", thousandths / 1000.0, spectrum[peaks[k]]);
        }
    } else {
        fprintf(stderr, "no result\n");
    }
    CVVELDA_UnInitDevice();
    return grabbed ? 0 : 1;
}
