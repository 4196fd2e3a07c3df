// The server restart dialog with a real server thread on loopback: a restart while the server
// is idle, during a session that ends within the wait and during one that does not, before any
// server thread existed, while the server thread waits for a window of its own on the GUI
// thread, and the main frame's command that opens the dialog.

#include "desktop/dialogs/ServerDlg.h"
#include "desktop/app/ShellTimings.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/views/HeadersView.h"
#include "proxy/MidpointServer.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/desktop/support/FrameFixture.h"
#include "tests/support/FakeMailClient.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ServiceObjects.h"

#include <QAbstractButton>
#include <QAction>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

/// The server thread's time limits, short enough for a test.
void useFastServerTimings() {
    serverTimings.pollInterval = 10ms;
    serverTimings.interlockSleep = 5ms;
    serverTimings.refreshWait = 1s;
    serverTimings.connectTimeout = 1s;
    // Longer than every restart wait of these tests: an idle session outlasts the wait.
    serverTimings.selectTimeout = waitLimit();
}

/// Stops the server thread a test has left running.
void stopServerThread() {
    shutFlag = true;
    finishHandlingEvents(serverThread);
    serverTimings = ServerTimings{};
}

class ServerRestart : public ::testing::Test, protected ServiceObjects {
protected:
    ServerRestart() {
        resetSharedFlags();
        useFastServerTimings();
        ui.onServerRefresh([](int) { refreshEvent.set(); });
        storeLoopbackSettings(pop3.port(), localPort);
    }
    ~ServerRestart() override {
        client.close();
        stopServerThread();
        shellTimings = ShellTimings{};
        resetSharedFlags();
    }

    void startServer() {
        shutFlag = false;
        startServerThread();
    }

    /// Connects `mailClient` to the proxy and reads the relayed greeting.
    void connectClient(FakeMailClient &mailClient) {
        ASSERT_TRUE(mailClient.connect(localPort)) << "the proxy does not listen";
        EXPECT_EQ(mailClient.readLine(), "+OK fake POP3 ready\r\n");
    }

    /// Starts the server with a session that waits for the POP3 server's reply to the
    /// client's NOOP, which comes once `answer` holds. The session looks at the flag after
    /// each reply, the greeting's too (which the client may read before that look); once the
    /// POP3 server has the NOOP, the session is past that look and takes no other until the
    /// reply comes. Returns whether the POP3 server has the NOOP.
    bool startHeldSession(std::function<bool()> answer) {
        FakePop3Server::Reply reply{"+OK\r\n"};
        reply.answerWhen = std::move(answer);
        pop3.on("NOOP\r\n", reply);
        startServer();
        connectClient(client);
        return client.send("NOOP\r\n") && pop3.waitForCommands(1);
    }

    /// Presses "Restart Server" and answers the box it ends with; returns the box's text.
    QString restart(CServerDlg &dialog) {
        ModalScript script{press("OK")};
        dialog.OnRestartServer();
        EXPECT_EQ(script.answered(), 1);
        EXPECT_EQ(script.titles().value(0), "Vexlo!");
        return script.texts().value(0);
    }

    RecordingUi ui;
    FakePop3Server pop3{"127.0.0.1"};
    FakeMailClient client;
    const ReservedPort localReservation;
    std::uint16_t localPort = localReservation.number();
};

TEST_F(ServerRestart, IdleServerIsBackAtItsNextPoll) {
    // Far longer than the listener's poll: an idle server ends at its next look at the flag,
    // long before the wait would run out.
    shellTimings.serverRestartWait = 2 * waitLimit();
    startServer();
    ASSERT_TRUE(waitUntil([] { return !TempWorkDir::readFile("testData.txt").empty(); }))
        << "the server loop runs";
    CServerDlg dialog;
    ModalScript script{press("OK")};
    dialog.OnRestartServer();
    // Said only when the wait for the server's end returned before it ran out.
    EXPECT_EQ(script.texts(), QStringList{"Server Restarted!"});
    EXPECT_FALSE(shutFlag);
    EXPECT_FALSE(restartHold);
    connectClient(client);
}

