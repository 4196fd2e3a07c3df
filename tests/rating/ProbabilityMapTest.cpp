// The probability map and its file "MapProb.bin", checked against bytes written here.

#include "rating/ProbabilityMap.h"
#include "rating/WordCountTable.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <set>

namespace {

// Four bytes of v, low byte first, as the map file stores its counts, keys and float bits;
// 0x01020304 gives 04 03 02 01, as the save test below shows.
std::string le32(std::uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

TEST(ProbabilityMap, SetReplacesAndCounts) {
    CProbabilityMap map(1000, 1, "MapProb.bin");
    map.set(7, 0.9f, 1);
    // Same key and same check byte, so the second set replaces 0.9 by 0.2 and entryCount stays 1.
    map.set(7, 0.2f, 1);
    EXPECT_EQ(map.entryCount, 1u);
    EXPECT_EQ(map.lookup(7, 1), 0.2f);
    // Key 7 with check byte 2 is a second entry beside the one with check byte 1, and it counts as
    // one collision.
    map.set(7, 0.3f, 2);
    EXPECT_EQ(map.entryCount, 2u);
    EXPECT_EQ(map.collisionCount, 1);
    EXPECT_EQ(map.size(), 2u);
    // A key that is present under other check bytes still misses, and a miss gives 0.5.
    EXPECT_EQ(map.lookup(7, 3), 0.5f);
    EXPECT_EQ(map.lookup("absent"), 0.5f);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.entryCount, 0u);
    EXPECT_EQ(map.collisionCount, 0);
}

TEST(ProbabilityMap, LookupByText) {
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    map.set(map.hash("cheap pills now!"), 0.99f, checkByte("cheap pills now!"));
    EXPECT_EQ(map.lookup("cheap pills now!"), 0.99f);
    // Without the '!' the text is not found, so its lookup gives 0.5 as well.
    EXPECT_EQ(map.lookup("cheap pills now"), 0.5f);
}

TEST(ProbabilityMapFile, SaveWritesCountsThenNineByteEntries) {
    TempWorkDir dir;
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    map.set(0x01020304, 0.75f, 7);
    EXPECT_TRUE(map.save());
    // Eight bytes of two counts, entry count 1 and a second count of 0, then one 9-byte entry: key
    // 0x01020304, the four bytes of the float 0.75 and check byte 7.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), std::string("\x01\x00\x00\x00"
                                                                "\x00\x00\x00\x00"
                                                                "\x04\x03\x02\x01"
                                                                "\x00\x00\x40\x3F"
                                                                "\x07",
                                                                17));
    map.set(5, 0.1f, 1);
    map.set(6, 0.2f, 1);
    map.save();
    // Three entries now make 8 + 3 × 9 = 35 bytes, so the file is written whole again and not
    // appended to.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin").size(), 35u);
}

TEST(ProbabilityMapFile, EmptyMapWritesNothing) {
    TempWorkDir dir;
    TempWorkDir::writeFile("MapProb.bin", "previous model");
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    EXPECT_TRUE(map.save()) << "nothing to write is no failure";
    // With no entries, save leaves the old file byte for byte.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), "previous model");
}

