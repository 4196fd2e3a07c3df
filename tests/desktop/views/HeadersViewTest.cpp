// The message list driven through its real widgets: loading, rows from other threads, the
// row click with its preview and verdict, sorting by header clicks, the hidden columns, the
// refresh after a download and the monitor timer.

#include "rating/FilterSchedule.h"

#include "tests/desktop/support/ViewsFixture.h"
#include "tests/desktop/support/WindowProbes.h"

#include "desktop/frame/MainFrm.h"
#include "desktop/views/HeaderRowsModel.h"
#include "proxy/MidpointServer.h"
#include "rating/PhraseList.h"
#include "tests/support/StoreFile.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using Strings = std::vector<std::string>;

/// The text of an edit of the header pane; a missing edit fails the test (controlOf) and reads
/// as no text.
QString editText(QWidget *pane, const char *id) {
    const auto *edit = controlOf<QLineEdit>(pane, QString::fromLatin1(id));
    return edit ? edit->text() : QString();
}

// A click on the centre of a row's first column, as the user makes it.
void clickRow(QTreeView *list, int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Clicks the middle of a column's header section; the position is in the header viewport's
// coordinates, as sectionViewportPosition gives it.
void clickHeader(QTreeView *list, int column, Qt::MouseButton button = Qt::LeftButton) {
    QHeaderView *header = list->header();
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), button, {}, QPoint(x, header->height() / 2));
}

// Builds a header row with a fixed "to" and "0" for its fourth and sixth fields, in the order the
// row text cases use.
HeaderRow row(std::string from, std::string subject, std::string date, std::string index) {
    return {std::move(from), std::move(subject), std::move(date), "to", std::move(index), "0"};
}

class HeadersViewTest : public ViewsTest {};

