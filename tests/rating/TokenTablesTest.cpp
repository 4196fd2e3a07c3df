/*
 * Tests the feature key and check byte of a text, CWordCountTable, which counts features under
 * them, and CProbabilityMap with its file "MapProb.bin". A text's key comes from featureKey with a
 * modulus and a multiplier, and both tables' hash must return that same key. The check byte keeps
 * apart features that land on one key, so an entry matches only when both its key and its check
 * byte do. The map file is built and read here as raw bytes with le32: two 32-bit counts, then
 * 9-byte entries of key, float and check byte, and damaged or cut files must load only the whole
 * entries they hold.
 */
#include "rating/ProbabilityMap.h"
#include "rating/WordCountTable.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>

namespace {

// One key case: a text, its expected key under kFeatureModulus and kFeatureMultiplier, and its
// expected check byte.
struct KeyCase {
    const char *name;
    std::string text;
    std::uint32_t key;
    std::uint8_t check;
};

class FeatureKeys : public ::testing::TestWithParam<KeyCase> {};

// Four bytes of v, low byte first.
std::string le32(std::uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

} // namespace

TEST_P(FeatureKeys, KeyAndCheckByte) {
    const auto &c = GetParam();
    // featureKey, CWordCountTable::hash and CProbabilityMap::hash must give one key for one text,
    // so both tables agree on where a feature lives.
    EXPECT_EQ(featureKey(c.text, kFeatureModulus, kFeatureMultiplier), c.key);
    EXPECT_EQ(checkByte(c.text), c.check);
    EXPECT_EQ(CWordCountTable(kFeatureModulus, kFeatureMultiplier).hash(c.text), c.key);
    EXPECT_EQ(CProbabilityMap(kFeatureModulus, kFeatureMultiplier, "m").hash(c.text), c.key);
}

// As the aiv case spells out, the key adds each byte to 41 times the value so far, so "abc" is 97
// × 41² + 98 × 41 + 99 = 167,174. "hello world" has the same check byte as "hello", 80, under
// another key, and the empty text gives key 0 and check byte 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureKeys,
    ::testing::Values(KeyCase{"abc", "abc", 167'174, 198},
                      KeyCase{"hello", "hello", 301'026'252, 80},
                      KeyCase{"only_five_bytes_check", "hello world", 204'412'028, 80},
                      KeyCase{"empty", "", 0, 0},
                      KeyCase{"check_sum_folds_past_250", "aiv", 97 * 41 * 41 + 105 * 41 + 118, 1},
                      KeyCase{"high_bytes_are_negative", "\xE9\x74\xE9", 1'073'707'884, 238}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WordCountTable, AddCountsAndCollisions) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    table.add("cheap pills", 2);
    // Two adds of one text make one entry, and occurrenceCount counts both adds without any
    // collision.
    table.add("cheap pills", 2);
    FeatureCount value;
    ASSERT_TRUE(table.lookup(table.hash("cheap pills"), checkByte("cheap pills"), value));
    EXPECT_EQ(value, (FeatureCount{2, 2, checkByte("cheap pills")}));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.occurrenceCount, 2u);
    EXPECT_EQ(table.collisionCount, 0u);

    // The multiplier 1 and modulus 1000 make "ab" and "ba" share a key with other checks.
    CWordCountTable small(1000, 1);
    ASSERT_EQ(small.hash("ab"), small.hash("ba"));
    ASSERT_NE(checkByte("ab"), checkByte("ba"));
    small.add("ab", 1);
    small.add("ba", 1);
    // The two texts share a key but have different check bytes, so they make two entries and one
    // collision, and a lookup with the check byte of "ba" finds its own count of 1.
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(small.collisionCount, 1u);
    ASSERT_TRUE(small.lookup(small.hash("ba"), checkByte("ba"), value));
    EXPECT_EQ(value.count, 1);
}

TEST(WordCountTable, LookupOfAbsentFeature) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    table.add("x", 1);
    // It is filled with other values to show that a miss overwrites them.
    FeatureCount value{9, 3, 9};
    EXPECT_FALSE(table.lookup(table.hash("y"), checkByte("y"), value));
    // On a miss, lookup returns false and sets value to {0, 1, 0}.
    EXPECT_EQ(value, (FeatureCount{0, 1, 0}));
    // The right key with a check byte one off also misses, because the key and the check byte must
    // both match.
    EXPECT_FALSE(
        table.lookup(table.hash("x"), static_cast<std::uint8_t>(checkByte("x") + 1), value));
}

TEST(WordCountTable, CountWrapsAtSixteenBits) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    // 65,536 adds wrap the entry's count to 0, while occurrenceCount reaches 65,536.
    for (int i = 0; i < 65'536; ++i)
        table.add("w", 1);
    FeatureCount value;
    ASSERT_TRUE(table.lookup(table.hash("w"), checkByte("w"), value));
    EXPECT_EQ(value.count, 0);
    EXPECT_EQ(table.occurrenceCount, 65'536u);
}

TEST(WordCountTable, GetNextVisitsEveryEntryOnce) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    std::uint32_t key = 0;
    FeatureCount value;
    // getNext on an empty table returns false even on the first call.
    EXPECT_FALSE(table.getNext(true, key, value));
    for (const char *word : {"one", "two", "three"})
        table.add(word, 1);
    std::multiset<std::uint32_t> seen;
    // first is true only on the first call, which starts the walk; each later call moves on, and a
    // false result ends it.
    for (bool first = true; table.getNext(first, key, value); first = false)
        seen.insert(key);
    // A multiset is used so that an entry visited twice would show.
    EXPECT_EQ(seen, (std::multiset<std::uint32_t>{table.hash("one"), table.hash("two"),
                                                  table.hash("three")}));
    EXPECT_FALSE(table.getNext(false, key, value)) << "stays at the end";
}

TEST(WordCountTable, ResetCountersAndClear) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    table.add("a", 1);
    table.messageCount = 4;
    // resetCounters zeroes occurrenceCount, messageCount and collisionCount but keeps the entries;
    // clear then removes them.
    table.resetCounters();
    EXPECT_EQ(table.occurrenceCount, 0u);
    EXPECT_EQ(table.messageCount, 0u);
    EXPECT_EQ(table.collisionCount, 0u);
    EXPECT_EQ(table.size(), 1u);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
}

