// The filter build's progress dialog as the real server thread shows it offscreen: opened by
// a request or a due slot under storeSemaphore, "Hello World" until the first tick, Cancel
// answered Yes and No, a store failure shown in the self-closing box, and ratings on the GUI
// thread while the worker reports under bayesLock.

#include "desktop/dialogs/AutoFilterBuilder.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "proxy/MidpointServer.h"
#include "rating/FilterBuilder.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/BuildExamples.h"
#include "tests/support/DueSchedule.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/ServiceObjects.h"
#include "tests/support/StoreFile.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>

using namespace std::chrono_literals;

namespace {

/// What the dialog showed when it opened and when it closed.
struct Seen {
    QString openStatus, openPass;
    QString status, pass;
    int progress = -1;
    QPoint position;
    bool closed = false;
};

QString textOf(QWidget *dialog, const char *id) {
    const auto *edit = controlOf<QLineEdit>(dialog, QString::fromLatin1(id));
    return edit ? edit->text() : QString();
}

/// A handler that notes what the build dialog shows now and when it closes.
ModalScript::Handler watch(Seen &seen) {
    return [&seen](QWidget *window) {
        auto *builder = windowAs<CAutoFilterBuilder>(window);
        if (!builder) return;
        seen.openStatus = textOf(builder, "1020");
        seen.openPass = textOf(builder, "1043");
        seen.position = builder->pos();
        QObject::connect(builder, &QDialog::finished, builder, [&seen, builder] {
            seen.status = textOf(builder, "1020");
            seen.pass = textOf(builder, "1043");
            const auto *bar = controlOf<QProgressBar>(builder, "1042");
            seen.progress = bar ? bar->value() : -1;
            seen.closed = true;
        });
    };
}

/// Runs `first`, then `second`, on the same window.
ModalScript::Handler both(ModalScript::Handler first, ModalScript::Handler second) {
    return [=](QWidget *window) {
        first(window);
        second(window);
    };
}

/// A handler that starts the build in the dialog, as the dialog's first tick does.
ModalScript::Handler startBuild() {
    return [](QWidget *window) {
        if (auto *builder = windowAs<CAutoFilterBuilder>(window)) builder->OnTimer();
    };
}

class BuildDialog : public ::testing::Test, protected ServiceObjects {
protected:
    BuildDialog() {
        resetSharedFlags();
        serverTimings.pollInterval = 5ms;
        serverTimings.refreshWait = 20ms;
        // No tick within a test: the script starts each build once it has seen the dialog,
        // however slow the machine (the program's start-up test has the real tick).
        dialogs.setBuilderFirstTick(std::chrono::hours(1));
        dialogs.setTimedBoxDelay(50ms);
        POP3Settings settings;
        theDatabase->getPOP3Settings(settings);
        settings.localPort = localReservation.number();
        theDatabase->setPOP3Settings(settings);
    }
    ~BuildDialog() override {
        restartHold = true;
        shutFlag = true;
        EXPECT_TRUE(finishHandlingEvents(serverThread));
        serverTimings = ServerTimings{};
        resetSharedFlags();
    }

    static void fill(std::string_view folder, std::string_view text, int n) {
        storefile::storeTexts(*theDatabase, folder, text, n);
    }
    /// Ten of each kind in training, five in store, and a blank one in each store folder
    /// for pass 1 to move.
    static void seedExamples() {
        fill("goodA", examples::wanted, 10);
        fill("badA", examples::spam, 10);
        fill("goodB", examples::wanted, 5);
        fill("goodB", examples::blank, 1);
        fill("badB", examples::spam, 5);
        fill("badB", examples::blank, 1);
    }
    static int count(std::string_view folder) {
        int n = 0;
        theDatabase->countEmails(folder, n);
        return n;
    }
    /// The build has ended and the server thread has let the store go.
    static bool storeFreeAgain() {
        if (!storeSemaphore.tryAcquireFor(0ms)) return false;
        storeSemaphore.release();
        return !buildRunning;
    }
    static std::string schedule() { return TempWorkDir::readFile("timeData.bin"); }

