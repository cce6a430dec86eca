/*
 * Mirrors one slice: a copy of its calibration, reference and dark spectra, the last result and
 * per-pixel wavelengths. Calibration setters copy only the parts marked present. The pixel count
 * limits every array copy and the wavelength loop, so it is taken first. Reference and dark
 * spectra go to the engine first and are kept locally whatever the engine answers.
 */
#include "ObjectSpectrometer.h"

#include <algorithm>

namespace nox
{

TSpectrometer::TSpectrometer(int32_t DeviceID, int32_t SliceNo)
    : deviceID_(DeviceID), sliceNo_(SliceNo)
{
    // The dark spectrum starts at 0.0 through its member initializer.
    std::fill(std::begin(refData_), std::end(refData_), 4095.0);
    std::fill(std::begin(wavelength_), std::end(wavelength_), 1.0);
}

void TSpectrometer::SetSpectrometerProperty(const TSpectrometerProperty &property)
{
    // Taken before the calibrations below, because their copies and the wavelength recalculation
    // use the new count.
    if (property.MaxPixelPoints > 0)
        property_.MaxPixelPoints = std::min<int32_t>(property.MaxPixelPoints, MAX_CCD_POINTS);
    SetSpectrometerWavelengthProperty(property.WCalibPara);
    SetSpectrometerETCProperty(property.ETCCalibPara);
    if (property.RRCCalibPara.Existed) {
        // The RRC calibration has no setter of its own; pixels() values are copied.
        std::copy_n(property.RRCCalibPara.CalibData, pixels(), property_.RRCCalibPara.CalibData);
        property_.RRCCalibPara.Existed = 1;
    }
    SetSpectrometerAICProperty(property.AICCalibPara);
}

void TSpectrometer::CalcWavelengths()
{
    const TWavelengthCalibPara &w = property_.WCalibPara;
    for (std::size_t i = 0; i < pixels(); ++i) {
        const double x = static_cast<double>(i);
        // Example: with a0 = 400, a1 = 0.5, a2 = a3 = 0, pixel 10 gets 400 + 5 = 405.
        wavelength_[i] = w.existed ? w.WCalCoeff[0] + w.WCalCoeff[1] * x + w.WCalCoeff[2] * x * x +
                                         w.WCalCoeff[3] * x * x * x
                                   : 1.0;
    }
}

double TSpectrometer::GetMinWavelength() const
{
    // With 0 pixels the index stays 0 rather than wrapping; with 2048 pixels, entries 0 and 2047
    // are compared. Either end can be the smaller if the polynomial decreases.
    return std::min(wavelength_[0], wavelength_[std::max<std::size_t>(pixels(), 1) - 1]);
}

double TSpectrometer::GetMaxWavelength() const
{
    return std::max(wavelength_[0], wavelength_[std::max<std::size_t>(pixels(), 1) - 1]);
}

int32_t TSpectrometer::SetETCStatus(uint8_t on)
{
    // Depends on the calibration copy, not on the engine; the engine's answer to the switch is
    // ignored.
    if (!property_.ETCCalibPara.Existed) return -1;
    CVVELDA_SetDeviceSpectrometerETCStatus(deviceID_, sliceNo_, on == 1 ? 1 : 0);
    return 1;
}

void TSpectrometer::SetSpectrometerWavelengthProperty(const TWavelengthCalibPara &para)
{
    // An absent calibration leaves both the coefficients and the wavelengths as they were.
    if (!para.existed) return;
    TWavelengthCalibPara &w = property_.WCalibPara;
    std::copy_n(para.WCalCoeff, 4, w.WCalCoeff);
    std::copy_n(para.PCalCoeff, 4, w.PCalCoeff);
    w.existed = 1;
    CalcWavelengths();
}

// At most the MaxPolyDegree coefficients the record holds, whatever the count says.
void TSpectrometer::copyETC(const TETCCalibPara &para)
{
    TETCCalibPara &e = property_.ETCCalibPara;
    e.slope = para.slope;
    e.PolyDegree = std::min<uint8_t>(para.PolyDegree, MaxPolyDegree);
    std::copy_n(para.PolyCoeff, e.PolyDegree, e.PolyCoeff);
    e.Existed = 1;
}

void TSpectrometer::SetSpectrometerETCProperty(const TETCCalibPara &para)
{
    if (para.Existed) copyETC(para);
}

void TSpectrometer::copyAIC(const TAICCalibPara &para)
{
    TAICCalibPara &a = property_.AICCalibPara;
    a.IntenUnit = para.IntenUnit;
    // Uses the current pixel count, so SetSpectrometerProperty sets the count before calling this.
    std::copy_n(para.CalibData, pixels(), a.CalibData);
    a.Existed = 1;
}

void TSpectrometer::SetSpectrometerAICProperty(const TAICCalibPara &para)
{
    if (para.Existed) copyAIC(para);
}

int32_t TSpectrometer::SaveWavelengthCalib()
{
    const TWavelengthCalibPara &w = property_.WCalibPara;
    // The engine takes eight values: the four wavelength coefficients, then the four PCalCoeff
    // values.
    double coeffs[8];
    std::copy_n(w.WCalCoeff, 4, coeffs);
    std::copy_n(w.PCalCoeff, 4, coeffs + 4);
    return CVVELDA_SaveDeviceSpectrometerWavCalPara(deviceID_, sliceNo_, coeffs);
}

int32_t TSpectrometer::SaveETCCalib()
{
    const TETCCalibPara &e = property_.ETCCalibPara;
    return CVVELDA_SaveDeviceSpectrometerETCCalPara(deviceID_, sliceNo_, e.slope, e.PolyDegree,
                                                    e.PolyCoeff);
}

int32_t TSpectrometer::SaveAICCalib()
{
    const TAICCalibPara &a = property_.AICCalibPara;
    return CVVELDA_SaveDeviceSpectrometerAICCalPara(deviceID_, sliceNo_, a.IntenUnit, a.CalibData);
}

// The engine reads as many values as the slice has pixels: a shorter array is never sent.
// The copy follows whatever the engine answers: it keeps the spectrum in the slice even when
// it could not write its file, and answers -1 then.
int32_t TSpectrometer::setSpectrum(std::span<const double> data, TCCDDataArray &kept,
                                   int32_t (*send)(int32_t, int32_t, const double *))
{
    // Example: a slice of 2048 pixels given 1000 values returns -1 and changes nothing.
    if (data.size() < pixels()) return -1;
    const int32_t answer = send(deviceID_, sliceNo_, data.data());
    // The copy is made after sending, so the local copy holds the spectrum even when the answer is
    // -1.
    std::copy_n(data.begin(), pixels(), kept);
    return answer;
}

int32_t TSpectrometer::SetRefData(std::span<const double> data)
{
    return setSpectrum(data, refData_, CVVELDA_SetDeviceSpectrometerRefData);
}

int32_t TSpectrometer::SetDarkData(std::span<const double> data)
{
    return setSpectrum(data, darkData_, CVVELDA_SetDeviceSpectrometerDarkData);
}

int32_t TSpectrometer::LoadRefData()
{
    // The engine writes straight into the kept array.
    return CVVELDA_LoadDeviceSpectrometerRefData(deviceID_, sliceNo_, refData_);
}

int32_t TSpectrometer::LoadDarkData()
{
    return CVVELDA_LoadDeviceSpectrometerDrkData(deviceID_, sliceNo_, darkData_);
}

void TSpectrometer::SetOutputData(const TOutputData &data)
{
    outputData_ = data;
    // Stays true from then on; nothing clears it.
    hasResult_ = true;
}

} // namespace nox