TEST_F(ServerRestart, SessionThatEndsWithinTheWaitIsWaitedFor) {
    pop3.on("NOOP\r\n", "+OK\r\n");
    startServer();
    connectClient(client);
    ASSERT_TRUE(waitUntil([] { return downloadSession.load(); }));
    // The mail client's next command comes while the button waits; the session ends with it.
    std::thread mailUser([&] {
        if (waitUntil([] { return shutFlag.load(); })) client.send("NOOP\r\n");
    });
    CServerDlg dialog;
    EXPECT_EQ(restart(dialog), "Server Restarted!");
    mailUser.join();
    EXPECT_TRUE(client.waitClosed());
    FakeMailClient next;
    connectClient(next);
}

TEST_F(ServerRestart, SessionThatOutlastsTheWaitLeavesTheServerDownUntilPressedAgain) {
    shellTimings.serverRestartWait = 1s;
    std::atomic<bool> answer{false};
    ASSERT_TRUE(startHeldSession([&] { return answer.load(); }));
    CServerDlg dialog;
    const QAbstractButton *restartButton = buttonOf(&dialog, "1021");
    const QAbstractButton *cancel = buttonOf(&dialog, "1");
    ASSERT_TRUE(restartButton && cancel);
    bool busyWhileWaiting = false;
    // At the first events that the wait handles.
    QTimer::singleShot(0, &dialog, [&] {
        busyWhileWaiting = !restartButton->isEnabled() && !cancel->isEnabled();
        dialog.show();
        dialog.reject(); // refused while the restart waits
        busyWhileWaiting = busyWhileWaiting && dialog.isVisible();
    });
    EXPECT_EQ(restart(dialog), "Didn't Restart. 5 second wait timed out.");
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_TRUE(restartButton->isEnabled());
    EXPECT_TRUE(shutFlag);
    EXPECT_TRUE(restartHold);
    EXPECT_TRUE(serverThread.running()) << "the session still runs";

    // The session ends with the reply it waits for, and with it the server thread.
    answer = true;
    ASSERT_TRUE(waitUntil([] { return !serverThread.running(); }));
    CHeadersView monitor;
    monitor.monitorTimerProc();
    monitor.monitorTimerProc();
    EXPECT_FALSE(serverThread.running()) << "the monitor timer does not start it";
    EXPECT_TRUE(shutFlag);

    EXPECT_EQ(restart(dialog), "Server Restarted!");
    EXPECT_FALSE(restartHold);
    FakeMailClient next;
    connectClient(next);
}

TEST_F(ServerRestart, WaitOnAHeldSessionKeepsTheWindowAnswering) {
    shellTimings.serverRestartWait = waitLimit();
    // The session ends only once the window has handled events behind the busy window: a wait
    // that held the window would outlast it.
    BusyWindowWatch busy;
    ASSERT_TRUE(startHeldSession([hold = busy.holdUntilSeen()] {
        hold();
        return true;
    }));
    CServerDlg dialog;
    dialog.show();
    EXPECT_EQ(restart(dialog), "Server Restarted!");
    EXPECT_EQ(busy.window(), QStringLiteral("busy Vexlo!"))
        << "the user sees that the restart waits";
    EXPECT_TRUE(busy.closeRefused());
    EXPECT_GE(busy.ticksBehindTheWindow(), BusyWindowWatch::kTicks);
}

TEST_F(ServerRestart, BeforeTheFirstStartTheButtonStartsTheServer) {
    ASSERT_FALSE(serverThread.running());
    CServerDlg dialog;
    EXPECT_EQ(restart(dialog), "Server Restarted!");
    EXPECT_FALSE(shutFlag);
    EXPECT_FALSE(restartHold);
    connectClient(client);
}

