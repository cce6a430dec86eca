#pragma once
// Types and constants shared by the units of the spectrometer engine.

#include "CV_VELDA_SDK.h"

#include <cstdint>

namespace cvvelda
{

// Sensor sizes, columns x rows.
inline constexpr TImageSize ICX424_MAX_SIZE{640, 480};
inline constexpr TImageSize ICX445_MAX_SIZE{1280, 960};
inline constexpr TImageSize ICX205_MAX_SIZE{1392, 1040};
inline constexpr TImageSize ICX285_MAX_SIZE{1392, 1040};
inline constexpr TImageSize ICX274_MAX_SIZE{1616, 1232};
inline constexpr TImageSize ICX655_MAX_SIZE{2448, 2048};

// Slices of one device are numbered 1..MaxSliceCount.
inline constexpr int32_t MaxSliceCount = 32;

// Switches and work parameters of the last result of a slice.
struct TSpectrometerCtrl {
    int32_t ExpTime = 50; // microseconds
    int32_t CCDGain = 0;
    bool DarkCompensate = false;
    uint8_t ETCStatusFlag = 0;
    uint8_t RRCStatusFlag = 0;
};

} // namespace cvvelda
