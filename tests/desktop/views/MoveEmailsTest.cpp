// The four move commands of the message list on a real store: the 50 limit, the 600 room of
// the targets with their questions, deletion in the trash, the interlock with the proxy, and
// a store that fails in the middle of a move.

#include "tests/desktop/support/SortingFixture.h"

#include "desktop/views/AutoTest.h"
#include "proxy/SharedState.h"
#include "rating/BayesFilter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StoreFile.h"

#include <QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Numbers = std::vector<int>;
using ::testing::HasSubstr;

const char kDownloading[] = "Downloading.  Must wait for download to complete to move emails";

class MoveEmails : public SortingTest {
protected:
    void SetUp() override { buildViews(false); }

    /// Runs a command while a script answers its boxes; returns the texts shown.
    QStringList run(void (CHeadersView::*command)(), std::initializer_list<const char *> answers) {
        ModalScript script;
        for (const char *answer : answers)
            script.then(press(QString::fromLatin1(answer)));
        // Any further box is counted (and closed) as well.
        script.then(closeBox());
        (m_headers->*command)();
        EXPECT_TRUE(moveStateReleased());
        return script.texts();
    }
};

Numbers firstOf(const Numbers &numbers, std::size_t count) {
    return {numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(count)};
}

TEST_F(MoveEmails, FiftyMoveAndFiftyOneAreRefused) {
    const Numbers fresh = fill("newA", 51);
    show("newA");
    selectRange(0, 51);
    EXPECT_EQ(run(&CHeadersView::moveToStoreGood, {"OK"}),
              QStringList{"Can't move more than 50 emails at once."});
    EXPECT_EQ(run(&CHeadersView::OnMoveToTrash, {"OK"}),
              QStringList{"Can't delete or move to trash more than 50 emails at once."});
    EXPECT_EQ(numbersIn("newA").size(), 51u);
    EXPECT_EQ(rowCount(), 51);

    selectRange(0, 50); // every email but the oldest, which is the bottom row
    EXPECT_EQ(run(&CHeadersView::moveToStoreGood, {}), QStringList{});
    EXPECT_EQ(numbersIn("goodB"), Numbers(fresh.begin() + 1, fresh.end()));
    EXPECT_EQ(numbersIn("newA"), Numbers{fresh.front()});
    EXPECT_EQ(rowNumbers(), Numbers{fresh.front()});
    EXPECT_EQ(countText(0), "1");
    EXPECT_EQ(countText(3), "50");
}

