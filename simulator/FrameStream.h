#pragma once
// How a frame travels on endpoint 0x82: the pixels (one byte each at bit depth 8, two bytes
// carrying 12 bits otherwise), padding up to a multiple of 512 bytes, then a 512-byte
// little-endian trailer that echoes the settings the frame was taken with.

#include "Firmware.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cvsim
{

inline constexpr size_t kTrailerBytes = 512;

struct FrameTrailer {
    uint16_t column = 0;
    uint16_t row = 0;
    uint16_t bin = 0;
    uint16_t xStart = 0;
    uint16_t yStart = 0;
    uint16_t redGain = 0;
    uint16_t greenGain = 0;
    uint16_t blueGain = 0;
    uint16_t timeStamp = 0;
    uint16_t triggerOccurred = 0;
    uint16_t triggerEventCount = 0;
    uint16_t userMark = 0;
    uint16_t frameTime = 0;
    uint16_t ccdFrequency = 0;
    /// In units of 50 microseconds.
    uint32_t exposureTime = 0;
};

/// Bytes of one frame on the wire: image bytes rounded up to 512, plus the trailer.
size_t frameSize(int columns, int rows, int bitDepth);

/// One frame as the camera sends it. `pixels` holds 12-bit values, upright, row by row; a
/// rotated sensor sends them last pixel first.
Bytes encodeFrame(std::span<const uint16_t> pixels, int bitDepth, bool rotated,
                  const FrameTrailer &trailer);

/// Reads a trailer back (the host's view), for checks.
FrameTrailer decodeTrailer(std::span<const uint8_t> trailer);

} // namespace cvsim
