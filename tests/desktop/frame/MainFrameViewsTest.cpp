// The views inside the real main frame: the folder status pane, the tray animation frames
// and the server settings command's round trip through the store and "sFlag.bin".

#include "tests/desktop/support/ViewsFixture.h"

#include "desktop/dialogs/IPAddressCtrl.h"
#include "desktop/frame/MainFrm.h"
#include "rating/DNSClient.h"
#include "tests/desktop/support/SettingsDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Each test gets its own frame, built after the shared flags are reset and shown until exposed.
// The members are destroyed in reverse order, so the frame is gone before m_dns, m_bayes,
// m_database and m_work are destroyed.
class ViewsInFrame : public ::testing::Test {
protected:
    ViewsInFrame() {
        // Resetting first means flags left over by an earlier test cannot steer the new frame's
        // setup.
        resetSharedFlags();
        m_frame = std::make_unique<CMainFrame>();
        m_frame->sendInitialUpdate();
        // Shown, so that clicks reach the panes.
        m_frame->resize(900, 600);
        m_frame->show();
        EXPECT_TRUE(waitForExposed(m_frame.get()));
    }
    ~ViewsInFrame() override {
        // Releasing the frame before resetting the flags keeps its teardown from running under the
        // cleared values.
        m_frame.reset();
        resetSharedFlags();
    }

    void clickFolder(int row) {
        // Mouse events go to the viewport, so the click lands at the centre of the row's visual
        // rectangle in column 0.
        QTreeWidget *list = CFoldersView::instance()->listControl();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }
    bool paneShows(const char *text) {
        // Polls while handling events because the pane may update only after queued events run;
        // surrounding spaces are ignored.
        return waitHandlingEvents(
            [&] { return m_frame->paneText(59143).trimmed() == QString::fromLatin1(text); });
    }

    TempWorkDir m_work;
    ScopedProcessObject<CDatabase> m_database{theDatabase};
    ScopedProcessObject<CBayesFilter> m_bayes{bayesFilter};
    ScopedProcessObject<CDNSClient> m_dns{dnsClient};
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(ViewsInFrame, FolderClicksSetTheStatusPane) {
    const std::pair<int, const char *> clicks[] = {
        {5, "TRASH FOLDER"}, {2, "SPAM FOLDER"}, {1, "GOOD FOLDER"},
        {3, "STORE GOOD"},   {4, "STORE BAD"},   {0, "NEW FOLDER"},
    };
    // Row 0 comes last, so each click selects a different folder from the one before it.
    for (const auto &[row, text] : clicks) {
        SCOPED_TRACE(text);
        clickFolder(row);
        EXPECT_TRUE(paneShows(text)) << m_frame->paneText(59143).toStdString();
    }
    // The folder on show is set again: the pane follows even without a reload.
    m_frame->setFolderStatus(3);
    ASSERT_TRUE(paneShows("TRASH FOLDER"));
    // Row 0 is already the selected folder, yet clicking it again still restores the pane after
    // setFolderStatus overrode it.
    clickFolder(0);
    EXPECT_TRUE(paneShows("NEW FOLDER"));
}

TEST_F(ViewsInFrame, TrayAnimationShowsItsFramesAndStopsOnTheNormalIcon) {
    CHeadersView *headers = CHeadersView::instance();
    // While this flag is set, each timer call moves the tray icon one frame along.
    animateTray = true;
    // Frames 1, 2, 1, 0 are the icons 149, 150, 149 and 139.
    for (const int icon : {149, 150, 149, 139}) {
        SCOPED_TRACE(icon);
        headers->animateTrayTimerProc();
        EXPECT_TRUE(waitHandlingEvents([&] { return m_frame->trayIconId() == icon; }));
    }

    // With the flag cleared, one timer call leaves the tray on the normal icon 139.
    animateTray = false;
    headers->animateTrayTimerProc();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frame->trayIconId(), 139);

    // Stopping right after starting must leave icon 139 and no running animation.
    headers->startTrayAnimation();
    headers->stopTrayAnimation();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frame->trayIconId(), 139);
    EXPECT_FALSE(headers->trayAnimationRunning());
}

void retype(QWidget *dialog, const char *id, const char *text) {
    auto *edit = settingsControl<QLineEdit>(dialog, id);
    // Clearing first makes the typed keys replace the field's text instead of adding to it.
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(text));
}

TEST_F(ViewsInFrame, SettingsRoundTripThroughTheStoreAndTheFlagWordFile) {
    POP3Settings before;
    theDatabase->getPOP3Settings(before);
    // Stores a known address so the check after saving can show that choosing a name leaves it
    // untouched.
    before.serverIp = {192, 168, 0, 9};
    theDatabase->setPOP3Settings(before);
    // Set to true so the test can see that saving clears it.
    dnsClient->nameServerLoaded = true;

    ModalScript answer{onSettingsDialog([](QWidget *d) {
        retype(d, "1009", "pop.example.net");
        retype(d, "1011", "995");
        retype(d, "1020", "2001");
        retype(d, "1037", "ab");
        settingsControl<CIPAddressCtrl>(d, "1040")->setAddress({10, 0, 0, 2});
        QTest::mouseClick(settingsControl<QPushButton>(d, "1"), Qt::LeftButton);
    })};
    // Blocks inside the modal dialog until the script above clicks control "1" to close it.
    m_frame->OnServerPop3settings();
    ASSERT_EQ(answer.answered(), 1);

    POP3Settings after;
    theDatabase->getPOP3Settings(after);
    EXPECT_TRUE(after.useName);
    EXPECT_EQ(after.serverName, "pop.example.net");
    // The name is in use (useName is true), so the stored address is still the seeded one.
    EXPECT_EQ(after.serverIp, (std::array<std::uint8_t, 4>{192, 168, 0, 9}));
    EXPECT_EQ(after.pop3Port, 995);
    EXPECT_EQ(after.localPort, 2001);
    std::array<std::uint8_t, 4> nameServer{};
    ASSERT_TRUE(theDatabase->readNameServerIP(nameServer));
    EXPECT_EQ(nameServer, (std::array<std::uint8_t, 4>{10, 0, 0, 2}));
    EXPECT_FALSE(dnsClient->nameServerLoaded);
    // The length 7 is needed because the literal holds zero bytes, and a string built from a bare
    // pointer would stop at the first one.
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), std::string("\x03\0\0\0ab\0", 7));

    // Opened again, the dialog shows what was stored, the word included.
    ModalScript again{onSettingsDialog([](QWidget *d) {
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1009")->text(), QStringLiteral("pop.example.net"));
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1011")->text(), QStringLiteral("995"));
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1020")->text(), QStringLiteral("2001"));
        EXPECT_EQ(settingsControl<QLineEdit>(d, "1037")->text(), QStringLiteral("ab"));
        // Clicking "1008" makes the address the server's choice, so useName turns false while the
        // stored name stays.
        QTest::mouseClick(settingsControl<QRadioButton>(d, "1008"), Qt::LeftButton);
        settingsControl<CIPAddressCtrl>(d, "1010")->setAddress({10, 9, 8, 7});
        QTest::mouseClick(settingsControl<QPushButton>(d, "1"), Qt::LeftButton);
    })};
    m_frame->OnServerPop3settings();
    ASSERT_EQ(again.answered(), 1);
    theDatabase->getPOP3Settings(after);
    EXPECT_FALSE(after.useName);
    EXPECT_EQ(after.serverName, "pop.example.net") << "the name stays when the address is chosen";
    EXPECT_EQ(after.serverIp, (std::array<std::uint8_t, 4>{10, 9, 8, 7}));
}

} // namespace
