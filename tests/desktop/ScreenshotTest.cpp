// The main window and the shell's dialogs render at the default font with their panes where
// the layout puts them, the header pane's rows whole. With VEXLO_SCREENSHOT_DIR set
// (tools/screenshot.sh), the pictures are also written there as PNG files.

#include "desktop/app/ProcessObjects.h"
#include "desktop/dialogs/AboutBox.h"
#include "desktop/dialogs/AutoFilterBuilder.h"
#include "desktop/dialogs/BayesPanel.h"
#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/POP3.h"
#include "desktop/dialogs/PhraseListDlg.h"
#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/ScheduelFilterBuild.h"
#include "desktop/dialogs/ServerDlg.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "rating/FilterBuilder.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QSplitter>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct SampleEmail {
    const char *from;
    const char *subject;
    const char *to;
    int day, hour, minute;
    const char *text;
};

const SampleEmail kSamples[] = {
    {"Ada Lovelace <ada@example.org>", "Meeting notes for Thursday", "me@example.com", 12, 9, 41,
     "Hello,\r\n\r\nhere are the notes of our last meeting.\r\n\r\nAda\r\n"},
    {"\"Prize Centre\" <win@lucky.example>", "*VEXLOED!*You have WON a cruise!!!", "me@example.com",
     13, 2, 17, "Claim your prize now at our site.\r\n"},
    {"Grace Hopper <grace@example.net>", "Re: compiler release", "me@example.com", 14, 16, 5,
     "The release is tagged. Thanks for testing.\r\n"},
    {"=?UTF-8?Q?Bj=C3=B6rn_M=C3=BCller?= <bjorn@example.se>",
     "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=", "me@example.com", 15, 8, 30,
     "Hej! The photos are in the shared folder.\r\n"},
};

