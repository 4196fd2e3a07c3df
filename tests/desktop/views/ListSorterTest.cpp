// The column sorter's comparisons as plain functions, and a sort of a real table model.

#include "desktop/views/ListSorter.h"
#include "desktop/views/HeaderRowsModel.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <string>

namespace {

// One table row for the parameterised comparison test: two texts, the sort parameter and the sign
// the comparison must give. Only the sign is checked, so any positive or negative magnitude from
// the comparator passes.
struct CompareCase {
    const char *name;
    std::string_view text1;
    std::string_view text2;
    int parameter;
    int expected; // the sign of the answer
};

// Reduces any int to -1, 0 or 1 by subtracting two 0/1 comparisons: 42 gives 1 - 0 = 1, -7 gives 0
// - 1 = -1, 0 gives 0.
int sign(int value) {
    return (value > 0) - (value < 0);
}

// The parameter's magnitude picks the kind of column and its sign picks the direction: negating it
// flips the answer, as the paired date and text cases show. Any parameter that is not one of the
// four kinds answers 0, as the last three cases require.
const CompareCase kCompareCases[] = {
    {"date_december_before_january", "9 Dec 2006, 10:30", "10 Jan 2006, 9:05", SORT_DATE, -1},
    {"date_negative_puts_earliest_first", "9 Dec 2006, 10:30", "10 Jan 2006, 9:05", -SORT_DATE, 1},
    {"date_same_day_later_time_first", "3 Jan 2006, 10:30", "3 Jan 2006, 9:05", SORT_DATE, -1},
    {"date_equal", "3 Jan 2006, 9:05", "3 Jan 2006, 9:05", SORT_DATE, 0},
    {"date_years_decide_before_months", "1 Jan 2007, 0:00", "31 Dec 2006, 23:59", SORT_DATE, -1},
    {"date_one_digit_day_padded", "5 Jan 2006, 9:07", "10 Jan 2006, 9:07", SORT_DATE, 1},
    {"date_empty_text_is_earliest", "", "1 Jan 1970, 0:00", SORT_DATE, 1},
    {"text_case_insensitive_abc_before_ABD", "abc", "ABD", SORT_TEXT, -1},
    {"text_equal_without_case", "Hello", "hELLO", SORT_TEXT, 0},
    {"text_prefix_first", "abc", "abcd", SORT_TEXT, -1},
    {"text_negative_reverses", "abc", "ABD", -SORT_TEXT, 1},
    {"integer_by_value_not_text", "9", "10", SORT_INTEGER, -1},
    {"integer_blanks_and_sign", "  -5x", "3", SORT_INTEGER, -1},
    {"integer_no_number_is_zero", "abc", "0", SORT_INTEGER, 0},
    {"integer_huge_does_not_overflow", "99999999999999999999", "1", SORT_INTEGER, 1},
    {"real_smaller_first", "0.25", "0.5", SORT_REAL, -1},
    {"real_equal_answers_plus_one", "0.5", "0.500", SORT_REAL, 1},
    {"real_equal_answers_plus_one_reversed", "0.500", "0.5", SORT_REAL, 1},
    {"real_no_number_is_zero", "x", "0.1", SORT_REAL, -1},
    {"parameter_zero_answers_zero", "a", "b", 0, 0},
    {"parameter_five_answers_zero", "a", "b", 5, 0},
    {"parameter_minus_five_answers_zero", "a", "b", -5, 0},
};

class CompareSortTexts : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareSortTexts, AnswersBySign) {
    const CompareCase &c = GetParam();
    EXPECT_EQ(sign(compareSortTexts(c.text1, c.text2, c.parameter)), c.expected);
    // The same texts, wrapped in items with the distinct first fields 0 and 1, must give the same
    // sign. So for these cases the first field never changes the answer, even where 0 is expected.
    EXPECT_EQ(
        sign(compareListItems({0, std::string(c.text1)}, {1, std::string(c.text2)}, c.parameter)),
        c.expected);
}

