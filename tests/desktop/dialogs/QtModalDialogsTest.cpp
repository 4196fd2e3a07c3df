// The self-closing box and the port-conflict dialog, shown from the GUI thread and from a
// worker thread as the server thread shows them.

#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/frame/MainFrm.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include <string>

using namespace std::chrono_literals;

namespace {

/// Worker-thread calls into the Qt windows, as the server thread makes them.
class WorkerWindows : public ::testing::Test {
protected:
    WorkerWindows() { dialogs.setTimedBoxDelay(40ms); }

    /// Runs `call` on a worker thread and handles events until it returns. Returns false
    /// when it did not return in time (its windows are then closed so that it can end).
    bool runOnWorker(const std::function<void()> &call,
                     std::chrono::milliseconds limit = waitLimit()) {
        return GuiWorker(call, [this] { dialogs.shutdown(); }).finish(limit);
    }

    CQtModalDialogs dialogs;
};

const auto leaveAlone = [](QWidget *) {};

TEST_F(WorkerWindows, TimedBoxClosesItselfOnTheServerThread) {
    ModalScript script{leaveAlone};
    EXPECT_TRUE(runOnWorker([] { showTimedBox("Server error on select() inputSet"); }));
    EXPECT_EQ(script.titles(), QStringList{"Error Message:"});
    EXPECT_EQ(script.texts(), QStringList{"Server error on select() inputSet"});
}

/// Delivers the time-out of the object's timer of that interval now, as the timer would.
/// Returns false when it has none.
bool timeOutNow(QObject *object, std::chrono::milliseconds interval) {
    const auto timers =
        QAbstractEventDispatcher::instance(object->thread())->registeredTimers(object);
    const auto timer = std::find_if(timers.begin(), timers.end(), [&](const auto &info) {
        return info.interval == interval.count();
    });
    if (timer == timers.end()) return false;
    QTimerEvent timeout(timer->timerId);
    QCoreApplication::sendEvent(object, &timeout);
    return true;
}

TEST_F(WorkerWindows, TimedBoxWithWaitStaysUntilOK) {
    // The box's time-out comes when the test delivers it, after Wait, however late the
    // script's turn comes.
    constexpr auto kHeld = std::chrono::hours(1);
    dialogs.setTimedBoxDelay(kHeld);
    bool timedOut = false, stayedOpen = false;
    ModalScript script{[&](QWidget *window) {
        press("1021")(window);
        timedOut = timeOutNow(window, kHeld);
        stayedOpen = window->isVisible();
        press("1")(window);
    }};
    EXPECT_TRUE(runOnWorker([] { showTimedBox("WARNING: Had to delete a corrupted email!"); }));
    EXPECT_EQ(script.titles(), QStringList{"Error Message:"});
    EXPECT_TRUE(timedOut) << "the box's timer runs";
    EXPECT_TRUE(stayedOpen);
}

TEST_F(WorkerWindows, ReturnPressesTheFocusedButtonOfTheTimedBox) {
    CTimedBox box(nullptr, 1h);
    box.show();
    QApplication::setActiveWindow(&box);
    QAbstractButton *wait = buttonOf(&box, "1021");
    QAbstractButton *ok = buttonOf(&box, "1");
    ASSERT_TRUE(wait && ok);
    wait->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(box.waitPressed());
    EXPECT_TRUE(box.isVisible()) << "Wait keeps the box open";
    ok->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), IDOK);
}

/// A window of the program's own while a worker's window is open: Qt tells a window that a
/// modal one blocks it.
class UsableMainWindow : public WorkerWindows, public QObject {
protected:
    UsableMainWindow() {
        dialogs.setTimedBoxDelay(1h);
        mainWindow.installEventFilter(this);
        mainWindow.resize(200, 100);
        mainWindow.show();
        EXPECT_TRUE(waitForExposed(&mainWindow));
    }

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::WindowBlocked) ++blocked;
        return false;
    }

    /// Checks the window that came up and the main window, then closes the window.
    ModalScript::Handler checkThenClose() {
        return [this](QWidget *window) {
            EXPECT_EQ(window->parentWidget(), nullptr) << "no owner";
            EXPECT_NE(window->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(blocked, 0) << "the main window is blocked";
            window->close();
        };
    }

    QWidget mainWindow;
    int blocked = 0;
};

TEST_F(UsableMainWindow, WhileTheServerThreadsTimedBoxIsOpen) {
    ModalScript script{checkThenClose()};
    EXPECT_TRUE(runOnWorker([] { showTimedBox("Server error on select() inputSet"); }));
    EXPECT_EQ(script.answered(), 1);
}

TEST_F(UsableMainWindow, WhileThePortConflictDialogIsOpen) {
    ModalScript script{checkThenClose()};
    EXPECT_TRUE(runOnWorker([] { theModalDialogs->askNewLocalPort(1070); }));
    EXPECT_EQ(script.answered(), 1);
}

TEST_F(UsableMainWindow, WhileATimedBoxOfTheGuiThreadIsOpen) {
    ModalScript script{checkThenClose()};
    showTimedBox("WARNING: Had to delete a corrupted email!");
    EXPECT_EQ(script.answered(), 1);
}

TEST_F(WorkerWindows, TwoTimedBoxesInARowComeOneAfterTheOther) {
    ModalScript script{leaveAlone, leaveAlone};
    EXPECT_TRUE(runOnWorker([] {
        showTimedBox("first");
        showTimedBox("second");
    }));
    EXPECT_EQ(script.texts(), (QStringList{"first", "second"}));
}

TEST_F(WorkerWindows, TimedBoxOnTheGuiThreadRunsThereAndScrollsLongText) {
    // The box stays until OK: its text is laid out (and so its scroll range set) only after it
    // has come up, later on a slow machine.
    dialogs.setTimedBoxDelay(1h);
    bool scrolls = false;
    ModalScript script{[&](QWidget *window) {
        const auto *text = controlOf<QPlainTextEdit>(window, "1020");
        if (!text) return;
        const QScrollBar *bar = text->verticalScrollBar();
        scrolls = waitHandlingEvents([bar] { return bar->maximum() > 0; });
        press("1")(window);
    }};
    showTimedBox(std::string(40, 'x') + std::string(30, '\n') + "end");
    EXPECT_EQ(script.answered(), 1);
    EXPECT_TRUE(scrolls);
}

TEST_F(WorkerWindows, ShutdownLetsABlockedWorkerGoAndRefusesNewWindows) {
    dialogs.setTimedBoxDelay(1h);
    // Shut down from inside the box's own loop, as the exit does while a box is open.
    ModalScript script{[&](QWidget *) { dialogs.shutdown(); }};
    EXPECT_TRUE(runOnWorker([] { showTimedBox("held"); }));
    EXPECT_TRUE(runOnWorker([] { showTimedBox("refused"); }));
    EXPECT_EQ(script.answered(), 1);
    int port = -1;
    EXPECT_TRUE(runOnWorker([&] { port = theModalDialogs->askNewLocalPort(1070); }));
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

class PortConflictEntries : public WorkerWindows, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortConflictEntries, GiveTheirPortOrStay) {
    const PortCase &c = GetParam();
    ModalScript script{typeAndPress("1020", c.entry, "1")};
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

INSTANTIATE_TEST_SUITE_P(Table, PortConflictEntries, ::testing::ValuesIn(kPortCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkerWindows, PortConflictClosedWithoutOKGivesZero) {
    ModalScript script{closeBox()};
    int port = -1;
    ASSERT_TRUE(runOnWorker([&] { port = theModalDialogs->askNewLocalPort(1070); }));
    EXPECT_EQ(port, 0);
}

} // namespace
