#pragma once
/*
 * CV_VELDA_SDK: spectrometer engine on top of the camera engine.
 *
 * Records that cross the library boundary. They are a wire format the host mirrors:
 * little-endian, IEEE 754 doubles, every field at its natural alignment. Padding is
 * spelled out so that a zero-initialised record carries zero padding into the host.
 * Sizes and key offsets are checked below.
 */

#include <stddef.h>
#include <stdint.h>

#include "CvDeviceType.h"
#include "ZAP_USBCCDCamera_SDK.h"

/* The exports and every callback use the C calling convention (the caller removes the
 * arguments); on x86-64 there is only one convention, the macro keeps the intent visible. */
#define CVVELDA_CDECL

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MAX_CCD_POINTS = 2448,         /* length of every spectrum array: the widest sensor */
    MaxPolyDegree = 20,            /* room for exposure-time correction coefficients */
    STANDARD_SPECTRUM_POINTS = 471 /* wavelengths of the standard grid, 360..830 nm */
};

/* Unit of an absolute irradiance calibration (8 bits); stored and reported only. */
typedef uint8_t eLampIntenUnit;
enum { uWcmnm = 0, mWcmnm = 1, Wmnm = 2, maxIntenUnitCount = 3 };

/* One value per pixel of a slice. */
typedef double TCCDDataArray[MAX_CCD_POINTS];
/* A spectrum on the standard grid, element 0 at 360 nm. */
typedef double TSpectrumArray[STANDARD_SPECTRUM_POINTS];

/* Image size, width first. */
typedef struct TImageSize {
    int32_t ColumnNum;
    int32_t RowNum;
} TImageSize;

/* Fixed description of a device, as the host receives it: eight int32. */
typedef struct TCameraProperty {
    int32_t DeviceType;    /* eDeviceType, zero-extended */
    int32_t MinExpTime;    /* microseconds; also the exposure quantum */
    int32_t MaxExpTime;    /* microseconds */
    int32_t MinFrameTime;  /* also the frame-time quantum */
    TImageSize MaxCCDSize; /* sensor columns and rows */
    int32_t MaxBufferSize; /* frames the camera can buffer */
    int32_t SliceNum;      /* slices of the device, 0..32 */
} TCameraProperty;

/* Band of CCD rows that forms one slice. */
typedef struct tSLICERect {
    int32_t StartRowNum; /* first row, from 0 */
    int32_t StartColNum; /* stored and reported; a slice always starts at column 0 */
    int32_t RowNum;      /* rows in the band */
    int32_t ColNum;      /* columns taken from each row */
} tSLICERect;

/* Summary of one completed average, handed to the spectrometer callback. */
typedef struct TOutputDataProperty {
    int32_t CameraID;        /* DeviceNo of the device */
    int32_t SpectrometerCnt; /* slices reported: 0 in camera mode */
    int32_t TotalPixelCnt;   /* CCD width */
    int32_t ExposureTime;    /* microseconds */
    int32_t CCDGain;
    int32_t TimeStamp;
    int32_t OpticBlack;
    int32_t AvgFrameCnt;
    int32_t UdpA; /* minimum over the centre column of slice 1 */
    int32_t Udp9; /* maximum over the same column */
    int32_t Udp8, Udp7, Udp6, Udp5, Udp4, Udp3, Udp2, Udp1; /* reserved, 0 */
} TOutputDataProperty;

/* Wavelength calibration: pixel to nm (a0..a3) and nm to pixel (b0..b3), independent. */
typedef struct TWavelengthCalibPara {
    uint8_t existed; /* 1 present, 0 absent */
    uint8_t Padding[7];
    double WCalCoeff[4];
    double PCalCoeff[4];
} TWavelengthCalibPara;

/* Exposure-time correction: slope times a polynomial of the raw value. */
typedef struct TETCCalibPara {
    uint8_t Existed;
    uint8_t Padding1[3];
    int32_t CCDGain; /* always 0 */
    double slope;
    uint8_t PolyDegree; /* number of coefficients in use, at most MaxPolyDegree */
    uint8_t Padding2[7];
    double PolyCoeff[MaxPolyDegree]; /* coefficient of x^j at index j */
} TETCCalibPara;

