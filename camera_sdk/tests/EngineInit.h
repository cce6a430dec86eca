#pragma once
// Tests and benchmarks start the engine as a host does, waiting while another process of the
// user holds it (other tests, a benchmark).

#include <chrono>
#include <cstdint>
#include <thread>

/// Calls `init` (the camera or the spectrometer library's device init) until it answers the
/// cameras it found rather than 0, which it answers while another process holds the engine:
/// within a minute.
template <class Init> int32_t initWhenTheEngineIsFree(Init init)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t count = init();
    while (count == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        count = init();
    }
    return count;
}
