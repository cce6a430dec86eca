#pragma once
// The frame path: every frame the camera engine delivers, handed on in camera mode, averaged
// and turned into spectra in spectrometer mode; and the end of a one-result grab.

#include "ZAP_USBCCDCamera_SDK.h"

#include <cstdint>

namespace cvvelda
{

/// The camera engine's frame callback, installed at engine start. Runs on the thread that
/// started the engine, from its message loop.
void ZAPCCDUSB_CDECL FrameCallBack(TProcessedDataProperty *ImageProperty,
                                   unsigned char *CCDDataBuffer) noexcept;

/// The camera engine's device callback: arrivals and removals are not passed on.
void ZAPCCDUSB_CDECL DeviceDefaultCallBack(int32_t DeviceType) noexcept;

/// Frames are dropped from now on; a frame that another thread has in hand is waited for, so
/// the manager can go once this returns.
void CloseFramePath() noexcept;
/// Frames reach the manager again.
void OpenFramePath() noexcept;

} // namespace cvvelda
