// The IPv4 address control typed into as a user types.

#include "desktop/dialogs/IPAddressCtrl.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/EmailView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Address = std::array<std::uint8_t, 4>;

struct TypingCase {
    const char *name;
    const char *keys;
    Address expected;
    // Expected return of getAddress(): the number of fields that hold text once typing ends, so
    // "7.8" gives 2 and "..5" gives 1.
    int filled;
};

// Each row starts from an empty control with the first field focused. Rows "three_digits_move_on"
// and "above_255_becomes_255" show two rules: three digits fill a field and move the typing on, so
// "001" reads 1, and 300 is shown as 255.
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
    // The window must be active for setFocus() and the control's own focus moves to take effect;
    // otherwise focusWidget() stays null and the keys go nowhere.
    QApplication::setActiveWindow(&control);
    control.field(0)->setFocus();
    // Each key goes to the field that has the focus, as typing does.
    for (const char key : std::string_view(c.keys))
        QTest::keyClick(QApplication::focusWidget(), key);
    // The focus leaves the last field before the address is read, as it does when a user moves on
    // from the control.
    control.field(3)->clearFocus();
    Address address{};
    EXPECT_EQ(control.getAddress(address), c.filled);
    EXPECT_EQ(address, c.expected);
}

INSTANTIATE_TEST_SUITE_P(IPAddressCtrl, IPAddressTyping, ::testing::ValuesIn(kTyping),
                         [](const auto &info) { return std::string(info.param.name); });

struct OverTypingCase {
    const char *name;
    Address shown;
    const char *keys;
    Address expected;
};

// Each row types over a shown address, starting from a fully selected first field. A dot right
// after a field that three digits filled is swallowed. For "192..5" over {10,20,30,40}: "192"
// fills field 0 and moves on, the first dot stays in field 1, the second dot moves on and leaves
// 20 there, and "5" replaces 30.
const OverTypingCase kOverTyping[] = {
    {"dots_after_full_fields_stay", {0, 0, 0, 0}, "192.168.1.1", {192, 168, 1, 1}},
    {"two_full_fields_then_dots", {0, 0, 0, 0}, "208.67.222.222", {208, 67, 222, 222}},
    {"over_an_address", {127, 0, 0, 1}, "192.168.10.20", {192, 168, 10, 20}},
    {"full_fields_without_dots", {127, 0, 0, 1}, "192168010020", {192, 168, 10, 20}},
    {"short_fields_and_dots", {10, 20, 30, 40}, "1.2.3.4", {1, 2, 3, 4}},
    {"spaces_after_full_fields_stay", {0, 0, 0, 0}, "192 168 1 1", {192, 168, 1, 1}},
    // Only the one dot after the move stays: a second one moves on and keeps the field.
    {"second_dot_passes_a_shown_field", {10, 20, 30, 40}, "192..5", {192, 20, 5, 40}},
};

/// How a user comes to the first field with its number selected.
enum class Start { Tab, DoubleClick };

class IPAddressOverTyping : public ::testing::TestWithParam<OverTypingCase> {};

