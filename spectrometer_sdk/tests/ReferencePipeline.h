#pragma once
// The spectrum pipeline written straight from its formulas, one pixel at a time with the scalar
// logarithm: the yardstick that the engine's pipeline is checked and timed against.

#include "dataoperator.h"
#include "datatypes.h"

#include <cmath>
#include <cstdint>

namespace cvvelda::reference
{

/// What a slice holds for one run; a null pointer is a block, switch or spectrum that is off
/// or absent.
struct SliceCalibration {
    int pixels = 0;
    const TETCCalibPara *etc = nullptr;
    const double *rrc = nullptr;
    const double *aic = nullptr;
    const double *ref = nullptr;
    const double *dark = nullptr;
};

/// The floor; a value that is not finite becomes the floor too.
inline double floored(double value)
{
    const double confined = ConfineData(value);
    return std::isfinite(confined) ? confined : ConfineData(0.0);
}

/// An unfloored step without a finite answer stores 0.
inline double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

inline void runPipeline(const SliceCalibration &c, int32_t expTime, int32_t gain, const double *raw,
                        TOutputData &out)
{
    out = TOutputData{};
    const double gainFactor = std::pow(10.0, gain / 20.0);
    for (int i = 0; i < c.pixels; ++i) {
        const double ccd = floored(raw[i]);
        double calib = ccd;
        if (c.etc != nullptr) {
            const double polynomial = PolynomialValue(c.etc->PolyCoeff, c.etc->PolyDegree, ccd);
            calib = floored(c.etc->slope * polynomial);
        }
        if (c.rrc != nullptr) calib = floored(calib * c.rrc[i]);
        const double darkSub = c.dark != nullptr ? finiteOrZero(calib - c.dark[i]) : calib;
        out.CCDData[i] = ccd;
        out.CalibData[i] = calib;
        out.DarkSubData[i] = darkSub;
        if (c.ref != nullptr && c.dark != nullptr) {
            const double span = floored(c.ref[i] - c.dark[i]);
            out.ToverRData[i] = finiteOrZero(darkSub / span);
            out.AbsorbData[i] = darkSub > 0.0 ? finiteOrZero(std::log10(span / darkSub)) : 0.0;
        }
        if (c.aic != nullptr) {
            out.AbsIntenData[i] = finiteOrZero(1e6 * darkSub / (gainFactor * expTime * c.aic[i]));
        }
    }
}

} // namespace cvvelda::reference
