#pragma once
// USB transport of the cameras: finds the cameras among the devices on the bus, keeps one
// of them open at a time and moves command packets, replies and frame data.
//
// The same library is delivered as libZapCameraUsbLib.so and libLineCamUsbLib.so with the
// same thirteen functions. All state is process-wide; no function takes a handle. The
// functions are not thread-safe: callers serialise their calls. The one exception is
// CVAbortTransfers, which cuts short the transfer another thread waits in.
//
// Results: bytes transferred or -1 for transfers, otherwise 1 or 0 as documented with each
// function in CvUsbLib_exports.cpp.
//
// Export table. ELF has no ordinals; this interface numbers its functions as below, and
// tables that refer to a function by its ordinal read against this list.
//
//   Ord.  Function
//    1    CVBulkInEP1_GetData
//    2    CVBulkInEP2_GetRawData2
//    3    CVBulkInEP2_GetRawData
//    4    CVBulkOutEP1_SendData
//    5    CVCypressDevices
//    6    CVOpenDevice
//    7    CVOurDevices
//    8    CVReConnectDevice
//    9    CVResetDevice
//   10    CVSetEPParameters
//   11    CVUSBInit
//   12    CVUSBUnInit
//   13    CVAbortTransfers
//
// Byte arguments (uint8_t) occupy a 32-bit argument slot of which only the low byte counts.

#include <stdint.h>

// This interface is declared stdcall (the callee removes the arguments); on x86-64 that
// collapses into the one calling convention, and the macro keeps the intent visible.
#if defined(_WIN32) && !defined(_WIN64)
#define CV_STDCALL __stdcall
#else
#define CV_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Window handle given to CVUSBInit for device-change notices; 0 for none.
typedef uintptr_t CV_HWND;
#ifdef __cplusplus
static_assert(sizeof(CV_HWND) == sizeof(void *), "a window handle is pointer-sized");
#else
_Static_assert(sizeof(CV_HWND) == sizeof(void *), "a window handle is pointer-sized");
#endif

int32_t CV_STDCALL CVBulkInEP1_GetData(uint8_t *buffer, int32_t length);
int32_t CV_STDCALL CVBulkInEP2_GetRawData2(uint8_t *buffer, int32_t length, int32_t *count,
                                           uint8_t trigger);
int32_t CV_STDCALL CVBulkInEP2_GetRawData(uint8_t *buffer, int32_t length);
int32_t CV_STDCALL CVBulkOutEP1_SendData(uint8_t *buffer, int32_t length);
int32_t CV_STDCALL CVCypressDevices(void);
int32_t CV_STDCALL CVOpenDevice(int32_t vendorId, int32_t productId, int32_t n);
int32_t CV_STDCALL CVOurDevices(int32_t vendorId, int32_t productId);
int32_t CV_STDCALL CVReConnectDevice(void);
int32_t CV_STDCALL CVResetDevice(void);
int32_t CV_STDCALL CVSetEPParameters(uint8_t address, int32_t timeoutMs, int32_t transferSize);
int32_t CV_STDCALL CVUSBInit(CV_HWND window);
int32_t CV_STDCALL CVUSBUnInit(void);
int32_t CV_STDCALL CVAbortTransfers(void);

#ifdef __cplusplus
}
#endif
