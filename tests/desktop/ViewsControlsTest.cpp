// The IPv4 address control typed into as a user types, and the two preview panes.

#include "desktop/EmailHeaderView.h"
#include "desktop/EmailView.h"
#include "desktop/IPAddressCtrl.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Address = std::array<std::uint8_t, 4>;

// `filled` is the count that getAddress returns. The blank-field rows show that it counts the
// fields holding text.
struct TypingCase {
    const char *name;
    const char *keys;
    Address expected;
    int filled;
};

// A dot or a third digit moves on to the next field. A value above 255 reads as 255. A dot typed
// into an empty field does not move on.
const TypingCase kTyping[] = {
    {"dots_move_on", "10.0.0.1", {10, 0, 0, 1}, 4},
    {"three_digits_move_on", "192168001002", {192, 168, 1, 2}, 4},
    {"above_255_becomes_255", "300.1.2.3", {255, 1, 2, 3}, 4},
    {"blank_fields_read_zero", "7.8", {7, 8, 0, 0}, 2},
    {"letters_refused", "1a.2b.3c.4d", {1, 2, 3, 4}, 4},
    {"dot_in_empty_field_stays", "..5", {5, 0, 0, 0}, 1},
};

class IPAddressTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(IPAddressTyping, FieldsFollowTheKeys) {
    const TypingCase &c = GetParam();
    CIPAddressCtrl control;
    control.show();
    // The window is made active so that setFocus takes effect and focusWidget() returns the field
    // typed into.
    QApplication::setActiveWindow(&control);
    control.field(0)->setFocus();
    // Each key goes to the field that has the focus, as typing does.
    for (const char key : std::string_view(c.keys))
        QTest::keyClick(QApplication::focusWidget(), key);
    control.field(3)->clearFocus();
    Address address{};
    EXPECT_EQ(control.getAddress(address), c.filled);
    EXPECT_EQ(address, c.expected);
}

INSTANTIATE_TEST_SUITE_P(IPAddressCtrl, IPAddressTyping, ::testing::ValuesIn(kTyping),
                         [](const auto &info) { return std::string(info.param.name); });

// "12." leaves the focus in the second field. Backspace in that empty field sends the focus back
// to the first, and a second Backspace there removes the "2", leaving 1.
TEST(IPAddressCtrl, BackspaceInAnEmptyFieldGoesBack) {
    CIPAddressCtrl control;
    control.show();
    QApplication::setActiveWindow(&control);
    control.field(0)->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "12.");
    ASSERT_EQ(QApplication::focusWidget(), control.field(1));
    QTest::keyClick(control.field(1), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), control.field(0));
    QTest::keyClick(control.field(0), Qt::Key_Backspace);
    Address address{};
    control.getAddress(address);
    EXPECT_EQ(address[0], 1);
}

// A new control is blank. After clearAddress the address reads as zeros and no field counts as
// filled.
TEST(IPAddressCtrl, SetClearAndBlank) {
    CIPAddressCtrl control;
    EXPECT_TRUE(control.isBlank());
    control.setAddress({255, 0, 10, 1});
    Address address{};
    EXPECT_EQ(control.getAddress(address), 4);
    EXPECT_EQ(address, (Address{255, 0, 10, 1}));
    EXPECT_EQ(control.field(2)->text(), QStringLiteral("10"));
    control.clearAddress();
    EXPECT_TRUE(control.isBlank());
    EXPECT_EQ(control.getAddress(address), 0);
    EXPECT_EQ(address, (Address{0, 0, 0, 0}));
}

// Gives null when no line edit has that object name, so callers check for it before use.
QLineEdit *edit(QWidget &pane, const char *id) {
    return pane.findChild<QLineEdit *>(QString::fromLatin1(id));
}

// Labels 1001, 1003 and 1004 are bold. Edits 1017 to 1019 are read-only, frameless and not bold.
TEST(EmailHeaderView, FormControlsAndTheirTexts) {
    CEmailHeaderView pane;
    EXPECT_EQ(CEmailHeaderView::instance(), &pane);
    const std::pair<const char *, const char *> labels[] = {
        {"1001", "From:"}, {"1003", "To:"}, {"1004", "Subject:"}};
    for (const auto &[id, text] : labels) {
        SCOPED_TRACE(id);
        auto *label = pane.findChild<QLabel *>(QString::fromLatin1(id));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromLatin1(text));
        EXPECT_TRUE(label->font().bold());
    }
    for (const char *id : {"1017", "1018", "1019"}) {
        SCOPED_TRACE(id);
        ASSERT_NE(edit(pane, id), nullptr);
        EXPECT_TRUE(edit(pane, id)->isReadOnly());
        EXPECT_FALSE(edit(pane, id)->hasFrame());
        EXPECT_FALSE(edit(pane, id)->font().bold());
    }
}

// A 300-character subject is kept whole and shown from its first character. Passing empty texts
// clears all three edits.
TEST(EmailHeaderView, LongTextsScrollUncutAndEmptyingClearsAll) {
    CEmailHeaderView pane;
    pane.resize(pane.sizeHint());
    pane.OnInitialUpdate();
    pane.show();
    const std::string longSubject(300, 'S');
    pane.setHeaderText("Ann <ann@example.org>", "bob@example.org", longSubject);
    EXPECT_EQ(edit(pane, "1017")->text(), QStringLiteral("Ann <ann@example.org>"));
    EXPECT_EQ(edit(pane, "1018")->text(), QStringLiteral("bob@example.org"));
    EXPECT_EQ(edit(pane, "1019")->text().size(), 300) << "nothing is cut";
    EXPECT_EQ(edit(pane, "1019")->cursorPosition(), 0) << "shown from its beginning";
    pane.setHeaderText({}, {}, {});
    for (const char *id : {"1017", "1018", "1019"})
        EXPECT_EQ(edit(pane, id)->text(), QString()) << id;
}

// Stored bytes are read as UTF-8, and CRLF shows as a single line break. A byte that is not valid
// UTF-8 still shows as one character. The pane accepts typing, but the next setEmailText replaces
// whatever was typed.
TEST(EmailView, ShowsTheStoredBytesAndKeepsNothingTyped) {
    CEmailView pane;
    EXPECT_EQ(CEmailView::instance(), &pane);
    EXPECT_FALSE(pane.isReadOnly());
    pane.setEmailText("Subject: caf\xc3\xa9\r\n\r\nbody");
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("Subject: caf\u00e9\n\nbody"));
    // Bytes that are not UTF-8 still show, one character each.
    pane.setEmailText("caf\xe9");
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("caf\u00e9"));
    QTest::keyClicks(&pane, "typed");
    pane.setEmailText("next");
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("next"));
    pane.setEmailText({});
    EXPECT_EQ(pane.toPlainText(), QString());
}

} // namespace