/* Relative response correction: one factor per pixel. */
typedef struct TRRCCalibPara {
    uint8_t Existed;
    uint8_t Padding[7];
    TCCDDataArray CalibData;
} TRRCCalibPara;

/* Absolute irradiance calibration: one factor per pixel. */
typedef struct TAICCalibPara {
    uint8_t Existed;
    eLampIntenUnit IntenUnit;
    uint8_t Padding[2];
    int32_t CCDGain; /* always 0 */
    TCCDDataArray CalibData;
} TAICCalibPara;

/* Calibration of one slice. */
typedef struct TSpectrometerProperty {
    int32_t MaxPixelPoints; /* valid entries of every spectrum array of the slice */
    uint8_t Padding[4];
    TWavelengthCalibPara WCalibPara;
    TETCCalibPara ETCCalibPara;
    TRRCCalibPara RRCCalibPara;
    TAICCalibPara AICCalibPara;
} TSpectrometerProperty;

/* The six spectra of one result of a slice. */
typedef struct TOutputData {
    TCCDDataArray CCDData;      /* averaged raw spectrum, floored */
    TCCDDataArray CalibData;    /* after exposure-time and relative response correction */
    TCCDDataArray DarkSubData;  /* minus the dark spectrum */
    TCCDDataArray ToverRData;   /* transmission / reflection */
    TCCDDataArray AbsorbData;   /* absorbance */
    TCCDDataArray AbsIntenData; /* absolute irradiance */
} TOutputData;

/* Colour rendering indices: Ra, then R1..R14. */
typedef double TCRI[15];

/* Operation mode of a device (8 bits). */
typedef uint8_t eCVVELDA_OPRMODE;
enum { NOXOM_NORMALCCD = 0, NOXOM_MULCHANL = 1 };

/* Camera-mode callback: the camera engine's frame record with CameraID replaced by the
 * DeviceNo, and the frame's bytes unchanged. Both are valid only during the call. */
typedef void(CVVELDA_CDECL *TDeviceFrameCallBack)(TProcessedDataProperty *FrameProperty,
                                                  unsigned char *Buffer);

/* Spectrometer-mode callback: the summary of the average, a pointer to the first of 32
 * pointers, and the index of the last of them (always 31). Entry i-1 is the result of slice
 * i for i = 1..SpectrometerCnt (null where the device has no such slice); read no others.
 * All of it belongs to the library and is rewritten by the next average. */
typedef void(CVVELDA_CDECL *TDeviceSpectroFrameCallBack)(TOutputDataProperty *DataProperty,
                                                         TOutputData *const *Data,
                                                         int32_t DataHigh);

