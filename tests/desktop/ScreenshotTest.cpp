// The main window and the shell's dialogs render at the default font with their panes where
// the layout puts them. With VEXLO_SCREENSHOT_DIR set (tools/screenshot.sh), the pictures are
// also written there as PNG files.

#include "desktop/app/ProcessObjects.h"
#include "desktop/dialogs/BayesPanel.h"
#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/PhraseListDlg.h"
#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/ServerDlg.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        const QPixmap picture = shown->grab();
        EXPECT_TRUE(hasContent(picture)) << file;
        keep(picture, file);
        qobject_cast<QDialog *>(shown)->done(0);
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
        CHeadersView::instance()->OnClick(2); // the oldest: its header and text in the panes
        frame->resize(1000, 700);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*frame));
        const QPixmap window = frame->grab();
        EXPECT_EQ(window.deviceIndependentSize().toSize(), QSize(1000, 700));
        EXPECT_TRUE(hasContent(window));
        keep(window, "main-window.png");
        frame.reset();
    }
    CLegalDisDlg agreement;
    agreement.show();
    keep(agreement.grab(), "agreement.png");
    CTimedBox box;
    box.setMessage(QStringLiteral("WARNING: Had to delete a corrupted email!"));
    box.show();
    keep(box.grab(), "timed-box.png");
    CPortConflict conflict;
    conflict.setPort(1070);
    conflict.show();
    keep(conflict.grab(), "port-conflict.png");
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
        auto *list = shown->findChild<QTreeWidget *>("1022");
        list->setCurrentItem(list->topLevelItem(1));
        qobject_cast<CWhiteListDlg *>(shown)->OnClickList(1);
    });
    blackList->setRules({{"WON a cruise", 1, 0}, {"lucky.example", 0, 0}});
    blackList->save();
    CBlackListDlg black;
    keepModal(black, "black-list.png");

    theDatabase.destroy();
    destroyProcessObjects();
}

} // namespace
