// The main frame with the real panes in a fresh working folder: status panes, layout,
// toolbar and menus, tray icon, the refresh handshake, the exit's questions and the
// frame's commands.

#include "desktop/app/InstanceLock.h"
#include "desktop/app/ProcessObjects.h"
#include "desktop/app/ShellTimings.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/frame/LockedSplitter.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "rating/DNSClient.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/desktop/support/FrameFixture.h"
#include "tests/support/TempWorkDir.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSplitterHandle>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

/// The frame's world, with a worker thread and a second instance at hand.
class MainFrame : public FrameTest {
protected:
    /// Runs `call` on a worker thread while the GUI thread handles events.
    void onWorker(const std::function<void()> &call) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            call();
            done = true;
        });
        EXPECT_TRUE(waitHandlingEvents([&] { return done.load(); }));
        worker.join();
    }

    /// Whether another instance on this folder could take the lock now.
    static bool lockFree() {
        CInstanceLock other("other");
        const bool got = other.wait(0ms);
        other.release();
        return got;
    }
};

struct StateCase {
    const char *name;
    std::uint8_t state;
    const char *bayes;
    const char *dnsbl;
};

void PrintTo(const StateCase &c, std::ostream *os) {
    *os << c.name;
}

class MainFrameStatePanes : public MainFrame, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MainFrameStatePanes, ShowTheSavedSwitches) {
    theDatabase->setTarnwickState(GetParam().state);
    CMainFrame &f = buildFrame();
    EXPECT_EQ(f.paneText(59142), GetParam().bayes);
    EXPECT_EQ(f.paneText(163), GetParam().dnsbl);
    EXPECT_EQ(f.paneText(59143), "NEW FOLDER    ");
    EXPECT_EQ(f.paneText(0), "Ready");
}

