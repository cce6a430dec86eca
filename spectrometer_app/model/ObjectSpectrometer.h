#pragma once
// The program's picture of one slice: its calibration as last fetched or set, its reference
// and dark spectra, the six spectra of the last accepted result and the wavelength of every
// pixel. Changes go to the spectrometer engine first.

#include "CV_VELDA_SDK.h"

#include <cstdint>
#include <span>

namespace nox
{

class TSpectrometer
{
public:
    /// No pixels, no calibration, reference 4095.0, dark 0.0 and wavelength 1.0 everywhere.
    TSpectrometer(int32_t DeviceID, int32_t SliceNo);
    virtual ~TSpectrometer() = default;
    TSpectrometer(const TSpectrometer &) = delete;
    TSpectrometer &operator=(const TSpectrometer &) = delete;

    int32_t DeviceID() const { return deviceID_; }
    int32_t SliceNo() const { return sliceNo_; }
    const TSpectrometerProperty &SpectroProperty() const { return property_; }
    /// The slice's number of pixels (MaxPixelPoints), 0..MAX_CCD_POINTS.
    int32_t PixelCount() const { return property_.MaxPixelPoints; }
    const TCCDDataArray &RefData() const { return refData_; }
    const TCCDDataArray &DarkData() const { return darkData_; }
    const TOutputData &OutputData() const { return outputData_; }
    const TCCDDataArray &Wavelength() const { return wavelength_; }

    /// Copies what the engine marks present; absent parts keep the earlier copy. A pixel count
    /// above MAX_CCD_POINTS is held to it, one of 0 or less keeps the old count.
    void SetSpectrometerProperty(const TSpectrometerProperty &property);
    /// Wavelength[i] = a0 + a1 i + a2 i^2 + a3 i^3 for each pixel, 1.0 without a calibration.
    void CalcWavelengths();
    /// The smaller (larger) wavelength of the first and last pixel; pixel 0 alone without
    /// pixels.
    double GetMinWavelength() const;
    double GetMaxWavelength() const;

    /// -1 without an exposure-time correction; else sends the switch (on only for 1) and
    /// answers 1.
    int32_t SetETCStatus(uint8_t on);

    /// Each takes the calibration only when it is marked present.
    void SetSpectrometerWavelengthProperty(const TWavelengthCalibPara &para);
    void SetSpectrometerETCProperty(const TETCCalibPara &para);
    void SetSpectrometerAICProperty(const TAICCalibPara &para);
    /// Store this slice's calibration with the engine; its answer.
    int32_t SaveWavelengthCalib();
    int32_t SaveETCCalib();
    int32_t SaveAICCalib();

    /// Sends PixelCount() values to the engine and keeps them, whatever it answers; its answer
    /// (-1 also when the engine kept them but could not write their file). -1 without sending
    /// or keeping when `data` holds fewer values than the slice has pixels.
    int32_t SetRefData(std::span<const double> data);
    int32_t SetDarkData(std::span<const double> data);
    /// The engine reloads the stored spectrum into RefData (DarkData); its answer.
    int32_t LoadRefData();
    int32_t LoadDarkData();

    /// Takes a result of the engine whole.
    void SetOutputData(const TOutputData &data);
    /// True once a result has been taken.
    bool HasResult() const { return hasResult_; }

private:
    int32_t setSpectrum(std::span<const double> data, TCCDDataArray &kept,
                        int32_t (*send)(int32_t, int32_t, const double *));
    std::size_t pixels() const { return static_cast<std::size_t>(PixelCount()); }
    void copyETC(const TETCCalibPara &para);
    void copyAIC(const TAICCalibPara &para);

    int32_t deviceID_;
    int32_t sliceNo_;
    TSpectrometerProperty property_{};
    TCCDDataArray refData_;
    TCCDDataArray darkData_{};
    TOutputData outputData_{};
    TCCDDataArray wavelength_;
    bool hasResult_ = false;
};

} // namespace nox
