// Launcher files as a desktop reads them back: the Desktop Entry rules' escapes for values and
// their quoting of Exec arguments, tested against the bytes written out here.

#include "cloneutil/DesktopEntry.h"

#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

// `escaped` is std::nullopt when escapeDesktopValue must refuse the value, and otherwise the exact
// text expected.
struct ValueCase {
    const char *name;
    std::string_view value;
    std::optional<std::string_view> escaped;
};

class EscapeValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EscapeValueTest, AsTheRulesReadIt) {
    const auto escaped = escapeDesktopValue(GetParam().value);
    // Refusal must match first; the texts are compared only when both sides have one.
    ASSERT_EQ(escaped.has_value(), GetParam().escaped.has_value());
    if (escaped) {
        EXPECT_EQ(*escaped, *GetParam().escaped);
    }
}

// Only backslash, line feed, carriage return, tab and spaces at either end are escaped. Inner
// spaces, quotes, percent and dollar signs and backquotes pass unchanged, because quoting belongs
// to Exec arguments. An escaped line break means a value cannot start a new key. Other control
// bytes, DEL, and byte runs that are not well-formed UTF-8 make the value unwritable, as the case
// names say.
INSTANTIATE_TEST_SUITE_P(
    DesktopEntry, EscapeValueTest,
    ::testing::Values(
        ValueCase{"plain", "/home/me/Work", "/home/me/Work"},
        ValueCase{"inner_spaces", "My Mail", "My Mail"},
        ValueCase{"spaces_at_the_ends", " a ", "\\sa\\s"}, ValueCase{"backslash", "a\\b", "a\\\\b"},
        ValueCase{"line_breaks_and_tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        ValueCase{"new_key_cannot_start", "x\nExec=evil", "x\\nExec=evil"},
        ValueCase{"quotes_percent_dollar", "\"a\" 100% $HOME `x`", "\"a\" 100% $HOME `x`"},
        ValueCase{"utf8", "Post f\xC3\xBCr \xE2\x82\xAC", "Post f\xC3\xBCr \xE2\x82\xAC"},
        ValueCase{"other_control_character", "a\x01", std::nullopt},
        ValueCase{"delete_character", "a\x7F", std::nullopt},
        ValueCase{"latin1_byte", "f\xFCr", std::nullopt},
        ValueCase{"overlong_slash", "\xC0\xAF", std::nullopt},
        ValueCase{"surrogate", "\xED\xA0\x80", std::nullopt},
        ValueCase{"cut_sequence", "\xE2\x82", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DesktopEntry, ExecArgumentIsQuotedWithItsSpecialCharactersEscaped) {
    EXPECT_EQ(quoteExecArgument("/usr/bin/vexlo"), "\"/usr/bin/vexlo\"");
    // Inside the double quotes, a quote, backquote, dollar sign and backslash each get a
    // backslash, and a percent sign is doubled to "%%"; spaces and slashes stay as they are.
    EXPECT_EQ(quoteExecArgument("/my progs/a\"b`c$d\\e%f"), "\"/my progs/a\\\"b\\`c\\$d\\\\e%%f\"");
}

TEST(DesktopEntry, TextOfALauncher) {
    const auto text = desktopEntryText({"Vexlo2 (Post \"B\" 5%)", "Vexlo, Email Filter Clone",
                                        "/opt/my $vexlo\\/vexlo", "/home/me/Post \"B\" 5%"});
    ASSERT_TRUE(text);
    // Exec: quoted for the command line, then escaped as a value, so that a backslash of the
    // path is four and a dollar sign two backslashes' worth in the file.
    EXPECT_EQ(*text, "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Version=1.0\n"
                     "Name=Vexlo2 (Post \"B\" 5%)\n"
                     "Comment=Vexlo, Email Filter Clone\n"
                     "Icon=vexlo\n"
                     "Exec=\"/opt/my \\\\$vexlo\\\\\\\\/vexlo\"\n"
                     "Path=/home/me/Post \"B\" 5%\n"
                     "Terminal=false\n");
}

// One unwritable value anywhere leaves no text at all: a control byte in Name and Path, or an
// invalid byte in the program path that ends up in Exec.
TEST(DesktopEntry, NoTextWhenAValueCannotBeWritten) {
    EXPECT_FALSE(desktopEntryText({"Vexlo1 (a\x02)", "c", "/bin/vexlo", "/home/a\x02"}));
    EXPECT_FALSE(desktopEntryText({"Vexlo1 (a)", "c", "/opt/\xFF/vexlo", "/home/a"}));
}

TEST(DesktopEntry, NewLauncherIsTheUsersAloneAndExecutableWhateverTheUmask) {
    // The mode is 0700 under each mask, including 0 and 077, so the writer sets the permissions
    // itself. The previous umask is restored before the checks, so later tests keep it.
    for (const mode_t mask : {022, 027, 0, 077}) {
        SCOPED_TRACE(mask);
        TempWorkDir folder(false);
        const mode_t previous = ::umask(mask);
        EXPECT_TRUE(writeLauncherFile("Vexlo1.desktop", "text\n"));
        ::umask(previous);
        EXPECT_EQ(fs::status("Vexlo1.desktop").permissions(), fs::perms(0700));
        EXPECT_EQ(TempWorkDir::readFile("Vexlo1.desktop"), "text\n");
    }
}

// The old file is overwritten with shorter text and no tail of it remains. The mode gains execute
// bits wherever it had read bits: 0644 becomes 0755, and 0640 becomes 0750.
TEST(DesktopEntry, LauncherFileReplacesOneOfThatNameExecutableWhereReadable) {
    const std::pair<unsigned, unsigned> modes[] = {{0600, 0700}, {0644, 0755}, {0640, 0750}};
    for (const auto &[before, after] : modes) {
        SCOPED_TRACE(before);
        TempWorkDir folder(false);
        TempWorkDir::writeFile("Vexlo1.desktop", "an older and longer launcher\n");
        fs::permissions("Vexlo1.desktop", fs::perms(before));
        EXPECT_TRUE(writeLauncherFile("Vexlo1.desktop", "new\n"));
        EXPECT_EQ(TempWorkDir::readFile("Vexlo1.desktop"), "new\n");
        EXPECT_EQ(fs::status("Vexlo1.desktop").permissions(), fs::perms(after));
    }
}

// A 300-character name is longer than the 255 bytes that common file systems allow for one name,
// and a missing parent folder is not created. The folder stays empty, so no partial file is left
// behind.
TEST(DesktopEntry, LauncherPathTheFileSystemCannotHoldIsNotWritten) {
    TempWorkDir folder(false);
    EXPECT_FALSE(writeLauncherFile(std::string(300, 'n') + "/Vexlo1.desktop", "text\n"));
    EXPECT_FALSE(writeLauncherFile(std::string(300, 'n') + ".desktop", "text\n"));
    EXPECT_FALSE(writeLauncherFile("missing/Vexlo1.desktop", "text\n"));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}
