// The white and black list editors opened by their commands: the rows of the list's file,
// Add / Edit / Delete with their questions, the phrase's length rules, the click on a row,
// OK and Cancel with and without changes, and the round trip to the file (as bytes) and to
// the proxy's matching.

#include "desktop/dialogs/PhraseListDlg.h"
#include "proxy/SharedState.h"
#include "rating/PhraseList.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/desktop/support/FrameFixture.h"
#include "tests/qtsupport/ModalScript.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/StoreFile.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <ostream>

using namespace std::chrono_literals;

namespace {

/// One editor: its command, file, list and the ids that differ.
struct Editor {
    // Used by PrintTo and the suite's name generator, so each test is named after its editor as
    // white or black.
    const char *name;
    // The command id triggered through frame->commandAction(); the tests pick the White List texts
    // whenever it is 4.
    int command;
    // The list's file in the test's work directory, which the tests read and write as raw bytes.
    const char *file;
    // The list the proxy matches against. list() dereferences it twice: once to reach the
    // ProcessObject, once to reach its CPhraseList.
    ProcessObject<CPhraseList> *list;
    const char *title;
    // Expected objectName of the dialog, checked along with title in the template test.
    const char *templateId;
    // Object names of the field combo, the case combo and the tree. These ids differ between the
    // two editors, while the phrase entry is "1020" in both.
    const char *fieldId;
    const char *caseId;
    const char *listId;
};

// Lets googletest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Editor &e, std::ostream *os) {
    *os << e.name;
}

// Every TEST_P of PhraseListEditor runs once for each of these two rows.
const Editor kEditors[] = {
    {"white", 4, "wlist.bin", &whiteList, "White List - for emails you don't want filtered out",
     "142", "1024", "1025", "1022"},
    {"black", 5, "blist.bin", &blackList, "Black List - for emails you want filtered out", "144",
     "1027", "1028", "1026"},
};

/// A rule record as the list file holds it: field, case, length with the NUL, phrase, NUL.
std::string record(std::uint8_t field, std::uint8_t caseSensitive, const std::string &phrase) {
    // The length counts the trailing NUL. For example, record(1, 0, "cheap") gives the bytes 1, 0,
    // then le32(6), then "cheap", then a NUL, 12 bytes in all. The NUL is added as std::string(1,
    // '\0') because a "\0" literal would append nothing.
    return std::string{static_cast<char>(field), static_cast<char>(caseSensitive)} +
           storefile::le32(static_cast<std::int32_t>(phrase.size() + 1)) + phrase +
           std::string(1, '\0');
}

using Row = std::array<std::string, 3>;

// Tests of one editor window driven through its main-frame command, parameterized by Editor.
class PhraseListEditor : public FrameTest, public ::testing::WithParamInterface<Editor> {
protected:
    // The frame must exist before run() can look up and trigger the editor's command.
    void SetUp() override { buildFrame(); }

    const Editor &editor() const { return GetParam(); }

    /// Opens the editor by its command; `steps` answer it and the boxes it opens, in order.
    /// The first step runs only on an editor with every control the helpers use: anything else
    /// fails the test. Returns the texts of the windows answered.
    QStringList run(std::initializer_list<ModalScript::Handler> steps) {
        // Handlers are queued in order, and each one answers the next modal window that appears.
        ModalScript script;
        for (auto step = steps.begin(); step != steps.end(); ++step)
            script.then(step == steps.begin() ? onEditor(*step) : *step);
        // Once the editor and every box it opens have been answered, the trigger returns, so the
        // checks below see the finished run.
        frame->commandAction(editor().command)->trigger();
        // A step whose window never opened leaves this count short, so a question that was
        // expected but not asked fails here. An empty steps list therefore asserts that no window
        // opened at all.
        EXPECT_EQ(script.answered(), static_cast<int>(steps.size()));
        // Titles are kept for the tests; index 0 is the editor's own title and the boxes follow in
        // the order they were answered.
        m_titles = script.titles();
        return script.texts();
    }