TEST_F(MoveEmails, CommandForTheFolderOnShowOrWithoutRowsDoesNothing) {
    const Numbers good = fill("goodB", 2);
    const Numbers fresh = fill("newA", 2);
    struct Case {
        const char *name;
        const char *folder;
        void (CHeadersView::*command)();
        bool select;
    };
    const Case cases[] = {
        {"F2_on_store_good", "goodB", &CHeadersView::moveToStoreGood, true},
        {"F3_on_store_bad", "badB", &CHeadersView::moveToStoreBad, true},
        {"F4_on_new", "newA", &CHeadersView::OnMoveToNew, true},
        {"no_row_selected", "newA", &CHeadersView::OnMoveToTrash, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(c.folder);
        if (c.select) selectRange(0, rowCount());
        EXPECT_EQ(run(c.command, {}), QStringList{});
        EXPECT_EQ(numbersIn("goodB"), good);
        EXPECT_EQ(numbersIn("newA"), fresh);
    }
}

TEST_F(MoveEmails, PartialRoomMovesTheTopSelectedRowsOnYes) {
    fill("goodB", 580);
    const Numbers fresh = fill("newA", 40);
    show("newA");
    selectRange(5, 30); // rows 5..34, newest first: numbers fresh[34] down to fresh[5]
    const QString question = QStringLiteral(
        "Folder's size limit, 600 emails, will only allow some emails.\n        Move some out "
        "to make room for more.\n                 Continue with move?");

    EXPECT_EQ(run(&CHeadersView::moveToStoreGood, {"&No"}), QStringList{question});
    EXPECT_EQ(numbersIn("goodB").size(), 580u);
    EXPECT_EQ(selectedRows().size(), 30u) << "the selection stays as it was";

    EXPECT_EQ(run(&CHeadersView::moveToStoreGood, {"&Yes"}), QStringList{question});
    const Numbers goodB = numbersIn("goodB");
    ASSERT_EQ(goodB.size(), 600u);
    // The top 20 selected rows moved: numbers fresh[15] to fresh[34].
    EXPECT_EQ(Numbers(goodB.end() - 20, goodB.end()),
              Numbers(fresh.begin() + 15, fresh.begin() + 35));
    EXPECT_EQ(rowCount(), 20);
    // The other 10 stay in the list, still selected: rows 5..14 now.
    std::vector<int> expectedRows;
    for (int row = 5; row < 15; ++row)
        expectedRows.push_back(row);
    EXPECT_EQ(selectedRows(), expectedRows);
    EXPECT_EQ(cell(5, CHeadersView::COL_INDEX).toInt(), fresh[14]);
}

TEST_F(MoveEmails, FullTargetRefusesWithItsMessage) {
    fill("badB", 600);
    fill("newA", 3);
    show("newA");
    selectRange(0, 1);
    EXPECT_EQ(
        run(&CHeadersView::moveToStoreBad, {"OK"}),
        QStringList{"Folder is full.  Must move some emails out of it to make room for more."});
    EXPECT_EQ(numbersIn("newA").size(), 3u);
    EXPECT_EQ(numbersIn("badB").size(), 600u);
}

TEST_F(MoveEmails, MoveIntoTheNewFolderBeyond600IsCutBackByTheRefresh) {
    const Numbers old = fill("newA", 590);
    const Numbers stored = fill("badB", 20);
    show("badB");
    selectRange(0, 20);
    const QString question = QStringLiteral(
        "The \"new\" Folder's size limit of 600 emails will be exceeded.\nYour moved email(s) "
        "could be deleted.  Move anyway?");
    EXPECT_EQ(run(&CHeadersView::OnMoveToNew, {"&No"}), QStringList{question});
    EXPECT_EQ(numbersIn("badB"), stored);

    EXPECT_EQ(run(&CHeadersView::OnMoveToNew, {"&Yes"}), QStringList{question});
    EXPECT_TRUE(numbersIn("badB").empty());
    EXPECT_EQ(rowCount(), 0);
    // All 20 moved; then the ten lowest numbers of the new folder went to the trash.
    EXPECT_EQ(numbersIn("trashA"), firstOf(old, 10));
    const Numbers fresh = numbersIn("newA");
    ASSERT_EQ(fresh.size(), 600u);
    EXPECT_EQ(fresh.front(), old[10]);
    EXPECT_EQ(Numbers(fresh.end() - 20, fresh.end()), stored);
    EXPECT_EQ(countText(0), "600");
    EXPECT_EQ(countText(5), "10");
}

TEST_F(MoveEmails, DeleteInTheTrashAsksAndDeletesForGood) {
    const Numbers trash = fill("trashA", 4);
    show("trashA");
    struct Case {
        const char *name;
        std::vector<int> rows;
        const char *answer;
        const char *question;
        Numbers left;
    };
    // Rows are newest first: row 0 holds trash[3].
    const Case cases[] = {
        {"one_no", {0}, "&No", "Do you want to DELETE this email?", trash},
        {"one_yes", {0}, "&Yes", "Do you want to DELETE this email?", firstOf(trash, 3)},
        {"several_yes", {0, 1}, "&Yes", "Do you want to DELETE these emails?", firstOf(trash, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectRows(c.rows);
        EXPECT_EQ(run(&CHeadersView::OnMoveToTrash, {c.answer}),
                  QStringList{QString::fromLatin1(c.question)});
        EXPECT_EQ(numbersIn("trashA"), c.left);
        EXPECT_EQ(rowCount(), static_cast<int>(c.left.size()));
    }
    EXPECT_EQ(countText(5), "1");
}

TEST_F(MoveEmails, DelElsewhereMovesToTheTrashWhichKeepsItsNewest600) {
    const Numbers trash = fill("trashA", 595);
    const Numbers fresh = fill("newA", 10);
    show("newA");
    selectRange(0, 10);
    EXPECT_EQ(run(&CHeadersView::OnMoveToTrash, {"&Yes"}),
              QStringList{"The \"trash\" Folder's size limit of 600 emails will be "
                          "exceeded.\nYour moved email(s) could be deleted.  Move anyway?"});
    EXPECT_TRUE(numbersIn("newA").empty());
    const Numbers kept = numbersIn("trashA");
    ASSERT_EQ(kept.size(), 600u);
    EXPECT_EQ(kept.front(), trash[5]) << "the five oldest were deleted";
    EXPECT_EQ(Numbers(kept.end() - 10, kept.end()), fresh);
}

// A folder test that ran during a download has ended, but the window has not yet handled its
// end: what waited for it (a row of the proxy, the refresh after the download) must not go in
// while the user answers the question of a move, or the rows would shift under the choice.
class MoveAfterAFolderTest : public MoveEmails {
protected:
    void SetUp() override {
        MoveEmails::SetUp();
        bayesFilter->setEnabled(true, false);
    }
    /// Starts the folder test on the folder on show and keeps it at its first row.
    void startTheTest() {
        m_bayes.emplace(bayesLock);
        m_headers->autoTestFolder();
        ASSERT_TRUE(folderTestHoldsTheRows());
    }
    /// Lets the test end on its thread; this thread handles none of its notices meanwhile.
    void endTheTestUnnoticed() {
        m_bayes.reset();
        ASSERT_TRUE(autoTestThread->waitFor(waitLimit()));
    }
    /// Del on the chosen rows, answering its question with Yes once the window has carried out
    /// what was posted to it.
    QStringList deleteChosen(const std::vector<int> &rows) {
        selectRows(rows);
        ModalScript script{[](QWidget *question) {
            QCoreApplication::sendPostedEvents();
            press("&Yes")(question);
        }};
        script.then(closeBox());
        m_headers->OnMoveToTrash();
        EXPECT_TRUE(moveStateReleased());
        return script.texts();
    }

    std::optional<std::unique_lock<std::recursive_mutex>> m_bayes;
};

TEST_F(MoveAfterAFolderTest, RowOfTheProxyWaitsAndTheChosenEmailsMove) {
    fill("trashA", 599);
    const Numbers fresh = fill("newA", 3);
    show("newA");
    startTheTest();
    // The proxy stores an email and hands its row over while the test holds the rows.
    const Numbers arrived = fill("newA", 1);
    GuiWorker proxy([&] {
        theHeadersView->addHeaderRow(
            {"from arrived", "s", "d", "to", std::to_string(arrived[0]), "0"});
    });
    EXPECT_TRUE(proxy.finish());
    endTheTestUnnoticed();

    // The chosen: the top two rows, fresh[2] and fresh[1].
    EXPECT_EQ(deleteChosen({0, 1}).size(), 1) << "the trash's size question";
    const Numbers trash = numbersIn("trashA");
    EXPECT_EQ(Numbers(trash.end() - 2, trash.end()), (Numbers{fresh[1], fresh[2]}));
    EXPECT_EQ(numbersIn("newA"), (Numbers{fresh[0], arrived[0]}));
    EXPECT_TRUE(waitHandlingEvents([&] {
        return rowNumbers() == Numbers{arrived[0], fresh[0]};
    })) << "the waiting row went in after the move";
}

TEST_F(MoveAfterAFolderTest, RefreshWaitsAndOnlyTheChosenEmailsAreDeleted) {
    const Numbers trash = fill("trashA", 2);
    const Numbers fresh = fill("newA", 601); // the refresh moves fresh[0] into the trash
    show("trashA");
    startTheTest();
    m_headers->refreshAfterDownload(); // the download ended: it waits for the test
    endTheTestUnnoticed();

    EXPECT_EQ(deleteChosen({0, 1}), QStringList{"Do you want to DELETE these emails?"});
    // Both chosen emails are gone for good, the one the refresh brought stays and shows.
    EXPECT_EQ(numbersIn("trashA"), Numbers{fresh[0]});
    EXPECT_TRUE(waitHandlingEvents([&] { return rowNumbers() == Numbers{fresh[0]}; }));
}

TEST_F(MoveEmails, RefusedWhileTheProxyDownloadsOrStartsASession) {
    const Numbers fresh = fill("newA", 2);
    show("newA");
    selectRange(0, 2);
    struct Case {
        const char *name;
        std::function<void()> before, after;
    };
    std::mutex held;
    std::condition_variable changed;
    bool sessionHeld = false, letGo = false;
    std::thread starting;
    const Case cases[] = {
        {"download_session", [] { downloadSession = true; }, [] { downloadSession = false; }},
        {"waiting_for_refresh", [] { waitingForRefresh = true; },
         [] { waitingForRefresh = false; }},
        {"session_starting",
         [&] {
             // The server thread in its interlock: it holds sessionLock for a moment.
             starting = std::thread([&] {
                 const std::lock_guard session(sessionLock);
                 std::unique_lock lock(held);
                 sessionHeld = true;
                 changed.notify_all();
                 changed.wait(lock, [&] { return letGo; });
             });
             std::unique_lock lock(held);
             changed.wait(lock, [&] { return sessionHeld; });
         },
         [&] {
             {
                 const std::lock_guard lock(held);
                 letGo = true;
             }
             changed.notify_all();
             starting.join();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ModalScript script{press("OK"), closeBox()};
        m_headers->moveToStoreGood();
        EXPECT_EQ(script.texts(), QStringList{kDownloading});
        c.after();
        EXPECT_EQ(numbersIn("newA"), fresh);
        EXPECT_TRUE(moveStateReleased());
    }
}

TEST_F(MoveEmails, DownloadMessageIsShownWhileSessionLockIsHeld) {
    fill("newA", 1);
    show("newA");
    selectRange(0, 1);
    downloadSession = true;
    bool lockFreeMeanwhile = true;
    ModalScript script{[&](QWidget *box) {
        std::thread([&] {
            lockFreeMeanwhile = sessionLock.try_lock();
            if (lockFreeMeanwhile) sessionLock.unlock();
        }).join();
        press("OK")(box);
    }};
    m_headers->OnMoveToNew();
    ASSERT_EQ(script.answered(), 1);
    EXPECT_FALSE(lockFreeMeanwhile) << "no session may start while the message is open";
    EXPECT_TRUE(moveStateReleased());
}

TEST_F(MoveEmails, MovingEmailsIsSetWhileAQuestionIsOpen) {
    fill("trashA", 600);
    fill("newA", 1);
    show("newA");
    selectRange(0, 1);
    bool movingMeanwhile = false;
    ModalScript script{[&](QWidget *box) {
        movingMeanwhile = movingEmails;
        press("&No")(box);
    }};
    m_headers->OnMoveToTrash();
    EXPECT_TRUE(movingMeanwhile);
    EXPECT_TRUE(moveStateReleased());
}

TEST_F(MoveEmails, FullNewFolderPartWayKeepsEveryEmailOnceAndSaysSoOnce) {
    // 697 of 700 slots used: the fourth email of the move finds no free slot.
    fill("newA", 697);
    const Numbers stored = fill("badB", 6);
    show("badB");
    selectRange(0, 6);
    const QStringList texts = run(&CHeadersView::OnMoveToNew, {"&Yes", "OK"});
    ASSERT_EQ(texts.size(), 2) << "the question and the failure, once";
    EXPECT_THAT(texts[1].toStdString(),
                HasSubstr("Can't Open Database in CDatabase::setEmailHeader"));
    // The top three rows (the newest) moved; the others are where they were.
    EXPECT_EQ(numbersIn("badB"), firstOf(stored, 3));
    EXPECT_EQ(numbersIn("newA").size(), 700u);
    const Numbers fresh = numbersIn("newA"), bad = numbersIn("badB");
    for (const int number : stored)
        EXPECT_EQ(std::count(fresh.begin(), fresh.end(), number) +
                      std::count(bad.begin(), bad.end(), number),
                  1)
            << "email " << number << " is in exactly one folder";
    // The list shows what the store holds.
    EXPECT_EQ(rowNumbers(), (Numbers{stored[2], stored[1], stored[0]}));
    EXPECT_EQ(countText(4), "3");
    std::ifstream logFile("ErrorLog.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(logFile)), {});
    EXPECT_EQ(log.find("CDatabase::setEmailHeader"), log.rfind("CDatabase::setEmailHeader"))
        << "logged once";
}

TEST_F(MoveEmails, SourceThatRefusesToLetGoKeepsEveryEmailAndTheRows) {
    const Numbers trash = fill("trashA", 3);
    show("trashA");
    selectRange(0, 3);
    QStringList texts;
    {
        // The trash's slot table lies past the limit: the new copy is written, the email
        // cannot be taken out of the trash.
        const FileSizeLimit limit(storefile::indexOffset(FOLDER_TRASHA));
        texts = run(&CHeadersView::OnMoveToNew, {"OK"});
    }
    ASSERT_EQ(texts.size(), 1);
    EXPECT_THAT(texts[0].toStdString(),
                HasSubstr("Can't Open Database in CDatabase::deleteEmailHeader"));
    EXPECT_EQ(numbersIn("trashA"), trash);
    EXPECT_TRUE(numbersIn("newA").empty());
    EXPECT_EQ(rowCount(), 3);
    // The next move works again and carries all three.
    selectRange(0, 3);
    EXPECT_EQ(run(&CHeadersView::OnMoveToNew, {}), QStringList{});
    EXPECT_EQ(numbersIn("newA"), trash);
}

} // namespace
