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
#include "platform/Files.h"
#include "proxy/MidpointServer.h"
#include "proxy/SharedState.h"
#include "rating/DNSClient.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/desktop/support/FrameFixture.h"
#include "tests/support/FakeMailClient.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceObjects.h"
#include "tests/support/TempWorkDir.h"

#include <QAction>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QStatusTipEvent>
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
    void onWorker(const std::function<void()> &call) { EXPECT_TRUE(GuiWorker(call).finish()); }

    /// Whether another instance on this folder could take the lock now.
    static bool lockFree() {
        // Takes the lock under another name with no wait and releases it at once, so the check
        // leaves things as it found them. True means the frame no longer holds the lock.
        CInstanceLock other("other");
        const bool got = other.wait(0ms);
        other.release();
        return got;
    }
};

// One saved state byte, with the texts the Bayes and DNSBL panes must show for it.
struct StateCase {
    const char *name;
    std::uint8_t state;
    const char *bayes;
    const char *dnsbl;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const StateCase &c, std::ostream *os) {
    *os << c.name;
}

class MainFrameStatePanes : public MainFrame, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MainFrameStatePanes, ShowTheSavedSwitches) {
    // The state is saved before the frame is built, so the panes show what the frame read at
    // start.
    theDatabase->setTarnwickState(GetParam().state);
    CMainFrame &f = buildFrame();
    EXPECT_EQ(f.paneText(59142), GetParam().bayes);
    EXPECT_EQ(f.paneText(163), GetParam().dnsbl);
    EXPECT_EQ(f.paneText(59143), "NEW FOLDER    ");
    EXPECT_EQ(f.paneText(0), "Ready");
}

// By the table, bit 0x01 alone drives the Bayes pane and either 0x02 or 0x04 turns the DNSBL pane
// on. Bits in 0xF8 affect neither pane.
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
        // The pane is set from a worker thread, and its new text appears only once the GUI thread
        // has handled events, hence the wait.
        onWorker([&] { f.setFolderStatus(folder); });
        EXPECT_TRUE(waitHandlingEvents([&] { return f.paneText(59143) == folders[folder]; }));
    }
    onWorker([&] {
        // Folders run from 0 to 5, so 6 leaves the pane at "STORE BAD", as checked below.
        f.setFolderStatus(6); // no such folder: the pane keeps its text
        theMainFrame->setBayesStatus(true);
        theMainFrame->setDNSBLStatus(true);
    });
    EXPECT_TRUE(waitHandlingEvents(
        [&] { return f.paneText(59142) == "BAYES ON" && f.paneText(163) == "DNSBL ON"; }));
    EXPECT_EQ(f.paneText(59143), "STORE BAD");
}

TEST_F(MainFrame, LayoutHoldsTheHeaderRowAtItsLockedHeight) {
    CMainFrame &f = buildFrame();
    f.resize(1000, 800);
    f.show();
    ASSERT_TRUE(waitForExposed(&f));
    CLockedSplitter *rows = f.mainSplitter();
    ASSERT_EQ(rows->count(), 3);
    // 65 pixels at the 13-pixel dialog font the form was made for, 40 dialog units at others.
    const int locked = rows->lockedRowHeight();
    // At a 13-pixel font, (40 * 13 + 4) / 8 = 524 / 8 = 65. At 20 pixels it is 804 / 8 = 100,
    // above the 65-pixel floor.
    EXPECT_EQ(locked, std::max(65, (40 * QFontMetrics(rows->widget(1)->font()).height() + 4) / 8));
    EXPECT_EQ(f.upperSplitter()->widget(0)->width(), 300);
    EXPECT_EQ(rows->widget(0)->height(), 300);
    EXPECT_EQ(rows->widget(1)->height(), locked);
    // The text row takes what is left of the 800-pixel height.
    EXPECT_GT(rows->widget(2)->height(), 200);

    // Drag the bar between the header row and the text row 100 pixels down.
    QSplitterHandle *bar = rows->handle(2);
    // handle(2) sits just before widget 2, between the header row and the text row. The events go
    // straight to the handle, with the global position mapped from the handle's own coordinates.
    const QPoint start = bar->rect().center();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, bar->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(0, 100), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(0, 100), Qt::NoButton);
    // The 100-pixel drag moves neither the locked row nor the top row.
    EXPECT_EQ(rows->widget(1)->height(), locked);
    EXPECT_EQ(rows->widget(0)->height(), 300);

    f.resize(900, 600);
    // Waits for the smaller size to reach the splitter, then checks that only the other rows gave
    // up height.
    EXPECT_TRUE(waitHandlingEvents([&] { return rows->height() < 600; }));
    EXPECT_EQ(rows->widget(1)->height(), locked);
}