TEST_F(ServerRestart, FirstFocusIsOnRestartSoReturnRestarts) {
    CServerDlg dialog;
    dialog.show();
    QAbstractButton *restartButton = buttonOf(&dialog, "1021");
    ASSERT_NE(restartButton, nullptr);
    ASSERT_EQ(dialog.focusWidget(), restartButton);
    ModalScript script{press("OK")};
    QTest::keyClick(restartButton, Qt::Key_Return);
    EXPECT_EQ(script.texts(), QStringList{"Server Restarted!"});
    EXPECT_TRUE(dialog.isVisible()) << "Return did not close the dialog";
    connectClient(client);
}

TEST_F(ServerRestart, ServerWaitingForItsOwnWindowOnTheGuiThreadEndsInTime) {
    // The port-conflict dialog of the server thread is shown on the GUI thread, so the button's
    // wait must let it come up and be answered.
    CQtModalDialogs windows;
    Socket other = Socket::createTcp();
    ASSERT_TRUE(other.bind({kLoopbackIp, localPort}) && other.listen(1));
    const ReservedPort newReservation{1'025, 5'000};
    const std::uint16_t newPort = newReservation.number();
    startServer();
    CServerDlg dialog;
    ModalScript script{typeAndPress("1020", QString::number(newPort), "1"), press("OK")};
    dialog.OnRestartServer();
    ASSERT_EQ(script.answered(), 2);
    EXPECT_EQ(script.titles()[0], "WARNING: Server Port Conflict");
    EXPECT_EQ(script.texts()[1], "Server Restarted!");
    localPort = newPort;
    connectClient(client);
    // The server thread reaches the windows until it has ended: it ends before they go.
    EXPECT_TRUE(client.send("QUIT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
    stopServerThread();
}

class RestartCommand : public FrameTest {
protected:
    RestartCommand() {
        useFastServerTimings();
        POP3Settings settings;
        theDatabase->getPOP3Settings(settings);
        settings.localPort = localReservation.number();
        theDatabase->setPOP3Settings(settings);
        buildFrame();
    }
    ~RestartCommand() override { stopServerThread(); }

    const ReservedPort localReservation;
};

TEST_F(RestartCommand, OpensTheServerDialogWhichRestartsAndStaysOpen) {
    shutFlag = false;
    startServerThread();
    ModalScript script{[](QWidget *dialog) {
                           EXPECT_EQ(dialog->windowTitle(), "Server");
                           EXPECT_EQ(dialog->objectName(), "141");
                           EXPECT_EQ(dialog->parentWidget(), CMainFrame::instance());
                           const QAbstractButton *restart = buttonOf(dialog, "1021");
                           const QAbstractButton *cancel = buttonOf(dialog, "1");
                           if (!restart || !cancel) return;
                           EXPECT_EQ(restart->text(), "Restart Server");
                           EXPECT_EQ(cancel->text(), "Cancel");
                           EXPECT_FALSE(storeSemaphore.tryAcquireFor(0ms))
                               << "the command holds the store while the dialog is open";
                           press("1021")(dialog);
                       },
                       press("OK"), press("1")};
    frame->commandAction(8)->trigger();
    ASSERT_EQ(script.answered(), 3);
    EXPECT_EQ(script.texts()[1], "Server Restarted!");
    EXPECT_EQ(script.titles()[2], "Server") << "the dialog stays open after a restart";
    EXPECT_TRUE(serverThread.running());
    EXPECT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeSemaphore.release();
}

TEST_F(RestartCommand, DoesNothingWhileAFolderTestRunsOrTheStoreIsBusy) {
    ModalScript none;
    autoTestRunning = true;
    frame->commandAction(8)->trigger();
    autoTestRunning = false;
    holdStore();
    frame->commandAction(8)->trigger();
    EXPECT_EQ(none.answered(), 0);
    EXPECT_FALSE(shutFlag) << "no restart was started";
}

} // namespace