    /// `step`, run once the window is this editor with all its controls; otherwise the test
    /// fails saying what came instead.
    ModalScript::Handler onEditor(ModalScript::Handler step) const {
        // step is captured by value because the initializer_list behind it is gone once run()
        // returns. The && chain stops at the first missing piece, and the helper that finds it
        // reports the failure.
        return [this, step](QWidget *window) {
            if (windowAs<CPhraseListDlg>(window) && phraseEdit(window) && fieldCombo(window) &&
                caseCombo(window) && listView(window))
                step(window);
        };
    }

    // Each fails the test when the control is missing, which onEditor() rules out.
    QLineEdit *phraseEdit(QWidget *dialog) const { return controlOf<QLineEdit>(dialog, "1020"); }
    // The combos and the tree are looked up by this editor's ids, so the same test body works for
    // both lists.
    QComboBox *fieldCombo(QWidget *dialog) const {
        return controlOf<QComboBox>(dialog, editor().fieldId);
    }
    QComboBox *caseCombo(QWidget *dialog) const {
        return controlOf<QComboBox>(dialog, editor().caseId);
    }
    QTreeWidget *listView(QWidget *dialog) const {
        return controlOf<QTreeWidget>(dialog, editor().listId);
    }
    // Gives the tests access to changed(), which decides whether OK and Cancel ask anything.
    CPhraseListDlg *editorOf(QWidget *dialog) const { return windowAs<CPhraseListDlg>(dialog); }

    // Each row is copied as phrase, field, case in display order, so it can be compared with a
    // whole vector of Rows.
    std::vector<Row> rows(QWidget *dialog) const {
        std::vector<Row> texts;
        QTreeWidget *list = listView(dialog);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            texts.push_back({item->text(0).toStdString(), item->text(1).toStdString(),
                             item->text(2).toStdString()});
        }
        return texts;
    }

    /// Types the entry and chooses the combos' items.
    void enter(QWidget *dialog, const QString &phrase, int field = 0, int caseIndex = 0) const {
        // The combo index is the byte the file stores. Field 0, 1, 2 is From, Subject, To, and
        // case 0, 1 is Insensitive, Sensitive, as the template test shows.
        phraseEdit(dialog)->setText(phrase);
        fieldCombo(dialog)->setCurrentIndex(field);
        caseCombo(dialog)->setCurrentIndex(caseIndex);
    }

    // Changes the current row through the view itself, with no mouse event, unlike clickRow().
    void select(QWidget *dialog, int row) const {
        QTreeWidget *list = listView(dialog);
        list->setCurrentItem(list->topLevelItem(row));
    }

    /// Clicks a row with the mouse, as the user does.
    void clickRow(QWidget *dialog, int row) const {
        QTreeWidget *list = listView(dialog);
        // visualItemRect is in viewport coordinates, so clicking its centre on the viewport hits
        // exactly that row.
        const QRect place = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }

    std::string fileBytes() const { return TempWorkDir::readFile(editor().file); }
    void writeList(const std::string &records, int count) const {
        // The file is a little-endian count followed by the records. The count is passed
        // separately, so the caller must keep it equal to the number of records.
        TempWorkDir::writeFile(editor().file, storefile::le32(count) + records);
    }
    CPhraseList &list() const { return **editor().list; }

    // Filled by each run(), so a test sees only its latest run's windows.
    QStringList m_titles;
};

