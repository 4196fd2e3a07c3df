// Feature keys and check bytes, and the word-count table of a training run.

#include "rating/WordCountTable.h"
#include "rating/ProbabilityMap.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One case: a text with the key and check byte expected under kFeatureModulus and
// kFeatureMultiplier.
struct KeyCase {
    const char *name;
    std::string text;
    std::uint32_t key;
    std::uint8_t check;
};

class FeatureKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FeatureKeys, KeyAndCheckByte) {
    const auto &c = GetParam();
    // The key from featureKey and from both tables' hash must match, so both tables file a text
    // under the same key.
    EXPECT_EQ(featureKey(c.text, kFeatureModulus, kFeatureMultiplier), c.key);
    EXPECT_EQ(checkByte(c.text), c.check);
    EXPECT_EQ(CWordCountTable(kFeatureModulus, kFeatureMultiplier).hash(c.text), c.key);
    EXPECT_EQ(CProbabilityMap(kFeatureModulus, kFeatureMultiplier, "m").hash(c.text), c.key);
}

// Keys take the form the aiv case shows, each byte added to 41 times the running value: "abc"
// gives 97 × 1,681 + 98 × 41 + 99 = 167,174.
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
    table.add("cheap pills", 2);
    FeatureCount value;
    ASSERT_TRUE(table.lookup(table.hash("cheap pills"), checkByte("cheap pills"), value));
    EXPECT_EQ(value, (FeatureCount{2, 2, checkByte("cheap pills")}));
    // Two adds of the same text stay one entry, with occurrenceCount at 2 and no collision.
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.occurrenceCount, 2u);
    EXPECT_EQ(table.collisionCount, 0u);

    // The multiplier 1 and modulus 1000 make "ab" and "ba" share a key with other checks.
    CWordCountTable small(1000, 1);
    ASSERT_EQ(small.hash("ab"), small.hash("ba"));
    ASSERT_NE(checkByte("ab"), checkByte("ba"));
    small.add("ab", 1);
    small.add("ba", 1);
    // "ab" and "ba" share a key yet keep separate entries by check byte, and one collision is
    // counted.
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(small.collisionCount, 1u);
    ASSERT_TRUE(small.lookup(small.hash("ba"), checkByte("ba"), value));
    EXPECT_EQ(value.count, 1);
}

TEST(WordCountTable, LookupOfAbsentFeature) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    table.add("x", 1);
    FeatureCount value{9, 3, 9};
    EXPECT_FALSE(table.lookup(table.hash("y"), checkByte("y"), value));
    // A miss returns false and resets value to {0, 1, 0}, overwriting {9, 3, 9}.
    EXPECT_EQ(value, (FeatureCount{0, 1, 0}));
    // A check byte one off misses too.
    EXPECT_FALSE(
        table.lookup(table.hash("x"), static_cast<std::uint8_t>(checkByte("x") + 1), value));
}

TEST(WordCountTable, CountWrapsAtSixteenBits) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    for (int i = 0; i < 65'536; ++i)
        table.add("w", 1);
    FeatureCount value;
    ASSERT_TRUE(table.lookup(table.hash("w"), checkByte("w"), value));
    // The entry's count wraps to 0 after 65,536 adds, but occurrenceCount does not.
    EXPECT_EQ(value.count, 0);
    EXPECT_EQ(table.occurrenceCount, 65'536u);
}

TEST(WordCountTable, GetNextVisitsEveryEntryOnce) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    std::uint32_t key = 0;
    FeatureCount value;
    // An empty table has nothing to walk.
    EXPECT_FALSE(table.getNext(true, key, value));
    for (const char *word : {"one", "two", "three"})
        table.add(word, 1);
    std::multiset<std::uint32_t> seen;
    // Passing first as true only on the first call walks each entry once, until getNext returns
    // false.
    for (bool first = true; table.getNext(first, key, value); first = false)
        seen.insert(key);
    EXPECT_EQ(seen, (std::multiset<std::uint32_t>{table.hash("one"), table.hash("two"),
                                                  table.hash("three")}));
    EXPECT_FALSE(table.getNext(false, key, value)) << "stays at the end";
}

TEST(WordCountTable, ResetCountersAndClear) {
    CWordCountTable table(kFeatureModulus, kFeatureMultiplier);
    table.add("a", 1);
    table.messageCount = 4;
    // The counters go to zero, but the entry stays until clear.
    table.resetCounters();
    EXPECT_EQ(table.occurrenceCount, 0u);
    EXPECT_EQ(table.messageCount, 0u);
    EXPECT_EQ(table.collisionCount, 0u);
    EXPECT_EQ(table.size(), 1u);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
}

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
    // Each entry beyond the first on a key is one collision, which is distinct entries minus
    // distinct keys.
    EXPECT_EQ(table.collisionCount, distinct.size() - keys.size());
    for (const auto &[key, check] : distinct) {
        FeatureCount value;
        ASSERT_TRUE(table.lookup(key, check, value));
        EXPECT_EQ(value.check, check);
        // Both adds of a text land in one entry, and texts with equal key and check byte share it,
        // so each count is at least 2.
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
    // The walk covers each entry once, and the counts add up to the 2,000 adds.
    EXPECT_EQ(total, 2000u);
}

} // namespace