TEST(ProbabilityMap, SetReplacesAndCounts) {
    CProbabilityMap map(1000, 1, "MapProb.bin");
    map.set(7, 0.9f, 1);
    // Same key and check byte, so the value is replaced and entryCount stays 1.
    map.set(7, 0.2f, 1);
    EXPECT_EQ(map.entryCount, 1u);
    EXPECT_EQ(map.lookup(7, 1), 0.2f);
    // Check byte 2 on key 7 makes a second entry and one collision.
    map.set(7, 0.3f, 2);
    EXPECT_EQ(map.entryCount, 2u);
    EXPECT_EQ(map.collisionCount, 1);
    EXPECT_EQ(map.size(), 2u);
    // Misses, whether by check byte or by text, give 0.5.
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
    // Without the '!' the text is not found.
    EXPECT_EQ(map.lookup("cheap pills now"), 0.5f);
}

TEST(ProbabilityMapFile, SaveWritesCountsThenNineByteEntries) {
    TempWorkDir dir;
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    map.set(0x01020304, 0.75f, 7);
    map.save();
    // Counts 1 and 0, then key 0x01020304 low byte first, the four bytes of 0.75f and check byte
    // 7, for 17 bytes in all.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), std::string("\x01\x00\x00\x00"
                                                                "\x00\x00\x00\x00"
                                                                "\x04\x03\x02\x01"
                                                                "\x00\x00\x40\x3F"
                                                                "\x07",
                                                                17));
    map.set(5, 0.1f, 1);
    map.set(6, 0.2f, 1);
    map.save();
    // Three entries take 8 + 3 × 9 = 35 bytes.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin").size(), 35u);
}