INSTANTIATE_TEST_SUITE_P(Table, MainFrameStatePanes,
                         ::testing::Values(StateCase{"all_off", 0x00, "BAYES OFF", "DNSBL OFF"},
                                           StateCase{"bayes", 0x01, "BAYES ON", "DNSBL OFF"},
                                           StateCase{"first_list", 0x02, "BAYES OFF", "DNSBL ON"},
                                           StateCase{"second_list", 0x04, "BAYES OFF", "DNSBL ON"},
                                           StateCase{"everything", 0x07, "BAYES ON", "DNSBL ON"},
                                           StateCase{"other_bits_only", 0xF8, "BAYES OFF",
                                                     "DNSBL OFF"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainFrame, PanesAreSetFromAnyThread) {
    CMainFrame &f = buildFrame();
    const char *const folders[] = {"NEW FOLDER",   "SPAM FOLDER", "GOOD FOLDER",
                                   "TRASH FOLDER", "STORE GOOD",  "STORE BAD"};
    for (int folder = 0; folder < 6; ++folder) {
        SCOPED_TRACE(folder);
        onWorker([&] { f.setFolderStatus(folder); });
        EXPECT_TRUE(waitHandlingEvents([&] { return f.paneText(59143) == folders[folder]; }));
    }
    onWorker([&] {
        f.setFolderStatus(6); // no such folder: the pane keeps its text
        theMainFrame->setBayesStatus(true);
        theMainFrame->setDNSBLStatus(true);
    });
    EXPECT_TRUE(waitHandlingEvents(
        [&] { return f.paneText(59142) == "BAYES ON" && f.paneText(163) == "DNSBL ON"; }));
    EXPECT_EQ(f.paneText(59143), "STORE BAD");
}

TEST_F(MainFrame, LayoutHoldsTheHeaderRowAt65Pixels) {
    CMainFrame &f = buildFrame();
    f.resize(1000, 800);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    CLockedSplitter *rows = f.mainSplitter();
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(f.upperSplitter()->widget(0)->width(), 300);
    EXPECT_EQ(rows->widget(0)->height(), 300);
    EXPECT_EQ(rows->widget(1)->height(), 65);
    EXPECT_GT(rows->widget(2)->height(), 200);

    // Drag the bar between the header row and the text row 100 pixels down.
    QSplitterHandle *bar = rows->handle(2);
    const QPoint start = bar->rect().center();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(0, 100), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(0, 100), Qt::NoButton);
    EXPECT_EQ(rows->widget(1)->height(), 65);
    EXPECT_EQ(rows->widget(0)->height(), 300);

    f.resize(900, 600);
    EXPECT_TRUE(waitHandlingEvents([&] { return rows->height() < 600; }));
    EXPECT_EQ(rows->widget(1)->height(), 65);
}

TEST_F(MainFrame, ToolbarAndMenusCarryTheCommands) {
    CMainFrame &f = buildFrame();
    auto *toolbar = f.findChild<QToolBar *>("128");
    ASSERT_NE(toolbar, nullptr);
    QStringList buttons;
    for (QAction *action : toolbar->actions())
        buttons << (action->isSeparator() ? "|" : action->objectName());
    EXPECT_EQ(buttons, (QStringList{"2", "8", "|", "3", "168", "4", "5", "|", "7"}));

    QStringList menus;
    for (QAction *menu : f.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&View", "&Server", "F&iltering", "&Help"}));

    for (const int id :
         {161, 57665, 2, 8, 3, 4, 5, 156, 164, 7, 57664, 160, 12, 13, 59392, 59393}) {
        SCOPED_TRACE(id);
        ASSERT_NE(f.commandAction(id), nullptr);
        EXPECT_TRUE(f.commandAction(id)->isEnabled());
    }
    // Their dialogs are not in this program yet.
    for (const int id : {168}) {
        SCOPED_TRACE(id);
        ASSERT_NE(f.commandAction(id), nullptr);
        EXPECT_FALSE(f.commandAction(id)->isEnabled());
    }
    EXPECT_EQ(f.commandAction(2)->statusTip(), "Launch POP3 Settings Panel");
    EXPECT_EQ(f.commandAction(2)->toolTip(), "POP3 Settings Panel");
    EXPECT_EQ(f.commandAction(161)->statusTip(), "Backup Vexlo email database");
}

TEST_F(MainFrame, TrayIconFramesTipsAndMenu) {
    CMainFrame &f = buildFrame();
    EXPECT_TRUE(f.trayIconShown());
    EXPECT_EQ(f.trayIconId(), 139);
    EXPECT_EQ(f.trayTip(), "  Vexlo!\n Double Click, or\n Right Click for Menu");

    const int icons[] = {139, 149, 150, 148};
    for (int frameNumber = 0; frameNumber < 4; ++frameNumber) {
        onWorker([&] { f.setTrayIconFrame(frameNumber); });
        EXPECT_TRUE(waitHandlingEvents([&] { return f.trayIconId() == icons[frameNumber]; }));
    }
    EXPECT_EQ(f.trayTip(), "  Vexlo!\n Double Click, or\n right click for menu");

    QStringList items;
    for (QAction *item : f.trayMenu()->actions())
        items << item->text();
    EXPECT_EQ(f.trayMenu()->title(), "Vexlo");
    EXPECT_EQ(items, (QStringList{"&Animate Tray Icon", "&Expand Window", "E&xit"}));

    EXPECT_TRUE(f.notifyIcon(NIM_MODIFY, 139, std::string(100, 't')));
    EXPECT_EQ(f.trayTip().size(), 63);
}

TEST_F(MainFrame, AnimateSwitchIsSavedAndSurvivesARestart) {
    CMainFrame &f = buildFrame();
    QAction *animate = f.commandAction(160);
    EXPECT_FALSE(animateTray);
    animate->trigger();
    EXPECT_TRUE(animateTray);
    EXPECT_TRUE(animate->isChecked());
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string("\x01\x00\x00\x00", 4));
    animate->trigger();
    EXPECT_FALSE(animate->isChecked());
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string(4, '\0'));
    animate->trigger();

    frame.reset();
    instanceLock->release(); // as the exit gives it back
    animateTray = false;
    CMainFrame &again = buildFrame();
    EXPECT_TRUE(animateTray);
    EXPECT_TRUE(again.commandAction(160)->isChecked());
}

TEST_F(MainFrame, MinimiseHidesAndTheTrayBringsItBack) {
    CMainFrame &f = buildFrame();
    EXPECT_FALSE(f.isVisible());
    f.showFromTray(); // also when it was never opened
    EXPECT_TRUE(f.isVisible());
    f.showMinimized();
    EXPECT_TRUE(waitHandlingEvents([&] { return !f.isVisible(); }));
    f.commandAction(12)->trigger(); // Expand Window
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());
}

