// The agreement and its file, the self-closing box and the port-conflict dialog, shown from
// the GUI thread and from a worker thread as the server thread shows them.

#include "desktop/DialogResults.h"
#include "desktop/LegalDisDlg.h"
#include "desktop/MainFrm.h"
#include "desktop/QtModalDialogs.h"
#include "desktop/TimedBox.h"
#include "tests/desktop/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One table row: the same bytes are written to both switch files, then each file is read back
// through its own getter and compared with the expected value.
struct FileCase {
    const char *name;
    std::optional<std::string> bytes; // nothing: no file
    int acceptState;
    bool animate;
};

// Google Test prints a parameter through this overload, so a failing case is named by its row name
// and not by a byte dump.
void PrintTo(const FileCase &c, std::ostream *os) {
    *os << c.name;
}

// Rows "one_short" and "longer_file" show that a short file counts for the animate switch but not
// for the accept state, and that bytes past the fourth are ignored. "high_byte_set" shows that the
// animate switch does not look at the first byte alone.
const FileCase kFileCases[] = {
    {"missing", std::nullopt, 0, false},
    {"empty", std::string(), 0, false},
    {"accepted", std::string("\x64\x00\x00\x00", 4), 100, false},
    {"declined", std::string("\xFF\xFF\xFF\xFF", 4), -1, false},
    {"one", std::string("\x01\x00\x00\x00", 4), 1, true},
    {"one_short", std::string("\x01", 1), 0, true},
    {"longer_file", std::string("\x01\x00\x00\x00\x09", 5), 1, true},
    {"high_byte_set", std::string("\x01\x00\x00\x01", 4), 0x01000001, false},
};

// Each case gets its own working folder, so the files written by one row are gone before the next
// row reads.
class ShellSwitchFileCases : public ::testing::TestWithParam<FileCase> {
protected:
    TempWorkDir dir;
};

TEST_P(ShellSwitchFileCases, ReadAsTheirSwitches) {
    const FileCase &c = GetParam();
    // With no bytes, neither file is made, and both getters must fall back to 0 and false.
    if (c.bytes) {
        TempWorkDir::writeFile("laccpt.bin", *c.bytes);
        TempWorkDir::writeFile("Anim.bin", *c.bytes);
    }
    EXPECT_EQ(getAcceptState(), c.acceptState);
    EXPECT_EQ(getAnimateState(), c.animate);
}

INSTANTIATE_TEST_SUITE_P(Table, ShellSwitchFileCases, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The file starts longer than the value, so the exact four-byte results prove that each write
// replaces the whole file and leaves no tail of the old content.
TEST(ShellSwitchFiles, AreWrittenWholeLittleEndian) {
    TempWorkDir dir;
    TempWorkDir::writeFile("laccpt.bin", "left over bytes");
    setAcceptState(100);
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\x64\x00\x00\x00", 4));
    setAcceptState(-1);
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_TRUE(setAnimateState(true));
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_TRUE(setAnimateState(false));
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string(4, '\0'));
}

// A folder stands where each file should be, so no write can succeed. setAcceptState gives no
// result, so the only sign of the failure is that reading back still gives 0.
TEST(ShellSwitchFiles, UnwritableFileReportsFailure) {
    TempWorkDir dir;
    std::filesystem::create_directory("Anim.bin");
    std::filesystem::create_directory("laccpt.bin");
    EXPECT_FALSE(setAnimateState(true));
    setAcceptState(100); // silently not recorded
    EXPECT_EQ(getAcceptState(), 0);
}

// The handler answers the dialog the way a user would. `result` is what exec() must return for
// that answer.
struct AgreementCase {
    const char *name;
    ModalScript::Handler answer;
    int result;
};

void PrintTo(const AgreementCase &c, std::ostream *os) {
    *os << c.name;
}

class ShellAgreementDialog : public ::testing::TestWithParam<AgreementCase> {};

// titles() holding a single entry also proves that exactly one window was shown.
TEST_P(ShellAgreementDialog, EndsWithTheAnswersResult) {
    CLegalDisDlg dialog;
    ModalScript script{GetParam().answer};
    EXPECT_EQ(dialog.exec(), GetParam().result);
    EXPECT_EQ(script.titles(), QStringList{"Legal Disclaimer.  Read Before Accepting"});
}

