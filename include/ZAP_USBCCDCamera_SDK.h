#pragma once
/*
 * ZAP_USBCCDCamera_SDK: camera engine for up to eight USB CCD cameras.
 *
 * Records and callback types that cross the library boundary. Every record uses
 * fixed-width fields; its size and field offsets are checked below.
 */

#include <stddef.h>
#include <stdint.h>

#include "CvDeviceType.h"

/* The exports and every callback use the C calling convention (the caller removes the
 * arguments); on x86-64 there is only one convention, the macro keeps the intent visible. */
#define ZAPCCDUSB_CDECL

#ifdef __cplusplus
extern "C" {
#endif

/* Frame types the conversion produces. */
typedef enum eFRAME_TYPE {
    FT_RAW = 0, /* the pixels as the camera sent them */
    FT_BMP = 1  /* the processed grey or colour image */
} eFRAME_TYPE;

/* Frame record handed to the frame callback: 18 signed 32-bit integers. */
typedef struct TProcessedDataProperty {
    int32_t CameraID;            /* DeviceID of the frame's camera */
    int32_t Row;                 /* rows of the frame */
    int32_t Column;              /* columns of the frame */
    int32_t Bin;                 /* bin mode code the camera reports */
    int32_t XStart;              /* first column on the sensor */
    int32_t YStart;              /* first row on the sensor */
    int32_t ExposureTime;        /* units of 50 microseconds */
    int32_t RedGain;             /* colour cameras: red white-balance ratio in percent */
    int32_t GreenGain;           /* green gain */
    int32_t BlueGain;            /* colour cameras: blue white-balance ratio in percent */
    int32_t TimeStamp;           /* camera time stamp, 16 bits */
    int32_t TriggerOccurred;     /* trigger flag of the frame */
    int32_t TriggerEventCount;   /* trigger event counter */
    int32_t UserMark;            /* user mark last set on the camera */
    int32_t FrameTime;           /* frame time setting */
    int32_t CCDFrequency;        /* CCD clock code */
    int32_t ProcessFrameType;    /* eFRAME_TYPE used for this frame */
    int32_t FilterAcceptForFile; /* 0 when the bilinear demosaic made the image, else 1 */
} TProcessedDataProperty;

/* Frame callback. Both pointers are valid only during the call. */
typedef void(ZAPCCDUSB_CDECL *TGetFrameCallBack)(TProcessedDataProperty *ImageProperty,
                                                 unsigned char *CCDDataBuffer);

/* Device callback: 1 when a device arrived, 0 when one was removed or USB failed. */
typedef void(ZAPCCDUSB_CDECL *TUSBDeviceCallBack)(int32_t DeviceType);

#ifdef __cplusplus
} /* extern "C" */
#define ZAPCCDUSB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZAPCCDUSB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

ZAPCCDUSB_STATIC_ASSERT(sizeof(TProcessedDataProperty) == 72, "TProcessedDataProperty is 72 bytes");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TProcessedDataProperty, ExposureTime) == 24, "ExposureTime at 24");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TProcessedDataProperty, CCDFrequency) == 60, "CCDFrequency at 60");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TProcessedDataProperty, FilterAcceptForFile) == 68,
                        "FilterAcceptForFile at 68");
ZAPCCDUSB_STATIC_ASSERT(FT_RAW == 0 && FT_BMP == 1, "frame type codes");

/* One camera's settings, copied whole by ZAPCCDUSB_GetFrameSetting and
 * ZAPCCDUSB_SetFrameSetting: 76 bytes, packed, little-endian. */
#pragma pack(push, 1)
typedef struct TImageControl {
    int32_t Revision;
    eDeviceType DeviceType; /* sensor type */
    uint8_t Reserved1[8];   /* 0..2 USB controller firmware, 4..6 DSP firmware version */
    int32_t Row;            /* rows of the current resolution */
    int32_t Column;         /* columns of the current resolution */
    uint8_t WorkMode;       /* 0 continuous, 1 external trigger */
    int32_t Resolution;     /* resolution index 1..20 of Row x Column */
    int32_t ExposureTime;   /* units of 50 microseconds */
    int32_t FrameTime;      /* last frame time set; the camera gets its low 16 bits */
    int32_t BinMode;        /* eBinMode of the current resolution */
    int32_t XStart;         /* first column */
    int32_t YStart;         /* first row */
    int32_t RedGain;
    int32_t GreenGain;
    int32_t BlueGain;
    int32_t BufferCnt;      /* sixth payload byte of the resolution command */
    int32_t BufferOption;   /* last payload byte of the resolution command */
    int32_t RedGainRatio;   /* white balance of red sites, percent */
    int32_t BlueGainRatio;  /* white balance of blue sites, percent */
    uint8_t GpioConfigByte; /* GPIO configuration */
    uint8_t GpioCurrentSet; /* GPIO output */
} TImageControl;
#pragma pack(pop)

ZAPCCDUSB_STATIC_ASSERT(sizeof(TImageControl) == 76, "TImageControl is 76 bytes");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, Reserved1) == 5, "Reserved1 at 5");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, Row) == 13, "Row at 13");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, WorkMode) == 21, "WorkMode at 21");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, Resolution) == 22, "Resolution at 22");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, BinMode) == 34, "BinMode at 34");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, RedGainRatio) == 66, "RedGainRatio at 66");
ZAPCCDUSB_STATIC_ASSERT(offsetof(TImageControl, GpioCurrentSet) == 75, "GpioCurrentSet at 75");