    const ReservedPort localReservation;
    CQtModalDialogs dialogs;
};

TEST_F(BuildDialog, RequestedBuildRunsInTheDialogWhichClosesItself) {
    seedExamples();
    Seen seen;
    bool heldWhileOpen = false;
    ModalScript script{both(
        watch(seen), both([&](QWidget *) { heldWhileOpen = !storeSemaphore.tryAcquireFor(0ms); },
                          startBuild()))};
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
    EXPECT_EQ(script.titles(), QStringList{"Auto-Filter Builder"});
    EXPECT_EQ(seen.openStatus, "Hello World");
    EXPECT_EQ(seen.openPass, "");
    EXPECT_EQ(seen.position, QPoint(0, 0)) << "at the template's place, not centred";
    EXPECT_TRUE(heldWhileOpen) << "the server thread holds storeSemaphore for the build";
    EXPECT_EQ(seen.status, "Build Complete");
    EXPECT_EQ(seen.pass, "Pass 4 of 4");
    EXPECT_EQ(seen.progress, 32) << "the measurement's last position";
    EXPECT_EQ(filterSchedule->buildNow, 0);
    EXPECT_EQ(count("badA"), 11);
    EXPECT_EQ(schedule().substr(14), std::string("\x20\0\0\0", 4)) << "32 emails measured";
}

TEST_F(BuildDialog, TooFewExamplesShowHelloWorldUntilTheDialogCloses) {
    fill("goodA", examples::wanted, 3);
    fill("goodB", examples::wanted, 6);
    fill("badA", examples::spam, 10);
    Seen seen;
    ModalScript script{both(watch(seen), startBuild())};
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
    EXPECT_EQ(seen.status, "Hello World");
    EXPECT_EQ(seen.pass, "");
    EXPECT_EQ(schedule().substr(10), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
}

TEST_F(BuildDialog, CancelAnsweredYesLetsTheBuildEndAndTheDialogCloseAfterTheQuestion) {
    seedExamples();
    Seen seen;
    QTimer answerLater;
    QPointer<QWidget> dialog;
    ModalScript script{both(watch(seen),
                            [&](QWidget *window) {
                                dialog = window;
                                press("2")(window);
                            }),
                       [&](QWidget *question) {
                           // The build starts behind the question and the question is answered
                           // only once the build has ended.
                           startBuild()(dialog);
                           QObject::connect(&answerLater, &QTimer::timeout, question,
                                            [&, question] {
                                                if (!seen.openStatus.isEmpty() && !buildRunning) {
                                                    answerLater.stop();
                                                    press("&Yes")(question);
                                                }
                                            });
                           answerLater.start(5);
                       }};
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
    ASSERT_EQ(script.answered(), 2);
    EXPECT_EQ(script.titles()[1], "Vexlo!");
    EXPECT_EQ(script.texts()[1], "Do you want to build the filter now?");
    EXPECT_EQ(seen.status, "Build Complete");
    EXPECT_EQ(schedule().size(), 18u);
}

TEST_F(BuildDialog, CancelAnsweredNoStopsTheBuildAtItsNextCheckPoint) {
    seedExamples();
    Seen seen;
    // Answered before the build starts: it still starts and ends after its first filter
    // build.
    QPointer<QWidget> dialog;
    QTimer startAfterTheAnswer;
    ModalScript script{both(watch(seen),
                            [&](QWidget *window) {
                                dialog = window;
                                press("2")(window);
                            }),
                       [&](QWidget *question) {
                           press("&No")(question);
                           QObject::connect(&startAfterTheAnswer, &QTimer::timeout, dialog, [&] {
                               if (!stopBuild) return; // the answer has not yet been taken
                               startAfterTheAnswer.stop();
                               startBuild()(dialog);
                           });
                           startAfterTheAnswer.start(5);
                       }};
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
    EXPECT_EQ(script.texts().value(1), "Do you want to build the filter now?");
    EXPECT_EQ(seen.status, "Building Filter");
    EXPECT_EQ(seen.pass, "Pass 1 of 4");
    EXPECT_TRUE(std::filesystem::exists("MapProb.bin"));
    EXPECT_FALSE(std::filesystem::exists("timeData.bin")) << "no accuracy without a full build";
    EXPECT_EQ(count("badA"), 10) << "nothing moved";
}

TEST_F(BuildDialog, EscapeOrTheCloseBoxOnTheQuestionLetTheBuildGoOn) {
    struct Way {
        const char *name;
        ModalScript::Handler close;
    };
    const Way ways[] = {
        {"escape", [](QWidget *question) { QTest::keyClick(question, Qt::Key_Escape); }},
        {"close_box", closeBox()},
    };
    seedExamples();
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        Seen seen;
        bool stopAsked = true;
        // Asked before the first tick, so a stop would end the build after its first filter.
        QPointer<QWidget> builder;
        ModalScript script{both(watch(seen),
                                [&](QWidget *dialog) {
                                    builder = dialog;
                                    press("2")(dialog);
                                }),
                           [&](QWidget *question) {
                               way.close(question);
                               stopAsked = stopBuild;
                               // Then the build starts, as its first tick starts it.
                               QTimer::singleShot(0, builder, [&] { startBuild()(builder); });
                           }};
        filterSchedule->buildNow = 1;
        shutFlag = false;
        startServerThread();

        ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
        EXPECT_EQ(script.texts().value(1), "Do you want to build the filter now?");
        EXPECT_FALSE(stopAsked) << "the box has no Cancel: closing it is not No";
        EXPECT_EQ(seen.status, "Build Complete");
        shutFlag = true;
        ASSERT_TRUE(waitHandlingEvents([] { return !serverThread.running(); }));
        serverThread.join();
    }
}

TEST_F(BuildDialog, DueSlotStartsTheBuildOnceInItsWindow) {
    seedExamples();
    const auto due = dueNow();
    ASSERT_TRUE(filterSchedule->writeFile(due));
    Seen seen;
    ModalScript script{both(watch(seen), startBuild())};
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
    EXPECT_TRUE(waitHandlingEvents([] { return scheduledBuildDone.load(); }));
    EXPECT_EQ(seen.status, "Build Complete");
    // The schedule's own bytes stay in front of the accuracy.
    EXPECT_EQ(schedule().substr(0, 10), std::string(due.begin(), due.end()));
    EXPECT_EQ(script.answered(), 1);
}

// The script's helpers for the build dialog meet the port conflict's window when the local
// port is taken: each fails the test saying what it met, and closes the window, whose answer
// lets the server thread end.
TEST_F(BuildDialog, HelpersThatMeetAnotherWindowFailTheTestSayingWhatCame) {
    Socket other = Socket::createTcp();
    ASSERT_TRUE(other.bind({kLoopbackIp, localReservation.number()}) && other.listen(1));
    Seen seen;
    const std::pair<const char *, ModalScript::Handler> helpers[] = {{"watch", watch(seen)},
                                                                     {"startBuild", startBuild()}};
    for (const auto &[name, helper] : helpers) {
        SCOPED_TRACE(name);
        storeLoopbackSettings(0, localReservation.number());
        ModalScript script{helper};
        filterSchedule->buildNow = 1;
        shutFlag = false;
        EXPECT_NONFATAL_FAILURE(
            {
                startServerThread();
                waitHandlingEvents([] { return !serverThread.running(); });
            },
            "expected a CAutoFilterBuilder, found CPortConflict \"WARNING: Server Port Conflict\"");
        ASSERT_TRUE(finishHandlingEvents(serverThread));
        EXPECT_EQ(script.titles(), QStringList{"WARNING: Server Port Conflict"});
        EXPECT_FALSE(seen.closed);
    }
}

/// Takes the store's file away at the first refresh of the folder counts (after pass 1's
/// moves), so that pass 2's filter build cannot read its texts.
class FileGoesAway final : public FoldersViewPort {
public:
    FileGoesAway() : m_previous(theFoldersView) { theFoldersView = this; }
    ~FileGoesAway() override {
        theFoldersView = m_previous;
        if (std::filesystem::exists("TWIndex.away"))
            std::filesystem::rename("TWIndex.away", "TWIndex.twd");
    }
    void updateFolderCounts() override {
        if (std::filesystem::exists("TWIndex.twd"))
            std::filesystem::rename("TWIndex.twd", "TWIndex.away");
    }

private:
    FoldersViewPort *m_previous;
};

TEST_F(BuildDialog, StoreFailureEndsTheBuildAndIsShownInTheTimedBox) {
    seedExamples();
    Seen seen;
    ModalScript script{both(watch(seen), startBuild()),
                       [](QWidget *) {}}; // the box closes by itself
    FileGoesAway away;
    theDatabase->setTarnwickState(STATE_BAYES); // the server thread switches the filter on
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return script.answered() == 2 && storeFreeAgain(); }));
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.status, "Building Filter") << "pass 2's filter build failed";
    EXPECT_EQ(script.titles()[1], "Error Message:");
    EXPECT_NE(script.texts()[1].indexOf("Can't Open Database in CDatabase::getNextEmailText"), -1)
        << script.texts()[1].toStdString();
    EXPECT_TRUE(bayesFilter->isEnabled()) << "the user's switch is put back";
}

