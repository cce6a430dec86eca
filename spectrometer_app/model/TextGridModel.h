#pragma once
// A table of texts under a header row, as a table model: rows beyond a shrink are dropped,
// rows kept by a resize keep their texts.

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace nox
{

class TTextGridModel : public QAbstractTableModel
{
public:
    explicit TTextGridModel(int columns, QObject *parent = nullptr);

    void SetHeaders(const QStringList &headers);
    /// Rows below the header row.
    void SetRowCount(int rows);
    /// Row `row` (0 = first below the header) := cells; ignored outside the table.
    void SetRow(int row, const QStringList &cells);
    QString Cell(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    int columns_;
    QStringList headers_;
    std::vector<QStringList> rows_;
};

} // namespace nox
