#pragma once

#include <QAbstractListModel>

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel::widgets {

// A list model over a vector of typed rows, for the lists whose delegate paints each row: it holds
// the rows and answers their count; the model that derives from it says what a row shows (data()).
template <typename Row> class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<Row> rows) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
    }
    // The row at row, none outside the list.
    const Row *rowAt(int row) const {
        return row >= 0 && row < static_cast<int>(_rows.size()) ? &_rows[static_cast<std::size_t>(row)] : nullptr;
    }
    const std::vector<Row> &rows() const { return _rows; }
    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(_rows.size());
    }

protected:
    Row *mutableRowAt(int row) { return const_cast<Row *>(std::as_const(*this).rowAt(row)); }

private:
    std::vector<Row> _rows;
};

} // namespace quorvel::widgets
