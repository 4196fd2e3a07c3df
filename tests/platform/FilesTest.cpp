// Local time and the file operations of the logs and the backups.

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

TEST(LocalTime, MatchesTheCalendar) {
    const std::time_t noon = 1'136'289'600; // 2006-01-03 12:00 UTC
    const LocalTime time = localTime(noon);
    EXPECT_EQ(time.year, 2006);
    EXPECT_EQ(time.month, 1);
    EXPECT_GE(time.day, 2);
    EXPECT_LE(time.day, 4);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);
}

TEST(Files, CrLfAtEveryBreak) {
    struct Case {
        const char *name;
        std::string_view text;
        std::string_view written;
    };
    const Case cases[] = {
        {"none", "abc", "abc"},
        {"inner", "a\nb", "a\r\nb"},
        {"edges", "\nx\n", "\r\nx\r\n"},
        {"double", "\n\n", "\r\n\r\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toCrLf(c.text), c.written);
    }
}

TEST(Files, AppendTruncateAndFind) {
    TempWorkDir dir;
    EXPECT_FALSE(fileExists("log.txt"));
    ASSERT_TRUE(appendTextFile("log.txt", "one\n"));
    ASSERT_TRUE(appendTextFile("log.txt", "two\n"));
    EXPECT_EQ(TempWorkDir::readFile("log.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(findFile("log.txt")->size, 10u);
    EXPECT_TRUE(findFile("backup")->isDirectory);
    EXPECT_TRUE(isDirectory("backup"));
    ASSERT_TRUE(truncateFile("log.txt"));
    EXPECT_EQ(findFile("log.txt")->size, 0u);
    EXPECT_FALSE(appendTextFile("backup", "x")) << "a folder is not a file";
}

TEST(Files, CopyRenameDelete) {
    TempWorkDir dir;
    TempWorkDir::writeFile("a", "alpha");
    TempWorkDir::writeFile("b", "beta");
    EXPECT_FALSE(copyFile("a", "b", true)) << "fail if exists";
    EXPECT_EQ(TempWorkDir::readFile("b"), "beta");
    ASSERT_TRUE(copyFile("a", "b", false));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");
    EXPECT_FALSE(copyFile("missing", "c", false));
    EXPECT_FALSE(fileExists("c"));

    TempWorkDir::writeFile("b", "beta");
    EXPECT_FALSE(renameFile("a", "b")) << "a rename never replaces";
    EXPECT_EQ(TempWorkDir::readFile("b"), "beta");
    ASSERT_TRUE(renameFile("a", "c"));
    EXPECT_FALSE(fileExists("a"));
    EXPECT_EQ(TempWorkDir::readFile("c"), "alpha");
    ASSERT_TRUE(replaceFile("c", "b"));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");

    ASSERT_TRUE(deleteFile("b"));
    EXPECT_FALSE(deleteFile("b"));
    EXPECT_FALSE(deleteFile("backup")) << "folders are not deleted";
    EXPECT_TRUE(createDirectory("new"));
    EXPECT_FALSE(createDirectory("new"));
}

} // namespace
