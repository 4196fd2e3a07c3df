/*
 * Orders the rows of a table model by the text in one column. The constructor copies each row's
 * text together with its row number. sort stable-sorts these copies through sortsBefore,
 * compareListItems and compareSortTexts. compareSortTexts picks the comparison from the
 * parameter's magnitude: integer, case-folded text, date key or real. The sign gives the
 * direction, and sort returns the original row numbers in their new order.
 */
#include "desktop/views/ListSorter.h"

#include "platform/Ascii.h"

#include <QAbstractItemModel>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Only ASCII letters and digits count, so any byte above 127 ends a date token like punctuation
// does.
bool isAsciiAlnum(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
unsigned char foldCase(char c) {
    return static_cast<unsigned char>(toAsciiLower(c));
}

// A run of digits as a decimal value, saturating: a hostile text never overflows.
std::int64_t digitsValue(std::string_view digits, std::int64_t limit) {
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!isAsciiDigit(c)) break;
        // Stops at the first non-digit. Each step clamps to limit, and limit times 10 still fits
        // in 64 bits, so the next step cannot overflow.
        value = std::min(limit, value * 10 + (c - '0'));
    }
    return value;
}

// Leading blanks, an optional sign, a decimal real; no number reads 0.0, and so does "nan",
// which is ordered against nothing. from_chars keeps the reading independent of the locale the
// application runs in.
double readReal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isAsciiBlank(text[i]))
        ++i;
    // from_chars rejects a leading '+', so it is skipped, but only before another character that
    // is not '-'. A lone "+" or "+-5" fails and reads 0.0.
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
    double value = 0.0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return result.ec == std::errc{} && !std::isnan(value) ? value : 0.0;
}

// Compares bytes after folding ASCII case, so "abc" equals "ABC", and a prefix sorts first: "abc"
// against "ABCD" gives -1.
int compareText(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldCase(a[i]), y = foldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::int32_t concatenatedValue(const std::string &digits) {
    return static_cast<std::int32_t>(digitsValue(digits, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// compareText needs the whole name to match, so "January" is not "jan" and gives "01". Index 9
// gives number 10, written as "10".
std::string monthDigits(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths{
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (compareText(name, kMonths[m]) == 0) {
            const auto number = static_cast<char>(m + 1);
            return {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)};
        }
    }
    return "01";
}

void DateSortKey::parse(std::string_view text) {
    std::array<std::string_view, 5> tokens{};
    std::size_t taken = 0, i = 0;
    // Missing runs stay empty, and runs after the fifth are ignored.
    while (taken < tokens.size() && i < text.size()) {
        if (!isAsciiAlnum(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isAsciiAlnum(text[i]))
            ++i;
        tokens[taken++] = text.substr(start, i - start);
    }
    const auto &[day, month, year, hour, minute] = tokens;
    std::string dayText(day);
    // "5 Jan 2006, 9:07" yields 5, Jan, 2006, 9 and 07. With the day padded to "05", the date text
    // is "20060105" and the time text is "907".
    if (dayText.size() == 1) dayText.insert(dayText.begin(), '0');
    date = concatenatedValue(std::string(year) + monthDigits(month) + dayText);
    time = concatenatedValue(std::string(hour) + std::string(minute));
}

int DateSortKey::compare(const DateSortKey &other) const {
    // The earlier key returns +1, so an ascending date sort puts the latest dates first.
    if (date != other.date) return date < other.date ? 1 : -1;
    if (time != other.time) return time < other.time ? 1 : -1;
    return 0;
}

int compareSortTexts(std::string_view text1, std::string_view text2, int sortParameter) {
    const int sign = sortParameter >= 0 ? 1 : -1;
    const int type = sign * sortParameter;
    switch (type) {
    case SORT_INTEGER: {
        const std::int64_t a = readDecimal(text1), b = readDecimal(text2);
        return sign * (a < b ? -1 : (a > b ? 1 : 0));
    }
    case SORT_TEXT:
        return sign * compareText(text1, text2);
    case SORT_DATE: {
        DateSortKey a, b;
        a.parse(text1);
        b.parse(text2);
        return sign * a.compare(b);
    }
    case SORT_REAL:
        // Equal reals give +1 times the sign, never 0; sortsBefore allows for this.
        return sign * (readReal(text1) < readReal(text2) ? -1 : 1);
    default:
        return 0;
    }
}

int compareListItems(const SortItem &item1, const SortItem &item2, int sortParameter) {
    return compareSortTexts(item1.text, item2.text, sortParameter);
}

bool sortsBefore(const SortItem &item1, const SortItem &item2, int sortParameter) {
    if (sortParameter >= 0) return compareListItems(item1, item2, sortParameter) < 0;
    // Swapping the operands, rather than negating the result, keeps equal reals from each sorting
    // before the other.
    return compareListItems(item2, item1, -sortParameter) < 0;
}

CListSorter::CListSorter(QAbstractItemModel &list, int column) {
    const int count = list.rowCount();
    m_items.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        m_items.push_back({row, list.index(row, column).data().toString().toStdString()});
}

std::vector<int> CListSorter::sort(bool ascending, int type) {
    const int parameter = ascending ? type : -type;
    // Stable, so rows that compare equal keep their order, as a sort of the control would.
    std::stable_sort(m_items.begin(), m_items.end(), [parameter](const auto &a, const auto &b) {
        return sortsBefore(a, b, parameter);
    });
    std::vector<int> order;
    order.reserve(m_items.size());
    for (const auto &item : m_items)
        order.push_back(static_cast<int>(item.data));
    return order;
}
