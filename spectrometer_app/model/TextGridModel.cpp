/*
 * Holds one QStringList per row, with a column count fixed at construction. SetRowCount resets the
 * model only when the count changes, and SetRow replaces a whole row and announces it across all
 * columns.
 */
#include "TextGridModel.h"

#include <algorithm>

namespace nox
{

TTextGridModel::TTextGridModel(int columns, QObject *parent)
    : QAbstractTableModel(parent), columns_(columns)
{
}

void TTextGridModel::SetHeaders(const QStringList &headers)
{
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

void TTextGridModel::SetRowCount(int rows)
{
    rows = std::max(rows, 0);
    if (rows == rowCount()) return;
    beginResetModel();
    // New rows start as empty lists, so their cells read as empty text until SetRow fills them.
    rows_.resize(static_cast<std::size_t>(rows));
    endResetModel();
}

void TTextGridModel::SetRow(int row, const QStringList &cells)
{
    if (row < 0 || row >= rowCount()) return;
    rows_[std::size_t(row)] = cells;
    emit dataChanged(index(row, 0), index(row, columns_ - 1), {Qt::DisplayRole});
}

QString TTextGridModel::Cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0) return {};
    const QStringList &cells = rows_[std::size_t(row)];
    // A row may hold fewer texts than there are columns, and the missing ones read as empty. Texts
    // past columns_ are not shown, since columnCount stops there.
    return column < cells.size() ? cells[column] : QString();
}

int TTextGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TTextGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QVariant TTextGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Cell(index.row(), index.column());
}

QVariant TTextGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return section < headers_.size() ? headers_[section] : QString();
}

} // namespace nox