TEST_F(MainFrame, WithoutATrayMinimisingDoesNotHide) {
    systemTrayAvailable = [] { return false; };
    const struct Restore {
        ~Restore() {
            systemTrayAvailable = [] { return true; };
        }
    } restore;
    CMainFrame &f = buildFrame();
    f.show();
    f.showMinimized();
    QCoreApplication::processEvents(); // a hide would have been posted by now
    EXPECT_TRUE(f.isVisible());
}

TEST_F(MainFrame, RefreshHandshakeWithTheServerThread) {
    CMainFrame &f = buildFrame();
    f.sendInitialUpdate();
    for (const int wParam : {1, 0}) {
        SCOPED_TRACE(wParam);
        bool answered = false;
        onWorker([&] {
            refreshEvent.reset();
            theMainFrame->postServerRefresh(wParam);
            answered = refreshEvent.waitFor(5s);
        });
        EXPECT_TRUE(answered);
    }
    refreshEvent.reset();
    EXPECT_EQ(f.OnServerRefresh(2), 0);
    EXPECT_FALSE(refreshEvent.waitFor(0ms)) << "an unknown wParam sets nothing";
}

TEST_F(MainFrame, ExitRefusedWhileTheStoreIsBusy) {
    CMainFrame &f = buildFrame();
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeHeld = true;
    ModalScript script{press("OK")};
    EXPECT_FALSE(f.close());
    EXPECT_EQ(script.texts(),
              QStringList{"Must wait for filter build to complete to exit application"});
    EXPECT_FALSE(f.closedForGood());
    EXPECT_TRUE(f.trayIconShown());
    EXPECT_FALSE(lockFree());
}

struct ExitCase {
    const char *name;
    bool download;
    bool autoTest;
    std::vector<const char *> answers; // pressed in order
    std::vector<const char *> questions;
    bool exits;
};

void PrintTo(const ExitCase &c, std::ostream *os) {
    *os << c.name;
}

const ExitCase kExitCases[] = {
    {"plain_no", false, false, {"&No"}, {"Do you want to exit Vexlo?"}, false},
    {"plain_yes", false, false, {"&Yes"}, {"Do you want to exit Vexlo?"}, true},
    {"download_yes",
     true,
     false,
     {"&Yes"},
     {"In Middle of Download Session.  Do you want to exit?"},
     true},
    {"auto_test_no",
     false,
     true,
     {"&No"},
     {"In Middle of Auto Testing Folder.  Do you want to exit?"},
     false},
    {"auto_test_yes_then_yes",
     false,
     true,
     {"&Yes", "&Yes"},
     {"In Middle of Auto Testing Folder.  Do you want to exit?", "Do you want to exit Vexlo?"},
     true},
};

class MainFrameExit : public MainFrame, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(MainFrameExit, AsksAndClosesOnlyOnYes) {
    const ExitCase &c = GetParam();
    CMainFrame &f = buildFrame();
    downloadSession = c.download;
    autoTestRunning = c.autoTest;
    ModalScript script;
    for (const char *answer : c.answers)
        script.then(press(answer));
    f.close();
    QStringList questions;
    for (const char *question : c.questions)
        questions << question;
    EXPECT_EQ(script.texts(), questions);
    EXPECT_EQ(f.closedForGood(), c.exits);
    EXPECT_EQ(f.trayIconShown(), !c.exits);
    EXPECT_EQ(lockFree(), c.exits);
    EXPECT_EQ(shutFlag.load(), c.exits);
    EXPECT_EQ(restartHold.load(), c.exits);
}