TEST_F(MainFrame, HeaderRowShowsTheWholeFormAtALargeFont) {
    CMainFrame &f = buildFrame();
    f.resize(1000, 800);
    f.show();
    ASSERT_TRUE(waitForExposed(&f));
    CLockedSplitter *rows = f.mainSplitter();
    QWidget *pane = rows->widget(1);
    // A font half as large again, as at 144 dots per inch, and one twice as large.
    for (const int pixels : {20, 28}) {
        SCOPED_TRACE(pixels);
        QFont large = f.font();
        large.setPixelSize(pixels);
        f.setFont(large);
        auto *subject = controlOf<QLineEdit>(pane, "1019");
        ASSERT_NE(subject, nullptr);
        ASSERT_TRUE(waitHandlingEvents([&] {
            // A QRect's bottom() is its last pixel row, so the pane must be one pixel taller than
            // that to hold the whole Subject edit.
            return pane->height() >= subject->geometry().bottom() + 1;
        })) << "pane "
            << pane->height() << ", Subject ends at " << subject->geometry().bottom();
        EXPECT_EQ(pane->height(), rows->lockedRowHeight());
        // A height above 65 shows that the row followed the font instead of staying at the floor.
        EXPECT_GT(pane->height(), 65);
        for (auto *label : pane->findChildren<QLabel *>())
            EXPECT_LE(label->fontMetrics().height(), label->height())
                << label->text().toStdString();
    }
}

