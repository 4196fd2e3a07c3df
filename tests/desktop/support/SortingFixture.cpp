/*
 * Helpers for the sorting tests, built on the views fixture. fill() and numbersIn() work on the
 * store directly, while show() and the selection helpers drive the headers view.
 * folderTestHoldsTheRows() and moveStateReleased() probe the shared locks from a helper thread.
 */
#include "tests/desktop/support/SortingFixture.h"

#include "desktop/views/HeaderRowsModel.h"
#include "proxy/SharedState.h"
#include "tests/support/StoreFile.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <QTreeWidget>

#include <thread>

namespace {

// A folder's position in this array is the folder number show() gives the headers view: "newA" is
// 0, "badB" is 5.
constexpr const char *kViewFolders[] = {"newA", "badA", "goodA", "trashA", "goodB", "badB"};

} // namespace

bool folderTestHoldsTheRows() {
    // Polls the probe while handling events, so the folder test's thread can make progress and
    // take the lock; it returns true once a try from another thread fails.
    return waitHandlingEvents([] {
        bool free = false;
        // Tried from another thread: the interface thread would get its own re-entrant hold.
        std::thread([&] {
            free = listLock.try_lock();
            if (free) listLock.unlock();
        }).join();
        return !free;
    });
}

std::vector<int> SortingTest::fill(const std::string &folder, int count) {
    std::vector<int> numbers;
    const int folderNumber = CDatabaseFile::getFolderNumber(folder);
    // Numbers run up from the store's email counter as read at this moment, one per email, so they
    // come out ascending.
    int number = theDatabase->readEmailCounter();
    for (int i = 0; i < count; ++i, ++number) {
        storefile::putEmail(*theDatabase, folderNumber, number,
                            storefile::sampleEmail(folder + " " + std::to_string(number)));
        numbers.push_back(number);
    }
    return numbers;
}

void SortingTest::show(const std::string &folder) {
    // A folder not among the six leaves the headers view untouched.
    for (int view = 0; view < 6; ++view)
        if (folder == kViewFolders[view]) {
            m_headers->setActiveFolder(folder);
            m_headers->setFolderNumber(view);
        }
}

void SortingTest::selectRows(const std::vector<int> &rows) {
    QItemSelectionModel *selection = m_headers->listControl()->selectionModel();
    // Clearing first makes the selection exactly `rows`; the Rows flag selects whole rows, which
    // is what selectedRows() reads back.
    selection->clearSelection();
    for (const int row : rows)
        selection->select(m_headers->rows()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SortingTest::selectRange(int first, int count) {
    std::vector<int> rows;
    for (int row = first; row < first + count; ++row)
        rows.push_back(row);
    selectRows(rows);
}

std::vector<int> SortingTest::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex &index : m_headers->listControl()->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Sorted so that the result runs top to bottom, whatever order the selection model lists its
    // rows in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> SortingTest::rowNumbers() const {
    std::vector<int> numbers;
    for (const std::string &text : column(CHeadersView::COL_INDEX))
        numbers.push_back(std::stoi(text));
    return numbers;
}

std::vector<int> SortingTest::numbersIn(const std::string &folder) {
    std::vector<int> numbers;
    int slot = 0;
    int number = 0;
    const int folderNumber = CDatabaseFile::getFolderNumber(folder);
    // Walks the folder's entries by position until getNthEntry reports none left; the slot it
    // fills is not used.
    for (int n = 0; theDatabase->getNthEntry(folderNumber, n, slot, number); ++n)
        numbers.push_back(number);
    return numbers;
}

std::string SortingTest::countText(int folderRow) const {
    return m_folders->listControl()->topLevelItem(folderRow)->text(1).toStdString();
}

bool SortingTest::moveStateReleased() {
    bool free = false;
    // Tried from another thread: the interface thread would get its own re-entrant hold.
    std::thread([&] {
        const bool rows = listLock.try_lock();
        if (rows) listLock.unlock();
        const bool session = sessionLock.try_lock();
        if (session) sessionLock.unlock();
        free = rows && session;
    }).join();
    // The store semaphore is tried on this thread with no wait and given straight back, leaving
    // its count as it was found.
    const bool store = storeSemaphore.tryAcquireFor({});
    if (store) storeSemaphore.release();
    // All four must hold: both locks free, the store semaphore free, and no move flagged in
    // movingEmails.
    return free && store && !movingEmails;
}