TEST(ProbabilityMapFile, EmptyMapWritesNothing) {
    TempWorkDir dir;
    TempWorkDir::writeFile("MapProb.bin", "previous model");
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    // Saving an empty map leaves the existing file as it was.
    map.save();
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), "previous model");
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
    // entryCount is the 2 entries read, not the 3 in the map; those two share key 100 and are told
    // apart by check bytes 5 and 6.
    EXPECT_EQ(map.entryCount, 2u);
    EXPECT_EQ(map.collisionCount, 1);
    EXPECT_EQ(map.lookup(100, 5), 0.99f);
    EXPECT_EQ(map.lookup(100, 6), 0.01f);
    EXPECT_EQ(map.lookup(9, 9), 0.3f);
}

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
    // The bytes "missing" mean that no file is written at all.
    if (GetParam().bytes != "missing") TempWorkDir::writeFile("MapProb.bin", GetParam().bytes);
    CProbabilityMap map(kFeatureModulus, kFeatureMultiplier, "MapProb.bin");
    map.load();
    EXPECT_EQ(map.size(), GetParam().entries);
    EXPECT_EQ(map.entryCount, GetParam().entries);
}

// One whole entry: key 42, a probability inside 0..1 and check byte 1.
const std::string kEntry = le32(42) + le32(0x3F000000) + "\x01";

// A count of 0xFFFFFFFF is read as a large unsigned number, so the one entry present still loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMapFile,
    ::testing::Values(DamagedMapCase{"missing", "missing", 0}, DamagedMapCase{"empty", "", 0},
                      DamagedMapCase{"shorter_than_the_counts", std::string(7, '\x01'), 0},
                      DamagedMapCase{"count_larger_than_entries",
                                     le32(3) + le32(0) + kEntry + kEntry + "\x01\x02\x03\x04", 2},
                      DamagedMapCase{"count_read_unsigned", le32(0xFFFFFFFF) + le32(0) + kEntry, 1},
                      DamagedMapCase{"count_smaller_than_entries",
                                     le32(1) + le32(0) + kEntry + kEntry, 1},
                      DamagedMapCase{"count_zero", le32(0) + le32(0) + kEntry, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WordCountTable, ManyEntriesSharingFewKeysStayApartThroughGrowth) {
    // Modulus 7 puts 1,000 features on seven keys; check bytes tell them apart where they
    // differ, and features with equal key and check byte are one entry.
    CWordCountTable table(7, kFeatureMultiplier);
    std::set<std::pair<std::uint32_t, std::uint8_t>> distinct;
    std::set<std::uint32_t> keys;
    for (int i = 0; i < 1000; ++i) {
        const std::string word = "w" + std::to_string(i);
        table.add(word, 1);
        table.add(word, 1);
        distinct.insert({table.hash(word), checkByte(word)});
        keys.insert(table.hash(word));
    }
    EXPECT_EQ(table.size(), distinct.size());
    // Modulus 7 allows at most seven keys, and each entry beyond the first on a key is one
    // collision, which is distinct entries minus distinct keys.
    EXPECT_EQ(table.collisionCount, distinct.size() - keys.size());
    for (const auto &[key, check] : distinct) {
        FeatureCount value;
        ASSERT_TRUE(table.lookup(key, check, value));
        EXPECT_EQ(value.check, check);
        // Each text was added twice, and texts that share a key and a check byte add into one
        // entry, so a count can exceed 2.
        EXPECT_GE(value.count, 2);
    }
    std::size_t visited = 0, total = 0;
    std::uint32_t key = 0;
    FeatureCount value;
    for (bool first = true; table.getNext(first, key, value); first = false) {
        ++visited;
        total += value.count;
    }
    EXPECT_EQ(visited, distinct.size());
    // The walk sees each entry once, and its counts add up to all 2,000 adds.
    EXPECT_EQ(total, 2000u);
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
        // The file holds (cut − 8) / 9 whole entries, so cut 16 holds none and cut 17 holds one.
        EXPECT_EQ(map.size(), cut < 8 ? 0 : (cut - 8) / 9);
    }
}
