// The utility's dialog driven as a user drives it: Browse, a folder name, Create; every box
// answered; the folders and launcher files checked on disk.

#include "tests/cloneutil/support/CloneFixture.h"
#include "tests/qtsupport/ModalScript.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/SmallDisk.h"

#include "cloneutil/HelpDlg.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The box of a successful create when the autostart folder holds no earlier VexloN launcher, so
// the number is 1.
const QString kSuccess1 =
    QStringLiteral("Successfully Created Clone of Vexlo!\nDeskTop Link is named: Vexlo1.desktop");

// The fixture supplies the root, place, home, desktop, autostart and install folders, the dialog,
// and the helpers browseTo, typeName and create. The result of create is compared with the list of
// message texts shown.
class CloneTest : public ::testing::Test, public CloneFixture {};

} // namespace

// One clone gives three identical launchers: in the clone folder, on the desktop and in autostart,
// each with mode 0700.
TEST_F(CloneTest, MakesTheFolderItsBackupAndThreeLaunchers) {
    browseTo(place);
    typeName(QStringLiteral("Work"));
    EXPECT_EQ(create(), QStringList{kSuccess1});

    const fs::path clone = place / "Work";
    EXPECT_TRUE(fs::is_directory(clone / "backup"));
    // tree lists entries recursively and in order, relative to the folder given, so this also
    // shows that backup is empty.
    EXPECT_EQ(tree(clone), (std::vector<std::string>{"Vexlo1.desktop", "backup"}));
    // The clone will hold the user's mail: it is the user's alone under the umask 022.
    EXPECT_EQ(modeOf(clone), 0700u);
    EXPECT_EQ(modeOf(clone / "backup"), 0700u);
    EXPECT_EQ(modeOf(desktop), 0755u) << "a folder that was there keeps its mode";
    const std::string expected = launcherText(install, clone, 1, "Work");
    for (const fs::path &launcher :
         {clone / "Vexlo1.desktop", desktop / "Vexlo1.desktop", autostart / "Vexlo1.desktop"}) {
        SCOPED_TRACE(launcher.string());
        EXPECT_EQ(TempWorkDir::readFile(launcher), expected);
        EXPECT_EQ(modeOf(launcher), 0700u);
    }
    // The program itself is not copied: the clone starts with nothing but its backup folder.
    EXPECT_EQ(tree(desktop), std::vector<std::string>{"Vexlo1.desktop"});
}

// With umask 0277, a folder made under the mask would lack the owner's write and search rights,
// and nothing could be created inside Work. All five folders come out 0700, including the desktop
// folder, which is removed first so that the utility makes it.
TEST_F(CloneTest, FoldersAreTheUsersAloneAndWritableWhateverTheUmask) {
    fs::remove(desktop);
    // 0277 leaves the owner only the right to read what is made under it.
    const ScopedUmask umask(0277);
    browseTo(place);
    typeName(QStringLiteral("Work"));
    EXPECT_EQ(create(), QStringList{kSuccess1});
    for (const fs::path &made :
         {place / "Work", place / "Work/backup", desktop, home / ".config", autostart}) {
        SCOPED_TRACE(made.string());
        EXPECT_EQ(modeOf(made), 0700u);
    }
}

/// Where the user's desktop folder is: what user-dirs.dirs says (nothing: no such file), and
/// where the launcher then goes, relative to the home folder.
struct DesktopPlace {
    const char *name;
    std::string userDirs;
    fs::path desktop;
};

class DesktopFolderTest : public ::testing::TestWithParam<DesktopPlace>, public CloneFixture {};

// Removing the desktop folder first means each case also checks that the folder is created under
// whichever name is found. An empty userDirs writes no file, which is the no_user_dirs case.
TEST_P(DesktopFolderTest, IsFoundAsTheDesktopFindsItAndMadeWhenMissing) {
    fs::remove(desktop);
    if (!GetParam().userDirs.empty())
        makeFile(root.path() / "qt-config/user-dirs.dirs", GetParam().userDirs);
    browseTo(place);
    typeName(QStringLiteral("Work"));
    EXPECT_EQ(create(), QStringList{kSuccess1});

    const fs::path shown = home / GetParam().desktop;
    EXPECT_EQ(tree(shown), std::vector<std::string>{"Vexlo1.desktop"});
    EXPECT_EQ(TempWorkDir::readFile(shown / "Vexlo1.desktop"),
              launcherText(install, place / "Work", 1, "Work"));
    EXPECT_EQ(tree(autostart), std::vector<std::string>{"Vexlo1.desktop"});
    for (const fs::path &made : {shown, home / ".config", autostart}) {
        SCOPED_TRACE(made.string());
        EXPECT_EQ(modeOf(made), 0700u) << "made the user's alone";
    }
}

