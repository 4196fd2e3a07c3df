// The agreement dialog and its answers.

#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/frame/MainFrm.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// answer is run on the shown dialog to end it; result is what exec() must then return.
struct AgreementCase {
    const char *name;
    ModalScript::Handler answer;
    int result;
};

// Found by argument-dependent lookup in this same namespace, so gtest prints the case name in
// failure messages instead of raw bytes.
void PrintTo(const AgreementCase &c, std::ostream *os) {
    *os << c.name;
}

/// Gives the button the focus and presses Return, as the keyboard does.
ModalScript::Handler returnOn(const char *id) {
    // Returns without acting when the button is missing. The two returnOn rows check that Return
    // answers with the focused button: on "don't accept" it gives IDNO, not IDOK.
    return [id](QWidget *dialog) {
        QAbstractButton *button = buttonOf(dialog, QString::fromLatin1(id));
        if (!button) return;
        // The window must be active for setFocus() to place the focus where the key is sent.
        QApplication::setActiveWindow(dialog);
        button->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
}

class AgreementDialog : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(AgreementDialog, EndsWithTheAnswersResult) {
    CLegalDisDlg dialog;
    ModalScript script{GetParam().answer};
    EXPECT_EQ(dialog.exec(), GetParam().result);
    EXPECT_EQ(script.titles(), QStringList{"Legal Disclaimer.  Read Before Accepting"});
}

// Escape and the close box both give IDCANCEL, which is kept apart from IDNO, the explicit
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, AgreementDialog,
    ::testing::Values(
        AgreementCase{"i_accept", press("1021"), IDOK},
        AgreementCase{"dont_accept", press("1029"), IDNO},
        AgreementCase{"escape", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL},
        AgreementCase{"close_box", closeBox(), IDCANCEL},
        AgreementCase{"return_on_focused_i_accept", returnOn("1021"), IDOK},
        AgreementCase{"return_on_focused_dont_accept", returnOn("1029"), IDNO}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Agreement, TextIsParagraphsEachFollowedByABlankLine) {
    const std::string text = buildAgreementText();
    ASSERT_GE(text.size(), 4u);
    // The text ends in exactly one blank line, and no "\r\n\r\n\r\n" anywhere means no two blank
    // lines in a row.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(text.find("\r\n\r\n\r\n"), std::string::npos);
    CLegalDisDlg dialog;
    auto *edit = dialog.findChild<QPlainTextEdit *>("1020");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    std::string shown = text;
    // The edit's plain text is compared with the CR characters removed, with the line breaks kept
    // as "\n".
    std::erase(shown, '\r');
    EXPECT_EQ(edit->toPlainText().toStdString(), shown);
}

} // namespace
