// The folder test on its own thread (the rows it rates, its verdicts, the stop, what waits
// for it) and the block-list test against a scripted name server, with its busy window.

#include "tests/desktop/support/SortingFixture.h"

#include "desktop/app/ShellTimings.h"
#include "desktop/views/AutoTest.h"
#include "desktop/views/HeaderRowsModel.h"
#include "proxy/SharedState.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/WordCountTable.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/StoreFile.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <new>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr const char kSpamText[] = "cheap pills now ";

class FolderTest : public SortingTest {
protected:
    void SetUp() override {
        buildViews(false);
        // One telling feature: the spam text scores 0.99, any other text 0.5.
        CProbabilityMap &map = bayesFilter->probabilityMap();
        map.set(map.hash("cheap pills now"), 0.99f, checkByte("cheap pills now"));
        bayesFilter->updateModelLoaded();
        bayesFilter->setEnabled(true, false);
    }
    void TearDown() override {
        autoTestRunning = false;
        waitForTheTest();
    }

    int storeText(const std::string &folder, const std::string &text) {
        EmailSlot email = storefile::sampleEmail("rated");
        email.text = text;
        email.textLength = static_cast<std::int32_t>(text.size());
        const int number = theDatabase->getNewEmailNumber();
        theDatabase->setEmailHeader(number, folder, email);
        return number;
    }

