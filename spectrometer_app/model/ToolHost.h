#pragma once
// What the calibration tools ask of the program around them: one averaged result, the end of
// a running grab, and a message to the operator. Tests answer these themselves.

#include <cstdint>
#include <string>

namespace nox
{

/// One point of a chart series.
struct TChartPoint {
    double X = 0.0;
    double Y = 0.0;
    bool operator==(const TChartPoint &) const = default;
};

class TToolHost
{
public:
    virtual ~TToolHost() = default;
    /// Starts one averaged result; the engine's answer.
    virtual int32_t GrabOneFrame() = 0;
    /// Ends a running grab; the answer is not needed.
    virtual void StopFrameGrab() = 0;
    /// A plain message box; returns once it is answered.
    virtual void Message(const std::string &text) = 0;
};

/// Timer ticks of one second that a requested result may take before it is given up: every
/// frame of the average at the exposure, twice over (the first may be one taken before the
/// exposure changed), with three tenths for the transfer, and ten ticks to spare, since a
/// busy machine can hold a result back for seconds.
int32_t ResultTickLimit(int32_t exposureUs, int32_t averageFrames);

/// 10^(gain / 20): the factor the engine divides out of a result.
double GainFactor(uint8_t gain);

} // namespace nox
