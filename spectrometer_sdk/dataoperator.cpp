/*
 * Converts between pixel positions and wavelengths through calibration cubics, resamples a pixel
 * spectrum onto a 1 nm grid, raises values to a floor, and writes the XML calibration, reference
 * and dark files. FormatStandardSpectrum builds on CalcFloatPixelFromWavelength, PolynomialValue
 * and InterpolateValue. The three file writers share one routine. It joins a fixed DTD header,
 * chosen by the file's kind, with the caller's lines and replaces the file as a whole.
 */
#include "dataoperator.h"

#include <cvplatform/Paths.h>

#include <algorithm>
#include <cmath>

namespace cvvelda
{

double ConfineData(double InputFloat)
{
    constexpr double Floor = 0.01;
    // NaN passes because every comparison with NaN is false; for example 0.005 becomes 0.01 and
    // 0.02 stays 0.02.
    if (std::isnan(InputFloat) || InputFloat > Floor) return InputFloat;
    return Floor;
}

bool InterpolateValue(double &y, double x, double preX, double preY, double postX, double PostY)
{
    // Callers prefill y so a point exactly on preX keeps that value; example: preX 4, preY 10,
    // postX 5, PostY 20, x 4.25 gives 10 + 0.25 * 10 = 12.5.
    if (preX == postX || x == preX) return false;
    y = preY + (x - preX) * (PostY - preY) / (postX - preX);
    return true;
}

double PolynomialValue(const double *coeffs, int count, double x)
{
    double sum = 0.0;
    double power = 1.0;
    // power carries x^j from one term to the next, so count 0 yields 0 and coeffs must hold at
    // least count entries.
    for (int j = 0; j < count; ++j) {
        sum += coeffs[j] * power;
        power *= x;
    }
    return sum;
}

double CalcFloatPixelFromWavelength(double wavelength, const TWavelengthCalibPara &calib)
{
    return PolynomialValue(calib.PCalCoeff, 4, wavelength);
}

double CalcWavelengthFromPixel(int32_t Pixel, const TWavelengthCalibPara &calib)
{
    const double s = PolynomialValue(calib.WCalCoeff, 4, Pixel);
    // Any negative, infinite or NaN result collapses to the single marker -1.0.
    return std::isfinite(s) && s >= 0.0 ? s : -1.0;
}

void FormatStandardSpectrum(const TCCDDataArray &InputData, int32_t MaxPixelNum,
                            const TWavelengthCalibPara &calib, TSpectrumArray &out)
{
    // Clamping keeps the indices inside the array; with n of 0 the test p <= -1 fails for every p,
    // so the whole output is 0.
    const int32_t n = std::clamp(MaxPixelNum, 0, int32_t{MAX_CCD_POINTS});
    for (int i = 0; i < STANDARD_SPECTRUM_POINTS; ++i) {
        // Output entry i stands for wavelength 360 + i nm.
        const double p = CalcFloatPixelFromWavelength(360.0 + i, calib);
        double value = 0.0;
        // The range test makes both floor and ceil valid indices below n.
        if (std::isfinite(p) && p >= 0.0 && p <= n - 1) {
            const auto below = static_cast<int32_t>(std::floor(p));
            const auto above = static_cast<int32_t>(std::ceil(p));
            // On a whole-number p, below equals above, InterpolateValue refuses, and this direct
            // value stays; for p 10.25 with counts 100 and 140 it becomes 110.
            value = InputData[below];
            InterpolateValue(value, p, below, InputData[below], above, InputData[above]);
        }
        out[i] = value;
    }
}

namespace
{

using Lines = std::vector<std::string>;

Lines CalibrationHeader(std::string_view R)
{
    const std::string root(R);
    return {
        "<?xml version=\"1.0\" ?>",
        "  <!DOCTYPE " + root + " [",
        "  <!ELEMENT " + root + " (SLICENUM?,SLICE*)>\t",
        "    <!ELEMENT SLICENUM (#PCDATA)>",
        "    <!ELEMENT SLICE (STARTROW|ROWHEIGHT|WAVELENGTH|ETC|RRC|AIC)* >",
        "    <!ATTLIST SLICE xmlns ID #REQUIRED>",
        "      <!ELEMENT STARTROW (#PCDATA) >",
        "      <!ELEMENT ROWHEIGHT (#PCDATA) >",
        "      <!ELEMENT WAVELENGTH "
        "(coefs_a0,coefs_a1,coefs_a2,coefs_a3,coefs_b0,coefs_b1,coefs_b2,coefs_b3) >",
        "        <!ELEMENT coefs_a0 (#PCDATA) >",
        "        <!ELEMENT coefs_a1 (#PCDATA) >",
        "        <!ELEMENT coefs_a2 (#PCDATA) >",
        "        <!ELEMENT coefs_a3 (#PCDATA) >",
        "        <!ELEMENT coefs_b0 (#PCDATA) >",
        "        <!ELEMENT coefs_b1 (#PCDATA) >",
        "        <!ELEMENT coefs_b2 (#PCDATA) >",
        "        <!ELEMENT coefs_b3 (#PCDATA) >",
        "      <!ELEMENT ETC (slope,polydegree,polycoeffs)>",
        "        <!ELEMENT slope (#PCDATA)>",
        "        <!ELEMENT polydegree (#PCDATA)>",
        "        <!ELEMENT polycoeffs (A+)>",
        "          <!ELEMENT A (#PCDATA)>",
        "      <!ELEMENT RRC (RRCDATA) >",
        "        <!ELEMENT RRCDATA (p+)>",
        "          <!ELEMENT p (#PCDATA)>",
        "      <!ELEMENT AIC (AICUNIT,AICDATA) >",
        "        <!ELEMENT AICUNIT (#PCDATA) >",
        "        <!ELEMENT AICDATA (p+) >",
        "  ]>",
    };
}

// REF.xml and DRK.xml differ only in the name of the spectrum element.
Lines SpectrumHeader(std::string_view R, const std::string &spectrum)
{
    const std::string root(R);
    return {
        "<?xml version=\"1.0\" ?>",
        "  <!DOCTYPE " + root + " [",
        "    <!ELEMENT " + root + " (SLICE*) >",
        "      <!ELEMENT SLICE (" + spectrum + ") >",
        "      <!ATTLIST SLICE xmlns ID #REQUIRED>",
        "        <!ELEMENT " + spectrum + " (p+) >",
        "          <!ELEMENT p (#PCDATA) >",
        "  ]>",
    };
}

bool writeWithHeader(const Lines &header, const Lines &Src, const std::string &filename)
{
    std::string text;
    // Header lines come first, then Src, each followed by CR LF.
    for (const Lines *part : {&header, &Src}) {
        for (const std::string &line : *part) text.append(line).append("\r\n");
    }
    return cvp::writeFileAtomically(filename, text);
}

} // namespace

bool WriteXMLFileHeader(const std::vector<std::string> &Src, const std::string &filename,
                        std::string_view RootName)
{
    return writeWithHeader(CalibrationHeader(RootName), Src, filename);
}

bool WriteRefXMLFileHeader(const std::vector<std::string> &Src, const std::string &filename,
                           std::string_view RootName)
{
    return writeWithHeader(SpectrumHeader(RootName, "REF"), Src, filename);
}

bool WriteDrkXMLFileHeader(const std::vector<std::string> &Src, const std::string &filename,
                           std::string_view RootName)
{
    return writeWithHeader(SpectrumHeader(RootName, "DRK"), Src, filename);
}

} // namespace cvvelda