TEST(ProbabilityMapFile, SaveThatFailsPartWayKeepsThePreviousModel) {
    TempWorkDir dir;
    // A model of 1,000 entries, as an earlier build left it.
    std::string previous = le32(1'000) + le32(0);
    // An 8-byte header plus 1,000 entries of 9 bytes gives a 9,008-byte file, and every byte of it
    // is compared again after the failed save.
    for (std::uint32_t key = 0; key < 1'000; ++key)
        previous += le32(key) + le32(std::bit_cast<std::uint32_t>(0.99f)) + '\x05';
    TempWorkDir::writeFile("MapProb.bin", previous);
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    for (std::uint32_t key = 0; key < 2'000; ++key)
        map.set(key, 0.01f, 9);
    {
        // 18,008 bytes to write; the disk fills up after 4 KiB.
        const FileSizeLimit limit(4096);
        // save must return false when the write stops at the limit.
        EXPECT_FALSE(map.save());
    }
    // The failed save must leave the 9,008 bytes of the earlier model, not a cut-off copy of the
    // new one.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), previous);
}

TEST(ProbabilityMapFile, LoadAddsTheEntries) {
    TempWorkDir dir;
    TempWorkDir::writeFile("MapProb.bin", le32(2) + le32(1) +                         //
                                              le32(100) + le32(0x3F7D70A4) + "\x05" + // 0.99
                                              le32(100) + le32(0x3C23D70A) + "\x06"); // 0.01
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    map.set(9, 0.3f, 9);
    map.load();
    EXPECT_EQ(map.size(), 3u) << "load does not empty the map first";
    // entryCount is the 2 entries read from the file, not the map's size of 3, which includes key
    // 9.
    EXPECT_EQ(map.entryCount, 2u);
    EXPECT_EQ(map.collisionCount, 1);
    // Both file entries use key 100, and check bytes 5 and 6 keep them apart.
    EXPECT_EQ(map.lookup(100, 5), 0.99f);
    EXPECT_EQ(map.lookup(100, 6), 0.01f);
    EXPECT_EQ(map.lookup(9, 9), 0.3f);
}

// One damaged file: name is the test's name, bytes is the file content, with the text "missing"
// meaning that no file is written, and entries is the count expected to load.
struct DamagedMapCase {
    const char *name;
    std::string bytes;
    std::size_t entries;
};

class DamagedMapFile : public ::testing::TestWithParam<DamagedMapCase> {};

// Only whole entries that the file holds are read, whatever its count says; the count then
// tells how many were read.
TEST_P(DamagedMapFile, KeepsCompleteEntriesOnly) {
    TempWorkDir dir;
    if (GetParam().bytes != "missing") TempWorkDir::writeFile("MapProb.bin", GetParam().bytes);
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    map.load();
    EXPECT_EQ(map.size(), GetParam().entries);
    EXPECT_EQ(map.entryCount, GetParam().entries);
}

// A whole 9-byte entry: key 42, a probability inside 0..1 that the loader keeps, and check byte 1.
const std::string kEntry = le32(42) + le32(0x3F000000) + "\x01";

// A header count of 0xFFFFFFFF is a huge count, not −1, so the one entry present is read; 7 bytes
// cannot hold the 8-byte header; of the six out-of-range entries only 0 and 1 load, so size and
// entryCount are both 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMapFile,
    ::testing::Values(
        DamagedMapCase{"missing", "missing", 0}, DamagedMapCase{"empty", "", 0},
        DamagedMapCase{"shorter_than_the_counts", std::string(7, '\x01'), 0},
        DamagedMapCase{"count_larger_than_entries",
                       le32(3) + le32(0) + kEntry + kEntry + "\x01\x02\x03\x04", 2},
        DamagedMapCase{"count_read_unsigned", le32(0xFFFFFFFF) + le32(0) + kEntry, 1},
        DamagedMapCase{"count_smaller_than_entries", le32(1) + le32(0) + kEntry + kEntry, 1},
        DamagedMapCase{"count_zero", le32(0) + le32(0) + kEntry, 0},
        // Probabilities outside 0..1 are damage (a score of -192 came of one).
        DamagedMapCase{"probabilities_out_of_range",
                       le32(6) + le32(0) + le32(1) + le32(0xC2C00000) + "\x01" + // -96
                           le32(2) + le32(0x3F800001) + "\x02" +                 // just above 1
                           le32(3) + le32(0x7FC00000) + "\x03" +                 // NaN
                           le32(4) + le32(0x7F800000) + "\x04" +                 // infinity
                           le32(5) + le32(0x00000000) + "\x05" +                 // 0 is kept
                           le32(6) + le32(0x3F800000) + "\x06",                  // 1 is kept
                       2}),
    [](const auto &info) { return std::string(info.param.name); });

// A file larger than any model is damaged: not read (a sparse tebibyte must cost no memory), the
// map stays as it was, and one note in the log names the file. The largest model file loads.
TEST(ProbabilityMapFile, FileLargerThanAnyModelIsNotReadAndNoted) {
    TempWorkDir dir;
    struct Case {
        const char *name;
        std::uint64_t size;
        bool loads;
    };
    // Two training folders of 700 texts of 5,020 bytes: at most 2,508 windows of 4 features a
    // text, every kept feature counted 4 times at least.
    const Case cases[] = {
        {"largest", 8 + 9 * 3'511'200, true},
        {"one_byte_more", 8 + 9 * 3'511'200 + 1, false},
        {"sparse_tebibyte", std::uint64_t{1} << 40, false},
    };
    // largest: 2 × 700 texts × 2,508 windows × 4 features = 14,044,800 feature counts; each kept
    // feature is counted 4 or more times, so at most 3,511,200 entries remain, and 8 + 9 ×
    // 3,511,200 = 31,600,808 bytes, the limit the log names.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty log, so only its own note can be found.
        std::filesystem::remove("ErrorLog.txt");
        TempWorkDir::writeFile("MapProb.bin", le32(1) + le32(0) + kEntry);
        // The header count is still 1, so in the largest file only the entry of key 42 loads and
        // joins key 9, making size 2.
        std::filesystem::resize_file("MapProb.bin", c.size); // zeros behind the entry, sparse
        CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
        map.set(9, 0.3f, 9);
        map.load();
        EXPECT_EQ(map.size(), c.loads ? 2u : 1u);
        // Key 9, set before load, is present in every case, so a refused file leaves the map
        // unchanged.
        EXPECT_EQ(map.lookup(9, 9), 0.3f);
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        if (c.loads) {
            EXPECT_EQ(log, "");
            continue;
        }
        // Position 0 means the note opens the log.
        EXPECT_EQ(log.find("\r\nError: MapProb.bin is " + std::to_string(c.size) +
                           " bytes long, longer than any model can be (31600808 bytes); not "
                           "loaded in CProbabilityMap::load\r\n line "),
                  0u)
            << log;
        // The first and last "Error:" fall at the same place, so the log holds a single note.
        EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one note";
    }
}

TEST(ProbabilityMapFile, EveryCutKeepsTheWholeEntriesBeforeIt) {
    TempWorkDir dir;
    const std::string full = le32(3) + le32(0) + le32(1) + le32(0x3F000000) + "\x01" + le32(2) +
                             le32(0x3F000000) + "\x02" + le32(3) + le32(0x3F000000) + "\x03";
    ASSERT_EQ(full.size(), 35u);
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        TempWorkDir::writeFile("MapProb.bin", full.substr(0, cut));
        CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
        map.load();
        // An 8-byte header is followed by whole 9-byte entries: cut 25 gives (25 − 8) / 9 = 1
        // entry, cut 26 gives 2, and below 8 nothing loads.
        EXPECT_EQ(map.size(), cut < 8 ? 0 : (cut - 8) / 9);
    }
}

} // namespace