/*
 * Exported functions. DeviceNo is 1..8 among the accepted spectrometers, SpectroID a slice
 * number 1..32. Unless stated, 1 is done and -1 a bad device, slice, state or argument; on
 * -1 nothing is written to the caller's memory. Call every function on the thread that
 * started the engine: it runs the callbacks from its message loop. Inside a callback, the
 * calls that would free devices or slices (UnInitDevice, RemoveDeviceFromWorkingSet,
 * SaveDeviceSpectrometerNum) answer -1; CVVELDA_StopFrameGrab is allowed.
 *
 * Ordinals of the interface (ELF has none; the CVVELDA_ prefix is left out):
 *  1 GetDeviceSpectrometerCRIs           31 SetDeviceCCDOpticBlack
 *  2 GetDeviceSpectrometerCCT            32 SetDeviceCCDTotalGain
 *  3 GetDeviceSpectrometerCIE1976Coords  33 SetDeviceCCDFrequency
 *  4 GetDeviceSpectrometerCIE1931Coords  34 SetDeviceBufferCount
 *  5 GetDeviceSpectrometerSpectrum       35 SetDeviceFrameTime
 *  6 GetDeviceSpectrometerWavValue       36 SetDeviceExposureTime
 *  7 GetDeviceSpectrometerDisplayData    37 SetDeviceWorkMode
 *  8 SetDeviceSpectrometerRefData        38 SetDevicesBitOption
 *  9 SetDeviceSpectrometerDarkData       39 SetDevicesMinimumFrameDelayStatus
 * 10 SaveDeviceSpectrometerWavCalPara    40 GetDeviceSpectrometerSliceRect
 * 11 SaveDeviceSpectrometerRRCCalPara    41 GetDeviceSpectrometerNum
 * 12 SaveDeviceSpectrometerETCCalPara    42 GetDeviceMaxBufferCount
 * 13 SaveDeviceSpectrometerAICCalPara    43 GetDeviceCCDSize
 * 14 SaveDeviceSpectrometerSliceRect     44 GetDeviceMinFrameTime
 * 15 SaveDeviceSpectrometerNum           45 GetDeviceMinMaxExpTime
 * 16 SetDeviceSpectrometerRRCStatus      46 GetDeviceType
 * 17 GetDeviceSpectrometerRRCStatus      47 GetDeviceProperty
 * 18 SetDeviceSpectrometerETCStatus      48 GetDeviceModuleNoSerialNo
 * 19 GetDeviceSpectrometerETCStatus      49 UnInitDevice
 * 20 LoadDeviceSpectrometerDrkData       50 StopDeviceEngine
 * 21 LoadDeviceSpectrometerRefData       51 StopFrameGrab
 * 22 GetDeviceSpectrometerAICCalPara     52 StartFrameGrab
 * 23 GetDeviceSpectrometerRRCCalPara     53 StartDeviceEngine
 * 24 GetDeviceSpectrometerETCCalPara     54 InstallSpectrometerFrameHooker
 * 25 GetDeviceSpectrometerWavCalPara     55 InstallDeviceCCDFrameHooker
 * 26 GetDeviceSpectrometerProperty       56 InstallDeviceFrameHooker
 * 27 SetDeviceAverageFrameNum            57 RemoveDeviceFromWorkingSet
 * 28 SetDeviceOperationMode              58 AddDeviceToWorkingSet
 * 29 SetDeviceGPIOInOut                  59 InitDevice
 * 30 SetDeviceGPIOConfig
 */

/* ---- life cycle and grabbing ---- */

/* Enumerates the cameras and keeps the spectrometers among them: their number, 0..8. */
int32_t CVVELDA_CDECL CVVELDA_InitDevice(void);
/* Stops a running engine, frees every device and uninitialises the camera engine; the
 * library's unload does so too, also when the host keeps the camera library loaded. Once the
 * library's unload has returned, no callback of it runs or begins on any thread: the unload
 * waits for a callback running at that moment on the engine's thread, so a host that unloads
 * the library while holding a lock its callbacks take waits for ever. Call it before unloading
 * the library: an unload while the engine runs waits for a callback running at that moment
 * inside the loader's lock, so it hangs if that callback loads a library or looks a symbol up
 * (dlopen, dlsym). */
int32_t CVVELDA_CDECL CVVELDA_UnInitDevice(void);
int32_t CVVELDA_CDECL CVVELDA_AddDeviceToWorkingSet(int32_t DeviceNo);
/* Removing the last device stops a running engine first. */
int32_t CVVELDA_CDECL CVVELDA_RemoveDeviceFromWorkingSet(int32_t DeviceNo);
/* Starts the camera engine on the calling thread, which must pump its message loop. */
int32_t CVVELDA_CDECL CVVELDA_StartDeviceEngine(void);
int32_t CVVELDA_CDECL CVVELDA_StopDeviceEngine(void);
/* GrabType FOREVER_TARGET_FRAMES: continuous results; 1: one result; others keep the kind. */
int32_t CVVELDA_CDECL CVVELDA_StartFrameGrab(int32_t GrabType);
int32_t CVVELDA_CDECL CVVELDA_StopFrameGrab(void);

/* ---- device information ---- */

/* ModuleNo and SerialNo receive at most 14 characters and a terminator (15 bytes). */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceModuleNoSerialNo(int32_t DeviceNo, char *ModuleNo,
                                                        char *SerialNo);