/// Saves the picture when the screenshot folder is given, its name ending in
/// VEXLO_SCREENSHOT_SUFFIX ("-2x" for the doubled scale) when that is set.
void keep(const QPixmap &picture, const char *file) {
    const QByteArray folder = qgetenv("VEXLO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QString name = QString::fromLatin1(file);
    name.insert(name.lastIndexOf(QLatin1Char('.')),
                QString::fromLocal8Bit(qgetenv("VEXLO_SCREENSHOT_SUFFIX")));
    EXPECT_TRUE(picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
}

/// Whether the picture holds more than one colour (text and frames were drawn).
bool hasContent(const QPixmap &picture) {
    const QImage image = picture.toImage();
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return true;
    return false;
}

/// Runs a dialog modally, lets `prepare` set it up as a user would, and keeps its picture.
void keepModal(QDialog &dialog, const char *file,
               const std::function<void(QWidget *)> &prepare = {}) {
    ModalScript script{[&](QWidget *shown) {
        if (prepare) prepare(shown);
        EXPECT_TRUE(waitForExposed(shown));
        const QPixmap picture = shown->grab();
        EXPECT_TRUE(hasContent(picture)) << file;
        keep(picture, file);
        if (auto *shownDialog = windowAs<QDialog>(shown)) shownDialog->done(0);
    }};
    dialog.exec();
    EXPECT_EQ(script.answered(), 1) << file;
}

TEST(Screenshot, MainWindowAndDialogsRender) {
    TempWorkDir dir;
    constructProcessObjects();
    theDatabase.construct();
    theDatabase->setTarnwickState(0x03);
    for (const SampleEmail &sample : kSamples) {
        EmailSlot email;
        email.from = sample.from;
        email.to = sample.to;
        email.subject = sample.subject;
        email.day = static_cast<std::uint8_t>(sample.day);
        email.month = 12;
        email.year = 2026;
        email.hour = static_cast<std::uint8_t>(sample.hour);
        email.minute = static_cast<std::uint8_t>(sample.minute);
        email.text = sample.text;
        email.textLength = static_cast<std::int32_t>(email.text.size());
        email.headerSize = 0;
        email.receiveTime = 1'765'000'000;
        theDatabase->setEmailHeader(theDatabase->getNewEmailNumber(), "newA", email);
    }
    {
        std::optional<CMainFrame> frame;
        frame.emplace();
        frame->sendInitialUpdate();
        CHeadersView *headers = CHeadersView::instance();
        headers->OnClick(0); // the newest, encoded and shown decoded: its header and text
        headers->OnHeaderItemClick(CHeadersView::COL_FROM); // the sort indicator on From
        frame->resize(1000, 700);
        frame->show();
        ASSERT_TRUE(waitForExposed(&*frame));
        const QPixmap window = frame->grab();
        EXPECT_EQ(window.deviceIndependentSize().toSize(), QSize(1000, 700));
        EXPECT_TRUE(hasContent(window));
        keep(window, "main-window.png");
        // The header pane shows its rows whole, whatever the scale.
        QWidget *pane = CEmailHeaderView::instance();
        const auto *subject = controlOf<QLineEdit>(pane, "1019");
        ASSERT_NE(subject, nullptr);
        EXPECT_GE(pane->height(), subject->geometry().bottom() + 1);
        {
            // Owned by the frame, which must outlive them.
            CPOP3 settings(&*frame);
            settings.m_bUseName = true;
            settings.m_sServerName = QStringLiteral("pop.example.org");
            settings.m_ucServerIP = {192, 0, 2, 10};
            settings.m_sPOP3Port = QStringLiteral("110");
            settings.m_sLocalPort = QStringLiteral("1070");
            settings.m_ucNameServerIP = {192, 0, 2, 53};
            keepModal(settings, "server-settings.png");
            CAboutBox about(&*frame);
            keepModal(about, "about.png");
        }
        frame.reset();
    }
    CLegalDisDlg agreement;
    keepModal(agreement, "agreement.png");
    CTimedBox box;
    box.setMessage(QStringLiteral("WARNING: Had to delete a corrupted email!"));
    keepModal(box, "timed-box.png");
    CPortConflict conflict;
    conflict.setPort(1070);
    keepModal(conflict, "port-conflict.png");
    EXPECT_TRUE(hasContent(conflict.grab()));

    CServerDlg server;
    keepModal(server, "server-restart.png");
    CBayesPanel panel;
    keepModal(panel, "dnsbl-panel.png");
    whiteList->setRules(
        {{"Ada Lovelace", 0, 0}, {"compiler release", 1, 0}, {"me@example.com", 2, 1}});
    whiteList->save();
    CWhiteListDlg white;
    keepModal(white, "white-list.png", [](QWidget *shown) {
        auto *editor = windowAs<CWhiteListDlg>(shown);
        auto *list = controlOf<QTreeWidget>(shown, "1022");
        if (!editor || !list) return;
        list->setCurrentItem(list->topLevelItem(1));
        editor->OnClickList(1);
    });
    blackList->setRules({{"WON a cruise", 1, 0}, {"lucky.example", 0, 0}});
    blackList->save();
    CBlackListDlg black;
    keepModal(black, "black-list.png");
    {
        // The build dialog in the middle of a build, as its worker leaves it.
        CAutoFilterBuilder builder(nullptr, std::chrono::hours(1));
        builder.show();
        auto *progress = controlOf<QProgressBar>(&builder, "1042");
        auto *pass = controlOf<QLineEdit>(&builder, "1043");
        auto *step = controlOf<QLineEdit>(&builder, "1020");
        if (progress && pass && step) {
            progress->setValue(40);
            pass->setText(QStringLiteral("Pass 2 of 4"));
            step->setText(QStringLiteral("Testing Emails"));
            const QPixmap picture = builder.grab();
            EXPECT_TRUE(hasContent(picture));
            keep(picture, "filter-builder.png");
        }
        // Put back whatever was missing: the next windows must not see a build running.
        buildRunning = false;
    }
    // Mondays, Wednesdays and Fridays at 9:30 PM, after a build that measured 95 %.
    filterSchedule->accuracy = 0.95f;
    filterSchedule->emailCount = 412;
    ASSERT_TRUE(filterSchedule->writeFile({1, 0, 1, 0, 1, 0, 0, 9, 30, 1}));
    CScheduelFilterBuild buildPanel;
    buildPanel.show();
    const QPixmap panelPicture = buildPanel.grab();
    EXPECT_TRUE(hasContent(panelPicture));
    keep(panelPicture, "build-panel.png");

    theDatabase.destroy();
    destroyProcessObjects();
}

} // namespace