TEST_F(HeadersViewTest, LoadsTheNewFolderNewestOnTopWithItsColumns) {
    const int first = storeEmail("newA", "one");
    const int second = storeEmail("newA", "two");
    storeEmail("goodA", "elsewhere");
    buildViews();

    ASSERT_EQ(rowCount(), 2);
    // The newest email is on top: second above first, and the goodA email is not loaded.
    EXPECT_EQ(column(CHeadersView::COL_INDEX),
              (Strings{std::to_string(second), std::to_string(first)}));
    EXPECT_EQ(cell(0, CHeadersView::COL_FROM), QStringLiteral("from two"));
    EXPECT_EQ(cell(0, CHeadersView::COL_SUBJECT), QStringLiteral("subject two"));
    EXPECT_EQ(cell(0, CHeadersView::COL_DATE), QStringLiteral("3 Jan 2006, 9:05"));
    EXPECT_EQ(cell(0, CHeadersView::COL_TO), QStringLiteral("to two"));
    EXPECT_EQ(cell(0, CHeadersView::COL_SPAM), QString());
    EXPECT_EQ(cell(0, CHeadersView::COL_DELTIME), QStringLiteral("1136279100"));

    const QAbstractItemModel *model = m_headers->listControl()->model();
    const char *titles[] = {"From", "Subject", "Date/Time", "To",
                            "Spam", "Rating",  "Index",     "delTime"};
    // Date/Time and Rating are at least as wide, as wide as their contents need.
    const int widths[] = {180, 270, 120, 100, 50, 50, 0, 0};
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(titles[c]);
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(titles[c]));
        if (c == CHeadersView::COL_DATE || c == CHeadersView::COL_RATING)
            EXPECT_GE(m_headers->listControl()->header()->sectionSize(c), widths[c]);
        else
            EXPECT_EQ(m_headers->listControl()->header()->sectionSize(c), widths[c]);
    }
    EXPECT_EQ(m_headers->listControl()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(m_headers->listControl()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

class ColumnWidths : public HeadersViewTest, public ::testing::WithParamInterface<double> {};

TEST_P(ColumnWidths, DateAndScoreShowWholeAtTheFontInUse) {
    const QFont font = QApplication::font();
    QFont scaled = font;
    // The font is scaled before the build, so the columns are sized for it, and restored right
    // after; the built list keeps the widths it got.
    scaled.setPointSizeF(font.pointSizeF() * GetParam());
    QApplication::setFont(scaled);
    buildViews();
    QApplication::setFont(font);
    // The widest date of the year, and a score as a rating writes it.
    for (const char *month :
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"})
        m_headers->addHeaderRow(row("f", "s", std::string("28 ") + month + " 2024, 23:59", "1"));
    // Only row 0 gets a rating text, which is enough for the Rating column's size hint.
    m_headers->rows()->setText(0, CHeadersView::COL_RATING, scoreText(0.5));
    // What the list's cells need to show their texts without cutting them.
    QAbstractItemView *list = m_headers->listControl();
    QHeaderView *header = m_headers->listControl()->header();
    for (const int column : {CHeadersView::COL_DATE, CHeadersView::COL_RATING}) {
        SCOPED_TRACE(column);
        // sizeHintForColumn is the width the widest cell needs; a section narrower than that cuts
        // the text.
        EXPECT_LE(list->sizeHintForColumn(column), header->sectionSize(column));
    }
}

INSTANTIATE_TEST_SUITE_P(HeadersView, ColumnWidths, ::testing::Values(1.0, 1.6),
                         [](const auto &info) {
                             // Only two values are instantiated, so anything other than 1.0 is the
                             // larger font.
                             return info.param == 1.0 ? "default_font" : "larger_font";
                         });

// One row as stored, with the From, Subject and To texts the list is expected to show for it.
struct RowTextCase {
    const char *name;
    HeaderRow row;
    const char *from;
    const char *subject;
    const char *to;
};

// Quotes go in pairs: in "a" "b the first two are removed and the third stays, giving a "b, and
// x"y"z" gives xyz".
const RowTextCase kRowTextCases[] = {
    {"two_quotes_removed",
     {"\"Ann Smith\" <a@x>", "s", "d", "\"Bob\"", "1", "0"},
     "Ann Smith <a@x>",
     "s",
     "Bob"},
    {"third_quote_stays", {"\"a\" \"b", "s", "d", "x\"y\"z\"", "1", "0"}, "a \"b", "s", "xyz\""},
    {"no_quotes_unchanged", {"plain@x", "s", "d", "to@y", "1", "0"}, "plain@x", "s", "to@y"},
    {"encoded_subject_decoded",
     {"f", "=?utf-8?B?SGVsbG8gd29ybGQ=?=", "d", "t", "1", "0"},
     "f",
     "Hello world",
     "t"},
    {"plain_subject_as_is",
     {"f", "Re: =? not encoded", "d", "t", "1", "0"},
     "f",
     "Re: =? not encoded",
     "t"},
    {"encoded_from_and_to_decoded_quotes_first",
     {"\"=?UTF-8?Q?Bj=C3=B6rn_M=C3=BCller?=\" <b@x>", "s", "d", "=?iso-8859-1?q?Ren=E9?= <r@y>",
      "1", "0"},
     "Bj\u00f6rn M\u00fcller <b@x>",
     "s",
     "Ren\u00e9 <r@y>"},
    {"encoded_words_inside_a_subject",
     {"f", "Re: =?UTF-8?B?R3LDvA==?= =?UTF-8?B?w59l?= aus Wien", "d", "t", "1", "0"},
     "f",
     "Re: Gr\u00fc\u00dfe aus Wien",
     "t"},
};

class HeadersViewRowText : public HeadersViewTest,
                           public ::testing::WithParamInterface<RowTextCase> {};

TEST_P(HeadersViewRowText, ShowsTheRowAsTheListShowsIt) {
    buildViews();
    const RowTextCase &c = GetParam();
    // The row is added after the build, so it is the only one in the list.
    m_headers->addHeaderRow(c.row);
    ASSERT_EQ(rowCount(), 1);
    EXPECT_EQ(cell(0, CHeadersView::COL_FROM).toStdString(), c.from);
    EXPECT_EQ(cell(0, CHeadersView::COL_SUBJECT).toStdString(), c.subject);
    EXPECT_EQ(cell(0, CHeadersView::COL_TO).toStdString(), c.to);
}

INSTANTIATE_TEST_SUITE_P(HeadersView, HeadersViewRowText, ::testing::ValuesIn(kRowTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HeadersViewTest, RowFromAnotherThreadGoesOnTop) {
    storeEmail("newA", "old");
    buildViews();
    GuiWorker proxy([&] {
        // As the proxy calls it: through the port.
        EXPECT_EQ(theHeadersView->getFolderNumber(), 0);
        theHeadersView->addHeaderRow(row("fresh", "s", "d", "99"));
    });
    EXPECT_TRUE(proxy.finish());
    // The row goes in at a later turn of the window's loop, so it is awaited while events are
    // handled.
    ASSERT_TRUE(waitHandlingEvents([&] { return rowCount() == 2; }));
    EXPECT_EQ(cell(0, CHeadersView::COL_FROM), QStringLiteral("fresh"));
}

// ---------------------------------------------------------------- rows handed over

using namespace std::chrono_literals;

/// Runs `work` on a thread of its own while this thread, the window's, handles no events.
/// Returns whether the work ended meanwhile. A worker that is stuck on the window is let
/// through before the join, so that the test fails instead of hanging.
bool endsWhileTheWindowWaits(const std::function<void()> &work) {
    GuiWorker worker(work);
    // Not handling events: what the worker hands over stays in line meanwhile.
    const bool inTime = waitUntil([&] { return worker.done(); });
    // finish is checked even when the work ended in time, so that a worker's failure is reported.
    EXPECT_TRUE(worker.finish());
    return inTime;
}

class HandOver : public HeadersViewTest {
protected:
    /// As the proxy stores a retrieved email: into the new folder, then its row and the counts.
    int storeAsTheProxyDoes(const std::string &tag) {
        const int number = storeEmail("newA", tag);
        theHeadersView->addHeaderRow(
            row("from " + tag, "s", "3 Jan 2006, 9:05", std::to_string(number)));
        // The counts are asked for after each row, as the proxy does, so 50 stores ask 50 times.
        theFoldersView->updateFolderCounts();
        return number;
    }
    // Row 0 of the folder list is New Emails.
    QString newEmailsCount() const { return m_folders->listControl()->topLevelItem(0)->text(1); }
    // The Index column read top to bottom, as numbers.
    std::vector<int> rowNumbers() const {
        std::vector<int> numbers;
        for (int row = 0; row < rowCount(); ++row)
            numbers.push_back(cell(row, CHeadersView::COL_INDEX).toInt());
        return numbers;
    }
};

// The parameter says whether the window is shown or hidden while the rows arrive.
class HandOverToTheWindow : public HandOver, public ::testing::WithParamInterface<bool> {};

TEST_P(HandOverToTheWindow, ProxysRowsAndCountsNeverWaitForItAndGoInAsOneBatch) {
    const bool shown = GetParam();
    buildViews();
    if (shown)
        ASSERT_TRUE(waitForExposed(m_window.get()));
    else
        m_window->hide();
    // The window's first drawing is done before the counting starts.
    QCoreApplication::sendPostedEvents();
    // The first drawing is handled here, so the paint counters that follow see only the paints of
    // the hand-over.
    QCoreApplication::processEvents();
    std::vector<std::pair<int, int>> insertions;
    // Each insertion's range is kept; a single {0, 49} means all 50 rows went in at once.
    QObject::connect(
        m_headers->rows(), &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex &, int first, int last) { insertions.emplace_back(first, last); });
    const PaintCounter rowPaints(m_headers->listControl()->viewport());
    const PaintCounter countPaints(m_folders->listControl()->viewport());

    std::vector<int> stored;
    bool returned = false;
    {
        // The window holds the rows, as a move does across its question.
        const std::lock_guard rows(listLock);
        // The lock is held on the window's thread for the whole work; a proxy that needed it would
        // still be waiting when the wait ends.
        returned = endsWhileTheWindowWaits([&] {
            for (int i = 0; i < 50; ++i)
                stored.push_back(storeAsTheProxyDoes(std::to_string(i)));
        });
    }
    EXPECT_TRUE(returned) << "the proxy waited for the window";
    ASSERT_TRUE(waitHandlingEvents([&] { return rowCount() == 50; }));
    EXPECT_TRUE(waitHandlingEvents([&] { return newEmailsCount() == "50"; }));
    // Fifty rows handed over while the window held the list go in as one insertion at its next
    // turn.
    EXPECT_EQ(insertions, (std::vector<std::pair<int, int>>{{0, 49}}));
    // Nothing lost, the newest on top.
    EXPECT_EQ(rowNumbers(), std::vector<int>(stored.rbegin(), stored.rend()));
    if (shown) {
        EXPECT_TRUE(waitHandlingEvents([&] { return rowPaints.paints() > 0; }));
        // One batch, one repaint (a second one may come with the scroll bar).
        EXPECT_LE(rowPaints.paints(), 2);
    } else {
        // All pending events are handled first, so a paint due from the hand-over would have been
        // counted by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(rowPaints.paints(), 0);
        EXPECT_EQ(countPaints.paints(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(HeadersView, HandOverToTheWindow, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "shown" : "hidden"; });

TEST_F(HandOver, RowsComingWhileTheWindowTakesThemInTurnsKeepTheirOrder) {
    buildViews(false);
    // The proxy hands rows over in ten bursts, each once the list has taken the one before, so
    // that they go in over several turns.
    std::mutex lock;
    std::condition_variable taken;
    int rowsIn = 0;
    // The slot runs on the window's thread and the proxy reads rowsIn from its own, so both go
    // through the mutex.
    QObject::connect(m_headers->rows(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) {
                         const std::lock_guard hold(lock);
                         rowsIn += last - first + 1;
                         taken.notify_all();
                     });
    std::vector<int> stored;
    GuiWorker proxy([&] {
        for (int burst = 0; burst < 10; ++burst) {
            for (int i = 0; i < 30; ++i)
                stored.push_back(storeAsTheProxyDoes(std::to_string(burst * 30 + i)));
            std::unique_lock hold(lock);
            // The predicate covers a notify that comes before the wait; the time limit keeps a
            // lost batch from hanging the test.
            taken.wait_for(hold, waitLimit(), [&] { return rowsIn >= (burst + 1) * 30; });
        }
    });
    EXPECT_TRUE(proxy.finish());
    // Each burst waits until the window has taken it, so all 300 rows are in once finish returns
    // and are checked without waiting.
    ASSERT_EQ(rowCount(), 300);
    EXPECT_EQ(rowNumbers(), std::vector<int>(stored.rbegin(), stored.rend()));
    EXPECT_TRUE(waitHandlingEvents([&] { return newEmailsCount() == "300"; }));
}

TEST_F(HandOver, RefreshAfterADownloadTakesEveryRowAndCountHandedOverBeforeIt) {
    const int old = storeEmail("newA", "old");
    buildViews();
    std::vector<int> stored;
    EXPECT_TRUE(endsWhileTheWindowWaits([&] {
        for (int i = 0; i < 3; ++i)
            stored.push_back(storeAsTheProxyDoes(std::to_string(i)));
    }));
    // As the frame's handler runs it, before the queued turns have come.
    m_headers->refreshAfterDownload();
    EXPECT_EQ(rowNumbers(), (std::vector<int>{stored[2], stored[1], stored[0], old}));
    EXPECT_EQ(newEmailsCount(), QStringLiteral("4"));
}

TEST_F(HandOver, RowArrivingWhileAnotherFolderShowsOrAfterALoadShowsOnceOrNot) {
    buildViews();
    // Handed over for the new folder, which the user leaves before the row goes in.
    EXPECT_TRUE(endsWhileTheWindowWaits([&] { storeAsTheProxyDoes("left behind"); }));
    // The user leaves for the trash before the queued row is drained.
    m_headers->setFolderNumber(3);
    m_headers->drainHandOvers();
    EXPECT_EQ(rowCount(), 0) << "the trash does not show a row of the new folder";

    // Handed over while the new folder loads, which brings the email itself.
    m_headers->setFolderNumber(0);
    int number = -1;
    EXPECT_TRUE(endsWhileTheWindowWaits([&] { number = storeAsTheProxyDoes("both ways"); }));
    // The load brings the stored email while its row is still in line, so the same number could
    // otherwise show twice.
    theDatabase->loadEmailHeaders("newA"); // as a load, with the row still in line
    m_headers->drainHandOvers();
    const std::vector<int> numbers = rowNumbers();
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), number), 1);
}

TEST_F(HeadersViewTest, RowClickFillsBothPanesAndTheVerdict) {
    const int number = storeEmail("newA", "clicked");
    storeEmail("newA", "other");
    buildViews();
    // The list is newest on top, so the clicked email is on row 1.
    ASSERT_EQ(cell(1, CHeadersView::COL_INDEX).toInt(), number);

    clickRow(m_headers->listControl(), 1);

    EXPECT_EQ(editText(m_headerPane, "1017"), QStringLiteral("from clicked"));
    EXPECT_EQ(editText(m_headerPane, "1018"), QStringLiteral("to clicked"));
    EXPECT_EQ(editText(m_headerPane, "1019"), QStringLiteral("subject clicked"));
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("text clicked"));
    // The filter is switched off: "Off", with the score of an unrated text.
    EXPECT_EQ(cell(1, CHeadersView::COL_SPAM), QStringLiteral("Off"));
    EXPECT_EQ(cell(1, CHeadersView::COL_RATING), QStringLiteral("0.500000"));
    // Only the clicked row gets a verdict.
    EXPECT_EQ(cell(0, CHeadersView::COL_SPAM), QString());
}

TEST_F(HeadersViewTest, RowClickOnAnEnabledUntrainedFilterSaysNo) {
    storeEmail("newA", "one");
    buildViews();
    bayesFilter->setEnabled(true, false);
    clickRow(m_headers->listControl(), 0);
    EXPECT_EQ(cell(0, CHeadersView::COL_SPAM), QStringLiteral("No"));
    EXPECT_EQ(cell(0, CHeadersView::COL_RATING), QStringLiteral("0.500000"));
}

// The header row stays in the list while the email under it is deleted from the store.
TEST_F(HeadersViewTest, RowOfAnEmailNoLongerThereShowsAnEmptyText) {
    const int number = storeEmail("newA", "gone");
    buildViews();
    m_textPane->setEmailText("typed by the user");
    ASSERT_TRUE(theDatabase->deleteEmailHeader(number, "newA"));
    clickRow(m_headers->listControl(), 0);
    EXPECT_EQ(editText(m_headerPane, "1017"), QStringLiteral("from gone"));
    // The missing email empties the text pane, replacing what was typed there.
    EXPECT_EQ(m_textPane->toPlainText(), QString());
    EXPECT_EQ(cell(0, CHeadersView::COL_SPAM), QStringLiteral("Off"));
}

TEST_F(HeadersViewTest, ClicksThatChangeNothing) {
    storeEmail("newA", "one");
    buildViews();
    struct Case {
        const char *name;
        std::function<void()> before, after;
        bool belowRows;
    };
    const Case cases[] = {
        {"below_the_last_row", [] {}, [] {}, true},
        {"store_busy", [] { ASSERT_TRUE(storeSemaphore.tryAcquireFor({})); },
         [] { storeSemaphore.release(); }, false},
        {"folder_test_running", [] { autoTestRunning = true; }, [] { autoTestRunning = false; },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        QTreeView *list = m_headers->listControl();
        // Five pixels above the viewport's bottom, below the single row.
        if (c.belowRows)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(10, list->viewport()->height() - 5));
        else
            clickRow(list, 0);
        c.after();
        // A click that went through would fill the From edit and the row's verdict.
        EXPECT_EQ(editText(m_headerPane, "1017"), QString());
        EXPECT_EQ(cell(0, CHeadersView::COL_SPAM), QString());
    }
    // The semaphore is free again for the next command.
    EXPECT_TRUE(storeSemaphore.tryAcquireFor({}));
    storeSemaphore.release();
}

TEST_F(HeadersViewTest, StoreFailureOnClickIsShownOnceAndFreesTheSemaphore) {
    storeEmail("newA", "one");
    buildViews();
    // The store file disappears under the program: reading the email fails.
    std::filesystem::remove("TWIndex.twd");
    // A directory in the file's place makes opening it fail.
    std::filesystem::create_directory("TWIndex.twd");
    // A second box would be answered too, and counted.
    ModalScript answer{closeBox(), closeBox()};
    clickRow(m_headers->listControl(), 0);
    // Exactly one box: the failure is reported once for the click.
    ASSERT_EQ(answer.answered(), 1);
    EXPECT_THAT(answer.texts()[0].toStdString(), ::testing::HasSubstr("Can't Open Database"));
    // The semaphore is free again after the failure.
    EXPECT_TRUE(storeSemaphore.tryAcquireFor({}));
    storeSemaphore.release();
}

TEST_F(HeadersViewTest, RowChosenWithTheKeysShowsAsAClickDoes) {
    storeEmail("newA", "oldest");
    storeEmail("newA", "middle");
    storeEmail("newA", "newest");
    buildViews();
    QTreeView *list = m_headers->listControl();
    QApplication::setActiveWindow(m_window.get());
    clickRow(list, 0);
    ASSERT_EQ(editText(m_headerPane, "1019"), QStringLiteral("subject newest"));
    list->setFocus();
    // The key moves the current row down, and the panes follow as they do for a click.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(editText(m_headerPane, "1019"), QStringLiteral("subject middle"));
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("text middle"));
    EXPECT_EQ(cell(1, CHeadersView::COL_SPAM), QStringLiteral("Off"));
    // End goes to the last row, the oldest; Home goes back to the newest.
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("text oldest"));
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("text newest"));
    // Keys that choose no row leave the panes alone.
    m_textPane->setEmailText("kept");
    // A lone Shift press changes no current row.
    QTest::keyClick(list, Qt::Key_Shift);
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("kept"));
}

