#pragma once
// The numbers of one spectrum table (pixel, wavelength and the eight spectra of a slice) as a
// table model: values are kept as numbers and written as text only for the cells on screen,
// so refilling 2448 rows costs a copy of the arrays.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace nox
{

class TSeriesGridModel : public QAbstractTableModel
{
public:
    static constexpr int ColumnCount = 10;

    explicit TSeriesGridModel(char separator, QObject *parent = nullptr);

    /// The header row: one caption per column.
    void SetHeaders(const QStringList &headers);
    /// The number of pixel rows (the header row is the view's). Rows that remain keep their
    /// values; new rows start empty.
    void SetPixelRows(int rows);
    /// Writes `values` into rows 0.. of `column`, at most as many as there are rows.
    void SetColumn(int column, std::span<const double> values);
    /// The same for the columns from `first` on, with one change notice for all of them.
    void SetColumns(int first, std::span<const std::span<const double>> columns);
    /// The text of a cell; empty where nothing was written.
    QString Cell(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    char separator_;
    QStringList headers_;
    int rows_ = 0;
    std::array<std::vector<double>, ColumnCount> values_;
    std::array<int, ColumnCount> written_{}; // rows 0..written_-1 hold a value
};

} // namespace nox