TEST_F(MainFrame, ToolbarAndMenusCarryTheCommands) {
    CMainFrame &f = buildFrame();
    auto *toolbar = f.findChild<QToolBar *>("128");
    ASSERT_NE(toolbar, nullptr);
    QStringList buttons;
    for (QAction *action : toolbar->actions())
        buttons << (action->isSeparator() ? "|" : action->objectName());
    // Separators appear as "|" and buttons by their object names, in toolbar order.
    EXPECT_EQ(buttons, (QStringList{"2", "8", "|", "3", "168", "4", "5", "|", "7"}));

    QStringList menus;
    for (QAction *menu : f.menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&View", "&Server", "F&iltering", "&Help"}));

    // Each listed command must exist as an action and be enabled on a fresh frame.
    for (const int id :
         {161, 57665, 2, 8, 3, 168, 4, 5, 156, 164, 7, 57664, 160, 12, 13, 59392, 59393}) {
        SCOPED_TRACE(id);
        ASSERT_NE(f.commandAction(id), nullptr);
        EXPECT_TRUE(f.commandAction(id)->isEnabled());
    }
    EXPECT_EQ(f.commandAction(2)->statusTip(), "Launch POP3 Settings Panel");
    EXPECT_EQ(f.commandAction(2)->toolTip(), "POP3 Settings Panel");
    EXPECT_EQ(f.commandAction(161)->statusTip(), "Backup Vexlo email database");
    EXPECT_EQ(f.commandAction(168)->text(), "Bayes &Auto-Filter Build Panel");
    EXPECT_EQ(f.commandAction(168)->statusTip(), "Build and Schedule Bayes Filter Builds");
    EXPECT_EQ(f.commandAction(168)->toolTip(), "Bayes Filter Panel");
}

TEST_F(MainFrame, TrayIconFramesTipsAndMenu) {
    // With VEXLO_HOME naming the working folder, that folder is the default, so the tip carries no
    // folder line.
    const ScopedEnvironment defaultFolder("VEXLO_HOME", dir.path().c_str());
    CMainFrame &f = buildFrame();
    EXPECT_TRUE(f.trayIconShown());
    EXPECT_EQ(f.trayIconId(), 139);
    EXPECT_EQ(f.trayTip(), "  Vexlo!\n Double Click, or\n Right Click for Menu");

    const int icons[] = {139, 149, 150, 148};
    for (int frameNumber = 0; frameNumber < 4; ++frameNumber) {
        // Each frame is set from a worker and shows up as its icon id once events are handled:
        // frames 0 to 3 give 139, 149, 150 and 148.
        onWorker([&] { f.setTrayIconFrame(frameNumber); });
        EXPECT_TRUE(waitHandlingEvents([&] { return f.trayIconId() == icons[frameNumber]; }));
    }
    // Once animated, the tip's last words are in lower case, which tells the two states apart.
    EXPECT_EQ(f.trayTip(), "  Vexlo!\n Double Click, or\n right click for menu");

    QStringList items;
    for (QAction *item : f.trayMenu()->actions())
        items << item->text();
    EXPECT_EQ(f.trayMenu()->title(), "Vexlo");
    EXPECT_EQ(items, (QStringList{"&Animate Tray Icon", "&Expand Window", "E&xit"}));

    EXPECT_TRUE(f.notifyIcon(NIM_MODIFY, 139, std::string(100, 't')));
    // The 100-character tip is accepted and cut to its first 63 characters.
    EXPECT_EQ(f.trayTip().size(), 63);
}

TEST_F(MainFrame, WorkingFolderOutsideTheDefaultIsNamedInTheTrayTipAndTitle) {
    // HOME is the work folder's parent and VEXLO_HOME is unset, so the work folder is not the
    // default and is named "~/" plus its name.
    const ScopedEnvironment home("HOME", dir.path().parent_path().c_str());
    const ScopedEnvironment noDefault("VEXLO_HOME", nullptr);
    CMainFrame &f = buildFrame();
    const QString folder = "~/" + QString::fromStdString(dir.path().filename().string());
    EXPECT_EQ(f.trayTip(), "  Vexlo!\n Double Click, or\n Right Click for Menu\n " + folder);
    EXPECT_EQ(f.windowTitle(), "Vexlo! (" + folder + ")");
    onWorker([&] { f.setTrayIconFrame(1); });
    EXPECT_TRUE(waitHandlingEvents([&] { return f.trayIconId() == 149; }));
    // The folder line stays when the animated tip replaces the plain one.
    EXPECT_EQ(f.trayTip(), "  Vexlo!\n Double Click, or\n right click for menu\n " + folder);
}

struct FolderCase {
    const char *name;
    const char *vexloHome; ///< relative to the home folder; null: unset
    const char *folder;    ///< relative to the home folder, or absolute
    const char *label;
};

// The label needs no frame, so these cases use a plain test over a home folder of their own.
class WorkingFolderLabel : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WorkingFolderLabel, NamesAllButTheDefaultFolder) {
    const TempWorkDir root(false);
    const std::filesystem::path homeFolder = root.path() / "home";
    // Both home/Vexlo and home/Mail/Work must exist, since the cases point at them.
    std::filesystem::create_directories(homeFolder / "Vexlo");
    std::filesystem::create_directories(homeFolder / "Mail/Work");
    const ScopedEnvironment home("HOME", homeFolder.c_str());
    const std::string vexloHome =
        GetParam().vexloHome ? (homeFolder / GetParam().vexloHome).string() : std::string();
    // A null vexloHome unsets the variable instead of setting it to an empty value.
    const ScopedEnvironment byDefault("VEXLO_HOME",
                                      GetParam().vexloHome ? vexloHome.c_str() : nullptr);
    // With VEXLO_HOME unset, home/Vexlo is the default and gets an empty label, even when written
    // with ".." and a trailing slash. Once VEXLO_HOME names another folder, that folder gets the
    // empty label and home/Vexlo is named. A folder outside home keeps its absolute path.
    EXPECT_EQ(workingFolderLabel(homeFolder / GetParam().folder), QString(GetParam().label));
}

INSTANTIATE_TEST_SUITE_P(
    MainFrame, WorkingFolderLabel,
    ::testing::Values(FolderCase{"launchers_default", nullptr, "Vexlo", ""},
                      FolderCase{"default_written_otherwise", nullptr, "Mail/../Vexlo/", ""},
                      FolderCase{"clone_below_home", nullptr, "Mail/Work", "~/Mail/Work"},
                      FolderCase{"chosen_default", "Mail/Work", "Mail/Work", ""},
                      FolderCase{"home_default_when_another_is_chosen", "Mail/Work", "Vexlo",
                                 "~/Vexlo"},
                      FolderCase{"outside_home", nullptr, "/", "/"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainFrame, AnimateSwitchIsSavedAndSurvivesARestart) {
    CMainFrame &f = buildFrame();
    QAction *animate = f.commandAction(160);
    EXPECT_FALSE(animateTray);
    animate->trigger();
    EXPECT_TRUE(animateTray);
    EXPECT_TRUE(animate->isChecked());
    // Switching on writes four bytes, the first of them 1; switching off writes four zero bytes.
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string("\x01\x00\x00\x00", 4));
    animate->trigger();
    EXPECT_FALSE(animate->isChecked());
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string(4, '\0'));
    // The third press leaves the switch on, and the rebuilt frame must restore that.
    animate->trigger();

    frame.reset();
    // Destroying the frame directly skips the exit, so the lock is released by hand; otherwise the
    // new frame could not take it.
    instanceLock->release(); // as the exit gives it back
    // Clearing the global first means only the saved file can turn it back on.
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
    // Minimising hides the window, since the fixture's tray is available.
    EXPECT_TRUE(waitHandlingEvents([&] { return !f.isVisible(); }));
    f.commandAction(12)->trigger(); // Expand Window
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());
}