TEST_F(HeadersViewTest, ClickedPanesTakeTheFocusSoThatCtrlCCopiesThere) {
    storeEmail("newA", "copied");
    buildViews();
    QApplication::setActiveWindow(m_window.get());
    clickRow(m_headers->listControl(), 0);
    ASSERT_TRUE(m_headers->listControl()->hasFocus());

    auto *subject = controlOf<QLineEdit>(m_headerPane, "1019");
    ASSERT_NE(subject, nullptr);
    QTest::mouseClick(subject, Qt::LeftButton);
    EXPECT_TRUE(subject->hasFocus());
    // Read-only, so the edit can take the focus and copy, but not change the text.
    EXPECT_TRUE(subject->isReadOnly());
    subject->selectAll();
    QApplication::clipboard()->clear();
    // The key goes to whichever widget has the focus, as the user's Ctrl+C does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("subject copied"));

    QTest::mouseClick(m_textPane->viewport(), Qt::LeftButton);
    EXPECT_TRUE(m_textPane->hasFocus());
    QTest::keyClick(m_textPane, Qt::Key_A, Qt::ControlModifier); // select all, from the keys
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("text copied"));
    // Not read-only, but what is typed there is never read back: the next click on the row
    // shows the stored text again.
    QTest::keyClicks(m_textPane, "typed");
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("typed"));
    clickRow(m_headers->listControl(), 0);
    EXPECT_EQ(m_textPane->toPlainText(), QStringLiteral("text copied"));
}

