#pragma once
// Test data for the transport: bytes that count up from a seed, so any mix-up shows.

#include <Firmware.h>

#include <cstddef>
#include <cstdint>
#include <numeric>

namespace cvtest
{

inline cvsim::Bytes countingBytes(size_t size, uint8_t seed)
{
    cvsim::Bytes data(size);
    std::iota(data.begin(), data.end(), seed);
    return data;
}

} // namespace cvtest