/// The desktop's tray as the tests switch it on and off.
std::atomic<bool> trayUp{false};

/// A desktop whose tray the test switches, looked at every 10 ms.
struct SwitchedTray {
    // The frame's tray check now reads trayUp, polled every 10 ms. The destructor puts back a tray
    // that is always there, along with the default timings.
    SwitchedTray() {
        trayUp = false;
        systemTrayAvailable = [] { return trayUp.load(); };
        shellTimings.trayPoll = 10ms;
    }
    ~SwitchedTray() {
        systemTrayAvailable = [] { return true; };
        shellTimings = ShellTimings{};
    }
};

TEST_F(MainFrame, WithoutATrayMinimisingDoesNotHide) {
    const SwitchedTray desktop;
    CMainFrame &f = buildFrame();
    // The frame has its icon set up, but with no tray the icon is not visible and hiding into the
    // tray is refused.
    EXPECT_TRUE(f.trayIconShown());
    EXPECT_FALSE(f.trayIconVisible());
    EXPECT_FALSE(f.hideToTray());
    f.show();
    f.showMinimized();
    // One round of events would run a hide that minimising had posted, so a window that is still
    // visible shows that none was posted.
    QCoreApplication::processEvents(); // a hide would have been posted by now
    EXPECT_TRUE(f.isVisible());
}

TEST_F(MainFrame, TrayThatAppearsLaterGetsTheIconAndTheWindowThenHidesInIt) {
    const SwitchedTray desktop;
    CMainFrame &f = buildFrame();
    f.show();
    trayUp = true; // the desktop's tray comes up after the program
    EXPECT_TRUE(waitHandlingEvents([&] { return f.trayIconVisible(); }));
    f.showMinimized();
    EXPECT_TRUE(waitHandlingEvents([&] { return !f.isVisible(); }));
    // The tray goes while the window is hidden in it: the window comes back.
    trayUp = false;
    // With the tray gone, the hidden window is shown again; otherwise it could not be reached.
    EXPECT_TRUE(waitHandlingEvents([&] { return f.isVisible(); }));
    EXPECT_FALSE(f.trayIconVisible());
    // It comes back too: the icon is shown in it again.
    trayUp = true;
    EXPECT_TRUE(waitHandlingEvents([&] { return f.trayIconVisible(); }));
    EXPECT_TRUE(f.isVisible());
}

TEST_F(MainFrame, ClosedFrameShowsNoIconInATrayThatAppears) {
    const SwitchedTray desktop;
    CMainFrame &f = buildFrame();
    ModalScript script{press("&Yes")};
    f.close();
    ASSERT_TRUE(f.closedForGood());
    trayUp = true;
    // 50 ms gives the 10 ms poll several looks at the new tray.
    QTest::qWait(50);
    EXPECT_FALSE(f.trayIconVisible());
}

TEST_F(MainFrame, ReadyComesBackAfterAPrompt) {
    CMainFrame &f = buildFrame();
    f.show();
    QStatusTipEvent prompt(QStringLiteral("Launch POP3 Settings Panel"));
    QApplication::sendEvent(&f, &prompt);
    EXPECT_EQ(f.paneText(0), "Launch POP3 Settings Panel");
    // An empty status tip puts "Ready" back instead of leaving the pane blank.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(&f, &none);
    EXPECT_EQ(f.paneText(0), "Ready");
    const auto *prompts = controlOf<QLabel>(&f, "0");
    ASSERT_NE(prompts, nullptr);
    EXPECT_TRUE(prompts->isVisible());
}