// Rows are added by hand and each goes on top, so the list starts as carol, Alice, bob.
class HeadersViewSortTest : public HeadersViewTest {
protected:
    void SetUp() override {
        buildViews();
        m_headers->addHeaderRow(row("bob", "s2", "10 Jan 2006, 9:05", "1"));
        m_headers->addHeaderRow(row("Alice", "s1", "9 Dec 2006, 10:30", "2"));
        m_headers->addHeaderRow(row("carol", "s3", "3 Feb 2006, 0:00", "3"));
    }
};

TEST_F(HeadersViewSortTest, FirstClickLargestTextFirstThenEachClickReverses) {
    QTreeView *list = m_headers->listControl();
    clickHeader(list, CHeadersView::COL_FROM);
    // The first click on From puts the largest text first; a second click reverses it.
    EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"carol", "bob", "Alice"}));
    clickHeader(list, CHeadersView::COL_FROM);
    EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"Alice", "bob", "carol"}));
    // Another column flips the folder's direction as well.
    clickHeader(list, CHeadersView::COL_SUBJECT);
    // After From was ascending, the first click on Subject is descending: s3, s2, s1.
    EXPECT_EQ(column(CHeadersView::COL_SUBJECT), (Strings{"s3", "s2", "s1"}));
}

TEST_F(HeadersViewSortTest, IndicatorShowsTheOrderOnShow) {
    QTreeView *list = m_headers->listControl();
    QHeaderView *header = list->header();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), -1) << "a loaded folder is in no sort order";
    clickHeader(list, CHeadersView::COL_FROM); // largest text first
    EXPECT_EQ(header->sortIndicatorSection(), CHeadersView::COL_FROM);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(list, CHeadersView::COL_DATE); // the flag turns true: the latest date first
    EXPECT_EQ(header->sortIndicatorSection(), CHeadersView::COL_DATE);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(list, CHeadersView::COL_DATE);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // A click that sorts nothing leaves the indicator as the rows are.
    ASSERT_TRUE(storeSemaphore.tryAcquireFor({}));
    clickHeader(list, CHeadersView::COL_TO);
    storeSemaphore.release();
    EXPECT_EQ(header->sortIndicatorSection(), CHeadersView::COL_DATE);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Loading a folder drops the indicator, since the loaded rows are in no sort order.
    m_headers->setActiveFolder("newA");
    EXPECT_EQ(header->sortIndicatorSection(), -1);
}