/// Fails the first refresh of the folder counts (after pass 1's moves) with `raise`.
class FailingCounts final : public FoldersViewPort {
public:
    explicit FailingCounts(std::function<void()> raise)
        : m_previous(theFoldersView), m_raise(std::move(raise)) {
        theFoldersView = this;
    }
    ~FailingCounts() override { theFoldersView = m_previous; }
    void updateFolderCounts() override { m_raise(); }

private:
    FoldersViewPort *m_previous;
    std::function<void()> m_raise;
};

struct FailureCase {
    const char *name;
    std::function<void()> raise;
    const char *text;
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

class BuildFailure : public BuildDialog, public ::testing::WithParamInterface<FailureCase> {};

// Whatever the build throws ends it as a store failure does: logged, the dialog closes and the
// self-closing box shows it; the server goes on.
TEST_P(BuildFailure, EndsTheBuildAsAStoreFailureDoes) {
    seedExamples();
    Seen seen;
    ModalScript script{both(watch(seen), startBuild()), [](QWidget *) {}}; // the box closes itself
    const FailingCounts failing(GetParam().raise);
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return script.answered() == 2 && storeFreeAgain(); }));
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.status, "Moving Emails");
    const std::string shown =
        std::string("Error: ") + GetParam().text + " in CAutoFilterBuilder::buildThreadProc()\n";
    EXPECT_EQ(script.titles().value(1), "Error Message:");
    EXPECT_TRUE(script.texts().value(1).toStdString().starts_with(shown))
        << script.texts().value(1).toStdString();
    const std::string log = TempWorkDir::readFile("ErrorLog.txt");
    EXPECT_EQ(log.find(std::string("\r\nError: ") + GetParam().text +
                       " in CAutoFilterBuilder::buildThreadProc()\r\n line "),
              0u)
        << log;
    EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one record";
    EXPECT_TRUE(serverThread.running()) << "the server serves on";
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, BuildFailure,
    ::testing::Values(FailureCase{"memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
                      FailureCase{"anything_else", [] { throw 7; }, "unknown error"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BuildDialog, RatingsOnTheGuiThreadDuringTheBuildNeverStallIt) {
    // Many distinct features, so that the computation under bayesLock reports often.
    for (int i = 0; i < 60; ++i) {
        std::string spam, wanted;
        for (int w = 0; w < 40; ++w) {
            spam += "offer" + std::to_string((i + w) % 90) + ' ';
            wanted += "agenda" + std::to_string((i * 7 + w) % 90) + ' ';
        }
        fill(i < 40 ? "badA" : "badB", spam + "\r\n", 1);
        fill(i < 40 ? "goodA" : "goodB", wanted + "\r\n", 1);
    }
    Seen seen;
    ModalScript script{both(watch(seen), startBuild())};
    // A row click rates under bayesLock on the GUI thread; here, every millisecond.
    QTimer clicks;
    int ratings = 0;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        bayesFilter->isSpam("offer1 offer2 offer3 offer4\r\n");
        ++ratings;
    });
    clicks.start(1);
    filterSchedule->buildNow = 1;
    startServerThread();

    ASSERT_TRUE(waitHandlingEvents([&] { return seen.closed && storeFreeAgain(); }));
    EXPECT_EQ(seen.status, "Build Complete");
    EXPECT_GT(ratings, 0);
}

} // namespace
