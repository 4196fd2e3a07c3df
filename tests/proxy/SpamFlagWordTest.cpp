// "sFlag.bin": the spam flag word's file, against bytes written out here.

#include "proxy/SpamFlagWord.h"
#include "tests/support/BytesRead.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::string_literals;

// Each test gets its own TempWorkDir, and "sFlag.bin" is named relative to it, so no file carries
// over from one test to the next.
class SpamFlagWordFile : public ::testing::Test {
protected:
    TempWorkDir dir;
};

// The layout is a four-byte count, low byte first, that includes the closing zero, then the word
// and the zero. "ab" gives a count of 3 and seven bytes in all.
TEST_F(SpamFlagWordFile, TwoLetterWordIsSevenBytes) {
    ASSERT_TRUE(writeSpamFlagWord("ab"));
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), "\x03\x00\x00\x00"s
                                                  "ab\x00"s);
    EXPECT_EQ(readSpamFlagWord(), "ab");
}

TEST_F(SpamFlagWordFile, TwentyCharactersAreTheLongestWord) {
    const std::string word = "ABCDEFGHIJKLMNOPQRST";
    ASSERT_TRUE(writeSpamFlagWord(word));
    // Twenty characters and the terminator make a count of 21, written as 0x15.
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), "\x15\x00\x00\x00"s + word + '\0');
    EXPECT_EQ(readSpamFlagWord(), word);
}

// Lengths 1, 21 and 0 fall outside 2..20, so the write returns false and no file appears.
TEST_F(SpamFlagWordFile, WordsOfOtherLengthsAreNotStored) {
    for (const std::string word : {"a", "ABCDEFGHIJKLMNOPQRSTU", ""}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(writeSpamFlagWord(word));
        EXPECT_FALSE(std::filesystem::exists("sFlag.bin"));
    }
}

// The shorter word must truncate the file; bytes of "LONGERWORD" past the new terminator would
// otherwise be left behind.
TEST_F(SpamFlagWordFile, ANewWordReplacesTheFileWhole) {
    ASSERT_TRUE(writeSpamFlagWord("LONGERWORD"));
    ASSERT_TRUE(writeSpamFlagWord("ok"));
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), "\x03\x00\x00\x00"s
                                                  "ok\x00"s);
}

struct FileCase {
    const char *name;
    std::string bytes;
    std::string word;
};

// The default word comes back whenever the count is outside 3..21, the file ends early or a zero
// sits inside the word. The byte at the terminator's place is never checked, as the last case
// shows.
TEST_F(SpamFlagWordFile, ReadsTheWordOrTheDefault) {
    const FileCase cases[] = {
        {"missing", "", "*VEXLOED!*"},
        {"count_1", "\x01\x00\x00\x00\x00"s, "*VEXLOED!*"},
        // A word of one character marks spam too faintly: the default serves.
        {"count_2", "\x02\x00\x00\x00Z\x00"s, "*VEXLOED!*"},
        {"count_3", "\x03\x00\x00\x00ZZ\x00"s, "ZZ"},
        {"count_21", "\x15\x00\x00\x00"s + std::string(20, 'q') + '\0', std::string(20, 'q')},
        {"count_22", "\x16\x00\x00\x00"s + std::string(22, 'q'), "*VEXLOED!*"},
        {"count_0", "\x00\x00\x00\x00"s, "*VEXLOED!*"},
        {"count_negative",
         "\xfd\xff\xff\xff"
         "abc"s,
         "*VEXLOED!*"},
        {"huge_count",
         "\x03\x00\x00\x01"
         "ab\x00"s,
         "*VEXLOED!*"},
        {"ends_before_its_bytes",
         "\x05\x00\x00\x00"
         "ab"s,
         "*VEXLOED!*"},
        {"count_cut_short", "\x03\x00"s, "*VEXLOED!*"},
        // A zero byte inside the count: damage, and perhaps an empty word.
        {"zero_inside_the_word",
         "\x05\x00\x00\x00"
         "ab\x00z\x00"s,
         "*VEXLOED!*"},
        {"empty_word",
         "\x05\x00\x00\x00"
         "\x00\x00\x00\x00\x00"s,
         "*VEXLOED!*"},
        {"no_terminator_needed",
         "\x03\x00\x00\x00"
         "abc"s,
         "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's file is removed first, so an empty `bytes` leaves no file at all;
        // that is the "missing" case.
        std::filesystem::remove("sFlag.bin");
        if (!c.bytes.empty()) TempWorkDir::writeFile("sFlag.bin", c.bytes);
        EXPECT_EQ(readSpamFlagWord(), c.word);
    }
}

TEST_F(SpamFlagWordFile, GrownFileIsReadOnlyAsFarAsAWordCanReach) {
    TempWorkDir::writeFile("sFlag.bin", "\x05\x00\x00\x00"
                                        "SPAM\x00"s);
    // Growing the file pads it with zero bytes, so it is 16 MiB long while the count still says 5.
    std::filesystem::resize_file("sFlag.bin", 16 << 20);
    const std::uint64_t before = bytesReadByProcess();
    EXPECT_EQ(readSpamFlagWord(), "SPAM");
    // The read must stop near the count: less than 64 KiB read in all.
    EXPECT_LT(bytesReadByProcess() - before, 64u << 10) << "of a file of 16 MiB";
}

TEST_F(SpamFlagWordFile, SaveThatFailsPartWayKeepsTheOldWord) {
    ASSERT_TRUE(writeSpamFlagWord("OLDWORD"));
    {
        // The disk fills up 6 bytes into the new file.
        const FileSizeLimit limit(6);
        EXPECT_FALSE(writeSpamFlagWord("NEWSPAMWORD"));
    }
    // The failed write must leave the old file exactly as it was, count 8 and "OLDWORD" included,
    // not a six-byte fragment.
    EXPECT_EQ(TempWorkDir::readFile("sFlag.bin"), "\x08\x00\x00\x00"
                                                  "OLDWORD\x00"s);
}

} // namespace