// Escape and the close box both end as IDCANCEL. Only the two buttons give IDOK or IDNO.
INSTANTIATE_TEST_SUITE_P(Table, ShellAgreementDialog,
                         ::testing::Values(AgreementCase{"i_accept", press("1021"), IDOK},
                                           AgreementCase{"dont_accept", press("1029"), IDNO},
                                           AgreementCase{"escape",
                                                         [](QWidget *w) {
                                                             QTest::keyClick(w, Qt::Key_Escape);
                                                         },
                                                         IDCANCEL},
                                           AgreementCase{"close_box", closeBox(), IDCANCEL}),
                         [](const auto &info) { return std::string(info.param.name); });

// Paragraphs are joined by CRLF pairs, so the text must end with a blank line and never hold two
// blank lines in a row. The edit shows the same text with every CR removed.
TEST(ShellAgreement, TextIsParagraphsEachFollowedByABlankLine) {
    const std::string text = buildAgreementText();
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(text.find("\r\n\r\n\r\n"), std::string::npos);
    CLegalDisDlg dialog;
    auto *edit = dialog.findChild<QPlainTextEdit *>("1020");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    std::string shown = text;
    std::erase(shown, '\r');
    EXPECT_EQ(edit->toPlainText().toStdString(), shown);
}

/// Worker-thread calls into the Qt windows, as the server thread makes them.
class ShellWorkerWindows : public ::testing::Test {
protected:
    // A 40 ms delay lets a self-closing box end quickly, so tests that leave boxes alone do not
    // wait long.
    ShellWorkerWindows() { dialogs.setTimedBoxDelay(40ms); }

    /// Runs `call` on a worker thread and handles events until it returns. Returns false
    /// when it did not return in time (its windows are then closed so that it can end).
    bool runOnWorker(const std::function<void()> &call, std::chrono::milliseconds limit = 5s) {
        // Shared by reference with the worker, so the worker must have finished before this frame
        // returns, which the join below makes sure of.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        // The GUI thread keeps handling events while it waits, so windows the worker asks for can
        // be shown and answered here.
        const bool inTime = waitHandlingEvents([&] { return done.load(); }, limit);
        // After a timeout, shutdown closes the open windows so that a worker blocked on one of
        // them can return.
        if (!inTime) dialogs.shutdown();
        // A second wait with events still handled, and no limit, comes before join. This keeps the
        // GUI thread serving the worker until `done` is set.
        waitHandlingEvents([&] { return done.load(); });
        worker.join();
        return inTime;
    }

    CQtModalDialogs dialogs;
};

// A handler that does nothing, so a timed box closes only through its own timer.
const auto leaveAlone = [](QWidget *) {};

// The box is shown from a worker thread and left alone. The script still records its title and
// text, and the call returns once the timer has closed it.
TEST_F(ShellWorkerWindows, TimedBoxClosesItselfOnTheServerThread) {
    ModalScript script{leaveAlone};
    EXPECT_TRUE(runOnWorker([] { showTimedBox("Server error on select() inputSet"); }));
    EXPECT_EQ(script.titles(), QStringList{"Error Message:"});
    EXPECT_EQ(script.texts(), QStringList{"Server error on select() inputSet"});
}

TEST_F(ShellWorkerWindows, TimedBoxWithWaitStaysUntilOK) {
    QPointer<CTimedBox> box;
    // The handler keeps the box in a guarded pointer, which becomes null if the box is deleted,
    // then presses the button with id "1021".
    ModalScript script{[&](QWidget *window) {
        box = qobject_cast<CTimedBox *>(window);
        press("1021")(window);
    }};
    // The box's own loop runs the checks: once its timer has fired, it must still be open.
    bool stayedOpen = false;
    QTimer afterTimer;
    // The timer polls every 5 ms from inside the box's loop. Once that button has been pressed and
    // the box's timer has stopped, it records whether the box is still visible, then closes it
    // through button "1".
    QObject::connect(&afterTimer, &QTimer::timeout, [&] {
        if (!box || !box->waitPressed() || box->timerRunning()) return;
        afterTimer.stop();
        stayedOpen = box->isVisible();
        findButton(box, "1")->click();
    });
    afterTimer.start(5);
    EXPECT_TRUE(runOnWorker([] { showTimedBox("WARNING: Had to delete a corrupted email!"); }));
    EXPECT_TRUE(stayedOpen);
}

TEST_F(ShellWorkerWindows, TwoTimedBoxesInARowComeOneAfterTheOther) {
    // One handler for each expected window. The texts must come in call order, which shows that
    // the second box waits for the first to close.
    ModalScript script{leaveAlone, leaveAlone};
    EXPECT_TRUE(runOnWorker([] {
        showTimedBox("first");
        showTimedBox("second");
    }));
    EXPECT_EQ(script.texts(), (QStringList{"first", "second"}));
}