// Each instance is named after its case, so a failure names the row that broke; the names keep to
// letters, digits and underscores as gtest requires.
INSTANTIATE_TEST_SUITE_P(ListSorter, CompareSortTexts, ::testing::ValuesIn(kCompareCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ListSorter, MonthDigitsIgnoreCaseAndDefaultToJanuary) {
    // Only a three-letter English abbreviation, in any case, gives its month. Other names, the
    // empty text or a longer spelling such as "Janu" all fall back to "01".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Jan", "01"}, {"JAN", "01"}, {"jan", "01"}, {"Feb", "02"},  {"sep", "09"},
        {"DEC", "12"}, {"Dez", "01"}, {"", "01"},    {"Janu", "01"},
    };
    for (const auto &[name, digits] : cases) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(monthDigits(name), digits);
    }
}

TEST(ListSorter, DateKeyConcatenatesItsDigits) {
    DateSortKey key;
    key.parse("5 Jan 2006, 9:07");
    // The year, month and day digits run together as 2006, 01, 05, and the time as 9 then 07.
    EXPECT_EQ(key.date, 20060105);
    EXPECT_EQ(key.time, 907);

    // No month name reads as January, so an empty text still has the month's digits.
    DateSortKey empty;
    empty.parse("");
    // With no year or day digits only the month's "01" is left, so the date reads 1.
    EXPECT_EQ(empty.date, 1);
    EXPECT_EQ(empty.time, 0);

    // A hostile text saturates rather than overflowing.
    DateSortKey hostile;
    hostile.parse("99 Jan 99999999999, 99999:99999");
    // Both parts stop at the int maximum instead of wrapping to a negative value.
    EXPECT_EQ(hostile.date, 2147483647);
    EXPECT_EQ(hostile.time, 2147483647);
}