// An XDG_DESKTOP_DIR line with a $HOME-relative value chooses Schreibtisch. A file without that
// key falls back to Desktop, just as a missing file does.
INSTANTIATE_TEST_SUITE_P(
    CreateClone, DesktopFolderTest,
    ::testing::Values(DesktopPlace{"no_user_dirs", {}, "Desktop"},
                      DesktopPlace{
                          "named_below_home",
                          "# written by the desktop\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                          "Schreibtisch"},
                      DesktopPlace{"not_named", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "Desktop"}),
    [](const auto &info) { return std::string(info.param.name); });

// The second create stops at the existing folder. Everything the first one made stays as it was:
// still one launcher in each place.
TEST_F(CloneTest, SecondCreateWithTheSameNameFindsTheFolderThere) {
    browseTo(place);
    typeName(QStringLiteral("Work"));
    ASSERT_EQ(create(), QStringList{kSuccess1});

    EXPECT_EQ(create(), QStringList{QStringLiteral("Can't Create New Folder")});
    EXPECT_EQ(tree(place / "Work"), (std::vector<std::string>{"Vexlo1.desktop", "backup"}));
    EXPECT_EQ(tree(desktop), std::vector<std::string>{"Vexlo1.desktop"});
    EXPECT_EQ(tree(autostart), std::vector<std::string>{"Vexlo1.desktop"});
}

// Only launchers already in autostart decide the number: Vexlo1 and Vexlo2 there lead to Vexlo3.
// The existing files keep their contents.
TEST_F(CloneTest, NumbersByTheAutostartFolderOnly) {
    makeFile(autostart / "Vexlo1.desktop", "one");
    makeFile(autostart / "Vexlo2.desktop", "two");
    browseTo(place);
    typeName(QStringLiteral("Work"));
    EXPECT_EQ(create(), QStringList{QStringLiteral("Successfully Created Clone of Vexlo!\n"
                                                   "DeskTop Link is named: Vexlo3.desktop")});

    const std::string expected = launcherText(install, place / "Work", 3, "Work");
    EXPECT_EQ(TempWorkDir::readFile(place / "Work/Vexlo3.desktop"), expected);
    EXPECT_EQ(TempWorkDir::readFile(desktop / "Vexlo3.desktop"), expected);
    EXPECT_EQ(TempWorkDir::readFile(autostart / "Vexlo3.desktop"), expected);
    EXPECT_EQ(TempWorkDir::readFile(autostart / "Vexlo1.desktop"), "one");
    EXPECT_EQ(TempWorkDir::readFile(autostart / "Vexlo2.desktop"), "two");
}

// Launchers on the desktop or in place do not count, so the number is 1 again. The desktop's
// Vexlo1.desktop is overwritten, while Vexlo2.desktop and the one in place stay.
TEST_F(CloneTest, LaunchersOutsideTheAutostartFolderDoNotCount) {
    makeFile(desktop / "Vexlo1.desktop", "an older desktop launcher");
    makeFile(desktop / "Vexlo2.desktop", "two");
    makeFile(place / "Vexlo1.desktop", "elsewhere");
    browseTo(place);
    typeName(QStringLiteral("Work"));
    EXPECT_EQ(create(), QStringList{kSuccess1});

    // The desktop's launcher of that number is replaced, as the link was.
    EXPECT_EQ(TempWorkDir::readFile(desktop / "Vexlo1.desktop"),
              launcherText(install, place / "Work", 1, "Work"));
    EXPECT_EQ(TempWorkDir::readFile(desktop / "Vexlo2.desktop"), "two");
    EXPECT_EQ(TempWorkDir::readFile(place / "Vexlo1.desktop"), "elsewhere");
    EXPECT_EQ(tree(autostart), std::vector<std::string>{"Vexlo1.desktop"});
}

// The 40 characters typed are cut to the first 29 in edit 1002. Both the folder and the launcher's
// name use the kept text.
TEST_F(CloneTest, FolderNameIsCutToTwentyNineCharacters) {
    const QString typed = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCD");
    const std::string kept = "abcdefghijklmnopqrstuvwxyz012";
    browseTo(place);
    typeName(typed);
    const auto *name = controlOf<QLineEdit>(&dialog, QStringLiteral("1002"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), kept);
    EXPECT_EQ(create(), QStringList{kSuccess1});
    EXPECT_EQ(tree(place),
              (std::vector<std::string>{kept, kept + "/Vexlo1.desktop", kept + "/backup"}));
    EXPECT_EQ(TempWorkDir::readFile(desktop / "Vexlo1.desktop"),
              launcherText(install, place / kept, 1, kept));
}

// Text set all at once, as a paste sets it, also yields a folder named with only its first 29
// characters.
TEST_F(CloneTest, PastedNameIsCutToTwentyNineCharactersToo) {
    browseTo(place);
    auto *name = controlOf<QLineEdit>(&dialog, QStringLiteral("1002"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("a-name-that-runs-on-beyond-the-limit"));
    EXPECT_EQ(create(), QStringList{kSuccess1});
    EXPECT_TRUE(fs::is_directory(place / "a-name-that-runs-on-beyond-th"));
}

struct MissingField {
    const char *name;
    bool path;
    bool folderName;
};

class BothFieldsTest : public ::testing::TestWithParam<MissingField>, public CloneFixture {};

// If either field is missing, nothing is made: place stays empty, no autostart folder appears, and
// the desktop folder stays empty.
TEST_P(BothFieldsTest, AreNeeded) {
    if (GetParam().path) browseTo(place);
    if (GetParam().folderName) typeName(QStringLiteral("Work"));
    EXPECT_EQ(create(),
              QStringList{QStringLiteral("Must enter both a path and a new folder name")});
    EXPECT_TRUE(tree(place).empty());
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_TRUE(tree(desktop).empty());
}

INSTANTIATE_TEST_SUITE_P(Create, BothFieldsTest,
                         ::testing::Values(MissingField{"path_only", true, false},
                                           MissingField{"name_only", false, true},
                                           MissingField{"neither", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

/// A step that fails: what the test does to the world first, the one message, and what is
/// there afterwards (relative to the test's root folder).
struct FailingStep {
    const char *name;
    std::function<void(CloneFixture &)> arrange;
    QString folderName;
    QString message;
    std::vector<std::string> made;
    /// The files and folders that a disk of their own on "place" holds (its top included);
    /// 0: "place" is on the machine's disk.
    std::uint64_t placeDiskEntries = 0;
};

class FailingStepTest : public ::testing::TestWithParam<FailingStep>, public CloneFixture {};

TEST_P(FailingStepTest, SaysSoAndMakesNothingAfterIt) {
    const FailingStep &step = GetParam();
    browseTo(place);
    typeName(QStringLiteral("Work"));
    // Replacing the typed name lets a case put in a character that no launcher value can hold.
    if (!step.folderName.isEmpty()) {
        auto *name = controlOf<QLineEdit>(&dialog, QStringLiteral("1002"));
        ASSERT_NE(name, nullptr);
        name->setText(step.folderName);
    }
    // arrange runs after the dialog is filled, right before create.
    step.arrange(*this);
    std::optional<SmallDisk> disk;
    if (step.placeDiskEntries > 0) {
        // Mounts a 1 MiB disk on place that holds at most placeDiskEntries entries. Without the
        // mount the case is skipped rather than failed.
        disk.emplace(place, 1 << 20, step.placeDiskEntries);
        if (!disk->mounted()) GTEST_SKIP() << "mounting a small disk needs root";
    }
    EXPECT_EQ(create(), QStringList{step.message});
    std::vector<std::string> made;
    // The install and qt-config trees belong to the fixture, so only entries that the utility
    // could have made are compared.
    for (const std::string &entry : tree(root.path()))
        if (entry.rfind("install", 0) != 0 && entry.rfind("qt-config", 0) != 0)
            made.push_back(entry);
    EXPECT_EQ(made, step.made);
}

namespace {

// What stands after the folder steps succeed: home and its desktop folder, which are already
// there, plus the clone with its backup.
const std::vector<std::string> kFoldersOnly = {"home", "home/Desktop", "place", "place/Work",
                                               "place/Work/backup"};

// Sorts after appending, so the expected list comes in the order that tree gives.
std::vector<std::string> plus(std::vector<std::string> entries,
                              std::initializer_list<std::string> more) {
    entries.insert(entries.end(), more);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The third argument 1 replaces a HOME that is already set.
void withHome(const std::string &value) {
    ::setenv("HOME", value.c_str(), 1);
}

} // namespace

// Each case names the first step that fails and what it leaves. A missing program stops before any
// folder is made, and an existing folder stops before backup. Each launcher failure keeps the
// launchers written before it, in the order clone folder, desktop, autostart.
INSTANTIATE_TEST_SUITE_P(
    CreateClone, FailingStepTest,
    ::testing::Values(
        FailingStep{"program_missing",
                    [](CloneFixture &f) { fs::remove(f.install / "vexlo"); },
                    {},
                    QStringLiteral("Can't find \"vexlo\"\nVXUtility must be in same directory "
                                   "as \"vexlo\""),
                    {"home", "home/Desktop", "place"}},
        FailingStep{"folder_exists",
                    [](CloneFixture &f) { fs::create_directory(f.place / "Work"); },
                    {},
                    QStringLiteral("Can't Create New Folder"),
                    {"home", "home/Desktop", "place", "place/Work"}},
        // A disk with room for the new folder and nothing more.
        FailingStep{"backup_refused",
                    [](CloneFixture &) {},
                    {},
                    QStringLiteral("Can't Create Backup Folder"),
                    {"home", "home/Desktop", "place", "place/Work"},
                    2},
        FailingStep{"home_unset",
                    [](CloneFixture &) { ::unsetenv("HOME"); },
                    {},
                    QStringLiteral("Can't Find \"Home Path\".  Can't create short cut link."),
                    kFoldersOnly},
        FailingStep{"home_empty",
                    [](CloneFixture &) { withHome(""); },
                    {},
                    QStringLiteral("Can't Find \"Home Path\".  Can't create short cut link."),
                    kFoldersOnly},
        FailingStep{"name_no_launcher_can_hold",
                    [](CloneFixture &) {},
                    QStringLiteral("Work\x01"),
                    QStringLiteral("Unable to creat shortcut in working directory"),
                    {"home", "home/Desktop", "place", "place/Work\x01", "place/Work\x01/backup"}},
        FailingStep{"desktop_folder_refused",
                    [](CloneFixture &f) {
                        // A plain file where the desktop folder should be means that folder can be
                        // neither made nor written into.
                        fs::remove(f.desktop);
                        makeFile(f.desktop, "a file");
                    },
                    {},
                    QStringLiteral("Unable to creat shortcut on Desktop"),
                    plus(kFoldersOnly, {"place/Work/Vexlo1.desktop"})},
        FailingStep{"desktop_path_too_long",
                    [](CloneFixture &f) { withHome((f.home / std::string(300, 'h')).string()); },
                    {},
                    QStringLiteral("Unable to creat shortcut on Desktop"),
                    plus(kFoldersOnly, {"place/Work/Vexlo1.desktop"})},
        FailingStep{"autostart_folder_refused",
                    [](CloneFixture &f) { makeFile(f.home / ".config", "a file"); },
                    {},
                    QStringLiteral("Unable to creat shortcut in startup"),
                    plus(kFoldersOnly, {"home/.config", "home/Desktop/Vexlo1.desktop",
                                        "place/Work/Vexlo1.desktop"})}),
    [](const auto &info) { return std::string(info.param.name); });

// Edit 1001 is read-only and takes focus only on a click, so Browse alone fills it. A cancelled
// chooser leaves the earlier path.
TEST_F(CloneTest, BrowseFillsTheReadOnlyPathFromTheChooser) {
    const auto *path = controlOf<QLineEdit>(&dialog, QStringLiteral("1001"));
    QAbstractButton *browse = buttonOf(&dialog, QStringLiteral("1000"));
    ASSERT_TRUE(path && browse);
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_EQ(path->focusPolicy(), Qt::ClickFocus);

    {
        // The chooser is answered with place. titles lists the windows the script answered: one
        // here.
        ModalScript answers({chooseFolder(QString::fromStdString(place.string()))}, kStrict);
        browse->click();
        EXPECT_EQ(answers.titles(), QStringList{QStringLiteral("Select a folder:")});
        EXPECT_EQ(path->text().toStdString(), place.string());
    }
    ModalScript cancelled({press(QStringLiteral("Cancel"))}, kStrict);
    browse->click();
    EXPECT_EQ(cancelled.titles().size(), 1);
    EXPECT_EQ(path->text().toStdString(), place.string());
}

TEST_F(CloneTest, BrowseKeepsThePathWhenTheChosenOneIsTooLongToHold) {
    browseTo(place);
    // Adds 40-character folders until the path is at least 300 characters long. Choosing that
    // folder keeps the earlier path in the field.
    fs::path deep = place;
    while (deep.string().size() < 300)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    browseTo(deep);
    const auto *path = controlOf<QLineEdit>(&dialog, QStringLiteral("1001"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text().toStdString(), place.string());
}

TEST_F(CloneTest, TemplateTextsAndIds) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("VXUtility -- Create A Vexlo Clone"));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        labels << label->text();
        // A wider font than the template's must not cut a text.
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_LE(label->geometry().right(), dialog.width());
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Click \"Browse\" to Enter Path for New Folder:"),
                                   QStringLiteral("Enter A Folder Name To Create:"),
                                   QStringLiteral("Create Clone:")}));
    // Ids 1 and 2 are Create and Exit, the ids that the accept and reject buttons of a dialog
    // template use.
    const std::pair<const char *, const char *> buttons[] = {
        {"1000", "Browse"}, {"1", "Create"}, {"1004", "Help"}, {"2", "Exit"}};
    for (const auto &[id, text] : buttons) {
        const auto *button = controlOf<QPushButton>(&dialog, QLatin1String(id));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QLatin1String(text));
    }
}

