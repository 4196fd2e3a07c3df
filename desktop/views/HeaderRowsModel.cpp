/*
 * Keeps the message list's rows as a vector of eight-text arrays and shows them to Qt views as a
 * flat, left-aligned table whose cells can be dragged. Each edit is wrapped in Qt's matching
 * begin/end insert, remove or reset calls, or followed by dataChanged or a layout change, so
 * attached views stay in step with m_rows. replaceRows and setTexts report only the smallest span
 * they touched. reorder moves whole rows and remaps persistent indexes so that selections follow
 * their rows.
 */
#include "desktop/views/HeaderRowsModel.h"

#include <algorithm>
#include <iterator>

namespace {

// The titles follow the column order that text() indexes, and the array's size is tied to
// kColumns.
constexpr std::array<const char *, HeaderRowsModel::kColumns> kTitles{
    "From", "Subject", "Date/Time", "To", "Spam", "Rating", "Index", "delTime"};

} // namespace

HeaderRowsModel::HeaderRowsModel(QObject *parent) : QAbstractTableModel(parent) {
}

int HeaderRowsModel::rowCount(const QModelIndex &parent) const {
    // The table is flat: only the invisible root has rows, and any valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HeaderRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant HeaderRowsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (role == Qt::DisplayRole) return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags HeaderRowsModel::flags(const QModelIndex &index) const {
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QVariant HeaderRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kTitles[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void HeaderRowsModel::insertTop(const Row &row) {
    beginInsertRows({}, 0, 0);
    m_rows.insert(m_rows.begin(), row);
    endInsertRows();
}

void HeaderRowsModel::insertTop(std::vector<Row> rows) {
    if (rows.empty()) return;
    // Reverse order makes one insertion match successive single insertTop calls. For rows {a, b,
    // c}, c lands at row 0, b at 1 and a at 2.
    beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.begin(), std::make_move_iterator(rows.rbegin()),
                  std::make_move_iterator(rows.rend()));
    endInsertRows();
}

void HeaderRowsModel::setRows(std::vector<Row> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void HeaderRowsModel::replaceRows(std::vector<Row> rows) {
    // A change in row count cannot be expressed through dataChanged, so any size mismatch falls
    // back to a full reset.
    if (rows.size() != m_rows.size()) {
        setRows(std::move(rows));
        return;
    }
    std::size_t first = 0;
    while (first < rows.size() && rows[first] == m_rows[first])
        ++first;
    // When all rows are equal, no signal is sent.
    if (first == rows.size()) return;
    std::size_t last = rows.size() - 1;
    // A row at index first is known to differ, so this backward scan stops at or above first and
    // never runs below zero. For example, if only rows 3 and 6 differ, rows 3 to 6 are reported.
    while (rows[last] == m_rows[last])
        --last;
    m_rows = std::move(rows);
    Q_EMIT dataChanged(index(static_cast<int>(first), 0),
                       index(static_cast<int>(last), kColumns - 1), {Qt::DisplayRole});
}

void HeaderRowsModel::clear() {
    if (m_rows.empty()) return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void HeaderRowsModel::removeRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

QString HeaderRowsModel::text(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
    return m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void HeaderRowsModel::setText(int row, int column, const QString &text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return;
    m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
    Q_EMIT dataChanged(index(row, column), index(row, column), {Qt::DisplayRole});
}

void HeaderRowsModel::setTexts(std::span<const Cell> cells) {
    // The starting values form an empty rectangle, so bottom stays -1 when no cell is valid and no
    // signal is emitted. Cells (2,4) and (5,5) give rows 2 to 5 and columns 4 to 5, which also
    // covers unchanged cells inside that rectangle.
    int top = rowCount(), bottom = -1, left = kColumns, right = -1;
    for (const Cell &cell : cells) {
        if (cell.row < 0 || cell.row >= rowCount() || cell.column < 0 || cell.column >= kColumns)
            continue;
        m_rows[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)] =
            cell.text;
        top = std::min(top, cell.row);
        bottom = std::max(bottom, cell.row);
        left = std::min(left, cell.column);
        right = std::max(right, cell.column);
    }
    if (bottom >= 0) Q_EMIT dataChanged(index(top, left), index(bottom, right), {Qt::DisplayRole});
}

void HeaderRowsModel::reorder(const std::vector<int> &order) {
    if (order.size() != m_rows.size()) return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes are captured while they still point at the old rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newPosition(m_rows.size());
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // order[i] is the old row that becomes row i, and newPosition is the inverse mapping. For
        // order {2,0,1}, newPosition becomes {1,2,0}.
        sorted.push_back(std::move(m_rows[static_cast<std::size_t>(order[i])]));
        newPosition[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    m_rows = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after.push_back(index(newPosition[static_cast<std::size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
