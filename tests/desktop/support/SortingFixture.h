#pragma once
// What the tests of sorting mail by hand share: folders filled quickly, a folder put on show
// as the folder list shows it, rows selected as the user selects them, and the store's view
// of where each email is.

#include "tests/desktop/support/ViewsFixture.h"

#include <string>
#include <vector>

/// Waits, handling events, until the folder test's thread holds the rows (`listLock`).
bool folderTestHoldsTheRows();

class SortingTest : public ViewsTest {
protected:
    /// Stores `count` sound emails in the folder straight through the file part, each under a
    /// new number from the counter. Returns the numbers, in ascending order.
    std::vector<int> fill(const std::string &folder, int count);
    /// Loads the store folder into the list and makes it the folder on show.
    void show(const std::string &folder);
    /// Selects exactly these rows of the message list.
    void selectRows(const std::vector<int> &rows);
    /// Selects the rows first .. first + count - 1.
    void selectRange(int first, int count);
    /// The selected rows, top to bottom.
    std::vector<int> selectedRows() const;
    /// The email numbers of the rows, top to bottom.
    std::vector<int> rowNumbers() const;
    /// The numbers the store holds in the folder, ascending.
    static std::vector<int> numbersIn(const std::string &folder);
    /// The count text of a folder-list row.
    std::string countText(int folderRow) const;
    /// Whether every lock and flag of a move is free again.
    static bool moveStateReleased();
};
