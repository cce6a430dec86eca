#pragma once
/*
 * CCD sensor of a camera, shared by the camera and spectrometer engines: one byte on the
 * wire and in every record, even values monochrome, odd values colour (Bayer).
 */

#include <stdint.h>

typedef uint8_t eDeviceType;
enum {
    ICX424M = 0,
    ICX424C = 1,
    ICX445AL = 2,
    ICX445AQ = 3,
    ICX205AL = 4,
    ICX205AK = 5,
    ICX285AL = 6,
    ICX285AQ = 7,
    ICX274AL = 8,
    ICX274AQ = 9,
    ICX655AL = 10,
    ICX655AQ = 11
};

#ifdef __cplusplus
static_assert(sizeof(eDeviceType) == 1, "eDeviceType is one byte");
#else
_Static_assert(sizeof(eDeviceType) == 1, "eDeviceType is one byte");
#endif