TEST_F(HeadersViewSortTest, FirstDateClickPutsTheEarliestFirst) {
    clickHeader(m_headers->listControl(), CHeadersView::COL_DATE);
    // 10 Jan 2006 is the earliest date and 9 Dec 2006 the latest, so bob comes first and Alice
    // last.
    EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"bob", "carol", "Alice"}));
    clickHeader(m_headers->listControl(), CHeadersView::COL_DATE);
    EXPECT_EQ(column(CHeadersView::COL_FROM), (Strings{"Alice", "carol", "bob"}));
}

TEST_F(HeadersViewSortTest, ClicksThatDoNotSort) {
    const Strings before = column(CHeadersView::COL_FROM);
    QTreeView *list = m_headers->listControl();
    // Only a left click sorts; direct calls for the hidden Index and delTime columns do not
    // either.
    clickHeader(list, CHeadersView::COL_FROM, Qt::RightButton);
    clickHeader(list, CHeadersView::COL_FROM, Qt::MiddleButton);
    m_headers->OnHeaderItemClick(CHeadersView::COL_INDEX);
    m_headers->OnHeaderItemClick(CHeadersView::COL_DELTIME);
    autoTestRunning = true;
    clickHeader(list, CHeadersView::COL_FROM);
    autoTestRunning = false;
    EXPECT_EQ(column(CHeadersView::COL_FROM), before);
    // The new folder's direction keeps the ascending it started with.
    EXPECT_TRUE(m_headers->sortState(0).ascending);
}