    /// Waits until the test thread has ended and its last hand-overs are written.
    static void waitForTheTest() {
        EXPECT_TRUE(waitHandlingEvents([] { return !autoTestThread->running(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    Strings verdicts() const { return column(CHeadersView::COL_SPAM); }
    Strings scores() const { return column(CHeadersView::COL_RATING); }
};

TEST_F(FolderTest, RatesTheSelectedRowsWhenTwoOrMoreElseEveryRow) {
    storeText("newA", "plain words here ");
    storeText("newA", kSpamText);
    storeText("newA", "more plain words ");
    storeText("newA", kSpamText);
    show("newA");
    struct Case {
        const char *name;
        std::vector<int> selected;
        Strings verdicts;
        Strings scores;
    };
    // Rows, newest first: spam, plain, spam, plain.
    const Case cases[] = {
        {"two_selected", {1, 2}, {"", "No", "Yes", ""}, {"", "0.500000", "0.990000", ""}},
        {"one_selected",
         {3},
         {"Yes", "No", "Yes", "No"},
         {"0.990000", "0.500000", "0.990000", "0.500000"}},
        {"none_selected",
         {},
         {"Yes", "No", "Yes", "No"},
         {"0.990000", "0.500000", "0.990000", "0.500000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show("newA"); // verdicts stay until the folder is loaded again
        selectRows(c.selected);
        ModalScript script{closeBox()};
        m_headers->autoTestFolder();
        waitForTheTest();
        EXPECT_FALSE(autoTestRunning);
        EXPECT_EQ(script.answered(), 0);
        EXPECT_EQ(verdicts(), c.verdicts);
        EXPECT_EQ(scores(), c.scores);
    }
}

TEST_F(FolderTest, StopsAfterTheRowInProgress) {
    for (int i = 0; i < 4; ++i)
        storeText("newA", kSpamText);
    show("newA");
    std::unique_lock bayes(bayesLock); // the first rating waits here
    m_headers->autoTestFolder();
    EXPECT_TRUE(autoTestRunning);
    ASSERT_TRUE(folderTestHoldsTheRows());
    ModalScript script{press("&Yes")};
    m_headers->autoTestFolder();
    EXPECT_EQ(script.texts(),
              QStringList{"Auto Test Folder is running.\nDo you want to stop Auto Test?"});
    EXPECT_FALSE(autoTestRunning);
    EXPECT_TRUE(autoTestRating) << "a build must still wait for the row in progress";
    bayes.unlock();
    waitForTheTest();
    EXPECT_FALSE(autoTestRating);
    EXPECT_EQ(verdicts(), (Strings{"Yes", "", "", ""}));
}

TEST_F(FolderTest, NoAnswersTheStopQuestionAndTheTestGoesOn) {
    for (int i = 0; i < 2; ++i)
        storeText("newA", kSpamText);
    show("newA");
    std::unique_lock bayes(bayesLock);
    m_headers->autoTestFolder();
    ModalScript script{press("&No")};
    m_headers->autoTestFolder();
    EXPECT_TRUE(autoTestRunning);
    bayes.unlock();
    waitForTheTest();
    EXPECT_EQ(verdicts(), (Strings{"Yes", "Yes"}));
}

TEST_F(FolderTest, WhileItRunsNothingLoadsAndTheProxysRowWaits) {
    const int first = storeText("newA", kSpamText);
    show("newA");
    std::unique_lock bayes(bayesLock);
    m_headers->autoTestFolder();
    ASSERT_TRUE(folderTestHoldsTheRows());

    // A row of the proxy: its thread does not wait for the test.
    GuiWorker proxy([] { theHeadersView->addHeaderRow({"fresh", "s", "d", "to", "77", "0"}); });
    EXPECT_TRUE(proxy.finish());
    // Clicks on folders and rows, the refresh of a download and a reload change nothing.
    QTreeWidget *folders = m_folders->listControl();
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {},
                      folders->visualRect(folders->model()->index(5, 0)).center());
    storeText("newA", "arrived meanwhile ");
    m_headers->refreshAfterDownload();
    m_headers->reloadFolderOnShow();
    QTest::qWait(30);
    EXPECT_EQ(m_headers->getFolderNumber(), 0);
    EXPECT_EQ(m_headers->rows()->rowCount(), 1) << "read on this thread, which owns the rows";

    bayes.unlock();
    waitForTheTest();
    // Once the test has ended the reload that waited ran: the folder as the store holds it.
    EXPECT_TRUE(waitHandlingEvents([&] { return rowCount() == 2; }));
    EXPECT_EQ(rowNumbers().back(), first);
}

TEST_F(FolderTest, RowOfTheProxyGoesOnTopOnceTheTestHasEnded) {
    storeText("newA", kSpamText);
    show("newA");
    std::unique_lock bayes(bayesLock);
    m_headers->autoTestFolder();
    ASSERT_TRUE(folderTestHoldsTheRows());
    m_headers->addHeaderRow({"fresh", "s", "d", "to", "77", "0"});
    EXPECT_EQ(m_headers->rows()->rowCount(), 1);
    bayes.unlock();
    waitForTheTest();
    EXPECT_TRUE(waitHandlingEvents([&] { return rowCount() == 2; }));
    EXPECT_EQ(cell(0, CHeadersView::COL_FROM), QStringLiteral("fresh"));
    EXPECT_EQ(verdicts(), (Strings{"", "Yes"})) << "the verdict found its email's row";
}

TEST_F(FolderTest, FilterSwitchedOffMeanwhileRatesOff) {
    storeText("newA", kSpamText);
    storeText("newA", kSpamText);
    show("newA");
    std::unique_lock bayes(bayesLock);
    m_headers->autoTestFolder();
    ASSERT_TRUE(folderTestHoldsTheRows());
    bayesFilter->setEnabled(false, false);
    bayes.unlock();
    waitForTheTest();
    EXPECT_EQ(verdicts(), (Strings{"Off", "Off"}));
    EXPECT_EQ(scores(), (Strings{"0.500000", "0.500000"}));
}

TEST_F(FolderTest, RefusedWithTheFilterOffOrTheStoreBusy) {
    storeText("newA", kSpamText);
    show("newA");
    bayesFilter->setEnabled(false, false);
    {
        ModalScript script{press("OK")};
        m_headers->autoTestFolder();
        EXPECT_EQ(script.texts(), QStringList{"Bayes Filter Is Off"});
    }
    bayesFilter->setEnabled(true, false);
    ASSERT_TRUE(storeSemaphore.tryAcquireFor({}));
    m_headers->autoTestFolder();
    storeSemaphore.release();
    EXPECT_FALSE(autoTestThread->running());
    EXPECT_FALSE(autoTestRunning);
    EXPECT_EQ(verdicts(), Strings{""});
}

TEST_F(FolderTest, EmptyFolderStartsAndEndsAtOnce) {
    show("goodB");
    ModalScript script{closeBox()};
    m_headers->autoTestFolder();
    waitForTheTest();
    EXPECT_FALSE(autoTestRunning);
    EXPECT_EQ(script.answered(), 0);
    EXPECT_TRUE(moveStateReleased());
}

TEST_F(FolderTest, EmailGoneFromTheFolderIsRatedAsTheEmptyText) {
    const int gone = storeText("newA", kSpamText);
    show("newA");
    ASSERT_TRUE(theDatabase->deleteEmailHeader(gone, "newA"));
    m_headers->autoTestFolder();
    waitForTheTest();
    EXPECT_EQ(verdicts(), Strings{"No"});
    EXPECT_EQ(scores(), Strings{"0.500000"});
}

constexpr const char kFailingText[] = "a text whose rating fails ";

/// The filter's rating, except that the rating of kFailingText throws an E.
template <typename E> BayesRating failingRating(std::string_view text) {
    if (text == kFailingText) throw E{};
    return bayesFilter->rate(text);
}

struct RatingFailure {
    const char *name;
    BayesRating (*rate)(std::string_view);
    const char *text;
};

void PrintTo(const RatingFailure &c, std::ostream *os) {
    *os << c.name;
}

class FolderTestFailure : public FolderTest, public ::testing::WithParamInterface<RatingFailure> {
protected:
    ~FolderTestFailure() override { autoTestRate = m_rate; }

private:
    decltype(autoTestRate) m_rate = autoTestRate;
};

// Whatever a rating throws ends the test as a stop does, the rows rated so far keep their
// verdicts, and the failure is logged and shown as a store failure is. The next test runs.
TEST_P(FolderTestFailure, EndsTheTestAsAStopDoesAndIsShown) {
    storeText("newA", kSpamText);
    storeText("newA", kFailingText);
    storeText("newA", kSpamText);
    show("newA");
    autoTestRate = GetParam().rate;
    ModalScript script{closeBox(), closeBox()};
    m_headers->autoTestFolder();
    waitForTheTest();
    ASSERT_TRUE(waitHandlingEvents([&] { return script.answered() == 1; }));
    const std::string shown =
        std::string("Error: ") + GetParam().text + " in autoTestThreadProc()\n";
    EXPECT_TRUE(script.texts()[0].toStdString().starts_with(shown))
        << script.texts()[0].toStdString();
    const std::string log = TempWorkDir::readFile("ErrorLog.txt");
    EXPECT_NE(log.find(std::string("Error: ") + GetParam().text + " in autoTestThreadProc()\r\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(autoTestRunning);
    EXPECT_FALSE(autoTestRating);
    EXPECT_TRUE(moveStateReleased());
    EXPECT_EQ(verdicts(), (Strings{"Yes", "", ""}));

    autoTestRate = [](std::string_view text) { return bayesFilter->rate(text); };
    m_headers->autoTestFolder();
    waitForTheTest();
    EXPECT_EQ(script.answered(), 1);
    EXPECT_EQ(verdicts(), (Strings{"Yes", "No", "Yes"}));
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, FolderTestFailure,
    ::testing::Values(RatingFailure{"memory", failingRating<std::bad_alloc>, "std::bad_alloc"},
                      RatingFailure{"anything_else", failingRating<int>, "unknown error"}),
    [](const auto &info) { return std::string(info.param.name); });

/// The folder test with the rating of its last row held until let go: by then the verdicts of
/// all the rows above it are in line for the window, however fast either thread runs.
class FolderTestLastRowHeld : public FolderTest {
protected:
    static constexpr int kRows = 600;

    void SetUp() override {
        FolderTest::SetUp();
        s_started = 0;
        s_released = false;
        autoTestRate = &heldRating;
    }
    void TearDown() override {
        release();
        FolderTest::TearDown();
        autoTestRate = m_rate;
        shellTimings.verdictShare = ShellTimings{}.verdictShare;
    }

    /// Waits, handling no events, until the last row's rating has begun.
    static bool lastRowRated() {
        return waitUntil([] { return s_started.load() == kRows; });
    }
    static void release() { s_released = true; }
    /// The rows whose score the window shows; read on this thread, which owns the rows.
    int scored() const {
        int count = 0;
        for (int row = 0; row < m_headers->rows()->rowCount(); ++row)
            count += m_headers->rows()->text(row, CHeadersView::COL_RATING).isEmpty() ? 0 : 1;
        return count;
    }

private:
    static BayesRating heldRating(std::string_view text) {
        if (++s_started == kRows) waitUntil([] { return s_released.load(); });
        return bayesFilter->rate(text);
    }

    static inline std::atomic<int> s_started{0};
    static inline std::atomic<bool> s_released{false};
    decltype(autoTestRate) m_rate = autoTestRate;
};

TEST_F(FolderTestLastRowHeld, WindowKeepsAnsweringWhileSixHundredVerdictsComeIn) {
    fill("newA", kRows);
    show("newA");
    // A turn whose share of the frame is used up takes no further batch: with no share, each
    // turn takes one, so a turn that took more shows here at any speed.
    shellTimings.verdictShare = 0ms;
    // Each change of the rows costs the views a repaint, and a screen reader's bridge more:
    // between two changes the window must come back to its events (a tick of its timer).
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5ms);
    int changes = 0, changesWithoutATick = 0, widestChange = 0, ticksAtLastChange = 0;
    const auto counting = QObject::connect(
        m_headers->rows(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex &top, const QModelIndex &bottom) {
            widestChange = std::max(widestChange, bottom.row() - top.row() + 1);
            if (changes++ > 0 && ticks == ticksAtLastChange) ++changesWithoutATick;
            ticksAtLastChange = ticks;
            // The user asks to stop once the first verdicts show.
            if (changes == 1)
                QTimer::singleShot(0, m_headers, [this] { m_headers->autoTestFolder(); });
        });
    int stillToComeAtTheAnswer = -1;
    ModalScript script{[&](QWidget *question) {
        stillToComeAtTheAnswer = kRows - 1 - scored();
        press("&Yes")(question);
    }};

    m_headers->autoTestFolder();
    ASSERT_TRUE(lastRowRated());
    EXPECT_TRUE(waitHandlingEvents([&] { return scored() == kRows - 1; }));
    QObject::disconnect(counting);
    EXPECT_EQ(script.texts(),
              QStringList{"Auto Test Folder is running.\nDo you want to stop Auto Test?"});
    EXPECT_GT(stillToComeAtTheAnswer, 0) << "the question waited for the verdicts";
    EXPECT_LE(widestChange, static_cast<int>(CHeadersView::kVerdictBatch)) << "rows in one change";
    EXPECT_EQ(changesWithoutATick, 0) << "changes written in one turn of the window";
    EXPECT_FALSE(autoTestRunning);

    // The row in progress when the stop came is rated too.
    release();
    waitForTheTest();
    const Strings written = scores();
    EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](auto &s) { return s.empty(); }));
}

// ---------------------------------------------------------------- the block-list test

std::vector<FakeDnsResponder::Datagram> reply(std::span<const std::uint8_t> query, bool listed) {
    std::vector<std::uint8_t> out(query.begin(), query.end());
    out[2] = 0x81;
    out[3] = listed ? 0x80 : 0x83;
    if (listed) {
        out[7] = 1; // one answer: A 127.0.0.2
        const std::uint8_t record[] = {0xC0, 0x0C, 0, 1, 0,   1, 0, 0,
                                       0x0E, 0x10, 0, 4, 127, 0, 0, 2};
        out.insert(out.end(), std::begin(record), std::end(record));
    }
    return {{out}};
}

class BlockListTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        theDatabase->writeNameServerIP({127, 0, 0, 1});
        m_dns.fallback([](auto query) { return reply(query, false); });
    }
    void TearDown() override {
        dnsClient->setSwitches(0);
        FolderTest::TearDown();
    }
    int storeReceived(const std::string &address) {
        return storeText("newA", "Received: from relay (relay [" + address +
                                     "]) by mx\r\nSubject: hi\r\n\r\nbody\r\n");
    }
    /// Runs the test with the lists of `state` on; returns the texts shown.
    QStringList testRows(std::uint8_t state, const std::vector<int> &rows) {
        dnsClient->setSwitches(state);
        selectRows(rows);
        ModalScript script{press("OK"), closeBox()};
        m_headers->testDNSBL();
        EXPECT_TRUE(moveStateReleased());
        return script.texts();
    }

    ScopedProcessObject<CEmailParser> m_parser{emailParser};
    ScopedProcessObject<std::vector<std::string>> m_received{receivedHeaders};
    ScopedProcessObject<std::vector<std::string>> m_ips{receivedIPs};
    FakeDnsResponder m_dns{"127.0.0.1"};
    // Every query is answered: a late answer on a busy machine must still count.
    ScopedProcessObject<CDNSClient> m_client{dnsClient, m_dns.port(), waitLimit()};
};

TEST_F(BlockListTest, ListedAndNotListedAddressesOfTheTopSelectedRow) {
    m_dns.on("4.0.0.10" + std::string(DNSBL_ZONE1_SUFFIX),
             [](auto query) { return reply(query, true); });
    storeReceived("10.0.0.4"); // row 1
    storeReceived("10.0.0.9"); // row 0
    show("newA");
    EXPECT_EQ(testRows(STATE_DNSBL1, {1}), QStringList{"Black Listed IP"});
    EXPECT_EQ(testRows(STATE_DNSBL1 | STATE_DNSBL2, {0, 1}), QStringList{"Not On Black List"})
        << "only the top selected row is tested";
    const auto queries = m_dns.queries();
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[1].name, "9.0.0.10" + std::string(DNSBL_ZONE1_SUFFIX));
    EXPECT_EQ(queries[2].name, "9.0.0.10" + std::string(DNSBL_ZONE2_SUFFIX));
    EXPECT_EQ(verdicts(), (Strings{"", ""})) << "the test changes nothing";
}

TEST_F(BlockListTest, SilentNameServerIsSaidSoAndNotNoted) {
    m_dns.fallback({});
    // Nothing is answered: a short wait, so that the one wait of the test stays short.
    dnsClient.construct(m_dns.port(), 100ms);
    storeText("newA", "Subject: no relays\r\n\r\nbody\r\n"); // row 1
    storeReceived("10.0.0.4");                               // row 0
    show("newA");
    EXPECT_EQ(testRows(STATE_DNSBL1 | STATE_DNSBL2, {0}),
              QStringList{"No Usable Answer From The Name Server"});
    // Unanswered, the query may still be on its way into the name server's record.
    EXPECT_TRUE(m_dns.waitForQueries(1));
    EXPECT_EQ(m_dns.queries().size(), 1u) << "one wait, then nothing more is asked";
    EXPECT_EQ(TempWorkDir::readFile("ErrorLog.txt").find("did not answer"), std::string::npos)
        << "the user has been told; the error log is for the sessions' silent messages";
    EXPECT_EQ(testRows(STATE_DNSBL1, {1}), QStringList{"Not On Black List"})
        << "a message without addresses needed nothing asked";
}

/// The answer to `query`: code 0 with one A record of `address`.
std::vector<FakeDnsResponder::Datagram> answeredWith(std::span<const std::uint8_t> query,
                                                     std::array<std::uint8_t, 4> address) {
    auto datagrams = reply(query, true);
    std::copy(address.begin(), address.end(), datagrams[0].bytes.end() - 4);
    return datagrams;
}

/// The answer to `query` without records: `flags` (the third and fourth header bytes) say
/// what it is.
std::vector<FakeDnsResponder::Datagram> withFlags(std::span<const std::uint8_t> query,
                                                  std::uint8_t third, std::uint8_t fourth) {
    auto datagrams = reply(query, false);
    datagrams[0].bytes[2] = third;
    datagrams[0].bytes[3] = fourth;
    return datagrams;
}

struct AnswerTextCase {
    const char *name;
    FakeDnsResponder::Reply reply;
    const char *shown;
};

class BlockListAnswerTexts : public BlockListTest,
                             public ::testing::WithParamInterface<AnswerTextCase> {};

TEST_P(BlockListAnswerTexts, SayWhatTheAnswerWas) {
    m_dns.on("4.0.0.10" + std::string(DNSBL_ZONE1_SUFFIX), GetParam().reply);
    storeReceived("10.0.0.4");
    show("newA");
    EXPECT_EQ(testRows(STATE_DNSBL1, {0}), QStringList{GetParam().shown});
    EXPECT_TRUE(m_dns.waitForQueries(1)) << "an unanswered query may still be on its way";
    EXPECT_EQ(m_dns.queries().size(), 1u);
}

const AnswerTextCase kAnswerTexts[] = {
    // Nothing was looked up: the list does not answer queries of this name server.
    {"public_resolver",
     [](auto q) {
         return answeredWith(q, {127, 255, 255, 254});
     },
     "Block List Refused The Name Server"},
    {"too_many_queries",
     [](auto q) {
         return answeredWith(q, {127, 255, 255, 255});
     },
     "Block List Refused The Name Server"},
    // Answers, but none that tells: the name server did answer.
    {"server_failure", [](auto q) { return withFlags(q, 0x81, 0x82); },
     "No Usable Answer From The Name Server"},
    {"name_server_refused", [](auto q) { return withFlags(q, 0x81, 0x85); },
     "No Usable Answer From The Name Server"},
    {"truncated_without_records", [](auto q) { return withFlags(q, 0x83, 0x80); },
     "No Usable Answer From The Name Server"},
    {"answer_outside_127",
     [](auto q) {
         return answeredWith(q, {10, 0, 0, 2});
     },
     "Not On Black List"},
};

INSTANTIATE_TEST_SUITE_P(BlockListTest, BlockListAnswerTexts, ::testing::ValuesIn(kAnswerTexts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BlockListTest, BothListsOffSaysSoEvenWithoutARow) {
    storeReceived("10.0.0.4");
    show("newA");
    EXPECT_EQ(testRows(0, {}), QStringList{"DNSBLs Not On!"});
    EXPECT_EQ(testRows(0, {0}), QStringList{"DNSBLs Not On!"});
    EXPECT_TRUE(m_dns.queries().empty());
}

TEST_F(BlockListTest, NoRowOrABusyStoreSaysNothing) {
    storeReceived("10.0.0.4");
    show("newA");
    EXPECT_EQ(testRows(STATE_DNSBL2, {}), QStringList{});
    ASSERT_TRUE(storeSemaphore.tryAcquireFor({}));
    dnsClient->setSwitches(STATE_DNSBL2);
    selectRows({0});
    ModalScript script{closeBox()};
    m_headers->testDNSBL();
    storeSemaphore.release();
    EXPECT_EQ(script.answered(), 0);
    EXPECT_TRUE(m_dns.queries().empty());
}

TEST_F(BlockListTest, SlowLookUpWaitsInABusyWindowThatKeepsAnswering) {
    storeReceived("10.0.0.4");
    show("newA");
    // A slow name server: it answers only once the interface thread has handled events behind
    // the busy window, so a look-up that held that thread would not be answered in time.
    BusyWindowWatch busy;
    m_dns.on("4.0.0.10" + std::string(DNSBL_ZONE1_SUFFIX),
             [hold = busy.holdUntilSeen()](auto query) {
                 hold();
                 return reply(query, true);
             });
    EXPECT_EQ(testRows(STATE_DNSBL1, {0}), QStringList{"Black Listed IP"});
    EXPECT_EQ(busy.window(), QStringLiteral("busy Vexlo!"));
    EXPECT_TRUE(busy.closeRefused()) << "closed while the work ran";
    EXPECT_GE(busy.ticksBehindTheWindow(), BusyWindowWatch::kTicks)
        << "the interface thread went on handling events";
}

} // namespace