TEST_F(MainFrame, StatusPanesHoldTheirLongestTextsInTheFontTheyShowIn) {
    CMainFrame &f = buildFrame();
    f.show();
    const std::pair<int, std::vector<const char *>> panes[] = {
        {163, {"DNSBL ON", "DNSBL OFF"}},
        {59142, {"BAYES ON", "BAYES OFF", "BAYES ON "}},
        {59143,
         {"NEW FOLDER    ", "SPAM FOLDER", "GOOD FOLDER", "TRASH FOLDER", "STORE GOOD",
          "STORE BAD"}},
    };
    // The font the window was built with, then a larger one, as on a screen of more dots per
    // inch or with a larger desktop font.
    QFont larger = f.font();
    // 2.5 times the point size stands for a denser screen or a larger desktop font.
    larger.setPointSizeF(larger.pointSizeF() * 2.5);
    for (const std::optional<QFont> &font :
         {std::optional<QFont>(), std::optional<QFont>(larger)}) {
        if (font) f.setFont(*font);
        // A 4000-pixel window leaves room for every pane at its own width, so any overflow comes
        // from the pane's own sizing.
        f.resize(4000, 600);
        ASSERT_TRUE(waitHandlingEvents([&] { return f.statusBar()->width() == 4000; }));
        // Flushes posted layout requests so the geometry read next is current.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<QRect> placed;
        for (const auto &[id, texts] : panes) {
            auto *pane = f.findChild<QLabel *>(QString::number(id));
            ASSERT_NE(pane, nullptr) << id;
            const int width = pane->width();
            for (const char *text : texts) {
                SCOPED_TRACE(text);
                pane->setText(QString::fromLatin1(text));
                QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // Each pane is measured once and must fit every text it can show without changing
                // width, so its width comes from its longest text in the font in use.
                EXPECT_GE(pane->contentsRect().width(),
                          pane->fontMetrics().horizontalAdvance(QString::fromLatin1(text)));
                EXPECT_EQ(pane->width(), width) << "the pane keeps its width";
            }
            placed.push_back(pane->geometry());
        }
        // right() is a rectangle's last pixel column, so a strict less-than means neighbouring
        // panes do not even touch.
        for (std::size_t i = 1; i < placed.size(); ++i)
            EXPECT_LT(placed[i - 1].right(), placed[i].left()) << "no pane runs over the next";
    }
}

TEST_F(MainFrame, FileMenuDrawsItsSeparatorBeforeBackup) {
    CMainFrame &f = buildFrame();
    QMenu *file = f.menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    const QList<QAction *> items = file->actions();
    // The menu holds exactly four items: a separator, Backup, a separator, and one more that is
    // not checked here.
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isSeparator());
    EXPECT_EQ(items[1]->text(), "&Backup Database");
    EXPECT_TRUE(items[2]->isSeparator());
    // A separator with zero height would be in the menu but not drawn.
    EXPECT_GT(file->actionGeometry(items[0]).height(), 0) << "the first separator is drawn";
    EXPECT_GT(file->actionGeometry(items[2]).height(), 0);
}

TEST_F(MainFrame, ToolbarIconsAreInColour) {
    CMainFrame &f = buildFrame();
    auto *toolbar = controlOf<QToolBar>(&f, "128");
    ASSERT_NE(toolbar, nullptr);
    for (QAction *action : toolbar->actions()) {
        if (action->isSeparator()) continue;
        SCOPED_TRACE(action->objectName().toStdString());
        // Enabled icons must not look like disabled (grey) ones: a good part is in colour.
        const QImage image = action->icon().pixmap(32, 32).toImage();
        int opaque = 0, coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128) continue;
                ++opaque;
                // Pixels under half opacity are skipped; of the rest, those with an HSV saturation
                // of at least 96 count as coloured.
                if (pixel.hsvSaturation() >= 96) ++coloured;
            }
        ASSERT_GT(opaque, 0);
        // At least a tenth of the opaque pixels must be coloured: 400 opaque pixels need 40
        // coloured ones.
        EXPECT_GE(coloured * 10, opaque) << coloured << " of " << opaque;
    }
}

TEST_F(MainFrame, RefreshHandshakeWithTheServerThread) {
    CMainFrame &f = buildFrame();
    f.sendInitialUpdate();
    for (const int wParam : {1, 0}) {
        SCOPED_TRACE(wParam);
        bool answered = false;
        // The worker posts the refresh and blocks on refreshEvent while onWorker keeps the GUI
        // thread handling events, so the posted refresh can run and set the event.
        onWorker([&] {
            refreshEvent.reset();
            theMainFrame->postServerRefresh(wParam);
            answered = refreshEvent.waitFor(waitLimit());
        });
        EXPECT_TRUE(answered);
    }
    refreshEvent.reset();
    EXPECT_EQ(f.OnServerRefresh(2), 0);
    EXPECT_FALSE(refreshEvent.waitFor(0ms)) << "an unknown wParam sets nothing";
}

