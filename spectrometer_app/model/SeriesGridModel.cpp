/*
 * Keeps each of the ten columns as doubles, with a count of the rows written in each. SetPixelRows
 * sizes every column, SetColumns copies numbers in and announces one changed rectangle, and Cell
 * turns a number into text only when the view asks through data, using the column's decimals and
 * the separator.
 */
#include "SeriesGridModel.h"

#include <cvplatform/Locale.h>

#include <algorithm>

namespace nox
{

namespace
{

// Column 0 is the pixel number, column 1 the wavelength ("0.000"), the rest spectra ("0.00").
int decimalsOf(int column)
{
    return column == 0 ? 0 : column == 1 ? 3 : 2;
}

} // namespace

TSeriesGridModel::TSeriesGridModel(char separator, QObject *parent)
    : QAbstractTableModel(parent), separator_(separator)
{
}

void TSeriesGridModel::SetHeaders(const QStringList &headers)
{
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void TSeriesGridModel::SetPixelRows(int rows)
{
    // A negative count becomes 0, and an unchanged count skips the reset so the view keeps its
    // state.
    rows = std::max(rows, 0);
    if (rows == rows_) return;
    beginResetModel();
    rows_ = rows;
    for (int c = 0; c < ColumnCount; ++c) {
        values_[c].resize(static_cast<std::size_t>(rows));
        // Shrinking lowers each column's written count to the new row count, so Cell never reads
        // past the resized vector; growing leaves the new rows unwritten, hence empty.
        written_[c] = std::min(written_[c], rows);
    }
    endResetModel();
}

void TSeriesGridModel::SetColumn(int column, std::span<const double> values)
{
    SetColumns(column, std::span(&values, 1));
}

void TSeriesGridModel::SetColumns(int first, std::span<const std::span<const double>> columns)
{
    int column = first, lastRow = -1;
    for (const std::span<const double> values : columns) {
        // The first column outside 0..9 ends the loop, so any later spans are dropped.
        if (column < 0 || column >= ColumnCount) break;
        // A column longer than the table is cut to rows_: 3000 values into 2448 rows copy 2448.
        const int n = static_cast<int>(std::min<std::size_t>(values.size(), std::size_t(rows_)));
        std::copy_n(values.begin(), n, values_[column].begin());
        written_[column] = std::max(written_[column], n);
        lastRow = std::max(lastRow, n - 1);
        ++column;
    }
    // One notice covers rows 0 to the longest column written and every column reached. Nothing is
    // emitted when no value was copied or the first column was out of range.
    if (lastRow >= 0 && column > first)
        emit dataChanged(index(0, first), index(lastRow, column - 1), {Qt::DisplayRole});
}

QString TSeriesGridModel::Cell(int row, int column) const
{
    if (row < 0 || column < 0 || column >= ColumnCount || row >= written_[column]) return {};
    return QString::fromStdString(
        cvp::formatFixed(values_[column][std::size_t(row)], decimalsOf(column), separator_));
}

int TSeriesGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TSeriesGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSeriesGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Cell(index.row(), index.column());
}

QVariant TSeriesGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return section < headers_.size() ? headers_[section] : QString();
}

} // namespace nox
