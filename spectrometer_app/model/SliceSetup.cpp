/*
 * Row limits are pure arithmetic. The two store functions write to the engine before the device
 * object, so a refusal by the engine leaves the device unchanged.
 */
#include "SliceSetup.h"

#include <algorithm>

namespace nox
{

std::optional<TSliceRows> LimitSliceRows(TSliceRows rows, int32_t ccdRows, SliceRowEdit left)
{
    TSliceRows limited{std::max(0, rows.StartRow), std::max(0, rows.RowCount)};
    const int32_t last = std::max(0, ccdRows);
    // The sum is taken in 64 bits so a large start plus count cannot overflow. With 100 CCD rows
    // and {90, 20}, leaving StartRow gives {80, 20} and leaving RowCount gives {90, 10}.
    if (int64_t{limited.StartRow} + limited.RowCount > last) {
        if (left == SliceRowEdit::StartRow) limited.StartRow = std::max(0, last - limited.RowCount);
        limited.StartRow = std::min(limited.StartRow, last);
        limited.RowCount = std::min(limited.RowCount, last - limited.StartRow);
    }
    if (limited == rows) return std::nullopt;
    return limited;
}

int32_t ChangeSliceCount(TCamera &camera, int32_t count)
{
    if (count < 0 || count > TCamera::MaxSlices) return -1;
    if (CVVELDA_SaveDeviceSpectrometerNum(camera.DeviceID(), count) != 1) return -1;
    return camera.SetCameraSlicNum(count);
}

int32_t StoreSliceRows(TCamera &camera, int32_t k, TSliceRows rows)
{
    if (camera.Slice(k) == nullptr) return -1;
    const tSLICERect rect{rows.StartRow, 0, rows.RowCount, camera.ColumnNum()};
    if (CVVELDA_SaveDeviceSpectrometerSliceRect(camera.DeviceID(), k, &rect) != 1) return -1;
    return camera.SetCameraSliceRect(k, rect);
}

} // namespace nox
