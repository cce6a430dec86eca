#pragma once
// A recording stand-in for the camera engine's functions, linked into the unit tests of the
// camera object, the device manager and the frame path in place of the real library. It
// answers what a test scripts and records every call, so a test sees exactly what would reach
// the camera engine, refusals included.

#include "ZAP_USBCCDCamera_SDK.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cvvelda::test
{

struct FakeCamera {
    std::string ModuleNo;
    std::string SerialNo;
    std::string UserSerialNo;
};

struct FakeCameraSdk {
    std::vector<FakeCamera> cameras;         // what InitDevice finds
    std::vector<std::string> calls;          // "Name arg arg ...", in order
    std::map<std::string, int32_t> answers;  // by function name; 1 when not set
    TGetFrameCallBack frameHooker = nullptr; // the installed frame callback
    TUSBDeviceCallBack deviceHooker = nullptr;

    int32_t answer(const std::string &name) const;
    void record(const std::string &call) { calls.push_back(call); }
    /// The recorded calls whose name is `name`.
    std::vector<std::string> callsOf(const std::string &name) const;
};

/// The one fake; reset() gives every test a fresh one.
FakeCameraSdk &fakeSdk();
void resetFakeSdk();

} // namespace cvvelda::test