TEST_F(HeadersViewSortTest, EachFolderKeepsItsOwnColumnAndDirection) {
    // Folder 0 gets From, descending; folder 4 still has its starting Date, ascending, until its
    // own To click makes it To, descending.
    clickHeader(m_headers->listControl(), CHeadersView::COL_FROM);
    m_headers->setFolderNumber(4);
    EXPECT_EQ(m_headers->sortState(4).column, CHeadersView::COL_DATE);
    EXPECT_TRUE(m_headers->sortState(4).ascending);
    clickHeader(m_headers->listControl(), CHeadersView::COL_TO);
    m_headers->setFolderNumber(0);
    EXPECT_EQ(m_headers->sortState(0).column, CHeadersView::COL_FROM);
    EXPECT_FALSE(m_headers->sortState(0).ascending);
    EXPECT_EQ(m_headers->sortState(4).column, CHeadersView::COL_TO);
    EXPECT_FALSE(m_headers->sortState(4).ascending);
}

TEST_F(HeadersViewTest, HiddenColumnsRefuseToOpenOthersResize) {
    buildViews();
    QHeaderView *header = m_headers->listControl()->header();
    for (int hidden : {CHeadersView::COL_INDEX, CHeadersView::COL_DELTIME}) {
        SCOPED_TRACE(hidden);
        EXPECT_EQ(header->sectionResizeMode(hidden), QHeaderView::Fixed);
        // A fixed hidden section keeps its zero width whatever size it is given.
        header->resizeSection(hidden, 40);
        EXPECT_EQ(header->sectionSize(hidden), 0);
    }
    header->resizeSection(CHeadersView::COL_SUBJECT, 300);
    EXPECT_EQ(header->sectionSize(CHeadersView::COL_SUBJECT), 300);
    EXPECT_EQ(header->sectionResizeMode(CHeadersView::COL_SUBJECT), QHeaderView::Interactive);
}

