/*
 * Spectrometer results are checked as a whole before the slices take them, and the same slice data
 * then answers the pending calibration requests. Camera frames are checked against the sensor size
 * and reduced to one byte per sample.
 */
#include "SpectroResults.h"

#include <algorithm>

namespace nox
{

bool AcceptSpectroResult(TCamera &camera, const TOutputDataProperty &property,
                         TOutputData *const *data)
{
    if (property.CameraID != camera.DeviceID()) return false;
    if (property.SpectrometerCnt != camera.SliceCount()) return false;
    if (property.SpectrometerCnt > 0 && data == nullptr) return false;
    for (int32_t k = 1; k <= property.SpectrometerCnt; ++k)
        if (data[k - 1] == nullptr) return false;
    // Every entry is checked before any is copied, so a result missing one slice changes no slice.
    for (int32_t k = 1; k <= property.SpectrometerCnt; ++k)
        camera.Slice(k)->SetOutputData(*data[k - 1]);
    return true;
}

namespace
{

void servePixelMonitor(const TCamera &camera, const TOutputDataProperty &property,
                       TPixelMonitorRequest &request, TPixelMonitorResult &result)
{
    const TCCDSlice *slice = camera.Slice(request.Slice);
    const bool inRange = request.StartPixel >= 0 && request.StartPixel <= request.EndPixel &&
                         request.EndPixel < MAX_CCD_POINTS;
    if (slice != nullptr && inRange) {
        const auto &values = slice->OutputData().DarkSubData;
        double sum = 0.0;
        for (int32_t i = request.StartPixel; i <= request.EndPixel; ++i) sum += values[i];
        result.ExposureTime = property.ExposureTime;
        // The mean divides by the inclusive pixel count: StartPixel 10 and EndPixel 19 average 10
        // values.
        result.MeanDarkSub = sum / (request.EndPixel - request.StartPixel + 1);
    }
    // The flag is cleared even when the request went unserved, so a bad request is not served on a
    // later call.
    request.Requested = 0;
}

void serveRawData(const TCamera &camera, const TOutputDataProperty &property,
                  TRawDataRequest &request, TRawDataResult &result)
{
    if (const TCCDSlice *slice = camera.Slice(request.Slice)) {
        // TotalPixelCnt is held to 0..MAX_CCD_POINTS, the size of the result array, so the copy
        // stays inside it.
        const int32_t count = std::clamp<int32_t>(property.TotalPixelCnt, 0, MAX_CCD_POINTS);
        const auto &values = slice->OutputData().CalibData;
        result.ExposureTime = property.ExposureTime;
        std::copy_n(values, count, result.Data.begin());
    }
    request.Requested = 0;
}

} // namespace

void ServeSpectroRequests(const TCamera &camera, const TOutputDataProperty &property,
                          TSpectroRequests &requests)
{
    // Only a flag of exactly 1 is served; any other value is left as it stands.
    if (requests.PixelMonitorRequest.Requested == 1)
        servePixelMonitor(camera, property, requests.PixelMonitorRequest,
                          requests.PixelMonitorResult);
    if (requests.RawDataRequest.Requested == 1)
        serveRawData(camera, property, requests.RawDataRequest, requests.RawDataResult);
}

bool ConvertCCDFrame(const TProcessedDataProperty &property, const unsigned char *buffer,
                     int32_t sensorColumns, int32_t sensorRows, Gray8Frame &frame)
{
    const int32_t columns = property.Column;
    const int32_t rows = property.Row;
    // All checks come before frame is touched, so a refused frame keeps its previous picture.
    if (buffer == nullptr || columns <= 0 || rows <= 0) return false;
    if (columns > sensorColumns || rows > sensorRows) return false;
    frame.Columns = columns;
    frame.Rows = rows;
    // The product is taken as size_t so a large frame's count cannot overflow int. The buffer must
    // hold 2 * count bytes, one two-byte sample per pixel.
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    frame.Pixels.resize(count);
    // The devices run at 12 bits: the first byte of each sample holds bits 11..4.
    for (std::size_t i = 0; i < count; ++i) frame.Pixels[i] = buffer[2 * i];
    return true;
}

} // namespace nox
