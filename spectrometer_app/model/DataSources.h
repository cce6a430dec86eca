#pragma once
// The data sources of the spectrum display forms, free of widgets: each form plots up to two
// slices of the device and a third series made from them by an operation. A source names a
// slice slot of the device, so it always reaches the slice object the slot holds now, and
// none once the slot is empty.

#include "ObjectCamera.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace nox
{

/// Display forms at most: one per slice.
inline constexpr int32_t MaxDisplayForms = TCamera::MaxSlices;

/// Series operations by their value, as the lists show them.
inline constexpr std::array<const char *, 5> SeriesOperationNames{
    "0: Null", "1: Series1 + Series2", "2: Series1 - Series2", "3: Series1 * Series2",
    "4: Series1 / Series2"};

/// The sources of one display form.
struct TDataSourceEntry {
    int32_t Series1Source = 0;    // slice slot 1..32 of the device; 0 none
    int32_t Series2Source = 0;    // as above
    int32_t Series3Operation = 0; // 0 none, 1 sum, 2 difference, 3 product, 4 quotient
    bool HasSource() const { return Series1Source != 0 || Series2Source != 0; }
    bool operator==(const TDataSourceEntry &) const = default;
};

using TDataSourceTable = std::array<TDataSourceEntry, MaxDisplayForms>;

/// The slice a source names now; null for none, no device or an empty slot.
TCCDSlice *SourceSlice(const TCamera *camera, int32_t source);

/// Items of a source list: "Nil", then "Spectrometer_" + k for k = 1..sliceCount.
QStringList SourceItems(int32_t sliceCount);

/// Point i of Series3 from the points of Series1 and Series2; none for operation 0, for an
/// unknown one and for a quotient by zero.
std::optional<double> SeriesOperation(int32_t operation, double y1, double y2);

/// The spectrum a display option plots: 0 raw, 1 calibrated, 2 dark, 3 reference,
/// 4 dark-subtracted, 5 transmission/reflection, 6 absorbance, 7 absolute irradiance; the
/// calibrated one for any other option.
const TCCDDataArray &DisplayedSpectrum(const TSpectrometer &slice, int option);

/// The eight spectra of a slice in the order of the table columns 2..9.
std::array<const TCCDDataArray *, 8> TableSpectra(const TSpectrometer &slice);

/// What the user's choice in the three lists makes of an entry: item 0 (or none) no source,
/// item k slot k; an operation item below 0 (none chosen) keeps the old operation.
TDataSourceEntry ChosenEntry(const TDataSourceEntry &old, int series1Item, int series2Item,
                             int operationItem);

/// The three rows ("No.", "Display Form", "Series No.", "Device Index", "Spectrometer
/// Index") of display form `form` in the source table.
std::array<std::array<QString, 5>, 3> SourceTableRows(int32_t form, const TDataSourceEntry &entry,
                                                      const TCamera &camera);

/// The first row of the group that table row `row` (1 = first row below the header) belongs
/// to.
int GroupFirstRow(int row);

/// A form number written in a cell: a decimal integer above 0, or none.
std::optional<int32_t> FormNumberOfCell(const QString &cell);

/// The list item a "Spectrometer Index" cell selects: its number, 0 when it is empty or not a
/// number.
int ItemOfIndexCell(const QString &cell);

/// The form number of a check-list item "SpectrumDisplayForm_" + n, or none.
std::optional<int32_t> FormNumberOfCheckItem(const QString &text);

/// The status pane caption `caption` ("TAG:state1,state2") with state 1 or 2 set to "ON" for
/// on = 1 and "OFF" otherwise, rebuilt as tag + state1 + "," + state2.
QString PaneWithState(const QString &caption, const QString &tag, int state, int on);

} // namespace nox
