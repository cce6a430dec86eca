#pragma once
// What the program does with the engine's frames, free of widgets: a spectrometer result
// goes into the slices and serves the calibration tools' one-shot requests; a camera frame
// becomes an 8-bit picture.

#include "ObjectCamera.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nox
{

/// One-shot request of the exposure calibration: mean of the dark-subtracted spectrum over
/// StartPixel..EndPixel of slice `Slice` (a slot number 1..32, so it follows a slice made
/// anew; 0 = none).
struct TPixelMonitorRequest {
    int32_t StartPixel = 0;
    int32_t EndPixel = 0;
    uint8_t Requested = 0;
    int32_t Slice = 0;
};

struct TPixelMonitorResult {
    int32_t ExposureTime = 0;
    double MeanDarkSub = 0.0;
};

/// One-shot request of the irradiance calibration: the calibrated spectrum of slot `Slice`.
struct TRawDataRequest {
    uint8_t Requested = 0;
    int32_t Slice = 0;
};

struct TRawDataResult {
    int32_t ExposureTime = 0;
    std::array<double, MAX_CCD_POINTS> Data{};
};

/// The requests and their answers, shared by the main form and the tools on the GUI thread.
struct TSpectroRequests {
    TPixelMonitorRequest PixelMonitorRequest;
    TPixelMonitorResult PixelMonitorResult;
    TRawDataRequest RawDataRequest;
    TRawDataResult RawDataResult;
};

/// Copies a result into slices 1..SpectrometerCnt when it is the device's and has the
/// device's slice count, every entry present; false, nothing copied, otherwise.
bool AcceptSpectroResult(TCamera &camera, const TOutputDataProperty &property,
                         TOutputData *const *data);

/// Serves pending requests from the slices' data; each is cleared, served or not. A pixel
/// range outside the slice's arrays or reversed leaves the earlier result.
void ServeSpectroRequests(const TCamera &camera, const TOutputDataProperty &property,
                          TSpectroRequests &requests);

/// An 8-bit grey picture of a camera frame: the high byte of each 12-bit sample.
struct Gray8Frame {
    int32_t Columns = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Pixels; // row after row
};

/// Converts a frame of Row x Column two-byte samples. False, `frame` untouched, when a side
/// is not positive or larger than the sensor's.
bool ConvertCCDFrame(const TProcessedDataProperty &property, const unsigned char *buffer,
                     int32_t sensorColumns, int32_t sensorRows, Gray8Frame &frame);

} // namespace nox
