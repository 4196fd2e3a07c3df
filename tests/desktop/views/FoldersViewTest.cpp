// The folder list: its rows and counts, counts from another thread, and the clicks that show
// a folder in the message list.

#include "tests/desktop/support/ViewsFixture.h"

#include "desktop/app/ShellTimings.h"
#include "proxy/SharedState.h"
#include "store/Database.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using Strings = std::vector<std::string>;

// Clicks the centre of a row's first column, as the user makes it; visualRect is in the viewport's
// coordinates, so the click goes to the viewport and not to the list itself.
void clickFolder(QTreeWidget *list, int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Collects one column of every top-level row, top to bottom, so that a whole column is checked as
// one vector.
Strings texts(QTreeWidget *list, int column) {
    Strings result;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        result.push_back(list->topLevelItem(row)->text(column).toStdString());
    return result;
}

class FoldersViewTest : public ViewsTest {};

// Emails are stored before the views are built, so the counts come from the first fill: newA 2,
// badA 1 and trashA 3 land on the New Emails, Bad Emails/Spam and Trash Bin rows, and the other
// three folders show 0.
TEST_F(FoldersViewTest, SixRowsWithTheirCounts) {
    storeEmail("newA", "n1");
    storeEmail("newA", "n2");
    storeEmail("badA", "b");
    storeEmail("trashA", "t1");
    storeEmail("trashA", "t2");
    storeEmail("trashA", "t3");
    buildViews();
    QTreeWidget *list = m_folders->listControl();
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Folder"));
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Number of Emails"));
    EXPECT_EQ(list->header()->sectionSize(0), 150);
    EXPECT_EQ(list->header()->sectionSize(1), 150);
    EXPECT_EQ(texts(list, 0), (Strings{"New Emails", "Good Emails", "Bad Emails/Spam", "Store Good",
                                       "Store Bad", "Trash Bin"}));
    EXPECT_EQ(texts(list, 1), (Strings{"2", "0", "1", "0", "0", "3"}));
}

TEST_F(FoldersViewTest, FolderChosenWithTheKeysShowsAsAClickDoes) {
    storeEmail("goodA", "good one");
    storeEmail("badA", "bad one");
    buildViews();
    QTreeWidget *list = m_folders->listControl();
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // Key clicks reach the list only in the active window; the click on row 0 also makes that row
    // current, so the first Down key moves to row 1.
    QApplication::setActiveWindow(m_window.get());
    clickFolder(list, 0);
    list->setFocus();
    // Row 1, Good Emails, shows under view number 2 and lists only the goodA email.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(m_headers->getFolderNumber(), 2);
    EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"from good one"}));
    // Row 2, Bad Emails/Spam, is view number 1: the numbers do not follow the row order.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(m_headers->getFolderNumber(), 1);
    EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"from bad one"}));
    // Several rows may be selected, as the list's styles allow; the current one is shown.
    QTest::keyClick(list, Qt::Key_Up, Qt::ShiftModifier);
    // Shift+Up extends the selection from row 2 to row 1, and row 1 becomes current, so folder 2
    // is shown again.
    EXPECT_EQ(list->selectedItems().size(), 2);
    EXPECT_EQ(m_headers->getFolderNumber(), 2);
}

TEST_F(FoldersViewTest, CountsFromAnotherThreadAreWrittenAtTheNextTurn) {
    buildViews();
    // The email is stored after the build, so Store Good (row 3) still reads 0 until the counts
    // are asked for from the worker.
    storeEmail("goodB", "g");
    GuiWorker proxy([] { theFoldersView->updateFolderCounts(); });
    EXPECT_TRUE(proxy.finish());
    // The count is written at a later turn of the window's loop, so it is checked only while
    // events are handled.
    EXPECT_TRUE(waitHandlingEvents(
        [&] { return m_folders->listControl()->topLevelItem(3)->text(1) == QStringLiteral("1"); }));
}

