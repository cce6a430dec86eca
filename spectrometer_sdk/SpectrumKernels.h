#pragma once
// The pipeline's loops, written once and compiled into more than one file with different
// instruction sets (see SpectrumKernelSet.h). Internal linkage only, so no instruction set
// leaks into code shared between those files. The loops run as many pixels at a time as the
// build's vectors hold; element by element their operations are those of the formulas, and no
// multiply and add are fused, so the values do not depend on the width.

#include "SpectrumKernelSet.h"
#include "dataoperator.h"

#include <cmath>
#include <cstring>
#include <limits>

// glibc's vector maths (libmvec) computes log10 of whole vectors; math.h declares it so only
// under -ffast-math, which would also change every other result.
extern "C" {
#pragma omp declare simd notinbranch
double log10(double) noexcept;
}

namespace cvvelda
{
namespace
{

constexpr double Floor = 0.01;

// The pipeline's floor (ConfineData), which also holds for a value that is not finite: such a
// value becomes the floor too.
inline double floored(double value)
{
    return value > Floor && value <= std::numeric_limits<double>::max() ? value : Floor;
}

// Unfloored steps store 0 where they have no finite answer.
inline double finiteOrZero(double value)
{
    return std::abs(value) <= std::numeric_limits<double>::max() ? value : 0.0;
}

void floorValues(const double *in, double *out, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) out[i] = floored(in[i]);
}

// Eight values at a time in registers, so that the chains of additions and multiplications
// overlap; each value's sum takes PolynomialValue's operations in its order.
#if defined(__AVX2__)
constexpr int PairLanes = 4;
#else
constexpr int PairLanes = 2;
#endif
typedef double Lanes __attribute__((vector_size(8 * PairLanes)));

void polynomial(const double *coeffs, int degree, const double *x, double *out, int n)
{
    constexpr int Width = 4 * PairLanes;
    int i = 0;
    for (; i + Width <= n; i += Width) {
        Lanes x0, x1, x2, x3;
        std::memcpy(&x0, x + i, sizeof x0);
        std::memcpy(&x1, x + i + PairLanes, sizeof x1);
        std::memcpy(&x2, x + i + 2 * PairLanes, sizeof x2);
        std::memcpy(&x3, x + i + 3 * PairLanes, sizeof x3);
        Lanes s0 = Lanes{} + 0.0, s1 = s0, s2 = s0, s3 = s0;
        Lanes p0 = Lanes{} + 1.0, p1 = p0, p2 = p0, p3 = p0;
        for (int j = 0; j < degree; ++j) {
            const double c = coeffs[j];
            s0 += c * p0;
            s1 += c * p1;
            s2 += c * p2;
            s3 += c * p3;
            p0 *= x0;
            p1 *= x1;
            p2 *= x2;
            p3 *= x3;
        }
        std::memcpy(out + i, &s0, sizeof s0);
        std::memcpy(out + i + PairLanes, &s1, sizeof s1);
        std::memcpy(out + i + 2 * PairLanes, &s2, sizeof s2);
        std::memcpy(out + i + 3 * PairLanes, &s3, sizeof s3);
    }
    for (; i < n; ++i) out[i] = PolynomialValue(coeffs, degree, x[i]);
}

void scaleAndFloor(double factor, double *values, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) values[i] = floored(factor * values[i]);
}

void multiplyAndFloor(double *values, const double *factors, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) values[i] = floored(values[i] * factors[i]);
}

void subtract(const double *calib, const double *dark, double *out, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) out[i] = finiteOrZero(calib[i] - dark[i]);
}

void transmission(const double *darkSub, const double *ref, const double *dark, double *out, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) out[i] = finiteOrZero(darkSub[i] / floored(ref[i] - dark[i]));
}

// The ratios first, then the logarithm over all of them: a value without a positive
// dark-subtracted value divides the span by itself, takes the logarithm of 1 and stores 0.
// Each step a loop of its own, so that none has a branch.
void absorbance(const double *darkSub, const double *ref, const double *dark, double *out, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) {
        const double span = floored(ref[i] - dark[i]);
        out[i] = span / (darkSub[i] > 0.0 ? darkSub[i] : span);
    }
#pragma omp simd
    for (int i = 0; i < n; ++i) out[i] = log10(out[i]);
#pragma omp simd
    for (int i = 0; i < n; ++i) out[i] = darkSub[i] > 0.0 ? finiteOrZero(out[i]) : 0.0;
}

void irradiance(const double *darkSub, const double *factors, double gainTimesExposure, double *out,
                int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i)
        out[i] = finiteOrZero(1e6 * darkSub[i] / (gainTimesExposure * factors[i]));
}

constexpr TSpectrumKernelSet KernelsOfThisBuild{floorValues,      polynomial, scaleAndFloor,
                                                multiplyAndFloor, subtract,   transmission,
                                                absorbance,       irradiance};

} // namespace
} // namespace cvvelda
