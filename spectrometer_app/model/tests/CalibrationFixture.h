#pragma once
// A device on the recording stand-in of the engine for the calibration tools' tests: slices
// of a chosen width and wavelength range, spectrometer mode, and a host that records what the
// tools ask of the program.

#include "ObjectCamera.h"
#include "ToolHost.h"

#include "FakeSpectrometerSdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nox::test
{

struct RecordingHost : TToolHost {
    int32_t GrabOneFrame() override
    {
        ++grabs;
        return 1;
    }
    void StopFrameGrab() override { ++stops; }
    void Message(const std::string &text) override { messages.push_back(text); }
    int grabs = 0;
    int stops = 0;
    std::vector<std::string> messages;
};

/// Makes `camera` a device with `slices` slices of `pixels` pixels whose wavelengths run
/// linearly from `first` to `last` nm, in spectrometer mode, exposure quantum 50 us.
inline void openCalibrationDevice(std::unique_ptr<TCamera> &camera, int32_t slices,
                                  int32_t pixels = 1392, double first = 350.4, double last = 1050.6)
{
    resetFakeSdk();
    fakeSdk().property.MaxCCDSize = {pixels, 1040};
    fakeSdk().property.SliceNum = slices;
    fakeSdk().property.DeviceType = 4;
    fakeSdk().property.MinExpTime = 50;
    fakeSdk().property.MaxExpTime = 200000000;
    const double a1 = (last - first) / (pixels - 1);
    for (int32_t k = 1; k <= slices; ++k) {
        FakeSlice &slice = fakeSdk().slices[k];
        slice.propertyAnswer = 1;
        slice.property.MaxPixelPoints = pixels;
        slice.property.WCalibPara.existed = 1;
        const double w[4] = {first, a1, 0, 0}, p[4] = {-first / a1, 1 / a1, 0, 0};
        std::copy(w, w + 4, slice.property.WCalibPara.WCalCoeff);
        std::copy(p, p + 4, slice.property.WCalibPara.PCalCoeff);
    }
    camera = std::make_unique<TCamera>(1);
    camera->SetDevice({"NOX-1", "SN-1"});
    TCameraProperty property = fakeSdk().property;
    camera->SetCameraProperty(property);
    ASSERT_EQ(camera->SetOperationMode(NOXOM_MULCHANL), 1);
    fakeSdk().calls.clear();
}

} // namespace nox::test
