#pragma once
// A recording stand-in for the spectrometer engine's functions, linked into the device model's
// tests in place of the real library. It answers what a test scripts and records every call,
// so a test sees exactly what reaches the engine, refusals included.

#include "CV_VELDA_SDK.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nox::test
{

struct FakeSlice {
    int32_t rectAnswer = -1; // GetDeviceSpectrometerSliceRect
    tSLICERect rect{};
    int32_t propertyAnswer = -1; // GetDeviceSpectrometerProperty
    TSpectrometerProperty property{};
    int32_t etcStatus = 0;         // GetDeviceSpectrometerETCStatus
    std::vector<double> ref, dark; // what the Load functions write; empty: answer -1
    std::vector<double> sentRef, sentDark;
};

// A device as enumeration reports it: the bytes written into the two 16-character buffers.
struct FakeDevice {
    std::string module, serial;
    int32_t identityAnswer = 1; // GetDeviceModuleNoSerialNo
};

struct FakeSpectrometerSdk {
    int32_t devicesFound = 0;               // InitDevice's answer
    std::vector<FakeDevice> devices;        // by device number - 1
    TCameraProperty property{};             // GetDeviceProperty
    std::vector<std::string> calls;         // "Name arg arg ...", in order
    std::map<std::string, int32_t> answers; // by function name; 1 (or the value set) when unset
    std::map<int32_t, FakeSlice> slices;    // by slice number
    std::vector<double> savedCoeffs;        // the last coefficients a Save function took

    int32_t answer(const std::string &name, int32_t fallback = 1) const;
    void record(const std::string &call) { calls.push_back(call); }
    /// The recorded calls whose name is `name`.
    std::vector<std::string> callsOf(const std::string &name) const;
    /// The names of the recorded calls, in order.
    std::vector<std::string> names() const;
};

/// The one fake; resetFakeSdk() gives every test a fresh one.
FakeSpectrometerSdk &fakeSdk();
void resetFakeSdk();

} // namespace nox::test
