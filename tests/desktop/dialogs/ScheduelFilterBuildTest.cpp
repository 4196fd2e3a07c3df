// The filter-build panel: what it shows from "timeData.bin" and the saved switch, the round
// trip of the schedule through OK, its refusals, the up-down controls, the build request,
// the filter switch with and without a model, and a schedule that cannot be written.

#include "desktop/dialogs/ScheduelFilterBuild.h"
#include "desktop/dialogs/SpinButtonCtrl.h"
#include "rating/BayesFilter.h"
#include "rating/FilterSchedule.h"
#include "store/Database.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempWorkDir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

using namespace std::string_literals;

namespace {

// Day names in the order of the check boxes 1045 to 1051, so index 0 is Monday and kDays[i] names
// day(i).
const char *const kDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                             "Friday", "Saturday", "Sunday"};

class BuildPanel : public ::testing::Test {
protected:
    // Clears every saved state bit, so the filter switch starts off unless a test sets its own
    // bits before open().
    BuildPanel() { theDatabase->setTarnwickState(0); }

    /// Opens a panel as the main frame does (its initialisation runs when it is shown). Every
    /// control the tests use is looked up here first, so a missing one fails the test at once
    /// (callers wrap it in ASSERT_NO_FATAL_FAILURE) instead of crashing it further on.
    void open() {
        // emplace destroys any panel already held before it builds a new one, so a second open()
        // reads "timeData.bin" afresh instead of reusing the first panel's controls.
        panel.emplace();
        panel->show();
        // 1020 is the hour edit, 1054 the minute edit and 1058 the read-only text that shows the
        // Build Now state.
        for (int id : {1020, 1054, 1058})
            ASSERT_NE(edit(id), nullptr);
        for (int i = 0; i < 7; ++i)
            ASSERT_NE(day(i), nullptr);
        ASSERT_NE(amPm(), nullptr);
        ASSERT_NE(controlOf<QPlainTextEdit>(&*panel, "1056"), nullptr);
        // "1" is OK, "2" is Cancel, "1044" toggles Build Now and "1057" is the filter switch.
        for (const char *id : {"1", "2", "1044", "1057"})
            ASSERT_NE(buttonOf(&*panel, id), nullptr);
    }
    // The helpers below dereference their lookups without checks; they rely on open() having
    // already asserted that each control exists.
    QLineEdit *edit(int id) { return controlOf<QLineEdit>(&*panel, QString::number(id)); }
    QCheckBox *day(int i) { return controlOf<QCheckBox>(&*panel, QString::number(1045 + i)); }
    QComboBox *amPm() { return controlOf<QComboBox>(&*panel, "1055"); }
    // The control shows plain line feeds, while accuracyText() keeps the "\r\n" breaks, as the
    // defaults test compares.
    QString accuracy() { return controlOf<QPlainTextEdit>(&*panel, "1056")->toPlainText(); }
    QString filterCaption() { return buttonOf(&*panel, "1057")->text(); }
    void click(const char *id) { buttonOf(&*panel, id)->click(); }
    // s starts at 0, so the result is defined even if the call does not write it.
    static std::uint8_t state() {
        std::uint8_t s = 0;
        theDatabase->getTarnwickState(s);
        return s;
    }
    /// Gives the filter a model of one feature.
    static void trainFilter() {
        bayesFilter->probabilityMap().set(1, 0.99f, 1);
        // Called after the map is filled, so the filter counts the single entry as a model and the
        // switch tests can turn it on.
        bayesFilter->updateModelLoaded();
    }

    // Declared first, so the files the tests write and read land in the temporary directory.
    TempWorkDir dir;
    ScopedProcessObject<CDatabase> database{theDatabase};
    ScopedProcessObject<CBayesFilter> bayes{bayesFilter};
    ScopedProcessObject<CFilterSchedule> schedule{filterSchedule};
    RecordingUi ui;
    // Declared last, so it is destroyed before the process objects it uses.
    std::optional<CScheduelFilterBuild> panel;
};

TEST_F(BuildPanel, NewInstallationShowsTheDefaults) {
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(panel->windowTitle(), "Bayes Auto-Filter Build Panel");
    EXPECT_EQ(edit(1020)->text(), "12");
    EXPECT_EQ(edit(1054)->text(), "0");
    EXPECT_EQ(amPm()->currentText(), "AM");
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(kDays[i]);
        EXPECT_EQ(day(i)->text(), kDays[i]);
        EXPECT_FALSE(day(i)->isChecked());
    }
    EXPECT_EQ(panel->accuracyText(), "Filter's Accuracy:\r\n 0.00% for 0 emails.");
    EXPECT_EQ(accuracy(), "Filter's Accuracy:\n 0.00% for 0 emails.");
    EXPECT_EQ(edit(1058)->text(), "OFF");
    EXPECT_EQ(filterCaption(), "Filter OFF");
    // Opening reports the saved switch once; later toggles append to this list.
    EXPECT_EQ(ui.bayesStatus(), std::vector<bool>{false}) << "the saved switch, shown";
}

