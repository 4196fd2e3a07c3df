// Sorting mail in the real main frame: the keys F4, F2, F3 and Del reach the message list only
// while it is the active view, the Filtering menu's two tests, the refresh from the server
// while a folder test runs, and the exit that waits for the test a bounded time.

#include "tests/desktop/support/SortingFixture.h"

#include "desktop/app/ShellTimings.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/AutoTest.h"
#include "desktop/views/HeaderRowsModel.h"
#include "proxy/SharedState.h"
#include "rating/DNSClient.h"
#include "rating/WordCountTable.h"
#include "tests/support/StoreFile.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Numbers = std::vector<int>;

// Each test gets a shown, active frame over three new messages in newA and a Bayes filter that
// rates the first of them as spam. The ScopedProcessObject members are constructed before this
// body runs, so theDatabase and bayesFilter can be used here.
class SortingInFrame : public ::testing::Test {
protected:
    SortingInFrame() {
        resetSharedFlags();
        // m_fresh[0] gets the tag "cheap pills " and the others "n1" and "n2". The list shows
        // newest first, so row 0 holds m_fresh[2] and row 2 holds m_fresh[0].
        for (int i = 0; i < 3; ++i)
            m_fresh.push_back(store("newA", i == 0 ? "cheap pills " : "n" + std::to_string(i)));
        m_frame = std::make_unique<CMainFrame>();
        m_frame->sendInitialUpdate();
        m_frame->resize(1000, 650);
        m_frame->show();
        m_frame->activateWindow();
        EXPECT_TRUE(waitForActive(m_frame.get()));
        CProbabilityMap &map = bayesFilter->probabilityMap();
        // Rating "text cheap pills" at 0.99 is what makes m_fresh[0], and only it, come out as
        // spam in the folder test.
        map.set(map.hash("text cheap pills"), 0.99f, checkByte("text cheap pills"));
        bayesFilter->updateModelLoaded();
        bayesFilter->setEnabled(true, false);
    }
    ~SortingInFrame() override {
        // Clearing the flag asks a running folder test to stop. The frame goes only after that
        // thread has ended, since the thread works on the frame's rows, and events are handled
        // meanwhile so it can finish.
        autoTestRunning = false;
        EXPECT_TRUE(waitHandlingEvents([] { return !autoTestThread->running(); }));
        m_frame.reset();
        shellTimings = ShellTimings{};
        resetSharedFlags();
    }

    static int store(const std::string &folder, const std::string &tag) {
        const int number = theDatabase->getNewEmailNumber();
        theDatabase->setEmailHeader(number, folder, storefile::sampleEmail(tag));
        return number;
    }
    // Walks the folder's entries from index 0 until getNthEntry fails and keeps only the message
    // numbers, in stored order; an empty folder gives an empty vector.
    static Numbers numbersIn(const std::string &folder) {
        Numbers numbers;
        int slot = 0, number = 0;
        for (int n = 0;
             theDatabase->getNthEntry(CDatabaseFile::getFolderNumber(folder), n, slot, number); ++n)
            numbers.push_back(number);
        return numbers;
    }
    static QTreeView *list() { return CHeadersView::instance()->listControl(); }
    static HeaderRowsModel *rows() { return CHeadersView::instance()->rows(); }

