/*
 * Lays a frame out for the wire and reads its trailer back. encodeFrame packs 12-bit pixels,
 * zero-pads the image to a 512-byte multiple and writes the trailer last; frameSize predicts that
 * length, and decodeTrailer reads the trailer from the same offsets through the shared kWords
 * table.
 */
#include "FrameStream.h"

#include <algorithm>

namespace cvsim
{

namespace
{

bool twoBytePixels(int bitDepth)
{
    // Any depth other than 8 takes the two-byte layout, not only 12.
    return bitDepth != 8;
}

size_t roundUpTo512(size_t bytes)
{
    // Integer round-up: 0 stays 0, 512 stays 512, 513 becomes 1024.
    return (bytes + 511) / 512 * 512;
}

void putU16(uint8_t *at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t *at, uint32_t v)
{
    putU16(at, static_cast<uint16_t>(v));
    putU16(at + 2, static_cast<uint16_t>(v >> 16));
}

uint16_t getU16(const uint8_t *at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The trailer's 16-bit fields in wire order, offsets 0..26; the exposure time follows at 28.
constexpr uint16_t FrameTrailer::*kWords[] = {
    &FrameTrailer::column,
    &FrameTrailer::row,
    &FrameTrailer::bin,
    &FrameTrailer::xStart,
    &FrameTrailer::yStart,
    &FrameTrailer::redGain,
    &FrameTrailer::greenGain,
    &FrameTrailer::blueGain,
    &FrameTrailer::timeStamp,
    &FrameTrailer::triggerOccurred,
    &FrameTrailer::triggerEventCount,
    &FrameTrailer::userMark,
    &FrameTrailer::frameTime,
    &FrameTrailer::ccdFrequency,
};
constexpr size_t kExposureOffset = 28;

} // namespace

size_t frameSize(int columns, int rows, int bitDepth)
{
    // Widened to size_t before multiplying, so a large column-by-row product does not overflow
    // int.
    size_t image = static_cast<size_t>(columns) * static_cast<size_t>(rows) *
                   (twoBytePixels(bitDepth) ? 2 : 1);
    return roundUpTo512(image) + kTrailerBytes;
}

Bytes encodeFrame(std::span<const uint16_t> pixels, int bitDepth, bool rotated,
                  const FrameTrailer &trailer)
{
    const bool wide = twoBytePixels(bitDepth);
    const size_t imageBytes = pixels.size() * (wide ? 2 : 1);
    // Zero-filled, so the padding and every trailer byte past the exposure field stay 0.
    Bytes frame(roundUpTo512(imageBytes) + kTrailerBytes, 0);
    uint8_t *out = frame.data();
    auto put = [&](uint16_t v) {
        // Example for 0xABC: wide sends 0xAB then 0x0C; depth 8 sends only 0xAB, the top eight of
        // twelve bits.
        if (wide) {
            *out++ = static_cast<uint8_t>(v >> 4);  // bits 11..4
            *out++ = static_cast<uint8_t>(v & 0xF); // bits 3..0
        } else {
            *out++ = static_cast<uint8_t>(v >> 4);
        }
    };
    if (rotated)
        std::for_each(pixels.rbegin(), pixels.rend(), put);
    else
        std::for_each(pixels.begin(), pixels.end(), put);

    uint8_t *tail = frame.data() + frame.size() - kTrailerBytes;
    for (size_t k = 0; k < std::size(kWords); ++k) putU16(tail + 2 * k, trailer.*kWords[k]);
    putU32(tail + kExposureOffset, trailer.exposureTime);
    return frame;
}

FrameTrailer decodeTrailer(std::span<const uint8_t> bytes)
{
    FrameTrailer trailer;
    // Input shorter than the exposure field's end (32 bytes) yields an all-zero trailer instead of
    // reading past it.
    if (bytes.size() < kExposureOffset + 4) return trailer;
    for (size_t k = 0; k < std::size(kWords); ++k) trailer.*kWords[k] = getU16(&bytes[2 * k]);
    trailer.exposureTime = static_cast<uint32_t>(getU16(&bytes[kExposureOffset])) |
                           (static_cast<uint32_t>(getU16(&bytes[kExposureOffset + 2])) << 16);
    return trailer;
}

} // namespace cvsim