struct AccuracyCase {
    const char *name;
    // The test writes ten zero bytes ahead of these, so only the eight accuracy bytes differ
    // between cases.
    std::string stored; // bytes 10..17 of "timeData.bin"
    const char *text;
};

void PrintTo(const AccuracyCase &c, std::ostream *os) {
    *os << c.name;
}

class BuildPanelAccuracy : public BuildPanel, public ::testing::WithParamInterface<AccuracyCase> {};

TEST_P(BuildPanelAccuracy, ShowsTheStoredFigures) {
    TempWorkDir::writeFile("timeData.bin", std::string(10, '\0') + GetParam().stored);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(panel->accuracyText(), GetParam().text);
}

// Both cases share their first four bytes and differ only in the last four, which alone decide
// between a percentage and the refusal text.
const AccuracyCase kAccuracyCases[] = {
    {"ninety_percent_of_forty", "\x66\x66\x66\x3f\x28\0\0\0"s,
     "Filter's Accuracy:\r\n 90.00% for 40 emails."},
    {"could_not_be_built", "\x66\x66\x66\x3f\xff\xff\xff\xff"s,
     "Filter Can't Be Built:\r\nYou must supply 10 or more emails to\r\n the folders \"Store "
     "Good\" and \"Store Bad\" each."},
};