TEST_P(IPAddressOverTyping, FieldsFollowTheKeys) {
    const OverTypingCase &c = GetParam();
    // Both ways of entering the control run on a fresh dialog each pass, so state from one pass
    // cannot carry into the other.
    for (const Start start : {Start::Tab, Start::DoubleClick}) {
        SCOPED_TRACE(start == Start::Tab ? "tabbed to" : "double-clicked");
        QWidget dialog;
        // A line edit ahead of the control, so that Tab has somewhere to come from and the focus
        // can later be moved out of the control.
        auto *before = new QLineEdit(&dialog);
        auto *control = new CIPAddressCtrl(&dialog);
        // Child widgets start at the origin; moving the control keeps the line edit from lying
        // over it and catching the double-click.
        control->move(0, 40);
        control->setAddress(c.shown);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        before->setFocus();
        if (start == Start::Tab)
            QTest::keyClick(before, Qt::Key_Tab);
        else
            QTest::mouseDClick(control->field(0), Qt::LeftButton);
        ASSERT_TRUE(control->field(0)->hasFocus());
        // Precondition for every row: the whole shown number is selected, so the first digit typed
        // replaces it rather than being added to it.
        ASSERT_EQ(control->field(0)->selectedText(), control->field(0)->text());
        for (const char key : std::string_view(c.keys))
            QTest::keyClick(QApplication::focusWidget(), key);
        // Reads the address only after the focus has left the control, as it would once a user
        // moves on.
        before->setFocus();
        Address address{};
        EXPECT_EQ(control->getAddress(address), 4);
        EXPECT_EQ(address, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(IPAddressCtrl, IPAddressOverTyping, ::testing::ValuesIn(kOverTyping),
                         [](const auto &info) { return std::string(info.param.name); });

/// Shows `address` and types "192" over the first field, which moves the typing on by itself.
void typeAFullFirstField(CIPAddressCtrl &control, const Address &address) {
    // Precondition helper. It uses ASSERT inside a void function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop when the move did not happen.
    control.setAddress(address);
    control.show();
    QApplication::setActiveWindow(&control);
    control.field(0)->setFocus();
    control.field(0)->selectAll();
    // Three digits fill field 0, so the control itself moves the focus to field 1.
    QTest::keyClicks(control.field(0), "192");
    ASSERT_EQ(QApplication::focusWidget(), control.field(1));
}

TEST(IPAddressCtrl, DotTypedWithShiftHeldAfterAMoveStays) {
    // Keyboards where the dot is a shifted key send Shift on its own first.
    CIPAddressCtrl control;
    ASSERT_NO_FATAL_FAILURE(typeAFullFirstField(control, {0, 0, 0, 0}));
    // Shift is pressed and released around the dot, so its own key events arrive in between; the
    // dot that follows the move must still be swallowed.
    QTest::keyPress(control.field(1), Qt::Key_Shift);
    QTest::keyClick(control.field(1), '.', Qt::ShiftModifier);
    QTest::keyRelease(control.field(1), Qt::Key_Shift);
    EXPECT_EQ(QApplication::focusWidget(), control.field(1));
}

TEST(IPAddressCtrl, AClickAfterAMoveMakesTheNextDotMoveOn) {
    CIPAddressCtrl control;
    // Field 1 shows 7 and is not empty, so the dot typed after the click must move on rather than
    // stay, as a dot does in an empty field.
    ASSERT_NO_FATAL_FAILURE(typeAFullFirstField(control, {0, 7, 0, 0}));
    // The user puts the cursor into the field the control moved to: a dot now ends it.
    QTest::mouseClick(control.field(1), Qt::LeftButton);
    QTest::keyClick(control.field(1), '.');
    EXPECT_EQ(QApplication::focusWidget(), control.field(2));
}

TEST(IPAddressCtrl, BackspaceInAnEmptyFieldGoesBack) {
    CIPAddressCtrl control;
    control.show();
    QApplication::setActiveWindow(&control);
    control.field(0)->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "12.");
    ASSERT_EQ(QApplication::focusWidget(), control.field(1));
    // After "12." the focus is in field 1, which is empty; Backspace there returns the focus to
    // field 0.
    QTest::keyClick(control.field(1), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), control.field(0));
    // The cursor comes back at the end of "12", so this Backspace removes the 2 and leaves 1.
    QTest::keyClick(control.field(0), Qt::Key_Backspace);
    Address address{};
    control.getAddress(address);
    EXPECT_EQ(address[0], 1);
}

TEST(IPAddressCtrl, AClickOnAnyFieldGivesItTheFocus) {
    QWidget dialog;
    auto *before = new QLineEdit(&dialog);
    auto *control = new CIPAddressCtrl(&dialog);
    control->move(0, 40);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    before->setFocus();
    // The order 0, 2, 3, 0 checks that clicks skipping fields and jumping backwards each move the
    // focus to the clicked field.
    for (const int i : {0, 2, 3, 0}) {
        SCOPED_TRACE(i);
        QTest::mouseClick(control->field(i), Qt::LeftButton);
        EXPECT_TRUE(control->field(i)->hasFocus());
    }
}

TEST(IPAddressCtrl, DigitsTypedAfterAClickIntoAZeroReplaceIt) {
    // A single click leaves the cursor beside the 0, before or after it, with nothing
    // selected.
    struct Case {
        const char *keys;
        Address expected;
    };
    for (const bool left : {true, false}) {
        // "0.5" shows that typing 0 beside the clicked 0 gives 0 rather than "00", and the later
        // fields read 5, then zero.
        for (const Case &c : {Case{"192.168.1.1", {192, 168, 1, 1}},
                              Case{"10.0.0.1", {10, 0, 0, 1}}, Case{"0.5", {0, 5, 0, 0}}}) {
            SCOPED_TRACE(std::string(c.keys) + (left ? " left of the 0" : " right of the 0"));
            CIPAddressCtrl control;
            control.setAddress({0, 0, 0, 0});
            control.show();
            QApplication::setActiveWindow(&control);
            QLineEdit *first = control.field(0);
            const QRect text = first->rect();
            QTest::mouseClick(first, Qt::LeftButton, {},
                              left ? QPoint(1, text.center().y()) : text.center() + QPoint(8, 0));
            ASSERT_TRUE(first->hasFocus());
            ASSERT_FALSE(first->hasSelectedText());
            ASSERT_EQ(first->cursorPosition(), left ? 0 : 1);
            for (const char key : std::string_view(c.keys))
                QTest::keyClick(QApplication::focusWidget(), key);
            Address address{};
            control.getAddress(address);
            EXPECT_EQ(address, c.expected);
        }
    }
}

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
    // The address was just read as {255,0,10,1}, so the zeros prove that getAddress() overwrites
    // all four bytes of a blank control rather than leaving them.
    EXPECT_EQ(control.getAddress(address), 0);
    EXPECT_EQ(address, (Address{0, 0, 0, 0}));
}

} // namespace
