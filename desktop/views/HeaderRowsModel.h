#pragma once
// The rows of the message list: eight texts per row, in a table model owned by the
// interface thread. Callers hold `listLock` around every read or change of the rows.

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <span>
#include <vector>

class HeaderRowsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    using Row = std::array<QString, kColumns>;
    /// The text of one cell.
    struct Cell {
        int row = 0;
        int column = 0;
        QString text;
    };

    explicit HeaderRowsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /// Rows can be dragged (onto the folder list; the drag is the view's own).
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// Inserts a row at position 0, the top of the list.
    void insertTop(const Row &row);
    /// Inserts the rows at the top in one insertion, as one insertTop after the other would:
    /// the last of them on top.
    void insertTop(std::vector<Row> rows);
    /// Puts these rows, top to bottom, in place of all rows at once.
    void setRows(std::vector<Row> rows);
    /// Puts these rows, top to bottom, in place of all rows, as setRows does. When as many
    /// rows come as are shown, the views are told only that the rows from the first to the last
    /// that differ have changed: a reload that moves the list by a few rows costs them a
    /// repaint, but neither a relayout nor a repaint of the scroll bars.
    void replaceRows(std::vector<Row> rows);
    void clear();
    /// Removes one row (nothing outside the table).
    void removeRow(int row);
    /// Returns the text of one cell ("" outside the table).
    QString text(int row, int column) const;
    void setText(int row, int column, const QString &text);
    /// Writes several cells (those outside the table are passed over) and tells the views once,
    /// for the rectangle that holds them.
    void setTexts(std::span<const Cell> cells);
    /// Puts the rows into the given order of their old row numbers (a permutation).
    void reorder(const std::vector<int> &order);

private:
    std::vector<Row> m_rows;
};