// Called straight from the GUI thread with no worker. Thirty newlines make the text taller than
// the view, so the scroll bar's maximum must be above zero.
TEST_F(ShellWorkerWindows, TimedBoxOnTheGuiThreadRunsThereAndScrollsLongText) {
    int scrollRange = 0;
    ModalScript script{[&](QWidget *window) {
        scrollRange = window->findChild<QPlainTextEdit *>("1020")->verticalScrollBar()->maximum();
    }};
    showTimedBox(std::string(40, 'x') + std::string(30, '\n') + "end");
    EXPECT_EQ(script.answered(), 1);
    EXPECT_GT(scrollRange, 0);
}

TEST_F(ShellWorkerWindows, ShutdownLetsABlockedWorkerGoAndRefusesNewWindows) {
    // With a one-hour delay the box cannot close itself, so only the shutdown inside the handler
    // can free the worker.
    dialogs.setTimedBoxDelay(1h);
    // Shut down from inside the box's own loop, as the exit does while a box is open.
    ModalScript script{[&](QWidget *) { dialogs.shutdown(); }};
    EXPECT_TRUE(runOnWorker([] { showTimedBox("held"); }));
    // After shutdown the call returns within a second and shows nothing, so answered() stays at 1.
    EXPECT_TRUE(runOnWorker([] { showTimedBox("refused"); }, 1s));
    EXPECT_EQ(script.answered(), 1);
    int port = -1;
    // After shutdown, asking for a port gives 0 with no window.
    EXPECT_TRUE(runOnWorker([&] { port = theModalDialogs->askNewLocalPort(1070); }, 1s));
    EXPECT_EQ(port, 0);
}

struct PortCase {
    const char *name;
    const char *entry;
    int port;     // the port handed back
    bool refused; // "Must Enter a valid port number" came first
};

void PrintTo(const PortCase &c, std::ostream *os) {
    *os << c.name;
}

// Whatever digits are entered come back as typed, even outside the usual port range. Of seven
// digits only the first six are read. A letter, a leading blank, a sign or an empty field brings
// up a warning first, and the dialog stays open.
const PortCase kPortCases[] = {
    {"in_range", "2100", 2100, false},
    {"below_range_is_taken", "80", 80, false},
    {"above_range_is_taken", "99999", 99999, false},
    {"seven_digits_first_six_read", "1234567", 123456, false},
    {"letter", "21a0", 0, true},
    {"leading_blank", " 2100", 0, true},
    {"empty", "", 0, true},
    {"sign", "+2100", 0, true},
};

class ShellPortConflictEntries : public ShellWorkerWindows,
                                 public ::testing::WithParamInterface<PortCase> {};

TEST_P(ShellPortConflictEntries, GiveTheirPortOrStay) {
    const PortCase &c = GetParam();
    ModalScript script{typeAndPress("1020", c.entry, "1")};
    // A refused entry adds two windows: the warning, answered with OK, and the same dialog again,
    // closed with its close box. That makes three answers and a port of 0.
    if (c.refused) {
        script.then(press("OK")); // the message box
        script.then(closeBox());  // the dialog, still open
    }
    int port = -1;
    ASSERT_TRUE(runOnWorker([&] { port = theModalDialogs->askNewLocalPort(1070); }));
    EXPECT_EQ(port, c.port);
    ASSERT_GE(script.answered(), 1);
    EXPECT_EQ(script.titles()[0], "WARNING: Server Port Conflict");
    EXPECT_EQ(script.texts()[0],
              "There is a Server Port conflict.  The current port number 1070 must be changed.");
    if (c.refused) {
        ASSERT_EQ(script.answered(), 3);
        EXPECT_EQ(script.texts()[1], "Must Enter a valid port number");
        EXPECT_EQ(script.titles()[2], "WARNING: Server Port Conflict");
    } else {
        EXPECT_EQ(script.answered(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ShellPortConflictEntries, ::testing::ValuesIn(kPortCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Closing the dialog without pressing a button returns 0, the same value a refused entry ends
// with.
TEST_F(ShellWorkerWindows, PortConflictClosedWithoutOKGivesZero) {
    ModalScript script{closeBox()};
    int port = -1;
    ASSERT_TRUE(runOnWorker([&] { port = theModalDialogs->askNewLocalPort(1070); }));
    EXPECT_EQ(port, 0);
}

} // namespace
