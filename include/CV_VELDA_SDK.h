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