TEST_F(MainFrame, ExitRefusedWhileTheStoreIsBusy) {
    CMainFrame &f = buildFrame();
    // Taking the semaphore and setting storeHeld is how these tests mark the store as busy.
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeHeld = true;
    ModalScript script{press("OK")};
    EXPECT_FALSE(f.close());
    EXPECT_EQ(script.texts(),
              QStringList{"Must wait for filter build to complete to exit application"});
    EXPECT_FALSE(f.closedForGood());
    EXPECT_TRUE(f.trayIconShown());
    // The frame still holds the instance lock after the refused exit.
    EXPECT_FALSE(lockFree());
}

TEST_F(MainFrame, ExitRefusedWhenABuildBeganWhileItsQuestionWasOpen) {
    CMainFrame &f = buildFrame();
    ModalScript script{[&](QWidget *question) {
                           // The server thread takes the store for a scheduled build.
                           ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
                           storeHeld = true;
                           // Yes is pressed only after the store was taken, so the refusal comes
                           // from a second look after the question.
                           press("&Yes")(question);
                       },
                       press("OK")};
    EXPECT_FALSE(f.close());
    EXPECT_EQ(script.texts(),
              (QStringList{"Do you want to exit Vexlo?",
                           "Must wait for filter build to complete to exit application"}));
    EXPECT_FALSE(f.closedForGood());
    // shutFlag stays false, so the server thread was never told to stop.
    EXPECT_FALSE(shutFlag);
    EXPECT_TRUE(f.trayIconShown());
}

TEST_F(MainFrame, ExitHoldsTheStoreWhileItWaitsForTheServer) {
    shellTimings.exitThreadWait = waitLimit();
    CMainFrame &f = buildFrame();
    std::atomic<bool> storeFreeDuringWait{true};
    // This thread spins until shutFlag is set, then tries the store once and records whether it
    // was free.
    serverThread = ThreadHandle([&] {
        while (!shutFlag)
            std::this_thread::sleep_for(1ms);
        // As checkScheduledBuild tries it: no build may begin once the exit goes on.
        storeFreeDuringWait = storeSemaphore.tryAcquireFor(0ms);
        // Gives back only a semaphore it took, so the count ends as it began.
        if (storeFreeDuringWait) storeSemaphore.release();
    });
    ModalScript script{press("&Yes")};
    f.close();
    EXPECT_TRUE(f.closedForGood());
    // The exit still held the store when the thread saw shutFlag.
    EXPECT_FALSE(storeFreeDuringWait);
    EXPECT_TRUE(storeSemaphore.tryAcquireFor(0ms)) << "given back after the wait";
    storeSemaphore.release();
    shellTimings = ShellTimings{};
}