TEST_F(HeadersViewTest, SetActiveFolderLoadsAndClearsThePanes) {
    storeEmail("newA", "new");
    const int trash = storeEmail("trashA", "trash");
    buildViews();
    m_headerPane->setHeaderText("a", "b", "c");
    m_textPane->setEmailText("text");
    m_headers->setActiveFolder("trashA");
    EXPECT_EQ(column(CHeadersView::COL_INDEX), (Strings{std::to_string(trash)}));
    // The view number stays 0 although the trash is loaded; only setFolderNumber changes it.
    EXPECT_EQ(m_headers->getFolderNumber(), 0) << "loading does not change the number";
    for (const char *id : {"1017", "1018", "1019"})
        EXPECT_EQ(editText(m_headerPane, id), QString()) << id;
    EXPECT_EQ(m_textPane->toPlainText(), QString());
}

TEST_F(HeadersViewTest, FolderNamesOfTheViewNumbers) {
    const std::pair<int, const char *> cases[] = {{0, "newA"},   {1, "badA"},  {2, "goodA"},
                                                  {3, "trashA"}, {4, "goodB"}, {5, "badB"},
                                                  {6, ""},       {-1, ""}};
    buildViews();
    for (const auto &[folder, name] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(viewFolderName(folder), name);
        m_headers->setFolderNumber(folder);
        EXPECT_EQ(m_headers->getFolderName(), name);
    }
}

class RefreshAfterDownload : public HeadersViewTest {
protected:
    // Fills a folder to `count` emails straight through the file part.
    void fill(int folder, int count, int firstNumber) {
        for (int i = 0; i < count; ++i)
            storefile::putEmail(*theDatabase, folder, firstNumber + i,
                                storefile::sampleEmail(std::to_string(i)));
    }
};

TEST_F(RefreshAfterDownload, FullNewFolderOnShowIsReloaded) {
    fill(FOLDER_NEWA, 601, 0);
    buildViews(false);
    ASSERT_EQ(rowCount(), 601);
    m_headers->refreshAfterDownload();
    // 601 emails are cut to 600: the oldest, number 0, goes, and number 1 is now the bottom row.
    EXPECT_EQ(rowCount(), 600);
    EXPECT_EQ(cell(599, CHeadersView::COL_INDEX), QStringLiteral("1"));
}

TEST_F(RefreshAfterDownload, TrashOnShowIsReloadedWhenItReceivedEmails) {
    fill(FOLDER_NEWA, 602, 0);
    buildViews(false);
    m_headers->setActiveFolder("trashA");
    m_headers->setFolderNumber(3);
    ASSERT_EQ(rowCount(), 0);
    // 602 emails cut to 600 send the two oldest, numbers 0 and 1, to the trash, which is shown and
    // reloaded as 1 then 0.
    m_headers->refreshAfterDownload();
    EXPECT_EQ(column(CHeadersView::COL_INDEX), (Strings{"1", "0"}));
}

TEST_F(RefreshAfterDownload, NothingCutNothingReloaded) {
    fill(FOLDER_NEWA, 3, 0);
    buildViews(false);
    m_headers->addHeaderRow(row("marker", "s", "d", "77"));
    // Three emails cut nothing, so the hand-added marker row is still on top.
    m_headers->refreshAfterDownload();
    EXPECT_EQ(cell(0, CHeadersView::COL_FROM), QStringLiteral("marker"));
}

