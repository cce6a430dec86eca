#pragma once
// The demonstration spectrometer on the simulated bus for tests over the real engines: a
// scene with two lit slices under a tungsten lamp, stored with the optics' true calibration.

#include "CV_VELDA_SDK.h"

#include "TempFolder.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace nox::test
{

inline constexpr const char *SpectrometerScene = R"([Device1]
ModuleNo=CV-MV31PL
SerialNo=SN-000777
UserSerialNo=NOX-000777
Source=lamp
LampTemperature=2856
Slices=300-340,640-680
WavelengthCoeffs=340,0.36,0,0
DarkLevel=64
ReadNoise=2

[Bus]
Clock=free
)";

/// Puts the scene on the bus.
inline void useSpectrometerScene(const cvp::test::TempFolder &folder)
{
    ASSERT_TRUE(cvp::writeFileAtomically(folder.path() + "/scene.ini", SpectrometerScene));
    ::setenv("CVUSB_SIMULATOR", (folder.path() + "/scene.ini").c_str(), 1);
}

/// Stores slices 1 and 2 inside the lit rows, pixel to nm 340 + 0.36 x, as scripts/run does.
inline void seedSpectrometerDataFolder()
{
    ASSERT_EQ(CVVELDA_InitDevice(), 1);
    ASSERT_EQ(CVVELDA_AddDeviceToWorkingSet(1), 1);
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerNum(1, 2), 1);
    const tSLICERect first{305, 0, 30, 1392}, second{645, 0, 30, 1392};
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 1, &first), 1);
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerSliceRect(1, 2, &second), 1);
    const double calibration[8] = {340, 0.36, 0, 0, -944.4444444444, 2.7777777778, 0, 0};
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 1, calibration), 1);
    ASSERT_EQ(CVVELDA_SaveDeviceSpectrometerWavCalPara(1, 2, calibration), 1);
    ASSERT_EQ(CVVELDA_UnInitDevice(), 1);
}

} // namespace nox::test