/* ptrInt: the eight int32 of TCameraProperty; -11 for a device without a camera. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceProperty(int32_t DeviceNo, int32_t *ptrInt);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceType(int32_t DeviceNo);
/* ptrInt: {MinExpTime, MaxExpTime} in microseconds. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceMinMaxExpTime(int32_t DeviceNo, int32_t *ptrInt);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceMinFrameTime(int32_t DeviceNo);
/* ptrInt: {rows, columns}, the height first. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceCCDSize(int32_t DeviceNo, int32_t *ptrInt);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceMaxBufferCount(int32_t DeviceNo);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerNum(int32_t DeviceNo);

/* ---- callbacks: all three fill the device's one slot, read by its operation mode; every
 * operation-mode change empties it. Null removes. ---- */

int32_t CVVELDA_CDECL CVVELDA_InstallDeviceFrameHooker(int32_t deviceNo, void *DeviceHookerProc);
int32_t CVVELDA_CDECL CVVELDA_InstallDeviceCCDFrameHooker(int32_t DeviceNo,
                                                          TDeviceFrameCallBack DeviceHookerProc);
int32_t CVVELDA_CDECL CVVELDA_InstallSpectrometerFrameHooker(
    int32_t deviceNo, TDeviceSpectroFrameCallBack DeviceHookerProc);

/* ---- settings for all devices ---- */

/* 8 or 12 bits per pixel, taken at the next engine start; other values store 8 and answer -1. */
int32_t CVVELDA_CDECL CVVELDA_SetDevicesBitOption(int32_t Bit);
int32_t CVVELDA_CDECL CVVELDA_SetDevicesMinimumFrameDelayStatus(int32_t flag);

/* ---- per-device settings: the engine runs and the device has a camera ---- */

int32_t CVVELDA_CDECL CVVELDA_SetDeviceOperationMode(int32_t DeviceNo, int32_t OPMode);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceAverageFrameNum(int32_t DeviceNo, int32_t AvgFrameNum);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceWorkMode(int32_t DeviceNo, int32_t WorkMode);
/* Answers the exposure set, in microseconds (a multiple of 50). */
int32_t CVVELDA_CDECL CVVELDA_SetDeviceExposureTime(int32_t DeviceNo, int32_t ExpTime);
/* Answers the frame time set (a multiple of 100). */
int32_t CVVELDA_CDECL CVVELDA_SetDeviceFrameTime(int32_t DeviceNo, int32_t FrameTIme);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceBufferCount(int32_t DeviceNo, int32_t BufferCnt);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceCCDFrequency(int32_t DeviceNo, int32_t Frequency);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceCCDTotalGain(int32_t DeviceNo, int32_t TotalGain);
/* 1..255. */
int32_t CVVELDA_CDECL CVVELDA_SetDeviceCCDOpticBlack(int32_t DeviceNo, int32_t OBValue);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceGPIOConfig(int32_t DeviceNo, int32_t Config);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceGPIOInOut(int32_t DeviceNo, int32_t Input);

/* ---- slices ---- */

/* On -1 the rectangle is zeroed. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerSliceRect(int32_t DeviceNo, int32_t SpectroID,
                                                             tSLICERect *ptrSliceRect);
/* Sets the slice count (1..32) and frees every slice, then stores the count. */
int32_t CVVELDA_CDECL CVVELDA_SaveDeviceSpectrometerNum(int32_t DeviceNo, int32_t SpectroNum);
/* Creates or moves slice SpectroID, then stores its rows; -1, no slice made or moved and
 * nothing stored for a negative start row or row count. */
int32_t CVVELDA_CDECL CVVELDA_SaveDeviceSpectrometerSliceRect(int32_t DeviceNo, int32_t SpectroID,
                                                              const tSLICERect *ptrRect);

/* ---- calibration ---- */

int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerProperty(int32_t DeviceNo, int32_t SpectroID,
                                                            TSpectrometerProperty *ptr);
