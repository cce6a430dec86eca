#pragma once
// What the slice setup frame does to the device, free of widgets: the slice count and a
// slice's rows go to the spectrometer engine first and into the device object only when the
// engine stored them; the rows of an editor stay on the CCD.

#include "ObjectCamera.h"

#include <cstdint>
#include <optional>

namespace nox
{

/// The band of CCD rows an editor shows.
struct TSliceRows {
    int32_t StartRow = 0;
    int32_t RowCount = 0;
    bool operator==(const TSliceRows &) const = default;
};

/// Which edit the operator left.
enum class SliceRowEdit { StartRow, RowCount };

/// The rows after leaving `left` on a CCD of `ccdRows` rows, when they must change: the
/// band ends at the last CCD row at most (the edit left gives way first) and neither value
/// is negative. nullopt while the band fits.
std::optional<TSliceRows> LimitSliceRows(TSliceRows rows, int32_t ccdRows, SliceRowEdit left);

/// The engine stores `count` slices (0..32), then the device object makes them anew. -1,
/// nothing changed, for another count or when the engine refuses; else 1.
int32_t ChangeSliceCount(TCamera &camera, int32_t count);

/// The engine stores slice k's rows over the CCD's width, then the device object takes them.
/// -1, nothing changed, for a slice the device object lacks or when the engine refuses.
int32_t StoreSliceRows(TCamera &camera, int32_t k, TSliceRows rows);

} // namespace nox
