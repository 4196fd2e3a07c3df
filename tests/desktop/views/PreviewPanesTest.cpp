// The header pane and the text pane.

#include "desktop/dialogs/IPAddressCtrl.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/EmailView.h"
#include "tests/qtsupport/ModalScript.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Address = std::array<std::uint8_t, 4>;

/// An edit of the header pane; a missing one fails the test (controlOf) and is null.
QLineEdit *edit(QWidget &pane, const char *id) {
    // The id becomes the object name as Latin-1 text, so callers pass the same numeric ids, such
    // as "1017", that the form gives its controls.
    return controlOf<QLineEdit>(&pane, QString::fromLatin1(id));
}

TEST(EmailHeaderView, FormControlsAndTheirTexts) {
    CEmailHeaderView pane;
    // The test expects constructing the pane to make it the one that instance() returns, for as
    // long as this stack object lives.
    EXPECT_EQ(CEmailHeaderView::instance(), &pane);
    const std::pair<const char *, const char *> labels[] = {
        {"1001", "From:"}, {"1003", "To:"}, {"1004", "Subject:"}};
    for (const auto &[id, text] : labels) {
        SCOPED_TRACE(id);
        auto *label = pane.findChild<QLabel *>(QString::fromLatin1(id));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(text));
        EXPECT_TRUE(label->font().bold());
        // The cell is 15 pixels high at 96 dots per inch, as the font's height, not its em.
        EXPECT_LE(QFontMetrics(label->font()).height(), 15 * label->logicalDpiY() / 96);
        EXPECT_GE(QFontMetrics(label->font()).height(), 15 * label->logicalDpiY() / 96 - 2);
    }
    // 1017, 1018 and 1019 are the From, To and Subject edits, the order in which setHeaderText
    // fills them in the next test.
    for (const char *id : {"1017", "1018", "1019"}) {
        SCOPED_TRACE(id);
        ASSERT_NE(edit(pane, id), nullptr);
        // Read-only together with strong focus lets a click put the cursor in the header text for
        // selecting it, while keeping it unchangeable.
        EXPECT_TRUE(edit(pane, id)->isReadOnly());
        EXPECT_EQ(edit(pane, id)->focusPolicy(), Qt::StrongFocus) << "a click gives it the focus";
        EXPECT_FALSE(edit(pane, id)->hasFrame());
        EXPECT_FALSE(edit(pane, id)->font().bold());
    }
}

TEST(EmailHeaderView, LongTextsScrollUncutAndEmptyingClearsAll) {
    CEmailHeaderView pane;
    // The layout gets the hint's width before OnInitialUpdate and show, so the 300-character
    // subject meets an edit of real, limited width.
    pane.resize(pane.sizeHint());
    pane.OnInitialUpdate();
    pane.show();
    for (const char *id : {"1017", "1018", "1019"})
        ASSERT_NE(edit(pane, id), nullptr);
    const std::string longSubject(300, 'S');
    pane.setHeaderText("Ann <ann@example.org>", "bob@example.org", longSubject);
    EXPECT_EQ(edit(pane, "1017")->text(), QStringLiteral("Ann <ann@example.org>"));
    EXPECT_EQ(edit(pane, "1018")->text(), QStringLiteral("bob@example.org"));
    EXPECT_EQ(edit(pane, "1019")->text().size(), 300) << "nothing is cut";
    EXPECT_EQ(edit(pane, "1019")->cursorPosition(), 0) << "shown from its beginning";
    // Empty strings for all three fields clear every edit, so no header of the previous message
    // stays on show.
    pane.setHeaderText({}, {}, {});
    for (const char *id : {"1017", "1018", "1019"})
        EXPECT_EQ(edit(pane, id)->text(), QString()) << id;
}

TEST(EmailHeaderView, ToFieldFollowsThePaneWidthAndIsNeverCutOff) {
    CEmailHeaderView pane;
    QFont larger = pane.font();
    larger.setPointSizeF(larger.pointSizeF() * 2.5); // a doubled scale with a 120-dpi font
    pane.setFont(larger);
    pane.OnInitialUpdate();
    pane.show();
    const QWidget *fromEdit = edit(pane, "1017");
    const QWidget *toEdit = edit(pane, "1018");
    const QWidget *toLabelControl = controlOf<QLabel>(&pane, QStringLiteral("1003"));
    ASSERT_TRUE(fromEdit && toEdit && toLabelControl);
    // The hint at the enlarged font is the reference width; the loop then tries twice it, the same
    // width and two thirds of it.
    const int formWidth = pane.sizeHint().width();
    for (const int width : {formWidth * 2, formWidth, formWidth * 2 / 3}) {
        SCOPED_TRACE(width);
        // Only the width changes; keeping the hint's height means only the horizontal layout is
        // under test.
        pane.resize(width, pane.sizeHint().height());
        const QRect from = fromEdit->geometry();
        const QRect to = toEdit->geometry();
        const QRect toLabel = toLabelControl->geometry();
        // The form's right margin stays between the To: edit and the pane's edge.
        EXPECT_NEAR(pane.contentsRect().right() - to.right(), formWidth * 12 / 400, 3);
        // With a formWidth of 800 the right margin must be 24 ± 3 pixels, and the To: edit at
        // least 309 wide (800 * 155 / 400 = 310, less one), unless the From: edit is narrower
        // still.
        EXPECT_LT(from.right(), toLabel.left());
        EXPECT_LE(toLabel.left(), to.left());
        EXPECT_GE(to.width(), std::min(from.width(), formWidth * 155 / 400) - 1);
    }
}

TEST(EmailView, ShowsTheStoredBytesEditableSelectableAndReplacedByTheNext) {
    CEmailView pane;
    EXPECT_EQ(CEmailView::instance(), &pane);
    EXPECT_FALSE(pane.isReadOnly()) << "what is typed there is never read back";
    EXPECT_EQ(pane.focusPolicy(), Qt::StrongFocus);
    // The CR LF pairs of the stored mail show as single line breaks, and the UTF-8 pair as one é.
    pane.setEmailText("Subject: caf\xc3\xa9\r\n\r\nbody");
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("Subject: caf\u00e9\n\nbody"));
    // Bytes that are not UTF-8 still show, one character each.
    pane.setEmailText("caf\xe9");
    // The lone byte 0xE9 maps to U+00E9, the same character that the UTF-8 pair gave above.
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("caf\u00e9"));

    pane.setEmailText("stored text");
    pane.selectAll();
    pane.copy();
    // Going through the system clipboard shows that the shown text can really be selected and
    // copied.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("stored text"));
    pane.moveCursor(QTextCursor::End);
    // Typed text lands at the end of the pane; the next setEmailText then replaces it along with
    // the stored text.
    QTest::keyClicks(&pane, " typed");
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("stored text typed"));
    pane.setEmailText("next");
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("next"));
    // An empty string leaves the pane blank.
    pane.setEmailText({});
    EXPECT_EQ(pane.toPlainText(), QString());
}

} // namespace