/* ptr: a0..a3 then b0..b3. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerWavCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                              double *ptr);
/* ptr: the slope, the coefficient count n, then n coefficients (room for 2 + 20). */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerETCCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                              double *ptr);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerRRCCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                              double *ptr);
/* AICUnit is set to 0 first. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerAICCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                              int32_t *AICUnit, double *ptr);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerETCStatus(int32_t deviceID, int32_t SpectroID);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceSpectrometerETCStatus(int32_t DeviceNo, int32_t SpectroID,
                                                             int32_t flag);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerRRCStatus(int32_t DeviceNo, int32_t SpectroID);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceSpectrometerRRCStatus(int32_t DeviceNo, int32_t SpectroID,
                                                             int32_t flag);
/* ptr: a0..a3 then b0..b3; 1 stored, -1 otherwise. */
int32_t CVVELDA_CDECL CVVELDA_SaveDeviceSpectrometerWavCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                               const double *ptr);
/* The low byte of Polydegree is the coefficient count (at most 20); 0 stored, -1 or -2 not. */
int32_t CVVELDA_CDECL CVVELDA_SaveDeviceSpectrometerETCCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                               double Slope, int32_t Polydegree,
                                                               const double *ptr);
/* 0 stored, -1 or -2 not. */
int32_t CVVELDA_CDECL CVVELDA_SaveDeviceSpectrometerRRCCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                               const double *ptr);
/* AICUnit 0..2; 0 stored, -1 not. */
int32_t CVVELDA_CDECL CVVELDA_SaveDeviceSpectrometerAICCalPara(int32_t DeviceNo, int32_t SpectroID,
                                                               int32_t AICUnit, const double *ptr);

/* ---- reference and dark spectra ---- */

/* Store the spectrum as the slice's and write it to the device's REF.xml (DRK.xml): 1 written;
 * -1 also when the file was not written, the spectrum being the slice's all the same. */
int32_t CVVELDA_CDECL CVVELDA_SetDeviceSpectrometerRefData(int32_t DeviceNo, int32_t spectroID,
                                                           const double *ptrData);
int32_t CVVELDA_CDECL CVVELDA_SetDeviceSpectrometerDarkData(int32_t DeviceNo, int32_t spectroID,
                                                            const double *ptrData);
/* Reloads the spectrum from its file; -1 when the slice has none. */
int32_t CVVELDA_CDECL CVVELDA_LoadDeviceSpectrometerRefData(int32_t DeviceNo, int32_t SpectroID,
                                                            double *ptr);
int32_t CVVELDA_CDECL CVVELDA_LoadDeviceSpectrometerDrkData(int32_t DeviceNo, int32_t SpectroID,
                                                            double *ptr);

/* ---- results and colour ---- */

/* PtrData receives the slice's last result (library memory, rewritten by the next average)
 * or null. WaitUntilDone 1 waits up to the exposure of one average without pumping the
 * message loop; other values do not wait. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerDisplayData(int32_t DeviceNo, int32_t SpectroID,
                                                               int32_t WaitUntilDone,
                                                               TOutputData **PtrData);
/* Wavelength of a pixel in thousandths of a nanometre; -1000 where the calibration gives
 * none (a negative value), -1 without a slice or beyond an int32. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerWavValue(int32_t DeviceNo, int32_t spectroID,
                                                            int32_t PixelNo);
/* The slice's pixel spectrum resampled to 360..830 nm. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerSpectrum(int32_t DeviceNo, int32_t spectroID,
                                                            const double *ptrInput,
                                                            double *ptrOutput);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerCIE1931Coords(int32_t DeviceNo,
                                                                 int32_t SpectroID,
                                                                 const double *ptrData, double *x,
                                                                 double *y);
/* u' in x, v' in y. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerCIE1976Coords(int32_t DeviceNo,
                                                                 int32_t SpectroID,
                                                                 const double *ptrData, double *x,
                                                                 double *y);
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerCCT(int32_t DeviceNo, int32_t SpectroID,
                                                       const double *ptrData, int32_t *CCT);
/* ptrCRIs: Ra, then R1..R14. */
int32_t CVVELDA_CDECL CVVELDA_GetDeviceSpectrometerCRIs(int32_t DeviceNo, int32_t SpectroID,
                                                        const double *ptrData, double *ptrCRIs);

#ifdef __cplusplus
} /* extern "C" */
#define CVVELDA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define CVVELDA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