TEST_P(PhraseListEditor, ShowsTheFileAsRowsInTheTemplate) {
    // Three rules, each with a different field and a mix of case settings, so every cell text
    // appears.
    writeList(record(1, 0, "cheap") + record(0, 1, "Bob") + record(2, 0, "me@"), 3);
    run({[&](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), editor().title);
        EXPECT_EQ(dialog->objectName(), editor().templateId);
        EXPECT_EQ(dialog->parentWidget(), CMainFrame::instance()) << "owned by the main window";
        // Rows appear in file order, with the field and case bytes shown as names.
        EXPECT_EQ(rows(dialog), (std::vector<Row>{{"cheap", "Subject", "Insensitive"},
                                                  {"Bob", "From", "Sensitive"},
                                                  {"me@", "To", "Insensitive"}}));
        QTreeWidget *list = listView(dialog);
        EXPECT_EQ(list->headerItem()->text(0), "Filter Phrase");
        EXPECT_EQ(list->headerItem()->text(1), "Field");
        EXPECT_EQ(list->headerItem()->text(2), "Case");
        // 200, 50 and 70 pixels at the template's font, grown in step with this one.
        const QHeaderView *header = list->header();
        // The column ratio 200:50:70 is checked rather than pixels. For example, a 50 px Field
        // column gives about 200 for the phrase column and 70 for Case (5 × 70 = 7 × 50); the
        // tolerances absorb rounding.
        EXPECT_GE(header->sectionSize(1), 50);
        EXPECT_NEAR(header->sectionSize(0), header->sectionSize(1) * 4, 4);
        EXPECT_NEAR(header->sectionSize(2) * 5, header->sectionSize(1) * 7, 7);
        const QFontMetrics metrics = list->fontMetrics();
        // Each column fits its longest cell text with 8 px to spare.
        EXPECT_LE(metrics.horizontalAdvance("Subject") + 8, header->sectionSize(1));
        EXPECT_LE(metrics.horizontalAdvance("Insensitive") + 8, header->sectionSize(2));
        EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QStringList fields, cases;
        for (int i = 0; i < fieldCombo(dialog)->count(); ++i)
            fields << fieldCombo(dialog)->itemText(i);
        for (int i = 0; i < caseCombo(dialog)->count(); ++i)
            cases << caseCombo(dialog)->itemText(i);
        EXPECT_EQ(fields, (QStringList{"From", "Subject", "To"}));
        EXPECT_EQ(cases, (QStringList{"Case Insensitive", "Case Sensitive"}));
        EXPECT_EQ(fieldCombo(dialog)->currentIndex(), 0);
        EXPECT_EQ(caseCombo(dialog)->currentIndex(), 0);
        // Add, Edit, Delete, OK and Cancel, as the other tests use them.
        for (const char *id : {"1021", "1023", "1014", "1", "2"})
            EXPECT_NE(findButton(dialog, id), nullptr) << id;
        const QAbstractButton *deleteButton = findButton(dialog, "1014");
        EXPECT_EQ(deleteButton ? deleteButton->text() : QString(), "Delete");
        // A zero-timeout acquire that fails shows the semaphore is taken while the editor is up.
        EXPECT_TRUE(storeSemaphore.tryAcquireFor(0ms) == false)
            << "the command holds the store while its editor is open";
        // Cancel with no changes closes without a question, so a single step is enough.
        press("2")(dialog);
    }});
    // The pane text expected afterwards differs between the two editors.
    EXPECT_EQ(frame->paneText(59137), editor().command == 4 ? "FILTER" : "CAP");
}

TEST_P(PhraseListEditor, MissingFileOpensWithNoRows) {
    run({[&](QWidget *dialog) {
        EXPECT_TRUE(rows(dialog).empty());
        press("1")(dialog);
    }});
    // With no changes, OK writes nothing, so no list bytes appear.
    EXPECT_EQ(fileBytes(), "") << "OK without changes writes nothing";
}

TEST_P(PhraseListEditor, ConfirmedOkWritesTheFileAndTheProxyMatchesTheNewRules) {
    writeList(record(1, 0, "cheap") + record(0, 1, "Bob") + record(2, 0, "old@"), 3);
    // The proxy's list is loaded first, so the later checks show it was reloaded from the new
    // file.
    list().load();
    // match takes From, To and Subject in that order, as the rules' fields show below.
    ASSERT_TRUE(list().match("", "old@example.com", ""));
    const QStringList texts = run({[&](QWidget *dialog) {
                                       // Adds "win" with field To and case Sensitive as a fourth
                                       // row, then removes row 2, the "old@" rule.
                                       enter(dialog, "win", 2, 1);
                                       press("1021")(dialog);
                                       select(dialog, 2);
                                       press("1014")(dialog); // asks first
                                       press("1")(dialog);
                                   },
                                   press("&Yes"), press("&Yes")});
    // texts[0] is the editor's own text, so mid(1) holds just the two questions.
    EXPECT_EQ(texts.mid(1), (QStringList{"Are you sure you want to delete the selected item?",
                                         "Do You Want To Update The List?"}));
    // The count stays at 3: the added row goes to the end and the deleted one leaves no gap.
    EXPECT_EQ(fileBytes(), storefile::le32(3) + record(1, 0, "cheap") + record(0, 1, "Bob") +
                               record(2, 1, "win"));
    EXPECT_TRUE(list().match("", "", "CHEAP pills")) << "insensitive, in the subject";
    EXPECT_TRUE(list().match("Bob <b@x>", "", ""));
    EXPECT_FALSE(list().match("bob <b@x>", "", "")) << "sensitive";
    // Matching is by substring, so "win" is found inside "a window".
    EXPECT_TRUE(list().match("", "a window", ""));
    EXPECT_FALSE(list().match("", "WIN", "")) << "the new rule counts the case";
    EXPECT_FALSE(list().match("", "old@example.com", "")) << "the deleted rule is gone";

    // The next opening shows the list as its file holds it.
    run({[&](QWidget *dialog) {
        EXPECT_EQ(rows(dialog), (std::vector<Row>{{"cheap", "Subject", "Insensitive"},
                                                  {"Bob", "From", "Sensitive"},
                                                  {"win", "To", "Sensitive"}}));
        press("2")(dialog);
    }});
}

