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

/* Frame count of ZAPCCDUSB_StartFrameGrab that asks for continuous grabbing. */
#define FOREVER_TARGET_FRAMES 0x8888

/* Window handle given to ZAPCCDUSB_StartCameraEngine: the owner of the library's hidden
 * windows; pointer-sized, 0 for none. */
typedef uintptr_t ZAPCCDUSB_HWND;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Exports. ELF has no ordinals; each comment starts with this interface's ordinal, the
 * number a host that binds by ordinal uses for the function. DeviceID is 1-based, valid for 1 <=
 * DeviceID <= camera count and <= 8; an invalid one answers -1 (null from
 * ZAPCCDUSB_GetCurrentFrame) before anything else. "running": answers -1 (null) unless the engine
 * runs. "stopped": answers -2 while it runs. Byte arguments (uint8_t) occupy a 32-bit slot of which
 * only the low byte counts.
 */

/* 37: cameras found; 0 while another engine instance exists. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_InitDevice(void);
/* 36: releases the USB transport (stops a running engine first); always 0. Once it has
 * returned, and once the library's unload has, no callback of the library runs or begins on
 * any thread: it waits for a callback that runs at that moment on another thread. So a host
 * that calls it (or unloads the library) while holding a lock its callbacks take waits for
 * ever: the callback waits for the lock, the call for the callback. Called inside a callback it
 * does not wait for that one, and no callback follows it. Call it before unloading the library:
 * an unload while the engine runs waits for a callback running at that moment inside the
 * loader's lock, so it hangs if that callback loads a library or looks a symbol up (dlopen,
 * dlsym), as it hangs if that callback takes a lock the unloading thread holds. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_UnInitDevice(void);
/* 35: stopped; 14 characters and a terminator each; 1, -1 bad DeviceID or no reply, -2. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetModuleNoSerialNo(int32_t DeviceID, char *ModuleNo,
                                                      char *SerialNo);
/* 34: stopped; UserSerialNo holds 15 bytes; 1, -1, -2. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetUserSerialNo(int32_t DeviceID, char *UserSerialNo);
/* 33: stopped; keeps 13 characters; Store 1 also writes them to flash; 1, -1, -2. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetUserSerialNo(int32_t DeviceID, const char *UserSerialNo,
                                                  int32_t Store);
/* 32: marks the camera in the working set and active; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_AddDeviceToWorkingSet(int32_t DeviceID);
/* 31: clears both marks; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_RemoveDeviceFromWorkingSet(int32_t DeviceID);
/* 30: Active 1 grabs the camera, any other value pauses it; 1, -1 bad DeviceID or not in
 * the working set. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_ActiveDeviceInWorkingSet(int32_t DeviceID, int32_t Active);
/* 29: stopped; CameraBitOption 10 or 12 = two bytes per pixel; 1, -1 empty working set,
 * -2 already running. Frames reach the callbacks on the calling thread's message loop. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StartCameraEngine(ZAPCCDUSB_HWND ParentHandle,
                                                    int32_t CameraBitOption);
/* 28: running; always 1. Waits for a frame callback running at that moment on another thread,
 * as ZAPCCDUSB_UnInitDevice does. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StopCameraEngine(void);
/* 27: running; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_ShowFactoryControlPanel(int32_t DeviceID, const char *Password);
/* 26: always 1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_HideFactoryControlPanel(void);
/* 25: running; TotalFrames of all active cameras, FOREVER_TARGET_FRAMES for no end; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StartFrameGrab(int32_t TotalFrames);
/* 24: running; also allowed inside the frame callback; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_StopFrameGrab(void);
/* 23: running; copies the camera's settings record; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetFrameSetting(int32_t DeviceID, TImageControl *ImageControl);
/* 22: running; replaces the settings record and sends all of it again; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetFrameSetting(int32_t DeviceID,
                                                  const TImageControl *ImageControl);
/* 21: running; WorkMode 0 continuous, 1 external trigger; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetCameraWorkMode(int32_t DeviceID, uint8_t WorkMode);
/* 20: running; not 0 = the 5x5 demosaic, 0 = bilinear; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetBayerFilterType(int32_t FilterType);
/* 19: running; ColSize is not looked at; 1, -1, -2 size not allowed, -3 rows not a
 * multiple of 8. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetCustomizedResolution(int32_t DeviceID, int32_t ColSize,
                                                          int32_t RowSize, int32_t BinMode,
                                                          int32_t BufferCnt);
/* 18: running; units of 50 microseconds; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetExposureTime(int32_t DeviceID, int32_t ExposureTime);
/* 17: running; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetFrameTime(int32_t DeviceID, int32_t FrameTime);
/* 16: running; 1, -1, -2 outside the sensor, -3 YStart not a multiple of 8. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetXYStart(int32_t DeviceID, int32_t XStart, int32_t YStart);
/* 15: running; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGains(int32_t DeviceID, int32_t RedGain, int32_t GreenGain,
                                           int32_t BlueGain);
/* 14: running; scales the white-balance ratios (percent), no command; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGainRatios(int32_t DeviceID, int32_t RedGainRatio,
                                                int32_t BlueGainRatio);
/* 13: running; Gamma in tenths, Contrast and Brightness in percent, Sharpness 0..3; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGamma(int32_t Gamma, int32_t Contrast, int32_t Brightness,
                                           int32_t Sharpness);
/* 12: running; not 0 = on; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetBWMode(int32_t BWMode, int32_t HMirror, int32_t VFlip);
/* 11: FrameType FT_RAW or FT_BMP, null hooker uninstalls; 1, -1 other frame type. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_InstallFrameHooker(int32_t FrameType,
                                                     TGetFrameCallBack FrameHooker);
/* 10: one-shot, null uninstalls; always 1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_InstallUSBDeviceHooker(TUSBDeviceCallBack USBDeviceHooker);
/* 9: running, no frame callback installed; the next frame of the camera, also stored in
 * *Buffer; null on refusal or time-out. */
unsigned char *ZAPCCDUSB_CDECL ZAPCCDUSB_GetCurrentFrame(int32_t FrameType, int32_t DeviceID,
                                                         unsigned char **Buffer);
/* 8: running; -1 stopped or device callback installed, 1 after a USB failure, else 0. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_GetDevicesErrorState(void);
/* 7: running; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetSoftTrigger(int32_t DeviceID);
/* 6: running; the CCD clock code goes unchecked; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetCCDFrequency(int32_t DeviceID, uint8_t Frequency);
/* 5: running; Flag 1 on, else off; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetMinimumFrameDelay(int32_t Flag);
/* 4: running; returned in every frame's trailer; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetUserMark(int32_t DeviceID, uint8_t UserMark);
/* 3: running; 1, -1. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGPIOConfig(int32_t DeviceID, uint8_t GPIOconfig);
/* 2: running; sets the outputs and reads the inputs; 1, -1, -2 no reply in about 2 s. */
int32_t ZAPCCDUSB_CDECL ZAPCCDUSB_SetGPIOInOut(int32_t DeviceID, uint8_t GPIOOutput,
                                               uint8_t *GPIOInput);
/* 1: 1 = the host is in the foreground; no result. */
void ZAPCCDUSB_CDECL ZAPCCDUSB_ApplicationActivate(uint8_t Active);

#ifdef __cplusplus
} /* extern "C" */
#endif