TEST_F(RefreshAfterDownload, WaitsForARunningFolderTestBeforeLoading) {
    fill(FOLDER_NEWA, 601, 0);
    buildViews(false);
    autoTestRunning = true;
    m_headers->refreshAfterDownload();
    // While the test runs, the refresh only defers the load; once the flag is cleared, a later
    // turn does it.
    EXPECT_EQ(rowCount(), 601) << "nothing is loaded while the test holds the rows";
    autoTestRunning = false;
    EXPECT_TRUE(waitHandlingEvents([&] { return rowCount() == 600; }));
}

class MonitorTimer : public HeadersViewTest {
protected:
    void SetUp() override {
        buildViews();
        // A 5 ms poll interval makes the real monitor timer tick many times during a test.
        serverTimings.pollInterval = std::chrono::milliseconds(5);
    }
    void TearDown() override {
        // Held back, so that the timer does not start the server again while events are handled.
        restartHold = true;
        shutFlag = true;
        // The server thread is waited for while events are handled, and the shortened timings are
        // reset for the next test.
        EXPECT_TRUE(finishHandlingEvents(serverThread));
        serverTimings = ServerTimings{};
    }

    // What a server thread reads when it starts; they outlive every thread of the test.
    ScopedProcessObject<CPhraseList> m_white{whiteList, "wlist.bin"};
    ScopedProcessObject<CPhraseList> m_black{blackList, "blist.bin"};
    ScopedProcessObject<CFilterSchedule> m_schedule{filterSchedule};
};

TEST_F(MonitorTimer, AnimationStartsWithNewMailAndStopsOnTheSecondQuietTick) {
    newMailArrived = true;
    downloadSession = true;
    m_headers->monitorTimerProc();
    EXPECT_TRUE(m_headers->trayAnimationRunning());
    // While the download runs, a tick keeps the animation going.
    m_headers->monitorTimerProc(); // the download still runs
    EXPECT_TRUE(m_headers->trayAnimationRunning());
    downloadSession = false;
    // The first quiet tick keeps the animation and the new-mail flag; the second one stops the
    // animation and clears the flag.
    m_headers->monitorTimerProc();
    EXPECT_TRUE(m_headers->trayAnimationRunning());
    EXPECT_TRUE(newMailArrived);
    m_headers->monitorTimerProc();
    EXPECT_FALSE(m_headers->trayAnimationRunning());
    EXPECT_FALSE(newMailArrived);
}

TEST_F(MonitorTimer, AnimationStartedWithoutADownloadStopsOnTheNextTick) {
    newMailArrived = true;
    m_headers->monitorTimerProc();
    EXPECT_TRUE(m_headers->trayAnimationRunning());
    // Without a download, one quiet tick is enough to stop.
    m_headers->monitorTimerProc();
    EXPECT_FALSE(m_headers->trayAnimationRunning());
}

TEST_F(MonitorTimer, AnimationFramesRunUpAndDown) {
    animateTray = true;
    std::vector<int> frames;
    for (int tick = 0; tick < 7; ++tick) {
        m_headers->animateTrayTimerProc();
        frames.push_back(m_headers->animationFrame());
    }
    // The frame goes up to 2 and down to 0 and back, one step a tick.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 1, 0, 1, 2, 1}));

    // Switched off, the ticks leave the animation where it was.
    animateTray = false;
    m_headers->animateTrayTimerProc();
    // Ticks while animation is off leave the last frame, 1.
    EXPECT_EQ(m_headers->animationFrame(), 1);
}

TEST_F(MonitorTimer, StoppedServerIsStartedAgainUnlessHeldBack) {
    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    settings.localPort = 0; // any free port
    theDatabase->setPOP3Settings(settings);

    shutFlag = true;
    restartHold = true;
    // With the restart held back, a tick leaves the server stopped.
    m_headers->monitorTimerProc();
    EXPECT_TRUE(shutFlag);
    EXPECT_FALSE(serverThread.running());

    // The real timer, at its shortened interval, does the restart.
    restartHold = false;
    EXPECT_TRUE(waitHandlingEvents([] { return !shutFlag && serverThread.running(); }));

    // A server that stops by itself comes back once its thread has ended.
    shutFlag = true;
    // The thread ends because of shutFlag; the timer is then expected to start a new one and clear
    // the flag.
    ASSERT_TRUE(serverThread.waitFor(waitLimit()));
    EXPECT_TRUE(waitHandlingEvents([] { return !shutFlag && serverThread.running(); }));
    // It keeps running: nothing stopped it.
    QTest::qWait(50);
    EXPECT_FALSE(shutFlag);
}

} // namespace
