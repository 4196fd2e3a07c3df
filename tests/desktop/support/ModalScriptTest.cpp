// The script's helpers when the window is not the one they were written for: another kind of
// window, a control or a button it lacks, or no window at all. Each fails the test saying what
// it met and closes the window, so the test goes on; none crashes.

#include "tests/qtsupport/ModalScript.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

struct UnexpectedCase {
    const char *name;
    ModalScript::Handler handler;
    const char *failure;
};

void PrintTo(const UnexpectedCase &c, std::ostream *os) {
    *os << c.name;
}

class ScriptHelper : public ::testing::TestWithParam<UnexpectedCase> {};

TEST_P(ScriptHelper, FailsTheTestSayingWhatItMetAndClosesTheWindow) {
    QDialog standIn;
    standIn.setWindowTitle("Stand-in");
    ModalScript script{GetParam().handler};
    int result = -1;
    EXPECT_NONFATAL_FAILURE(result = standIn.exec(), GetParam().failure);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(script.answered(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Unexpected, ScriptHelper,
    ::testing::Values(
        UnexpectedCase{"another_kind", [](QWidget *w) { windowAs<QMessageBox>(w); },
                       "expected a QMessageBox, found QDialog \"Stand-in\""},
        UnexpectedCase{"missing_control", [](QWidget *w) { controlOf<QLineEdit>(w, "1020"); },
                       "no QLineEdit 1020 in QDialog \"Stand-in\""},
        UnexpectedCase{"missing_button", press("OK"), "no button OK in QDialog \"Stand-in\""},
        UnexpectedCase{"missing_edit", typeAndPress("1020", "text", "1"),
                       "no QLineEdit 1020 in QDialog \"Stand-in\""},
        UnexpectedCase{"no_window",
                       [](QWidget *w) {
                           press("OK")(nullptr);
                           closeBox()(w);
                       },
                       "no button OK in no window"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