TEST_P(PhraseListEditor, ListThatCannotBeSavedIsSaidAndTheOldListStays) {
    std::string records;
    // Each "rule NNN" record takes 2 + 4 + 9 = 15 bytes. The hundred of them plus the count make
    // 1504 bytes, already past the 1 KiB limit below.
    for (int i = 0; i < 100; ++i)
        records += record(1, 0, "rule " + std::to_string(100 + i));
    writeList(records, 100);
    const std::string old = fileBytes();
    const char *const notSaved =
        editor().command == 4 ? "Unable to save the White List." : "Unable to save the Black List.";
    const QStringList texts = run({[&](QWidget *dialog) {
                                       enter(dialog, "one more");
                                       press("1021")(dialog);
                                       {
                                           // The disk fills up 1 KiB into the new list.
                                           const FileSizeLimit limit(1024);
                                           // The limit covers only this OK. It ends with the
                                           // block, so the second OK can write the whole file.
                                           press("1")(dialog);
                                       }
                                       // The failed write must not leave a truncated or partial
                                       // list behind.
                                       EXPECT_EQ(fileBytes(), old) << "byte for byte";
                                       ASSERT_TRUE(dialog->isVisible())
                                           << "the editor stays, with its rows, to try again";
                                       EXPECT_EQ(rows(dialog).size(), 101u);
                                       press("1")(dialog);
                                   },
                                   press("&Yes"), press("OK"), press("&Yes")});
    EXPECT_EQ(texts.mid(1), (QStringList{"Do You Want To Update The List?", notSaved,
                                         "Do You Want To Update The List?"}));
    // m_titles[2] is the failure box, answered third after the editor and the first question.
    EXPECT_EQ(m_titles.value(2), "Vexlo!");
    EXPECT_EQ(fileBytes(), storefile::le32(101) + records + record(0, 0, "one more"))
        << "saved at the second try";
}

