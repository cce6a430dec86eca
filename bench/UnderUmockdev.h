#pragma once
// The main of a benchmark whose cameras libusb sees through umockdev's usbfs: libusb sees them
// only under umockdev's preload library, so the program runs itself again under it when it was
// started without.

#include <UmockdevBus.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

namespace bench
{

inline int runUnderUmockdev(int argc, char **argv)
{
    if (!cvtest::UmockdevBus::preloaded() && std::getenv("CV_BENCH_PRELOADED") == nullptr) {
        ::setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
        ::setenv("CV_BENCH_PRELOADED", "1", 1);
        ::execv("/proc/self/exe", argv);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
