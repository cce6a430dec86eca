#pragma once
// What the identification strings of a camera say about it: spectrometer or not, sensor,
// sensor size, on-camera buffer. Every test is a case-sensitive substring test.

#include "datatypes.h"

#include <cstdint>
#include <string_view>

namespace cvvelda
{

/// The camera module number carries the "MV31" tag.
bool IsDeviceSupportted(std::string_view ModuleNo);

/// The camera's user serial number carries the spectrometer tag "NOX".
bool IsNOXDevice(std::string_view ModuleNo);

/// Sensor of a camera module number; the last matching tag rule wins.
eDeviceType CheckDeviceType(std::string_view ModuleNo);

/// Sensor size of a sensor type; `size` is left as it is for a value outside 0..11.
void GetDeviceCCDSize(eDeviceType deviceType, TImageSize &size);

/// Frames the camera can buffer: 24 for "RT" models, else 8.
int32_t GetDeviceMaxBufferCount(std::string_view ModuleNo);

} // namespace cvvelda
