#pragma once
// Numeric helpers of the spectrometer engine and the fixed headers of its calibration files.

#include "CV_VELDA_SDK.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvvelda
{

/// The pipeline's floor: values above 0.01 pass, others become 0.01; NaN passes unchanged.
double ConfineData(double InputFloat);

/// Linear interpolation through (preX, preY) and (postX, PostY). False and `y` untouched when
/// preX = postX or x = preX.
bool InterpolateValue(double &y, double x, double preX, double preY, double postX, double PostY);

/// sum of coeffs[j] * x^j over j = 0..count-1, with x^0 = 1 (0^0 included), in doubles.
double PolynomialValue(const double *coeffs, int count, double x);

/// Fractional pixel index of a wavelength in nm (the b0..b3 cubic).
double CalcFloatPixelFromWavelength(double wavelength, const TWavelengthCalibPara &calib);

/// Wavelength in nm of a pixel (the a0..a3 cubic); -1.0 when the value is negative or not
/// finite.
double CalcWavelengthFromPixel(int32_t Pixel, const TWavelengthCalibPara &calib);

/// Resamples the first MaxPixelNum entries of a pixel spectrum onto 360..830 nm. Wavelengths
/// that map outside the pixels, or to no finite position, give 0.
void FormatStandardSpectrum(const TCCDDataArray &InputData, int32_t MaxPixelNum,
                            const TWavelengthCalibPara &calib, TSpectrumArray &out);

/// Rewrite `filename` as the fixed header of its kind (root element `RootName`) followed by
/// the lines of `Src`, every line ended by CR LF. The file is replaced atomically; false when
/// it could not be written.
bool WriteXMLFileHeader(const std::vector<std::string> &Src, const std::string &filename,
                        std::string_view RootName);
bool WriteRefXMLFileHeader(const std::vector<std::string> &Src, const std::string &filename,
                           std::string_view RootName);
bool WriteDrkXMLFileHeader(const std::vector<std::string> &Src, const std::string &filename,
                           std::string_view RootName);

} // namespace cvvelda
