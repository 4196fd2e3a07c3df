// Local time and the file operations of the logs and the backups.

#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    ASSERT_TRUE(copyWholeFile("a", "b"));
    EXPECT_EQ(TempWorkDir::readFile("b"), "alpha");
    EXPECT_FALSE(copyWholeFile("missing", "c"));
    EXPECT_FALSE(copyWholeFile("backup", "c")) << "a folder is not copied";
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

/// The names in the working folder, to see that a save leaves nothing of its own behind.
std::vector<std::string> folderNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

TEST(Files, WholeFileReplacedOrKept) {
    TempWorkDir dir;
    ASSERT_TRUE(writeWholeFile("list.bin", asBytes("first")));
    EXPECT_EQ(TempWorkDir::readFile("list.bin"), "first");
    ASSERT_TRUE(writeWholeFile("list.bin", asBytes("2nd")));
    EXPECT_EQ(TempWorkDir::readFile("list.bin"), "2nd") << "a shorter file leaves no old tail";
    ASSERT_TRUE(writeWholeFile("list.bin", {}));
    EXPECT_EQ(findFile("list.bin")->size, 0u);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"backup", "list.bin"}));
    EXPECT_FALSE(writeWholeFile("backup", asBytes("x"))) << "a folder is not replaced by a file";
    EXPECT_TRUE(isDirectory("backup"));
    EXPECT_FALSE(writeWholeFile("missing/list.bin", asBytes("x")));
}

TEST(Files, FailedSaveKeepsTheOldFileByteForByte) {
    TempWorkDir dir;
    const std::string old(3000, 'o');
    TempWorkDir::writeFile("model.bin", old);
    const std::string bigger(5000, 'n');
    TempWorkDir::writeFile("source.bin", bigger);
    // A disk that fills up part way through: the write stops at 1 KiB.
    {
        const FileSizeLimit limit(1024);
        EXPECT_FALSE(writeWholeFile("model.bin", asBytes(bigger)));
        EXPECT_FALSE(writeWholeFile("fresh.bin", asBytes(bigger)));
        EXPECT_FALSE(copyWholeFile("source.bin", "model.bin"));
    }
    deleteFile("source.bin");
    EXPECT_EQ(TempWorkDir::readFile("model.bin"), old);
    EXPECT_FALSE(fileExists("fresh.bin"));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"backup", "model.bin"}))
        << "no temporary file stays behind";
}

TEST(Files, HeadOfAFileIsBounded) {
    TempWorkDir dir;
    TempWorkDir::writeFile("flag.bin", std::string(200'000, 'f') + "end");
    const auto head = readFileHead("flag.bin", 25);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 25u);
    EXPECT_EQ(readFileHead("flag.bin", 1'000'000)->size(), 200'003u);
    TempWorkDir::writeFile("short.bin", "ab");
    EXPECT_EQ(readFileHead("short.bin", 4)->size(), 2u);
    EXPECT_FALSE(readFileHead("missing.bin", 4));
    EXPECT_FALSE(readFileHead("backup", 4));
}

} // namespace
