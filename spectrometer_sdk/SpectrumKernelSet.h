#pragma once
// The loops of the spectrum pipeline, built once per instruction set; the pipeline picks the
// widest set the processor runs when it first runs. Every kernel works pixel by pixel with the
// operations, and in the order, of the pipeline's formulas, so each set gives the same values.

namespace cvvelda
{

struct TSpectrumKernelSet {
    /// out[i] := the floor of in[i] (0.01, also for a value that is not finite).
    void (*floorValues)(const double *in, double *out, int n);
    /// out[i] := sum over j < degree of coeffs[j] * x[i]^j, summed as PolynomialValue does.
    void (*polynomial)(const double *coeffs, int degree, const double *x, double *out, int n);
    /// values[i] := the floor of factor * values[i].
    void (*scaleAndFloor)(double factor, double *values, int n);
    /// values[i] := the floor of values[i] * factors[i].
    void (*multiplyAndFloor)(double *values, const double *factors, int n);
    /// out[i] := calib[i] - dark[i], 0 where that is not finite.
    void (*subtract)(const double *calib, const double *dark, double *out, int n);
    /// out[i] := darkSub[i] / floor(ref[i] - dark[i]), 0 where that is not finite.
    void (*transmission)(const double *darkSub, const double *ref, const double *dark, double *out,
                         int n);
    /// out[i] := log10(floor(ref[i] - dark[i]) / darkSub[i]) where darkSub[i] > 0 and that is
    /// finite, else 0.
    void (*absorbance)(const double *darkSub, const double *ref, const double *dark, double *out,
                       int n);
    /// out[i] := 1e6 * darkSub[i] / (gainTimesExposure * factors[i]), 0 where not finite.
    void (*irradiance)(const double *darkSub, const double *factors, double gainTimesExposure,
                       double *out, int n);
};

/// Kernels for every x86-64 processor: two pixels at a time.
const TSpectrumKernelSet &BaselineSpectrumKernels();
/// Kernels for processors with AVX2: four pixels at a time.
const TSpectrumKernelSet &Avx2SpectrumKernels();
/// The widest set this processor runs, chosen at the first call without an indirect-function
/// resolver, which would run before a sanitizer's runtime is ready.
const TSpectrumKernelSet &BestSpectrumKernels();

} // namespace cvvelda