CVVELDA_STATIC_ASSERT(sizeof(eLampIntenUnit) == 1, "8-bit enum");
CVVELDA_STATIC_ASSERT(sizeof(TCameraProperty) == 32, "TCameraProperty is 32 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TCameraProperty, MaxCCDSize) == 16, "MaxCCDSize at 16");
CVVELDA_STATIC_ASSERT(offsetof(TCameraProperty, SliceNum) == 28, "SliceNum at 28");
CVVELDA_STATIC_ASSERT(sizeof(tSLICERect) == 16, "tSLICERect is 16 bytes");
CVVELDA_STATIC_ASSERT(offsetof(tSLICERect, ColNum) == 12, "ColNum at 12");
CVVELDA_STATIC_ASSERT(sizeof(TOutputDataProperty) == 72, "TOutputDataProperty is 72 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TOutputDataProperty, UdpA) == 32, "UdpA at 32");
CVVELDA_STATIC_ASSERT(offsetof(TOutputDataProperty, Udp1) == 68, "Udp1 at 68");
CVVELDA_STATIC_ASSERT(sizeof(TWavelengthCalibPara) == 72, "TWavelengthCalibPara is 72 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TWavelengthCalibPara, WCalCoeff) == 8, "WCalCoeff at 8");
CVVELDA_STATIC_ASSERT(offsetof(TWavelengthCalibPara, PCalCoeff) == 40, "PCalCoeff at 40");
CVVELDA_STATIC_ASSERT(sizeof(TETCCalibPara) == 184, "TETCCalibPara is 184 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TETCCalibPara, CCDGain) == 4, "ETC CCDGain at 4");
CVVELDA_STATIC_ASSERT(offsetof(TETCCalibPara, slope) == 8, "slope at 8");
CVVELDA_STATIC_ASSERT(offsetof(TETCCalibPara, PolyDegree) == 16, "PolyDegree at 16");
CVVELDA_STATIC_ASSERT(offsetof(TETCCalibPara, PolyCoeff) == 24, "PolyCoeff at 24");
CVVELDA_STATIC_ASSERT(sizeof(TRRCCalibPara) == 19592, "TRRCCalibPara is 19592 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TRRCCalibPara, CalibData) == 8, "RRC CalibData at 8");
CVVELDA_STATIC_ASSERT(sizeof(TAICCalibPara) == 19592, "TAICCalibPara is 19592 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TAICCalibPara, IntenUnit) == 1, "IntenUnit at 1");
CVVELDA_STATIC_ASSERT(offsetof(TAICCalibPara, CCDGain) == 4, "AIC CCDGain at 4");
CVVELDA_STATIC_ASSERT(offsetof(TAICCalibPara, CalibData) == 8, "AIC CalibData at 8");
CVVELDA_STATIC_ASSERT(sizeof(TSpectrometerProperty) == 39448,
                      "TSpectrometerProperty is 39448 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TSpectrometerProperty, WCalibPara) == 8, "WCalibPara at 8");
CVVELDA_STATIC_ASSERT(offsetof(TSpectrometerProperty, ETCCalibPara) == 80, "ETCCalibPara at 80");
CVVELDA_STATIC_ASSERT(offsetof(TSpectrometerProperty, RRCCalibPara) == 264, "RRCCalibPara at 264");
CVVELDA_STATIC_ASSERT(offsetof(TSpectrometerProperty, AICCalibPara) == 19856,
                      "AICCalibPara at 19856");
CVVELDA_STATIC_ASSERT(sizeof(TOutputData) == 117504, "TOutputData is 117504 bytes");
CVVELDA_STATIC_ASSERT(offsetof(TOutputData, CalibData) == 19584, "CalibData at 19584");
CVVELDA_STATIC_ASSERT(offsetof(TOutputData, DarkSubData) == 39168, "DarkSubData at 39168");
CVVELDA_STATIC_ASSERT(offsetof(TOutputData, ToverRData) == 58752, "ToverRData at 58752");
CVVELDA_STATIC_ASSERT(offsetof(TOutputData, AbsorbData) == 78336, "AbsorbData at 78336");
CVVELDA_STATIC_ASSERT(offsetof(TOutputData, AbsIntenData) == 97920, "AbsIntenData at 97920");
CVVELDA_STATIC_ASSERT(sizeof(TSpectrumArray) == 3768, "TSpectrumArray is 3768 bytes");