    /// Clicks a row of the message list, as the user does: it becomes the active view.
    void clickRow(int row) {
        // A real click at the row's centre moves focus into the list, and that focus is what makes
        // the list the active view.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(rows()->index(row, 0)).center());
    }
    void clickFolder(int row) {
        QTreeWidget *folders = CFoldersView::instance()->listControl();
        QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                          folders->visualRect(folders->model()->index(row, 0)).center());
    }
    // The key goes to whichever widget has focus, never straight to the list.
    static void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    TempWorkDir m_work;
    ScopedProcessObject<CDatabase> m_database{theDatabase};
    ScopedProcessObject<CBayesFilter> m_bayes{bayesFilter};
    ScopedProcessObject<CDNSClient> m_dns{dnsClient};
    ScopedProcessObject<AutoTestArgs> m_args{autoTestArgs};
    ScopedProcessObject<ThreadHandle> m_thread{autoTestThread};
    Numbers m_fresh;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(SortingInFrame, KeysMoveOnlyWhileTheMessageListIsTheActiveView) {
    // Rows newest first: row 0 holds m_fresh[2].
    clickRow(0);
    ASSERT_EQ(m_frame->activeView(), CHeadersView::instance());
    // F2 files the selected row, m_fresh[2], into goodB; the rows then move up, so the next click
    // on row 0 selects m_fresh[1].
    press(Qt::Key_F2);
    EXPECT_EQ(numbersIn("goodB"), Numbers{m_fresh[2]});
    EXPECT_EQ(list()->viewport()->findChild<QLineEdit *>(), nullptr) << "F2 opens no editor";
    clickRow(0);
    press(Qt::Key_F3);
    EXPECT_EQ(numbersIn("badB"), Numbers{m_fresh[1]});
    clickRow(0);
    press(Qt::Key_Delete);
    EXPECT_EQ(numbersIn("trashA"), Numbers{m_fresh[0]});

    clickFolder(5); // the trash: the folder list is the active view now
    ASSERT_EQ(m_frame->activeView(), CFoldersView::instance());
    // The row is selected in code so that focus stays in the folder list while the message list
    // still has a row that any stray key could act on.
    list()->selectionModel()->select(rows()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (const Qt::Key key : {Qt::Key_F4, Qt::Key_F2, Qt::Key_F3, Qt::Key_Delete})
        press(key);
    // trashA is unchanged after all four keys, so none of them reached the message list.
    EXPECT_EQ(numbersIn("trashA"), Numbers{m_fresh[0]});

    clickRow(0);
    // The list now shows the trash, so row 0 is m_fresh[0], and F4 puts it back into newA as the
    // only message left there.
    press(Qt::Key_F4);
    EXPECT_EQ(numbersIn("newA"), Numbers{m_fresh[0]});
    EXPECT_TRUE(numbersIn("trashA").empty());
}

TEST_F(SortingInFrame, FilteringMenuRunsBothTests) {
    ModalScript script{::press("OK")};
    // The fixture switches on only the Bayes filter, so this command answers with a box.
    m_frame->commandAction(164)->trigger();
    EXPECT_EQ(script.texts(), QStringList{"DNSBLs Not On!"});

    m_frame->commandAction(156)->trigger();
    EXPECT_TRUE(waitHandlingEvents([] { return !autoTestThread->running(); }));
    // Row 2 is m_fresh[0], the message with the spam text; row 0, m_fresh[2], stays "No".
    EXPECT_TRUE(
        waitHandlingEvents([] { return rows()->text(2, CHeadersView::COL_SPAM) == "Yes"; }));
    EXPECT_EQ(rows()->text(0, CHeadersView::COL_SPAM), QStringLiteral("No"));
}

TEST_F(SortingInFrame, ServerRefreshWaitsForARunningFolderTest) {
    std::unique_lock bayes(bayesLock); // the test's first rating waits here
    m_frame->commandAction(156)->trigger();
    ASSERT_TRUE(folderTestHoldsTheRows());
    const int arrived = store("newA", "arrived");
    for (const int wParam : {0, 1}) {
        SCOPED_TRACE(wParam);
        refreshEvent.reset();
        m_frame->OnServerRefresh(wParam);
        // For both wParam values, refreshEvent is already set when OnServerRefresh returns, even
        // though the rows are busy.
        EXPECT_TRUE(refreshEvent.waitFor(0ms)) << "the server need not wait for the test";
        QTest::qWait(20);
        // After 20 ms the new message still has no row: the refresh is put off, not dropped, as
        // the count of 4 below shows.
        EXPECT_EQ(rows()->rowCount(), 3) << "nothing is loaded while the test holds the rows";
    }
    bayes.unlock();
    EXPECT_TRUE(waitHandlingEvents([] { return !autoTestThread->running(); }));
    EXPECT_TRUE(waitHandlingEvents([] {
        // The count is read under listLock, which guards the rows against the test thread.
        const auto lock = std::lock_guard(listLock);
        return rows()->rowCount() == 4;
    }));
    // Row 0 is the newest, so the put-off refresh loaded the message stored during the test.
    EXPECT_EQ(rows()->text(0, CHeadersView::COL_INDEX).toInt(), arrived);
}

TEST_F(SortingInFrame, ExitStopsTheTestAndWaitsForItAtMostItsBound) {
    shellTimings.exitThreadWait = 100ms;
    std::unique_lock bayes(bayesLock); // the test cannot finish its row meanwhile
    m_frame->commandAction(156)->trigger();
    ASSERT_TRUE(folderTestHoldsTheRows());
    ModalScript script{::press("&Yes"), ::press("&Yes")};
    const auto start = std::chrono::steady_clock::now();
    // With the rating blocked on bayesLock the thread cannot end, so close can only return on the
    // 100 ms bound.
    m_frame->close();
    EXPECT_GE(std::chrono::steady_clock::now() - start, shellTimings.exitThreadWait);
    EXPECT_EQ(script.texts(),
              (QStringList{"In Middle of Auto Testing Folder.  Do you want to exit?",
                           "Do you want to exit Vexlo?"}));
    EXPECT_TRUE(m_frame->closedForGood());
    EXPECT_FALSE(autoTestRunning);
    // The thread is still running after close returned, so the wait was cut off at the bound.
    // Unlocking afterwards lets the thread end before the fixture's own wait.
    EXPECT_TRUE(autoTestThread->running()) << "not waited for beyond the bound";
    bayes.unlock();
    EXPECT_TRUE(autoTestThread->waitFor(waitLimit()));
}

TEST_F(SortingInFrame, ExitHandlesEventsWhileItWaitsForTheTest) {
    // Longer than any wait of the test: the exit's wait ends with the folder test.
    shellTimings.exitThreadWait = waitLimit();
    std::unique_lock bayes(bayesLock); // the test's row in progress waits here
    m_frame->commandAction(156)->trigger();
    ASSERT_TRUE(folderTestHoldsTheRows());
    // The row is let go once the window has handled ticks in the exit's wait, between its two
    // questions: a wait that held the window would outlast the row.
    constexpr int kTicks = 5;
    int ticksInTheWait = 0;
    QTimer tick;
    // A tick counts only once the exit has cleared autoTestRunning, no box is open and the lock is
    // still held. The fifth such tick unlocks; owns_lock then turns false and counting stops,
    // which is why exactly kTicks is expected. If the exit's wait held up the event loop, no tick
    // would fire and the row would never be let go.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (autoTestRunning || QApplication::activeModalWidget() || !bayes.owns_lock()) return;
        if (++ticksInTheWait == kTicks) bayes.unlock();
    });
    tick.start(5ms);
    ModalScript script{::press("&Yes"), ::press("&Yes")};
    m_frame->close();
    EXPECT_EQ(script.texts(),
              (QStringList{"In Middle of Auto Testing Folder.  Do you want to exit?",
                           "Do you want to exit Vexlo?"}));
    EXPECT_TRUE(m_frame->closedForGood());
    EXPECT_EQ(ticksInTheWait, kTicks);
    // The thread ended inside the exit's wait, so that wait returned when the thread ended, well
    // before its bound.
    EXPECT_FALSE(autoTestThread->running()) << "the wait ended with the test";
}

} // namespace
