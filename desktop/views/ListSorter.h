#pragma once
// Sorts the rows of the message list by the text of one column, read as an integer, as text,
// as a date with time or as a real number. The comparisons are plain functions over the
// texts; the sorter copies each row's text once and hands the rows back in their new order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QAbstractItemModel;

/// The sort types; the sort parameter carries one of them with the direction as its sign.
enum SortType : int { SORT_INTEGER = 1, SORT_TEXT = 2, SORT_DATE = 3, SORT_REAL = 4 };

/// One row while a sorter exists: the row's own position (its data word) and its text in the
/// sort column.
struct SortItem {
    std::intptr_t data = 0;
    std::string text;
};

/// The key by which a date text such as "5 Jan 2006, 9:07" sorts: 20060105 and 907.
struct DateSortKey {
    std::int32_t date = 0;
    std::int32_t time = 0;

    /// Builds the key from the first five letter-or-digit runs of the text: day, month name,
    /// year, hour and minute.
    void parse(std::string_view text);
    /// Returns +1 when this key is the earlier one, -1 when the later one, 0 when equal.
    int compare(const DateSortKey &other) const;
};

/// Returns the two digits of a month name ("Jan" "01" ... "Dec" "12", without regard to
/// case); any other text gives "01".
std::string monthDigits(std::string_view name);

/// Compares two column texts by the type in the magnitude of `sortParameter`, multiplied by
/// its sign. Returns negative when text1 goes first, positive when after, 0 when equal; 0
/// for every pair when the type is outside 1..4.
int compareSortTexts(std::string_view text1, std::string_view text2, int sortParameter);

/// The list's comparison of two rows, as compareSortTexts of their texts.
int compareListItems(const SortItem &item1, const SortItem &item2, int sortParameter);

/// Whether item1 goes before item2 in a sort by `sortParameter`; what the sorter sorts by. A
/// strict weak ordering in both directions: a negative parameter compares the two the other
/// way round rather than turning the answer's sign, which for the real type (+1 for equal
/// values) would put a row before itself. For the other types both give the same order.
bool sortsBefore(const SortItem &item1, const SortItem &item2, int sortParameter);

/// Lives for one sort of a table model: construct, sort, destroy.
class CListSorter {
public:
    /// Copies every row's text in `column` (its display text).
    CListSorter(QAbstractItemModel &list, int column);
    virtual ~CListSorter() = default;
    CListSorter(const CListSorter &) = delete;
    CListSorter &operator=(const CListSorter &) = delete;

    /// Sorts with +type when `ascending`, -type otherwise. Returns the old row numbers in
    /// their new order; the caller moves its rows accordingly.
    std::vector<int> sort(bool ascending, int type);

private:
    std::vector<SortItem> m_items;
};