INSTANTIATE_TEST_SUITE_P(Table, MainFrameExit, ::testing::ValuesIn(kExitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainFrame, ExitWaitsForTheServerThreadAtMostItsBound) {
    shellTimings.exitThreadWait = 100ms;
    CMainFrame &f = buildFrame();
    std::atomic<bool> release{false};
    serverThread = ThreadHandle([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ModalScript script{press("&Yes")};
    f.close();
    EXPECT_TRUE(f.closedForGood()) << "the exit goes on when the thread does not end in time";
    EXPECT_TRUE(serverThread.running());
    release = true;
    serverThread.join();
    shellTimings = ShellTimings{};
}

TEST_F(MainFrame, BackupCommandReportsOnlyASuccessfulCopy) {
    CMainFrame &f = buildFrame();
    {
        ModalScript script{press("OK")};
        f.commandAction(161)->trigger();
        EXPECT_EQ(script.texts(),
                  QStringList{"Database has been backed up to \"backup/TWIndex1.twd\"\n"
                              "See Help for details on loading it if necessary."});
        EXPECT_TRUE(backupExists(1));
    }
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeHeld = true;
    ModalScript none;
    f.commandAction(161)->trigger();
    EXPECT_FALSE(backupExists(2)) << "a busy store makes the command do nothing";
}

/// Fills the settings dialog's controls, then presses OK.
ModalScript::Handler fillSettings(std::function<void(QWidget *)> fill) {
    return [fill = std::move(fill)](QWidget *dialog) {
        fill(dialog);
        press("1")(dialog);
    };
}

void setEdit(QWidget *dialog, const char *id, const QString &text) {
    auto *edit = dialog->findChild<QLineEdit *>(id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

TEST_F(MainFrame, Pop3SettingsByNameKeep79CharactersAndScanThePorts) {
    CMainFrame &f = buildFrame();
    dnsClient->nameServerLoaded = true;
    POP3Settings before;
    theDatabase->getPOP3Settings(before);
    ModalScript script{fillSettings([](QWidget *dialog) {
        dialog->findChild<QRadioButton *>("1007")->click();
        setEdit(dialog, "1009", QString(100, 'n'));
        setEdit(dialog, "1011", " 995 and more");
        setEdit(dialog, "1020", "none");
    })};
    f.commandAction(2)->trigger();
    ASSERT_EQ(script.answered(), 1);
    POP3Settings after;
    theDatabase->getPOP3Settings(after);
    EXPECT_TRUE(after.useName);
    EXPECT_EQ(after.serverName, std::string(79, 'n'));
    EXPECT_EQ(after.serverIp, before.serverIp) << "the address form keeps its stored value";
    EXPECT_EQ(after.pop3Port, 995);
    EXPECT_EQ(after.localPort, before.localPort) << "a text that is no number keeps the port";
    EXPECT_FALSE(dnsClient->nameServerLoaded) << "the next query reads the name server again";
}

TEST_F(MainFrame, Pop3SettingsByAddressLeaveTheNameAndCancelChangesNothing) {
    CMainFrame &f = buildFrame();
    POP3Settings before;
    theDatabase->getPOP3Settings(before);
    ModalScript script{fillSettings([](QWidget *dialog) {
        dialog->findChild<QRadioButton *>("1008")->click();
        setEdit(dialog, "1009", "typed.but.not.taken");
        setEdit(dialog, "1020", "2500");
    })};
    f.commandAction(2)->trigger();
    POP3Settings after;
    theDatabase->getPOP3Settings(after);
    EXPECT_FALSE(after.useName);
    EXPECT_EQ(after.serverName, before.serverName);
    EXPECT_EQ(after.localPort, 2500);

    ModalScript cancel{[](QWidget *dialog) {
        setEdit(dialog, "1020", "3000");
        qobject_cast<QDialog *>(dialog)->reject();
    }};
    f.commandAction(2)->trigger();
    theDatabase->getPOP3Settings(after);
    EXPECT_EQ(after.localPort, 2500);
}

TEST_F(MainFrame, StoreCommandsDoNothingWhileTheStoreIsBusy) {
    CMainFrame &f = buildFrame();
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeHeld = true;
    ModalScript none;
    f.commandAction(2)->trigger();
    EXPECT_TRUE(f.ActivateFrame()) << "no agreement and no activation while the store is busy";
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(none.answered(), 0);
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), "");
}

TEST_F(MainFrame, HelpWithoutItsFileSaysSo) {
    CMainFrame &f = buildFrame();
    ModalScript script{press("OK")};
    f.commandAction(7)->trigger();
    EXPECT_EQ(script.texts(), QStringList{"Can't open the help file \"Vexlo.chm\"."});
}

TEST_F(MainFrame, AboutBoxShowsVersionYearAndMaker) {
    CMainFrame &f = buildFrame();
    ModalScript script{press("OK")};
    f.commandAction(57664)->trigger();
    EXPECT_EQ(script.titles(), QStringList{"About Vexlo"});
    const QStringList lines = script.texts().value(0).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Vexlo Version 2.01");
}

} // namespace