// A move or a filter build may hold the store for long: counts asked for meanwhile wait while
// the window goes on with its events, and the turn tries again each frame until it gets them.
TEST_F(FoldersViewTest, CountsAskedWhileTheStoreIsHeldAreWrittenOnceItIsFree) {
    buildViews();
    storeEmail("goodB", "g");
    // Row 3 is Store Good, the row of the goodB folder.
    QTreeWidgetItem *storeGood = m_folders->listControl()->topLevelItem(3);
    ASSERT_EQ(storeGood->text(1), QStringLiteral("0"));
    // asked tells the window thread that the count was asked for under the lock; release lets the
    // holder end.
    std::atomic<bool> asked{false}, release{false};
    std::thread holder([&] {
        // Holding databaseLock across the call keeps the counts unreadable until the holder lets
        // go.
        const std::lock_guard store(databaseLock);
        theFoldersView->updateFolderCounts();
        asked = true;
        waitUntil([&] { return release.load(); });
    });
    // Events are handled while waiting, so the ask, queued to the window, can reach the turn's
    // timer.
    EXPECT_TRUE(waitHandlingEvents([&] { return asked.load(); }));
    // The ask has reached the turn's timer; a precise timer started after it, of three frames,
    // fires after the first turn has tried the store.
    QCoreApplication::sendPostedEvents();
    bool framesPassed = false;
    QTimer frames;
    // A precise timer keeps its interval to the millisecond, so after three frames the first turn
    // has surely tried the held store.
    frames.setTimerType(Qt::PreciseTimer);
    frames.setSingleShot(true);
    QObject::connect(&frames, &QTimer::timeout, [&] { framesPassed = true; });
    frames.start(3 * shellTimings.handOverFrame);
    // If the turn waited for the lock, no events would be handled and this timer would never fire.
    EXPECT_TRUE(waitHandlingEvents([&] { return framesPassed; })) << "the window is blocked";
    EXPECT_EQ(storeGood->text(1), QStringLiteral("0"));
    // The holder leaves its wait once release is set and frees the lock as it ends; join waits for
    // that.
    release = true;
    holder.join();
    // A later frame's retry gets the store and writes 1.
    EXPECT_TRUE(waitHandlingEvents([&] { return storeGood->text(1) == QStringLiteral("1"); }));
}

// One click case: the row clicked in the folder list, the view number the message list then has,
// and the store folder it loads; name becomes the test's name.
struct FolderClickCase {
    const char *name;
    int row;
    int viewFolder;
    const char *storeFolder;
};

// Row 0, the new folder, is left out: it is shown at the start, and a click on it reloads nothing.
const FolderClickCase kFolderClicks[] = {
    {"good_emails_is_view_folder_2", 1, 2, "goodA"}, {"bad_emails_is_view_folder_1", 2, 1, "badA"},
    {"store_good_is_view_folder_4", 3, 4, "goodB"},  {"store_bad_is_view_folder_5", 4, 5, "badB"},
    {"trash_is_view_folder_3", 5, 3, "trashA"},
};

class FoldersViewClick : public FoldersViewTest,
                         public ::testing::WithParamInterface<FolderClickCase> {};

TEST_P(FoldersViewClick, ShowsTheFolderUnderItsViewNumber) {
    const FolderClickCase &c = GetParam();
    storeEmail("newA", "new");
    // Only this email is in the clicked folder; the newA one shows only if the list did not
    // reload.
    const int number = storeEmail(c.storeFolder, "shown");
    buildViews();
    clickFolder(m_folders->listControl(), c.row);
    EXPECT_EQ(m_headers->getFolderNumber(), c.viewFolder);
    EXPECT_EQ(m_headers->getFolderName(), c.storeFolder);
    EXPECT_EQ(column(CHeadersView::COL_INDEX), (Strings{std::to_string(number)}));
}

// Test names come from the name field, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FoldersView, FoldersViewClick, ::testing::ValuesIn(kFolderClicks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FoldersViewTest, ClickOnTheShownFolderReloadsNothing) {
    storeEmail("newA", "one");
    buildViews();
    // The marker row is in no store folder; it stays only if the click on row 0 loads nothing.
    m_headers->addHeaderRow({"marker", "s", "d", "t", "99", "0"});
    clickFolder(m_folders->listControl(), 0);
    EXPECT_EQ(cell(0, CHeadersView::COL_FROM), QStringLiteral("marker"));
    EXPECT_EQ(m_headers->getFolderNumber(), 0);
}

TEST_F(FoldersViewTest, ClicksThatChangeNothing) {
    storeEmail("newA", "one");
    storeEmail("trashA", "trash");
    buildViews();
    QTreeWidget *list = m_folders->listControl();
    struct Case {
        const char *name;
        std::function<void()> before, click, after;
    };
    // Each case sets a state, clicks, and restores the state; a click that went through would show
    // the trash (row 5) as view folder 3.
    const Case cases[] = {
        {"below_the_rows", [] {},
         [&] {
             // The point lies three pixels above the viewport's bottom, below the six rows.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               QPoint(10, list->viewport()->height() - 3));
         },
         [] {}},
        {"folder_test_running", [] { autoTestRunning = true; }, [&] { clickFolder(list, 5); },
         [] { autoTestRunning = false; }},
        {"store_busy", [] { ASSERT_TRUE(storeSemaphore.tryAcquireFor({})); },
         [&] { clickFolder(list, 5); }, [] { storeSemaphore.release(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        c.click();
        // The state is restored before the checks, so a failed check still leaves the flag and the
        // semaphore as they were for the next case.
        c.after();
        EXPECT_EQ(m_headers->getFolderNumber(), 0);
        EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"from one"}));
    }
    // A zero timeout succeeds only if no click left the semaphore taken; it is released again at
    // once.
    EXPECT_TRUE(storeSemaphore.tryAcquireFor({}));
    storeSemaphore.release();
}

} // namespace