// The dialog is made active first so that the key reaches the field. With no path chosen, Return
// brings the both-fields box, which shows that Create ran.
TEST_F(CloneTest, EnterInTheNameEditPressesCreate) {
    dialog.activateWindow();
    ASSERT_TRUE(waitForActive(&dialog));
    auto *name = controlOf<QLineEdit>(&dialog, QStringLiteral("1002"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    typeName(QStringLiteral("Work"));
    ModalScript answers({press(QStringLiteral("OK"))}, kStrict);
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Must enter both a path and a new folder name")});
}

// Exit hides the dialog with the Rejected result.
TEST_F(CloneTest, ExitClosesTheDialog) {
    QAbstractButton *exitButton = buttonOf(&dialog, QStringLiteral("2"));
    ASSERT_NE(exitButton, nullptr);
    exitButton->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The help window's text control 1003 is read before OK is pressed. The text splits at empty lines
// into six paragraphs and must equal CHelpDlg::helpText().
TEST_F(CloneTest, HelpShowsTheParagraphsInItsWindow) {
    QAbstractButton *helpButton = buttonOf(&dialog, QStringLiteral("1004"));
    ASSERT_NE(helpButton, nullptr);
    QString shown;
    ModalScript answers({[&](QWidget *help) {
                            const auto *text =
                                controlOf<QPlainTextEdit>(help, QStringLiteral("1003"));
                            if (!text) return;
                            shown = text->toPlainText();
                            press(QStringLiteral("OK"))(help);
                        }},
                        kStrict);
    helpButton->click();
    EXPECT_EQ(answers.titles(), QStringList{QStringLiteral("VXUtility Help")});
    const QStringList paragraphs = shown.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 6);
    EXPECT_TRUE(paragraphs[0].contains(QStringLiteral("CLONE")));
    EXPECT_TRUE(paragraphs[1].contains(QStringLiteral("exit it first")));
    EXPECT_TRUE(paragraphs[2].contains(QStringLiteral("\"Browse\"")));
    EXPECT_TRUE(paragraphs[3].contains(QStringLiteral("name of the new folder")));
    EXPECT_TRUE(paragraphs[4].contains(QStringLiteral("autostart")));
    EXPECT_TRUE(paragraphs[5].contains(QStringLiteral("should not be running")));
    EXPECT_EQ(shown, CHelpDlg::helpText());
}

TEST_F(CloneTest, ContextMenuOpensTheAboutBox) {
    QString version;
    ModalScript answers({[&](QWidget *about) {
                            for (const QLabel *label : about->findChildren<QLabel *>())
                                version += label->text();
                            press(QStringLiteral("OK"))(about);
                        }},
                        kStrict);
    // The menu runs its own loop: its items are read and the first chosen with the keys there.
    QStringList items;
    // The timer callback runs inside the menu's loop once the menu is up. It records the items,
    // chooses the first with Down and Return, and closes the menu if it is still open.
    QTimer::singleShot(0, &dialog, [&items] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) return;
        for (const QAction *action : menu->actions())
            items << action->text();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        if (menu->isVisible()) menu->close();
    });
    // A mouse context-menu event at (5, 110) within the dialog, with its global position mapped
    // from the same point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 110),
                            dialog.mapToGlobal(QPoint(5, 110)));
    QApplication::sendEvent(&dialog, &event);
    // Waits until the about box has been answered and no modal window remains.
    EXPECT_TRUE(waitHandlingEvents(
        [&] { return !answers.titles().isEmpty() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(items, QStringList{QStringLiteral("&About VXUtility...")});
    EXPECT_EQ(answers.titles(), QStringList{QStringLiteral("About VXUtility")});
    EXPECT_EQ(version, QStringLiteral("VXUtility Version 1.0"));
}
