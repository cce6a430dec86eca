/*
 * Converts between a display form's source entry, the device's slices and the texts of the lists
 * and the source table. ChosenEntry turns list choices into an entry, SourceTableRows shows an
 * entry as three table rows, and the cell parsers read numbers back from those rows. No state is
 * kept between calls.
 */
#include "DataSources.h"

namespace nox
{

namespace
{

constexpr int CheckItemPrefixLength = 20; // "SpectrumDisplayForm_"

QString sliceNoOf(const TCamera &camera, int32_t source)
{
    const TCCDSlice *slice = SourceSlice(&camera, source);
    return slice == nullptr ? QString() : QString::number(slice->SliceNo());
}

} // namespace

// Source 0 and any negative source mean none and never reach the device; a positive source goes to
// TCamera::Slice unchanged.
TCCDSlice *SourceSlice(const TCamera *camera, int32_t source)
{
    if (camera == nullptr || source <= 0) return nullptr;
    return camera->Slice(source);
}

// List index and source number match, so item k is slot k: sliceCount 3 gives Nil, Spectrometer_1,
// Spectrometer_2, Spectrometer_3.
QStringList SourceItems(int32_t sliceCount)
{
    QStringList items{"Nil"};
    for (int32_t k = 1; k <= sliceCount; ++k) items << "Spectrometer_" + QString::number(k);
    return items;
}

std::optional<double> SeriesOperation(int32_t operation, double y1, double y2)
{
    switch (operation) {
    case 1:
        return y1 + y2;
    case 2:
        return y1 - y2;
    case 3:
        return y1 * y2;
    case 4:
        if (y2 == 0.0) return std::nullopt;
        return y1 / y2;
    default:
        return std::nullopt;
    }
}

// Option 1 has no case of its own and reaches the calibrated spectrum through default.
const TCCDDataArray &DisplayedSpectrum(const TSpectrometer &slice, int option)
{
    const TOutputData &out = slice.OutputData();
    switch (option) {
    case 0:
        return out.CCDData;
    case 2:
        return slice.DarkData();
    case 3:
        return slice.RefData();
    case 4:
        return out.DarkSubData;
    case 5:
        return out.ToverRData;
    case 6:
        return out.AbsorbData;
    case 7:
        return out.AbsIntenData;
    default:
        return out.CalibData;
    }
}

// Entry k holds the spectrum that DisplayedSpectrum returns for option k, so both functions use
// the same order.
std::array<const TCCDDataArray *, 8> TableSpectra(const TSpectrometer &slice)
{
    const TOutputData &out = slice.OutputData();
    return {&out.CCDData,     &out.CalibData,  &slice.DarkData(), &slice.RefData(),
            &out.DarkSubData, &out.ToverRData, &out.AbsorbData,   &out.AbsIntenData};
}

TDataSourceEntry ChosenEntry(const TDataSourceEntry &old, int series1Item, int series2Item,
                             int operationItem)
{
    TDataSourceEntry entry = old;
    // Any item below 1, such as -1, stores 0, the same as Nil.
    entry.Series1Source = series1Item < 1 ? 0 : series1Item;
    entry.Series2Source = series2Item < 1 ? 0 : series2Item;
    if (operationItem >= 0) entry.Series3Operation = operationItem;
    return entry;
}

std::array<std::array<QString, 5>, 3> SourceTableRows(int32_t form, const TDataSourceEntry &entry,
                                                      const TCamera &camera)
{
    const QString device = QString::number(camera.DeviceID());
    // Only the first row carries the form number and name. The Series_3 row shows the operation
    // number where the other rows show a slice number.
    return {{{QString::number(form), "SpectrumForm_" + QString::number(form), "Series_1", device,
              sliceNoOf(camera, entry.Series1Source)},
             {QString(), QString(), "Series_2", device, sliceNoOf(camera, entry.Series2Source)},
             {QString(), QString(), "Series_3", device, QString::number(entry.Series3Operation)}}};
}

int GroupFirstRow(int row)
{
    // Rows come in groups of three starting at 1: row 5 gives 3*(4/3)+1 = 4, and rows 4, 5 and 6
    // all give 4.
    return 3 * ((row - 1) / 3) + 1;
}

std::optional<int32_t> FormNumberOfCell(const QString &cell)
{
    bool ok = false;
    // Blanks are trimmed first, so " 7 " gives 7, while "0" and "-2" give none.
    const int32_t n = cell.trimmed().toInt(&ok, 10);
    if (!ok || n <= 0) return std::nullopt;
    return n;
}

int ItemOfIndexCell(const QString &cell)
{
    bool ok = false;
    const int n = cell.trimmed().toInt(&ok, 10);
    return ok ? n : 0;
}

std::optional<int32_t> FormNumberOfCheckItem(const QString &text)
{
    bool ok = false;
    // Everything after the prefix is read as the number: "SpectrumDisplayForm_12" gives 12. Zero
    // and negative numbers are not refused here.
    const int32_t n = text.mid(CheckItemPrefixLength).toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return n;
}

QString PaneWithState(const QString &caption, const QString &tag, int state, int on)
{
    // The first state lies between the colon and the comma, and the second lies after the comma.
    // For "TAG:ON,OFF" with state 2 and on 1 the result is tag + "ON,ON", and the text before the
    // colon is replaced by tag.
    const qsizetype colon = caption.indexOf(':');
    const qsizetype comma = caption.indexOf(',');
    QString first = comma < 0 || comma < colon ? caption.mid(colon + 1)
                                               : caption.mid(colon + 1, comma - colon - 1);
    QString second = comma < 0 ? caption : caption.mid(comma + 1);
    (state == 1 ? first : second) = on == 1 ? "ON" : "OFF";
    return tag + first + "," + second;
}

} // namespace nox