/// Whether `before` is a strict weak ordering over the items, the rule std::stable_sort
/// relies on: irreflexive, asymmetric, transitive, and with transitive incomparability.
::testing::AssertionResult isStrictWeakOrdering(const std::vector<SortItem> &items, int parameter) {
    // Asks the same question std::stable_sort asks of its comparator, for the one parameter under
    // test.
    const auto before = [parameter](const SortItem &a, const SortItem &b) {
        return sortsBefore(a, b, parameter);
    };
    // Two items tie when neither sorts before the other.
    const auto equivalent = [&](const SortItem &a, const SortItem &b) {
        return !before(a, b) && !before(b, a);
    };
    // Tries every pair and triple: 20 items make 8000 triples per parameter, which stays cheap.
    for (const SortItem &a : items) {
        if (before(a, a))
            return ::testing::AssertionFailure() << "'" << a.text << "' before itself";
        for (const SortItem &b : items) {
            if (before(a, b) && before(b, a))
                return ::testing::AssertionFailure()
                       << "'" << a.text << "' and '" << b.text << "' each before the other";
            for (const SortItem &c : items) {
                // If a comes before b and b before c, then a must come before c.
                if (before(a, b) && before(b, c) && !before(a, c))
                    return ::testing::AssertionFailure() << "not transitive: '" << a.text << "', '"
                                                         << b.text << "', '" << c.text << "'";
                // Ties must chain: if a ties b and b ties c, then a must tie c, or the sort could
                // place tied rows inconsistently.
                if (equivalent(a, b) && equivalent(b, c) && !equivalent(a, c))
                    return ::testing::AssertionFailure()
                           << "equivalence not transitive: '" << a.text << "', '" << b.text
                           << "', '" << c.text << "'";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ListSorterOrdering, EveryTypeInBothDirectionsIsAStrictWeakOrdering) {
    // Equal values (which the real type answers +1 for), texts that read as no number, "nan"
    // and infinities, texts equal without regard to case, and dates that tie.
    const char *const texts[] = {"1.5",
                                 "1.5",
                                 " 1.50",
                                 "-2",
                                 "abc",
                                 "0",
                                 "nan",
                                 "-nan",
                                 "inf",
                                 "-inf",
                                 "1e999",
                                 "",
                                 "ABC",
                                 "abd",
                                 "3 Jan 2006, 9:05",
                                 "3 Jan 2006, 9:05",
                                 "9 Dec 2006, 10:30",
                                 "+7",
                                 "  -5x",
                                 "10"};
    std::vector<SortItem> items;
    // The first field is the position in the list, so the repeated texts still make distinct
    // items.
    for (const char *text : texts)
        items.push_back({static_cast<std::intptr_t>(items.size()), text});
    // Four kinds, each in both directions: eight orderings checked.
    for (const int type : {SORT_INTEGER, SORT_TEXT, SORT_DATE, SORT_REAL})
        for (const int parameter : {type, -type}) {
            SCOPED_TRACE(parameter);
            EXPECT_TRUE(isStrictWeakOrdering(items, parameter));
        }
}

TEST(ListSorterOrdering, DescendingRealsKeepEqualRowsInTheirOrder) {
    std::vector<SortItem> items{{0, "2.5"}, {1, "1"}, {2, "2.5"}, {3, "x"}, {4, "2.5"}};
    // The two equal "2.5" rows tie in both orders, although the text comparison answers +1 for
    // equal reals. A stable sort therefore keeps them in their list order.
    EXPECT_FALSE(sortsBefore(items[0], items[2], -SORT_REAL));
    EXPECT_FALSE(sortsBefore(items[2], items[0], -SORT_REAL));
    // In the negative direction the larger 2.5 comes before 1.
    EXPECT_TRUE(sortsBefore(items[0], items[1], -SORT_REAL));
}

class ListSorterOnModel : public ::testing::Test {
protected:
    // Sets only columns 0 and 2; insertTop puts each new row above the ones added before it.
    void addRow(const char *from, const char *date) {
        HeaderRowsModel::Row row;
        row[0] = QString::fromLatin1(from);
        row[2] = QString::fromLatin1(date);
        model.insertTop(row);
    }
    std::vector<std::string> fromColumn() const {
        std::vector<std::string> texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.push_back(model.text(row, 0).toStdString());
        return texts;
    }

    HeaderRowsModel model;
    // Checks the model's consistency on every change the sorter causes, and stops the test at the
    // first breach.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ListSorterOnModel, EmptyListSortsToNothing) {
    CListSorter sorter(model, 0);
    EXPECT_TRUE(sorter.sort(true, SORT_TEXT).empty());
    // Reordering an empty model with an empty order must leave it empty and consistent.
    model.reorder({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ListSorterOnModel, RowsMoveWholeInBothDirections) {
    addRow("bob", "10 Jan 2006, 9:05");
    addRow("Alice", "9 Dec 2006, 10:30");
    addRow("carol", "3 Feb 2006, 0:00");

    model.reorder(CListSorter(model, 0).sort(true, SORT_TEXT));
    EXPECT_EQ(fromColumn(), (std::vector<std::string>{"Alice", "bob", "carol"}));

    // With true, the latest date comes first: 9 Dec, then 3 Feb, then 10 Jan.
    model.reorder(CListSorter(model, 2).sort(true, SORT_DATE));
    EXPECT_EQ(fromColumn(), (std::vector<std::string>{"Alice", "carol", "bob"}));
    // Column 2 moved together with column 0, so whole rows were reordered.
    EXPECT_EQ(model.text(0, 2), QStringLiteral("9 Dec 2006, 10:30"));

    model.reorder(CListSorter(model, 2).sort(false, SORT_DATE));
    EXPECT_EQ(fromColumn(), (std::vector<std::string>{"bob", "carol", "Alice"}));
}

TEST_F(ListSorterOnModel, EqualRowsKeepTheirOrder) {
    addRow("same", "1");
    addRow("Same", "2");
    addRow("SAME", "3");
    model.reorder(CListSorter(model, 0).sort(false, SORT_TEXT));
    // Before the sort the rows read 3, 2, 1 from the top. All three names tie without regard to
    // case, so the sort leaves that order unchanged.
    EXPECT_EQ(model.text(0, 2), QStringLiteral("3"));
    EXPECT_EQ(model.text(2, 2), QStringLiteral("1"));
}

} // namespace