INSTANTIATE_TEST_SUITE_P(Table, BuildPanelAccuracy, ::testing::ValuesIn(kAccuracyCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BuildPanel, ScheduleRoundTripsThroughOK) {
    ASSERT_NO_FATAL_FAILURE(open());
    day(0)->setChecked(true); // Monday
    day(4)->setChecked(true); // Friday
    edit(1020)->setText("9");
    edit(1054)->setText("30");
    amPm()->setCurrentIndex(1);
    click("1");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->result(), 0);
    // The first seven bytes follow the day boxes, Monday first; then come hour 9, minute 30 (0x1e)
    // and the AM/PM index 1, followed by eight zero accuracy bytes.
    EXPECT_EQ(TempWorkDir::readFile("timeData.bin"), "\x01\0\0\0\x01\0\0\x09\x1e\x01"s
                                                     "\0\0\0\0\0\0\0\0"s);
    // Slots are counted from Sunday at 0, so Monday is slot 1. The value is 1 * 1440 minutes, plus
    // 21 * 60 for 9 PM, plus 30, which gives 2730.
    EXPECT_EQ(filterSchedule->slot(1), 1'440 + 21 * 60 + 30) << "Monday, 9:30 PM";
    EXPECT_EQ(filterSchedule->slot(5), 5 * 1'440 + 21 * 60 + 30);
    // OK without Build Now leaves the build request at 0.
    EXPECT_EQ(filterSchedule->buildNow, 0);

    // Reopening shows that the panel reads the entries back from the file it just wrote.
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(edit(1020)->text(), "9");
    EXPECT_EQ(edit(1054)->text(), "30");
    EXPECT_EQ(amPm()->currentText(), "PM");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(day(i)->isChecked(), i == 0 || i == 4) << kDays[i];
}

struct EntryCase {
    const char *name;
    const char *hour;
    const char *minute;
    const char *refusal; // null when OK is taken
    // Checked only when refusal is null; refused cases leave them at 0.
    std::uint8_t storedHour, storedMinute;
};

void PrintTo(const EntryCase &c, std::ostream *os) {
    *os << c.name;
}

class BuildPanelEntries : public BuildPanel, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(BuildPanelEntries, AreReadAsNumbersOrRefused) {
    const EntryCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open());
    edit(1020)->setText(c.hour);
    edit(1054)->setText(c.minute);
    // A buildNow of 1 in the refused cases too shows that OK records the request before it checks
    // the entries.
    click("1044"); // Build Now, which OK sets before it checks
    // The script answers the refusal box if one comes up; accepted entries raise none.
    ModalScript script{press("OK")};
    click("1");
    EXPECT_EQ(filterSchedule->buildNow, 1);
    if (c.refusal) {
        EXPECT_EQ(script.texts(), QStringList{c.refusal});
        EXPECT_TRUE(panel->isVisible()) << "the panel stays open";
        EXPECT_FALSE(std::filesystem::exists("timeData.bin"));
        return;
    }
    EXPECT_EQ(script.answered(), 0);
    EXPECT_FALSE(panel->isVisible());
    const std::string stored = TempWorkDir::readFile("timeData.bin");
    // Ten schedule bytes and eight accuracy bytes; the hour is at index 7 and the minute at index
    // 8.
    ASSERT_EQ(stored.size(), 18u);
    EXPECT_EQ(static_cast<std::uint8_t>(stored[7]), c.storedHour);
    EXPECT_EQ(static_cast<std::uint8_t>(stored[8]), c.storedMinute);
}

const char *const kHourRefusal = "Must Enter integer between 1 and 12 for hour";
const char *const kMinuteRefusal = "Must Enter integer between 0 and 60 for minute";

// Leading blanks are skipped and text after the number is ignored, so "  7pm" reads as 7 and "5
// past" as 5. Minute 60 is accepted. The hour is checked first, so both_wrong_names_the_hour shows
// only the hour refusal.
const EntryCase kEntryCases[] = {
    {"lowest", "1", "0", nullptr, 1, 0},
    {"highest", "12", "60", nullptr, 12, 60},
    {"leading_blanks_and_trailing_text", "  7pm", "5 past", nullptr, 7, 5},
    {"hour_zero", "0", "0", kHourRefusal, 0, 0},
    {"hour_thirteen", "13", "0", kHourRefusal, 0, 0},
    {"hour_not_a_number", "nine", "0", kHourRefusal, 0, 0},
    {"hour_empty", "", "0", kHourRefusal, 0, 0},
    {"minute_sixty_one", "9", "61", kMinuteRefusal, 0, 0},
    {"minute_negative", "9", "-1", kMinuteRefusal, 0, 0},
    {"minute_not_a_number", "9", "x5", kMinuteRefusal, 0, 0},
    {"both_wrong_names_the_hour", "0", "99", kHourRefusal, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, BuildPanelEntries, ::testing::ValuesIn(kEntryCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BuildPanel, UpDownControlsStepWithinTheirRanges) {
    ASSERT_NO_FATAL_FAILURE(open());
    auto *hour = controlOf<CSpinButtonCtrl>(&*panel, "1052");
    auto *minute = controlOf<CSpinButtonCtrl>(&*panel, "1053");
    ASSERT_TRUE(hour && minute);
    // The hour steps between 1 and 12, the minute between 0 and 60.
    EXPECT_EQ(std::make_pair(hour->lower(), hour->upper()), std::make_pair(1, 12));
    EXPECT_EQ(std::make_pair(minute->lower(), minute->upper()), std::make_pair(0, 60));

    hour->stepBy(1); // from 12: no wrap
    EXPECT_EQ(edit(1020)->text(), "12");
    QAbstractButton *down = buttonOf(hour, "down");
    ASSERT_NE(down, nullptr);
    down->click();
    EXPECT_EQ(edit(1020)->text(), "11");
    edit(1020)->setText("eleven");
    // The edit holds no number, so the step starts from the control's own position, 11, and gives
    // 10.
    hour->stepBy(-1); // no number in the edit: from the last position
    EXPECT_EQ(edit(1020)->text(), "10");
    edit(1020)->setText("1");
    hour->stepBy(-1);
    EXPECT_EQ(edit(1020)->text(), "1");

    edit(1054)->setText("59");
    // From 59 the first Up gives 60 and the second stays at 60, so the arrow keys in the edit
    // clamp instead of wrapping.
    QTest::keyClick(edit(1054), Qt::Key_Up);
    QTest::keyClick(edit(1054), Qt::Key_Up);
    EXPECT_EQ(edit(1054)->text(), "60");
    QTest::keyClick(edit(1054), Qt::Key_Down);
    EXPECT_EQ(edit(1054)->text(), "59");
}

TEST_F(BuildPanel, BuildNowTogglesAndOKRequestsTheBuild) {
    ASSERT_NO_FATAL_FAILURE(open());
    click("1044");
    EXPECT_EQ(edit(1058)->text(), "ON - Builds on Exit");
    click("1044");
    EXPECT_EQ(edit(1058)->text(), "OFF");
    click("1044");
    click("1");
    EXPECT_EQ(filterSchedule->buildNow, 1);
}

TEST_F(BuildPanel, CancelDropsTheScheduleButNotTheSwitch) {
    // A model is needed here, or the switch would refuse with a message box that no script
    // answers.
    trainFilter();
    ASSERT_NO_FATAL_FAILURE(open());
    edit(1020)->setText("3");
    click("1044");
    click("1057");
    click("2");
    EXPECT_FALSE(panel->isVisible());
    // Cancel drops the schedule and the build request, but the switch has already acted: with the
    // state starting at 0, it holds only STATE_BAYES.
    EXPECT_EQ(panel->result(), 2);
    EXPECT_FALSE(std::filesystem::exists("timeData.bin"));
    EXPECT_EQ(filterSchedule->buildNow, 0);
    EXPECT_TRUE(bayesFilter->isEnabled());
    EXPECT_EQ(state(), STATE_BAYES);
}

TEST_F(BuildPanel, SwitchWithoutAModelSaysSoAndChangesNothing) {
    // The unrelated bit shows that the refusal leaves the saved state untouched.
    theDatabase->setTarnwickState(STATE_DNSBL1);
    ASSERT_NO_FATAL_FAILURE(open());
    ModalScript script{press("OK")};
    click("1057");
    EXPECT_EQ(script.texts(), QStringList{"Must Create a Filter First"});
    EXPECT_EQ(filterCaption(), "Filter OFF");
    EXPECT_FALSE(bayesFilter->isEnabled());
    EXPECT_EQ(state(), STATE_DNSBL1);
}

TEST_F(BuildPanel, SwitchActsAtOnceOnTheFilterAndTheSavedState) {
    trainFilter();
    theDatabase->setTarnwickState(STATE_DNSBL2);
    ASSERT_NO_FATAL_FAILURE(open());
    click("1057");
    EXPECT_EQ(filterCaption(), "Filter ON");
    EXPECT_TRUE(bayesFilter->isEnabled());
    // The switch sets or clears only STATE_BAYES and keeps the other bits; the status list then
    // reads the open (false), on (true) and off (false).
    EXPECT_EQ(state(), STATE_DNSBL2 | STATE_BAYES);
    click("1057");
    EXPECT_EQ(filterCaption(), "Filter OFF");
    EXPECT_EQ(state(), STATE_DNSBL2);
    EXPECT_EQ(ui.bayesStatus(), (std::vector<bool>{false, true, false}));
}

TEST_F(BuildPanel, SavedSwitchWithoutAModelOpensOnAndSwitchesOff) {
    // The caption follows the saved bit even without a model, and switching off clears the bit
    // with no model check.
    theDatabase->setTarnwickState(STATE_BAYES);
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(filterCaption(), "Filter ON");
    click("1057");
    EXPECT_EQ(filterCaption(), "Filter OFF");
    EXPECT_EQ(state(), 0);
}

TEST_F(BuildPanel, UnwritableScheduleClosesThePanelAndSaysSo) {
    // A directory with the file's name makes the write fail; the panel still closes after the
    // message box.
    std::filesystem::create_directory("timeData.bin");
    ASSERT_NO_FATAL_FAILURE(open());
    day(2)->setChecked(true);
    ModalScript script{press("OK")};
    click("1");
    EXPECT_EQ(script.texts(),
              QStringList{"The schedule was not saved: \"timeData.bin\" cannot be written."});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(filterSchedule->slot(3), -1) << "the schedule in memory stays as it was";
}

TEST_F(BuildPanel, ScheduleThatFailsPartWayIsSaidAndTheOldFileStays) {
    // A record for Wednesday at 7:30 PM. Its slot, 3 * 1440 + 19 * 60 + 30 = 5490, is checked at
    // the end.
    ASSERT_TRUE(filterSchedule->writeFile({0, 0, 1, 0, 0, 0, 0, 7, 30, 1}));
    const std::string before = TempWorkDir::readFile("timeData.bin");
    ASSERT_NO_FATAL_FAILURE(open());
    day(0)->setChecked(true);
    ModalScript script{press("OK")};
    {
        // The disk fills up 10 bytes into the record.
        const FileSizeLimit limit(10);
        // The block ends the limit right after the click, so the file can be read back at full
        // size.
        click("1");
    }
    EXPECT_EQ(script.texts(),
              QStringList{"The schedule was not saved: \"timeData.bin\" cannot be written."});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(TempWorkDir::readFile("timeData.bin"), before) << "byte for byte";
    EXPECT_EQ(filterSchedule->slot(1), -1) << "Monday is not scheduled in memory either";
    EXPECT_EQ(filterSchedule->slot(3), 3 * 1'440 + 19 * 60 + 30);
}

TEST_F(BuildPanel, ImpossibleStoredTimeOpensAsTheDefaultTimeOnItsDays) {
    // The hour and minute bytes are out of the boxes' ranges, so the panel shows its defaults of
    // 12 and 0 while the day byte for Wednesday is still read.
    TempWorkDir::writeFile("timeData.bin", "\0\0\x01\0\0\0\0\xf4\xe1\0"s + std::string(8, '\0'));
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(edit(1020)->text(), "12");
    EXPECT_EQ(edit(1054)->text(), "0");
    EXPECT_TRUE(day(2)->isChecked()) << "Wednesday stays scheduled";
}

} // namespace