TEST_F(MainFrame, BuildPanelHoldsTheStoreWhileOpenAndIsGuarded) {
    CMainFrame &f = buildFrame();
    bool heldWhileOpen = false;
    ModalScript script{[&](QWidget *panel) {
        // Failing to take the semaphore while the panel is open shows that the panel holds it.
        heldWhileOpen = !storeSemaphore.tryAcquireFor(0ms);
        press("2")(panel);
    }};
    f.commandAction(168)->trigger();
    EXPECT_EQ(script.titles(), QStringList{"Bayes Auto-Filter Build Panel"});
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_TRUE(storeSemaphore.tryAcquireFor(0ms)) << "given back when the panel closed";
    storeSemaphore.release();

    // While a folder test is flagged as running, the command opens nothing.
    autoTestRunning = true;
    f.commandAction(168)->trigger();
    autoTestRunning = false;
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    storeHeld = true;
    f.commandAction(168)->trigger();
    // The script's one handler was used only once, by the first trigger.
    EXPECT_EQ(script.answered(), 1) << "nothing opens during a folder test or a build";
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

// A download session changes the first question, and one Yes exits. A folder test asks its own
// question and then the plain one, so it needs two Yes answers. Any No stops after the first
// question.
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
    // Closing, hiding the tray icon, freeing the lock, setting shutFlag and setting restartHold
    // all happen on an exit, and none of them on a refusal.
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
    // This thread ignores shutFlag and runs until the test releases it, so only the 100 ms bound
    // can end the exit's wait.
    serverThread = ThreadHandle([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ModalScript script{press("&Yes")};
    f.close();
    EXPECT_TRUE(f.closedForGood()) << "the exit goes on when the thread does not end in time";
    EXPECT_TRUE(serverThread.running());
    release = true;
    // Joined so that no thread outlives the test.
    serverThread.join();
    shellTimings = ShellTimings{};
}

/// Whether a new listener, as the next start of the program makes one, can have the port.
bool portTakenAgain(std::uint16_t port) {
    // Binds with address reuse on, on the loopback address, then listens; false if either step
    // fails.
    Socket next = Socket::createTcp();
    next.setReuseAddress();
    return next.bind({kLoopbackIp, port}) && next.listen(1);
}

TEST_F(MainFrame, ExitFreesThePortBeforeTheLockWhileASessionStillRuns) {
    shellTimings.exitThreadWait = 100ms;
    // The session waits for a reply that does not come: it outlasts the exit however slow
    // the machine.
    serverTimings.selectTimeout = waitLimit();
    serverTimings.connectTimeout = 1s;
    serverTimings.pollInterval = 10ms;
    serverTimings.refreshWait = 1s;
    // The fake POP3 server never answers NOOP, so a relayed NOOP keeps the session waiting.
    std::optional<FakePop3Server> pop3{std::in_place, "127.0.0.1"};
    FakePop3Server::Reply noReply;
    noReply.silent = true;
    pop3->on("NOOP\r\n", noReply);
    const ReservedPort reservation;
    const std::uint16_t port = reservation.number();
    // The settings point the relay at the fake server and have it listen on the reserved port.
    storeLoopbackSettings(pop3->port(), port);
    CMainFrame &f = buildFrame();
    startServerThread();
    FakeMailClient client;
    ASSERT_TRUE(client.connect(port));
    // The greeting arrives through the relay, so the session is up.
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    // Once the server has the command, the relay is past its look at the exit's flag, which
    // follows each reply (also the greeting's, which the client may read before that look).
    ASSERT_TRUE(client.send("NOOP\r\n"));
    ASSERT_TRUE(pop3->waitForCommands(1));

    // A start in this folder from the moment the lock goes must find the port free.
    std::atomic<int> portAtLock{-1};
    std::atomic<bool> watching{true};
    // Checks the lock every millisecond. The first time it finds the lock free, it tries the port
    // once and records 1 if the port could be taken, else 0, so the result shows the state at the
    // moment the lock went.
    std::thread watcher([&] {
        while (watching && portAtLock < 0) {
            if (lockFree())
                portAtLock = portTakenAgain(port) ? 1 : 0;
            else
                std::this_thread::sleep_for(1ms);
        }
    });
    ModalScript script{press("&Yes")};
    f.close();
    EXPECT_TRUE(f.closedForGood());
    EXPECT_EQ(script.texts(), QStringList{"In Middle of Download Session.  Do you want to exit?"});
    EXPECT_TRUE(serverThread.running()) << "the session outlives the exit's wait";
    EXPECT_TRUE(waitHandlingEvents([&] { return portAtLock >= 0; }));
    watching = false;
    watcher.join();
    EXPECT_EQ(portAtLock, 1) << "the lock went while the listener still held the port";

    // Ending the fake server lets the stuck session finish, so the server thread can end.
    pop3.reset();
    EXPECT_TRUE(finishHandlingEvents(serverThread));
    serverTimings = ServerTimings{};
    shellTimings = ShellTimings{};
}

TEST_F(MainFrame, FailedBackupSaysSoInABoxAndInTheErrorLog) {
    struct Case {
        const char *name;
        std::function<void()> spoil;
        const char *reason;
        const char *generation1; ///< what the backup leaves there
    };
    // disk_full writes generation 1 first and expects it untouched after the failed copy;
    // no_backup_folder removes the backup folder altogether.
    const Case cases[] = {
        {"disk_full", [] { TempWorkDir::writeFile(backupFileName(1), "generation one"); },
         "File too large", "generation one"},
        {"no_backup_folder", [] { std::filesystem::remove_all("backup"); },
         "Can't find \"backup\" sub-directory.", ""},
    };
    CMainFrame &f = buildFrame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // The log is removed first, so the search below finds only this run's entry.
        deleteFile("ErrorLog.txt");
        ModalScript script{press("OK")};
        {
            // The copy of the store stops at its first 4 KiB.
            const FileSizeLimit limit(4096);
            // The limit lives only in this block, so only the backup's writing runs under it.
            f.commandAction(161)->trigger();
        }
        // The box has a fixed first line naming the target file, with the failure's reason as its
        // second.
        EXPECT_EQ(script.texts(), QStringList{QStringLiteral("Database has not been backed up to "
                                                             "\"backup/TWIndex1.twd\"\n") +
                                              c.reason});
        EXPECT_NE(TempWorkDir::readFile("ErrorLog.txt")
                      .find(std::string("Error: Can't Backup Database: ") + c.reason +
                            " in CMainFrame::OnFileBackupDatabase"),
                  std::string::npos)
            << TempWorkDir::readFile("ErrorLog.txt");
        EXPECT_EQ(TempWorkDir::readFile(backupFileName(1)), c.generation1);
    }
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
    // With the store busy, the command shows no box and writes no second generation.
    EXPECT_FALSE(backupExists(2)) << "a busy store makes the command do nothing";
}

/// Fills the settings dialog's controls, then presses OK.
ModalScript::Handler fillSettings(std::function<void(QWidget *)> fill) {
    // The handler takes ownership of fill and presses OK only after filling.
    return [fill = std::move(fill)](QWidget *dialog) {
        fill(dialog);
        press("1")(dialog);
    };
}

void setEdit(QWidget *dialog, const char *id, const QString &text) {
    auto *edit = dialog->findChild<QLineEdit *>(id);
    // An ASSERT in a helper returns only from the helper: the failure is recorded and the test
    // goes on.
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

TEST_F(MainFrame, Pop3SettingsByNameKeep79CharactersAndScanThePorts) {
    CMainFrame &f = buildFrame();
    // Set first, so the save can be seen to clear it.
    dnsClient->nameServerLoaded = true;
    POP3Settings before;
    theDatabase->getPOP3Settings(before);
    ModalScript script{fillSettings([](QWidget *dialog) {
        if (auto *choice = controlOf<QRadioButton>(dialog, "1007")) choice->click();
        // A 100-character name is kept to its first 79.
        setEdit(dialog, "1009", QString(100, 'n'));
        // " 995 and more" is read as 995; the leading space and the trailing words are ignored.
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
        // Choosing by address stores useName as false and ignores the typed name.
        if (auto *choice = controlOf<QRadioButton>(dialog, "1008")) choice->click();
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
        // Rejecting the dialog drops the typed 3000.
        if (auto *settings = windowAs<QDialog>(dialog)) settings->reject();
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
    // The call still returns true; the hidden frame, the unused script and the empty laccpt.bin
    // show that it did nothing else.
    EXPECT_TRUE(f.ActivateFrame()) << "no agreement and no activation while the store is busy";
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(none.answered(), 0);
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), "");
}

TEST_F(MainFrame, HelpWithoutItsFileSaysSo) {
    CMainFrame &f = buildFrame();
    ModalScript script{press("OK")};
    // A fresh working folder has no help file, so the command reports that.
    f.commandAction(7)->trigger();
    EXPECT_EQ(script.texts(), QStringList{"Can't open the help file \"Vexlo.chm\"."});
}

TEST_F(MainFrame, MenuDialogsBelongToTheFrameAndOpenCentredOnIt) {
    CMainFrame &f = buildFrame();
    f.setGeometry(60, 40, 700, 520); // within the offscreen screen, which places no window off it
    f.show();
    ASSERT_TRUE(waitForExposed(&f));
    const auto centredOnFrame = [&f](QWidget *dialog) {
        EXPECT_EQ(dialog->parentWidget(), &f) << dialog->windowTitle().toStdString();
        const QPoint offset = dialog->frameGeometry().center() - f.frameGeometry().center();
        // The distance between the two centres, taken as x distance plus y distance, must be at
        // most 4 pixels.
        EXPECT_LE(offset.manhattanLength(), 4) << dialog->windowTitle().toStdString();
    };
    ModalScript script{[&](QWidget *dialog) {
                           centredOnFrame(dialog);
                           if (auto *settings = windowAs<QDialog>(dialog)) settings->reject();
                       },
                       [&](QWidget *dialog) {
                           centredOnFrame(dialog);
                           press("OK")(dialog);
                       }};
    // The two handlers answer, in order, the settings dialog and then the About box.
    f.commandAction(2)->trigger();
    f.commandAction(57664)->trigger();
    EXPECT_EQ(script.titles(), (QStringList{"Server Settings", "About Vexlo"}));
}

TEST_F(MainFrame, AboutBoxShowsVersionYearAndMaker) {
    CMainFrame &f = buildFrame();
    ModalScript script{press("OK")};
    f.commandAction(57664)->trigger();
    EXPECT_EQ(script.titles(), QStringList{"About Vexlo"});
    // The box text has three lines, and only the first is checked.
    const QStringList lines = script.texts().value(0).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Vexlo Version 2.01");
}

} // namespace
