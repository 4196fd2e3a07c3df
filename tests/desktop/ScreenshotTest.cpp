// The main window and the shell's dialogs render at the default font with their panes where
// the layout puts them, the header pane's rows whole. With VEXLO_SCREENSHOT_DIR set
// (tools/screenshot.sh), the pictures are also written there as PNG files; at a doubled scale
// (QT_SCALE_FACTOR=2) their names end in "-2x".

#include "desktop/app/ProcessObjects.h"
#include "desktop/dialogs/AboutBox.h"
#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/POP3.h"
#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "store/Database.h"
#include "tests/support/TempWorkDir.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSplitter>
#include <QTest>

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

/// Saves the picture as `name`.png when the screenshot folder is given; at a doubled scale as
/// `name`-2x.png.
void keep(const QPixmap &picture, const char *name) {
    const QByteArray folder = qgetenv("VEXLO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    const QString file =
        QString::fromLatin1(name) +
        (picture.devicePixelRatio() > 1.5 ? QStringLiteral("-2x.png") : QStringLiteral(".png"));
    EXPECT_TRUE(picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(file)));
}

/// Shows a dialog long enough to take its picture, then hides it.
void keepDialog(QWidget &dialog, const char *name) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    keep(dialog.grab(), name);
    dialog.hide();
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*frame));
        const QPixmap window = frame->grab();
        EXPECT_EQ(window.deviceIndependentSize().toSize(), QSize(1000, 700));
        EXPECT_TRUE(hasContent(window));
        keep(window, "main-window");
        // The header pane shows its rows whole, whatever the scale.
        QWidget *pane = CEmailHeaderView::instance();
        EXPECT_GE(pane->height(), pane->findChild<QLineEdit *>("1019")->geometry().bottom() + 1);
        {
            // Owned by the frame, which must outlive them.
            CPOP3 settings(&*frame);
            keepDialog(settings, "server-settings");
            CAboutBox about(&*frame);
            keepDialog(about, "about");
        }
        frame.reset();
    }
    CLegalDisDlg agreement;
    keepDialog(agreement, "agreement");
    CTimedBox box;
    box.setMessage(QStringLiteral("WARNING: Had to delete a corrupted email!"));
    keepDialog(box, "timed-box");
    CPortConflict conflict;
    conflict.setPort(1070);
    keepDialog(conflict, "port-conflict");
    EXPECT_TRUE(hasContent(conflict.grab()));

    theDatabase.destroy();
    destroyProcessObjects();
}

} // namespace