// A list file of more rules than a load takes would come back as no list at the next start:
// the editor says so and keeps its rows, and the file and the list keep the old rules until the
// rows are few enough.
TEST_P(PhraseListEditor, MoreRowsThanAListHoldsAreNotSaved) {
    std::string records;
    for (int i = 0; i < 100'000; ++i)
        records += record(1, 0, "r" + std::to_string(i));
    writeList(records, 100'000);
    const std::string old = fileBytes();
    // The proxy's list holds the old 100,000 rules before the editor opens.
    list().load();
    const std::string name = editor().command == 4 ? "White List" : "Black List";
    const QStringList texts = run({[&](QWidget *dialog) {
                                       QTreeWidget *view = listView(dialog);
                                       ASSERT_EQ(view->topLevelItemCount(), 100'000);
                                       enter(dialog, "one more");
                                       press("1021")(dialog);
                                       press("1")(dialog);
                                       EXPECT_TRUE(fileBytes() == old) << "byte for byte";
                                       // The in-memory rules also stay as they were when the save
                                       // is refused.
                                       EXPECT_EQ(list().copyRules().size(), 100'000u);
                                       ASSERT_TRUE(dialog->isVisible()) << "the rows stay";
                                       EXPECT_EQ(view->topLevelItemCount(), 100'001);
                                       // Deleting row 0 brings the rows back to 100,000, which is
                                       // few enough to save.
                                       select(dialog, 0);
                                       press("1014")(dialog);
                                       press("1")(dialog);
                                   },
                                   press("&Yes"), press("OK"), press("&Yes"), press("&Yes")});
    // The refusal names the row count and the limit with thousands separators.
    EXPECT_EQ(texts.mid(1),
              (QStringList{"Do You Want To Update The List?",
                           QString::fromStdString("Unable to save the " + name +
                                                  ": it has 100,001 phrases, and a list holds at "
                                                  "most 100,000. Delete some and try again."),
                           "Are you sure you want to delete the selected item?",
                           "Do You Want To Update The List?"}));
    EXPECT_EQ(m_titles.value(2), "Vexlo!");
    // Dropping exactly one record's length from the front removes "r0", and the added row follows
    // at the end.
    EXPECT_TRUE(fileBytes() == storefile::le32(100'000) +
                                   records.substr(record(1, 0, "r0").size()) +
                                   record(0, 0, "one more"))
        << "saved once the rows fit";
    // A fresh list read from the file shows that the saved file loads at its full size.
    CPhraseList reread(editor().file);
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.copyRules().size(), 100'000u);
}

TEST_P(PhraseListEditor, RowsNotTouchedKeepTheirBytes) {
    // Stored by another program in a one-byte code: not UTF-8.
    const std::string latin1 = "caf\xE9";
    writeList(record(1, 0, latin1), 1);
    run({[&](QWidget *dialog) {
             EXPECT_EQ(rows(dialog)[0][0], "café");
             enter(dialog, "x");
             press("1021")(dialog);
             press("1")(dialog);
         },
         press("&Yes")});
    // The untouched row is written back with its original byte, not re-encoded.
    EXPECT_EQ(fileBytes(), storefile::le32(2) + record(1, 0, latin1) + record(0, 0, "x"));
}

// Two No answers keep the editor open before a Yes finally lets Cancel close it.
TEST_P(PhraseListEditor, OkAnsweredNoStaysOpenThenCancelAsks) {
    run({[&](QWidget *dialog) {
             enter(dialog, "spam");
             press("1021")(dialog);
             press("1")(dialog);
             EXPECT_TRUE(dialog->isVisible()) << "No keeps the editor open";
             EXPECT_EQ(rows(dialog).size(), 1u) << "with the changed rows";
             press("2")(dialog);
             EXPECT_TRUE(dialog->isVisible()) << "No keeps it open again";
             press("2")(dialog);
         },
         press("&No"), press("&No"), press("&Yes")});
    // Every box answered carries the same title.
    EXPECT_EQ(m_titles.mid(1), (QStringList{"Vexlo!", "Vexlo!", "Vexlo!"}));
    EXPECT_EQ(fileBytes(), "") << "nothing was written";
    // Since the proxy's list was never loaded or saved, it has no rules.
    EXPECT_TRUE(list().copyRules().empty());
}

TEST_P(PhraseListEditor, CancelAsksExactlyAndDropsTheRows) {
    writeList(record(0, 0, "keep"), 1);
    const QStringList texts = run({[&](QWidget *dialog) {
                                       select(dialog, 0);
                                       press("1014")(dialog);
                                       EXPECT_TRUE(rows(dialog).empty());
                                       press("2")(dialog);
                                   },
                                   press("&Yes"), press("&Yes")});
    // texts[1] is the delete question, so the Cancel question is at index 2; the double space is
    // part of the expected text.
    EXPECT_EQ(texts.value(2), "Changes have been made.  Exit without saving?");
    // Cancel after Yes throws the deletion away, and the file still holds its one rule.
    EXPECT_EQ(fileBytes(), storefile::le32(1) + record(0, 0, "keep"));
}

// One way of closing the editor that is expected to act exactly like Cancel.
struct CloseWay {
    const char *name;
    ModalScript::Handler close;
};

const CloseWay kCloseWays[] = {
    {"escape", [](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
    {"close_box", closeBox()},
};

// Both ways run in one test; SCOPED_TRACE names the way in any failure.
TEST_P(PhraseListEditor, EscapeAndTheCloseBoxAreCancel) {
    for (const CloseWay &way : kCloseWays) {
        SCOPED_TRACE(way.name);
        // Without changes: closes at once, nothing asked.
        run({way.close});
        // With changes: the question of Cancel; No keeps the editor open.
        const QStringList texts = run({[&](QWidget *dialog) {
                                           enter(dialog, "x");
                                           press("1021")(dialog);
                                           way.close(dialog);
                                           EXPECT_TRUE(dialog->isVisible());
                                           way.close(dialog);
                                       },
                                       press("&No"), press("&Yes")});
        EXPECT_EQ(texts.mid(1), (QStringList{"Changes have been made.  Exit without saving?",
                                             "Changes have been made.  Exit without saving?"}));
        EXPECT_EQ(fileBytes(), "");
    }
}

TEST_P(PhraseListEditor, EditAndDeleteWithoutASelectionDoNothing) {
    writeList(record(0, 0, "one"), 1);
    run({[&](QWidget *dialog) {
        // With no row selected, Edit and Delete both have no target.
        listView(dialog)->clearSelection();
        enter(dialog, "two");
        press("1023")(dialog);
        press("1014")(dialog);
        EXPECT_EQ(rows(dialog), (std::vector<Row>{{"one", "From", "Insensitive"}}));
        // Nothing changed, so the OK below must close without any box; run() would fail if one
        // appeared.
        EXPECT_FALSE(editorOf(dialog)->changed());
        press("1")(dialog); // closes without a question
    }});
}

TEST_P(PhraseListEditor, EditReplacesTheFirstSelectedRowInItsPlace) {
    writeList(record(0, 0, "a") + record(0, 0, "b") + record(0, 0, "c"), 3);
    run({[&](QWidget *dialog) {
             QTreeWidget *list = listView(dialog);
             // Row 2 is selected before row 1, yet row 1 is the one Edit replaces: it is first in
             // list order.
             list->topLevelItem(2)->setSelected(true);
             list->topLevelItem(1)->setSelected(true);
             enter(dialog, "B", 1, 1);
             // Edit asks before replacing, and this first answer is No.
             press("1023")(dialog); // No: nothing changes
             EXPECT_FALSE(editorOf(dialog)->changed());
             press("1023")(dialog);
             EXPECT_EQ(rows(dialog), (std::vector<Row>{{"a", "From", "Insensitive"},
                                                       {"B", "Subject", "Sensitive"},
                                                       {"c", "From", "Insensitive"}}));
             select(dialog, 2);
             enter(dialog, "C", 2, 0);
             press("1023")(dialog);
             // An edit keeps the row at its position rather than moving it to the end.
             EXPECT_EQ(rows(dialog).back(), (Row{"C", "To", "Insensitive"})) << "last stays last";
             EXPECT_TRUE(editorOf(dialog)->changed());
             press("2")(dialog);
         },
         press("&No"), press("&Yes"), press("&Yes"), press("&Yes")});
}

TEST_P(PhraseListEditor, DeleteAnsweredNoKeepsTheRow) {
    writeList(record(0, 0, "a"), 1);
    run({[&](QWidget *dialog) {
             select(dialog, 0);
             press("1014")(dialog);
             EXPECT_EQ(rows(dialog).size(), 1u);
             // Answering No leaves changed() false, so OK closes without asking.
             EXPECT_FALSE(editorOf(dialog)->changed());
             press("1")(dialog);
         },
         press("&No")});
}

TEST_P(PhraseListEditor, ClickingARowShowsItInTheEntry) {
    // Field 7 and case 9 are outside the combos' ranges.
    writeList(record(1, 1, "Deal") + record(0, 0, "x") + record(7, 9, "odd"), 3);
    run({[&](QWidget *dialog) {
        clickRow(dialog, 0);
        EXPECT_EQ(phraseEdit(dialog)->text(), "Deal");
        // A click copies the row's phrase, field and case into the entry and the combos.
        EXPECT_EQ(fieldCombo(dialog)->currentIndex(), 1);
        EXPECT_EQ(caseCombo(dialog)->currentIndex(), 1);
        clickRow(dialog, 1);
        EXPECT_EQ(fieldCombo(dialog)->currentIndex(), 0);
        EXPECT_EQ(caseCombo(dialog)->currentIndex(), 0);
        // Values no editor writes leave their cells empty: "To", and case counting.
        EXPECT_EQ(rows(dialog)[2], (Row{"odd", "", ""}));
        clickRow(dialog, 2);
        // The out-of-range row selects the last item of each combo, index 2 and 1.
        EXPECT_EQ(fieldCombo(dialog)->currentIndex(), 2);
        EXPECT_EQ(caseCombo(dialog)->currentIndex(), 1);
        // Below the last row: nothing.
        phraseEdit(dialog)->clear();
        QTreeWidget *list = listView(dialog);
        // The point is 3 px above the viewport's bottom, below the three rows, so it hits no item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(10, list->viewport()->height() - 3));
        EXPECT_EQ(phraseEdit(dialog)->text(), "");
        press("2")(dialog);
    }});
}

TEST_P(PhraseListEditor, GuardedByTheFolderTestAndTheStore) {
    // With the flag set, the command opens no window; run({}) asserts that nothing was answered.
    autoTestRunning = true;
    run({});
    autoTestRunning = false;
    // With the store held elsewhere, the command again opens nothing.
    holdStore();
    run({});
    EXPECT_EQ(frame->paneText(59137), "CAP") << "a command that does nothing shows nothing";
}

// The generator names the instances white and black.
INSTANTIATE_TEST_SUITE_P(Both, PhraseListEditor, ::testing::ValuesIn(kEditors),
                         [](const auto &info) { return std::string(info.param.name); });

struct LengthCase {
    const char *name;
    QString typed;
    // Expected stored bytes, which may be fewer than were typed.
    std::string added; // bytes; empty: nothing is added
};

void PrintTo(const LengthCase &c, std::ostream *os) {
    *os << c.name;
}

// Runs the white dialog directly, without the main frame's command or the store.
class PhraseLength : public FrameTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PhraseLength, AddTakesAtMost80Characters) {
    // Built and exec'd directly, so the white ids "1020" and "1022" are used as literals.
    CWhiteListDlg dialog;
    ModalScript script{[&](QWidget *shown) {
        auto *entry = controlOf<QLineEdit>(shown, "1020");
        const auto *list = entry ? controlOf<QTreeWidget>(shown, "1022") : nullptr;
        // A window without the entry or the tree gets no answer, which leaves the counts below
        // short.
        if (!list) return;
        entry->setText(GetParam().typed);
        press("1021")(shown);
        // An empty entry adds nothing and leaves the dialog unchanged.
        if (GetParam().added.empty()) {
            EXPECT_EQ(list->topLevelItemCount(), 0);
            EXPECT_FALSE(dialog.changed());
        } else {
            ASSERT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), GetParam().added);
        }
        // Only the stored row is cut to length; the entry keeps everything typed.
        EXPECT_EQ(entry->text(), GetParam().typed) << "the entry keeps its text";
        press("1")(shown);
    }};
    // Only an added row makes OK ask to update, so the Yes is queued only then.
    if (!GetParam().added.empty()) script.then(press("&Yes"));
    // exec() blocks until the script presses OK.
    dialog.exec();
    if (GetParam().added.empty()) {
        EXPECT_EQ(script.answered(), 1) << "OK asks nothing without changes";
        return;
    }
    // The saved file is one record of the cut bytes with field 0 and case 0, from enter()'s
    // default indexes.
    EXPECT_EQ(TempWorkDir::readFile("wlist.bin"),
              storefile::le32(1) + record(0, 0, GetParam().added));
}

// A phrase is cut at 80: typing 85 or 100 letters stores the first 80.
const LengthCase kLengths[] = {
    {"empty", "", ""},
    {"one", "a", "a"},
    {"eighty", QString(80, 'e'), std::string(80, 'e')},
    {"eighty_five", QString(85, 'f'), std::string(80, 'f')},
    {"hundred", QString(100, 'h'), std::string(100, 'h').substr(0, 80)},
    // The list keeps bytes: 80 of them at most, and no character is split.
    {"two_byte_letters", QString(80, QChar(0xE9)),
     [] {
         std::string bytes;
         // Each of these letters takes two bytes in UTF-8, so 40 of them fill the 80 bytes
         // exactly.
         for (int i = 0; i < 40; ++i)
             bytes += "\xC3\xA9";
         return bytes;
     }()},
};

INSTANTIATE_TEST_SUITE_P(Cases, PhraseLength, ::testing::ValuesIn(kLengths),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
