/*
 * Checks the Bayesian rater in three stages. First, how text is cut into tokens and three-token
 * windows; second, how training counts each window's four features into the spam and good tables
 * and turns the counts into a probability map. Third, how rating combines the map's most telling
 * probabilities into a score set against the spam threshold. The last group builds the map from
 * stored folders and checks what reaches MapProb.bin. Rating tests set map entries directly and
 * mark the model loaded.
 */
#include "rating/BayesFilter.h"
#include "store/Database.h"
#include "store/Error.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> windowsOf(std::string_view text) {
    std::vector<std::string> windows;
    // Each window's three words are joined with "|", so one string stands for one window.
    CBayesFilter::forEachWindow(text, [&](const TokenWindow &w) {
        windows.push_back(std::string(w.w0) + "|" + std::string(w.w1) + "|" + std::string(w.w2));
    });
    return windows;
}

struct TokenCase {
    const char *name;
    std::string text;
    std::vector<std::string> windows;
};

class Tokeniser : public ::testing::TestWithParam<TokenCase> {};

const std::string k40(40, 'a');

} // namespace

TEST_P(Tokeniser, Windows) {
    EXPECT_EQ(windowsOf(GetParam().text), GetParam().windows);
}

// A word is closed only by a following separator, so an unclosed last word and a word cut off by a
// NUL are lost. A token keeps at most 40 bytes; the 41st is dropped and the rest starts a new
// token: 45 a's give 40 and then 4. A token cannot begin with a digit or a mark, so "3rd" gives
// "rd" and "$100" nothing. Bytes above 127 and control bytes separate. n tokens give n−2 windows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tokeniser,
    ::testing::Values(
        TokenCase{"line_break_closes_last_word",
                  "Buy cheap pills now!\n",
                  {"Buy|cheap|pills", "cheap|pills|now!"}},
        TokenCase{"open_last_word_is_lost", "Buy cheap pills now!", {"Buy|cheap|pills"}},
        TokenCase{"forty_byte_limit",
                  "x " + std::string(45, 'a') + " y z ",
                  {"x|" + k40 + "|aaaa", k40 + "|aaaa|y", "aaaa|y|z"}},
        TokenCase{"byte_after_forty_is_dropped_not_started",
                  "x " + k40 + "bc y z ",
                  {"x|" + k40 + "|c", k40 + "|c|y", "c|y|z"}},
        TokenCase{"leading_digits_and_punctuation_skipped",
                  "go 3rd $100 now ok ",
                  {"go|rd|now", "rd|now|ok"}},
        TokenCase{"high_bytes_separate", "caf\xE9s are nice ", {"caf|s|are", "s|are|nice"}},
        TokenCase{"punctuation_kept_inside_and_after",
                  "Hi, you! there. x_y@z.com ",
                  {"Hi,|you!|there.", "you!|there.|x_y@z.com"}},
        TokenCase{"control_bytes_separate",
                  "a\tb\rc\x01"
                  "d ",
                  {"a|b|c", "b|c|d"}},
        TokenCase{"two_words_give_nothing", "hello world ", {}},
        TokenCase{"nul_ends_the_text", std::string("a b c d\0e f ", 12), {"a|b|c"}},
        TokenCase{"empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The 26+26+10 letters and digits and the 15 marks are all that count as token bytes; all 256 byte
// values are checked against them.
TEST(TokenAlphabet, LettersDigitsAndFifteenMarks) {
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890?!.,%&@+-_:;$*#";
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(CBayesFilter::isTokenChar(static_cast<std::uint8_t>(c)),
                  alphabet.find(static_cast<char>(c)) != std::string::npos)
            << "byte " << c;
}

// ---------------------------------------------------------------- training

class BayesTest : public ::testing::Test {
protected:
    TempWorkDir dir;
    RecordingUi ui;
    ScopedProcessObject<CBayesFilter> filter{bayesFilter};
};

// "Buy cheap pills now!\n" makes two windows, and each window adds four features: first word,
// first two, first and third, and all three, of sizes 1, 2, 2 and 3. That gives 8 occurrences and
// 8 distinct entries.
TEST_F(BayesTest, TrainTextCountsTheFourFeaturesOfEachWindow) {
    bayesFilter->createTables();
    bayesFilter->trainText("Buy cheap pills now!\n", true);
    CWordCountTable &spam = *bayesFilter->getSpamTable();
    EXPECT_EQ(spam.messageCount, 1u);
    EXPECT_EQ(spam.occurrenceCount, 8u);
    const std::pair<const char *, int> features[] = {
        {"Buy", 1},   {"Buy cheap", 2},   {"Buy pills", 2},  {"Buy cheap pills", 3},
        {"cheap", 1}, {"cheap pills", 2}, {"cheap now!", 2}, {"cheap pills now!", 3}};
    for (const auto &[text, size] : features) {
        FeatureCount value;
        EXPECT_TRUE(spam.lookup(spam.hash(text), checkByte(text), value)) << text;
        EXPECT_EQ(value.size, size) << text;
        EXPECT_EQ(value.count, 1) << text;
    }
    EXPECT_EQ(spam.size(), 8u);
    EXPECT_EQ(bayesFilter->getGoodTable()->size(), 0u);

    // "two words" has no window, so the good table counts a message but gains no feature.
    bayesFilter->trainText("two words", false);
    EXPECT_EQ(bayesFilter->getGoodTable()->messageCount, 1u);
    EXPECT_EQ(bayesFilter->getGoodTable()->size(), 0u);
}

namespace {

struct CountCase {
    const char *name;
    std::string feature; // its word count is its size
    int spamCount, goodCount;
    // lookup gives 0.5 for a feature the map lacks, so 0.5 here also means the map must stay
    // empty.
    float probability; // 0.5: not in the map
};

class ComputeProbabilities : public BayesTest, public ::testing::WithParamInterface<CountCase> {};

std::uint8_t wordsIn(const std::string &feature) {
    return static_cast<std::uint8_t>(1 + std::count(feature.begin(), feature.end(), ' '));
}

} // namespace

TEST_P(ComputeProbabilities, Kept) {
    const auto &c = GetParam();
    bayesFilter->createTables();
    CWordCountTable &spam = *bayesFilter->getSpamTable();
    CWordCountTable &good = *bayesFilter->getGoodTable();
    // With both message counts equal, the kept value is the plain share spam/(spam+good): 9 and 1
    // give 0.9.
    spam.messageCount = good.messageCount = 10;
    for (int i = 0; i < c.spamCount; ++i)
        spam.add(c.feature, wordsIn(c.feature));
    for (int i = 0; i < c.goodCount; ++i)
        good.add(c.feature, wordsIn(c.feature));
    RecordingProgress progress;
    int counter = 0;
    bayesFilter->computeProbabilities(progress, counter, 1.0f);
    EXPECT_EQ(bayesFilter->probabilityMap().lookup(c.feature), c.probability);
    EXPECT_EQ(bayesFilter->probabilityMap().size(), c.probability == 0.5f ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeProbabilities,
    ::testing::Values(CountCase{"three_times_spam_not_judged", "a b c", 3, 0, 0.5f},
                      CountCase{"four_times_spam_clamped", "a b c", 4, 0, 0.99f},
                      CountCase{"share_of_point_eight_below_threshold", "a b c", 4, 1, 0.5f},
                      CountCase{"share_of_point_nine_kept", "a b c", 9, 1, 0.9f},
                      CountCase{"share_of_point_two_not_kept", "a b c", 1, 4, 0.5f},
                      CountCase{"share_of_point_one_kept", "a b c", 1, 9, 0.1f},
                      CountCase{"tiny_share_clamped", "a b c", 1, 3000, 0.01f},
                      CountCase{"one_word_never_reaches_thresholds", "a", 100, 0, 0.5f},
                      CountCase{"two_words_never_reach_thresholds", "a b", 100, 0, 0.5f},
                      CountCase{"good_only_three_words", "a b c", 0, 4, 0.0f},
                      CountCase{"good_only_one_word", "a", 0, 4, 0.46875f},
                      CountCase{"good_only_two_words", "a b", 0, 4, 0.375f},
                      CountCase{"good_only_three_times", "a b c", 0, 3, 0.5f}),
    [](const auto &info) { return std::string(info.param.name); });

// Both message counts are left at zero and count as one, so four spam occurrences still give the
// clamped 0.99 rather than a division by zero.
TEST_F(BayesTest, ZeroMessageCountsCountAsOne) {
    bayesFilter->createTables();
    for (int i = 0; i < 4; ++i)
        bayesFilter->getSpamTable()->add("a b c", 3);
    RecordingProgress progress;
    int counter = 0;
    bayesFilter->computeProbabilities(progress, counter, 1.0f);
    EXPECT_EQ(bayesFilter->probabilityMap().lookup("a b c"), 0.99f);
}

// The visit count runs on from the spam pass into the good pass. 30 and 12 entries make 42 visits,
// with reports at the 21st and 42nd, at positions 10+⌊21×1.5⌋ = 41 and 10+42×1.5 = 73.
TEST_F(BayesTest, ProgressEveryTwentyFirstVisitAcrossBothPasses) {
    bayesFilter->createTables();
    for (int i = 0; i < 30; ++i)
        bayesFilter->getSpamTable()->add("s" + std::to_string(i), 1);
    for (int i = 0; i < 12; ++i)
        bayesFilter->getGoodTable()->add("g" + std::to_string(i), 1);
    RecordingProgress progress;
    int counter = 10;
    bayesFilter->computeProbabilities(progress, counter, 1.5f);
    EXPECT_EQ(progress.positions, (std::vector<int>{10 + 31, 10 + 63}));
}

// ---------------------------------------------------------------- rating

namespace {

class RatingTest : public BayesTest {
protected:
    // Sets the entry by hash and check byte, as loading would, then switches rating on without the
    // status report that a true second argument asks for.
    void setFeature(std::string_view text, float p) {
        CProbabilityMap &map = bayesFilter->probabilityMap();
        map.set(map.hash(text), p, checkByte(text));
        bayesFilter->updateModelLoaded();
        bayesFilter->setEnabled(true, false);
    }
};

} // namespace

// The score text is "0.000000" before any rating. With the switch on but no model, or a model but
// the switch off, a rating gives 0.5.
TEST_F(RatingTest, UntrainedOrSwitchedOffGivesHalf) {
    EXPECT_EQ(bayesFilter->getScoreText(), "0.000000");
    bayesFilter->setEnabled(true, false);
    EXPECT_FALSE(bayesFilter->isSpam("w1 w2 w3 "));
    EXPECT_EQ(bayesFilter->getScoreText(), "0.500000");
    setFeature("w1 w2 w3", 0.99f);
    bayesFilter->setEnabled(false, false);
    EXPECT_FALSE(bayesFilter->isSpam("w1 w2 w3 "));
    EXPECT_EQ(bayesFilter->getScore(), 0.5);
}

// The one window's three-word feature is the only known one, so the score is its 0.99, at or above
// the threshold, and the text keeps six decimals.
TEST_F(RatingTest, OneTellingFeature) {
    setFeature("w1 w2 w3", 0.99f);
    const BayesRating rating = bayesFilter->rate("w1 w2 w3 ");
    EXPECT_TRUE(rating.spam);
    EXPECT_NEAR(rating.score, 0.99, 1e-6);
    EXPECT_EQ(bayesFilter->getScore(), rating.score);
    EXPECT_EQ(bayesFilter->getScoreText(), "0.990000");
}

// The score is p/(p+q), with p the product of the probabilities and q the product of their
// complements. 0.99×0.01 against 0.01×0.99 gives exactly 0.5.
TEST_F(RatingTest, OppositeFeaturesCancel) {
    setFeature("w1", 0.99f);
    setFeature("w1 w2", 0.01f);
    EXPECT_FALSE(bayesFilter->isSpam("w1 w2 w3 "));
    EXPECT_NEAR(bayesFilter->getScore(), 0.5, 1e-5);
}

TEST_F(RatingTest, ScoreJustAtPointEightIsNotSpam) {
    // 0.875 and this single-precision value give 0.80000000749...: at least 0.8 but below
    // the single-precision 0.8 that the threshold is.
    setFeature("w1", 0.875f);
    setFeature("w1 w3", std::bit_cast<float>(1052389004u));
    const BayesRating rating = bayesFilter->rate("w1 w2 w3 ");
    EXPECT_GE(rating.score, 0.8);
    EXPECT_LT(rating.score, CBayesFilter::kSpamThreshold);
    EXPECT_FALSE(rating.spam);
    // A 0.5 multiplies p and q alike, so the score is now w1's 0.8 alone.
    setFeature("w1 w3", 0.5f);
    setFeature("w1", 0.8f);
    EXPECT_TRUE(bayesFilter->isSpam("w1 w2 w3 ")) << "the single-precision 0.8 itself is spam";
}

TEST_F(RatingTest, KeptZeroMakesTheScoreZero) {
    setFeature("w1", 0.99f);
    // A kept 0.0 makes p zero, so 0.99 elsewhere cannot lift the score above 0.
    setFeature("w1 w2 w3", 0.0f);
    EXPECT_FALSE(bayesFilter->isSpam("w1 w2 w3 "));
    EXPECT_EQ(bayesFilter->getScore(), 0.0);
}

TEST_F(RatingTest, NoWindowOrNoKnownFeatureGivesHalf) {
    setFeature("w1 w2 w3", 0.99f);
    // Fewer than three tokens give no window; a text whose windows hold no known feature also
    // rates 0.5.
    EXPECT_FALSE(bayesFilter->isSpam(""));
    EXPECT_FALSE(bayesFilter->isSpam("w1 w2"));
    EXPECT_EQ(bayesFilter->getScore(), 0.5);
    EXPECT_FALSE(bayesFilter->isSpam("other words entirely here "));
    EXPECT_EQ(bayesFilter->getScore(), 0.5);
}

TEST_F(RatingTest, FifteenMostTellingProbabilitiesSurvive) {
    // 24 tokens give 22 windows; their first words t1..t22 are the one-word features: t1 at
    // 0.99, the others at 0.3. The cut keeps t1 and fourteen of the 0.3s.
    std::string text;
    for (int i = 1; i <= 24; ++i)
        text += "t" + std::to_string(i) + " ";
    setFeature("t1", 0.99f);
    for (int i = 2; i <= 22; ++i)
        setFeature("t" + std::to_string(i), 0.3f);
    // Only t1 and fourteen of the 0.3s enter: p = 0.99·0.3¹⁴ and q = 0.01·0.7¹⁴, with the float
    // values widened to double as the rater sees them.
    const double p = 0.99f * std::pow(double(0.3f), 14);
    const double q = (1 - double(0.99f)) * std::pow(1 - double(0.3f), 14);
    EXPECT_NEAR(bayesFilter->rate(text).score, p / (p + q), 1e-12 * p / (p + q));
}

TEST_F(RatingTest, ForcedRatingLeavesTheSwitchOff) {
    setFeature("w1 w2 w3", 0.99f);
    bayesFilter->setEnabled(false, false);
    // A forced rating uses the model for that call only and leaves the user's switch as it was.
    EXPECT_TRUE(bayesFilter->isSpamForced("w1 w2 w3 "));
    EXPECT_FALSE(bayesFilter->isEnabled());
    EXPECT_NEAR(bayesFilter->rateForced("w1 w2 w3 ").score, 0.99, 1e-6);
}

TEST_F(RatingTest, ForcingIsOneRatingsOwnAndNoOtherThreadSeesIt) {
    // Two forced raters (the builder, a folder test in its old form) and one plain rater
    // with the switch off. Each goes on until every other has rated often, so the three
    // overlap for certain; a shared switch flipped for a forced rating shows as a plain
    // rating that says spam, or as a switch left on at the end.
    setFeature("s1 s2 s3", 0.99f);
    bayesFilter->setEnabled(false, false);
    constexpr int kRounds = 2'000;
    std::atomic<int> forcedDone[2] = {0, 0};
    std::atomic<int> plainDone{0};
    std::atomic<int> plainSpam{0}, forcedMissed{0};
    // A thread stops only when every other thread has done its kRounds. For a forced thread that
    // includes the plain one; the plain thread (self 2) waits on the two forced ones.
    const auto othersDone = [&](int self) {
        for (int i = 0; i < 2; ++i)
            if (i != self && forcedDone[i] < kRounds) return false;
        return self == 2 || plainDone >= kRounds;
    };
    std::vector<std::thread> raters;
    for (int i = 0; i < 2; ++i)
        raters.emplace_back([&, i] {
            while (forcedDone[i] < kRounds || !othersDone(i)) {
                const BayesRating rating = bayesFilter->rateForced("s1 s2 s3 ");
                // A forced rating must always see the model: spam, with at least 0.98.
                if (!rating.spam || rating.score < 0.98) ++forcedMissed;
                ++forcedDone[i];
            }
        });
    raters.emplace_back([&] {
        while (plainDone < kRounds || !othersDone(2)) {
            const BayesRating rating = bayesFilter->rate("s1 s2 s3 ");
            // With the switch off, a plain rating must give exactly 0.5 and never spam.
            if (rating.spam || rating.score != 0.5) ++plainSpam;
            ++plainDone;
        }
    });
    for (std::thread &rater : raters)
        rater.join();
    EXPECT_EQ(plainSpam, 0) << "of " << plainDone << " plain ratings with the switch off";
    EXPECT_EQ(forcedMissed, 0);
    EXPECT_FALSE(bayesFilter->isEnabled()) << "the user's switch stays off";
}

TEST_F(RatingTest, EachCallerGetsItsOwnScore) {
    setFeature("s1 s2 s3", 0.99f);
    setFeature("g1 g2 g3", 0.01f);
    bool spamRight = true, goodRight = true;
    // Each thread checks the score that its own rate() call returns. Had one thread's score
    // reached the other's result, one of the flags would drop.
    std::thread spam([&] {
        for (int i = 0; i < 200; ++i)
            spamRight &= bayesFilter->rate("s1 s2 s3 ").score > 0.9;
    });
    std::thread good([&] {
        for (int i = 0; i < 200; ++i)
            goodRight &= bayesFilter->rate("g1 g2 g3 ").score < 0.1;
    });
    spam.join();
    good.join();
    EXPECT_TRUE(spamRight);
    EXPECT_TRUE(goodRight);
}

// Ordered by distance from 0.5, strictly: 0.6 (0.1 away) comes before 0.9 (0.4), while 0.99 and
// 0.01 are equally far and neither comes first.
TEST(CompareByInterest, StrictlyCloserToHalfFirst) {
    EXPECT_TRUE(CBayesFilter::compareByInterest(0.6f, 0.9f));
    EXPECT_TRUE(CBayesFilter::compareByInterest(0.45f, 0.1f));
    EXPECT_FALSE(CBayesFilter::compareByInterest(0.99f, 0.01f));
    EXPECT_FALSE(CBayesFilter::compareByInterest(0.9f, 0.6f));
}

TEST_F(BayesTest, SwitchShowsStatusOnlyWhenAsked) {
    bayesFilter->setEnabled(true, false);
    EXPECT_TRUE(bayesFilter->isEnabled());
    bayesFilter->setEnabled(false, true);
    bayesFilter->setEnabled(true, true);
    // The first call passed false and is not reported; the next two report their states.
    EXPECT_EQ(ui.bayesStatus(), (std::vector<bool>{false, true}));
}

TEST_F(BayesTest, ResetDropsTheModelButNotTheFile) {
    TempWorkDir::writeFile("MapProb.bin", "kept");
    CProbabilityMap &map = bayesFilter->probabilityMap();
    map.set(1, 0.9f, 1);
    bayesFilter->updateModelLoaded();
    bayesFilter->setEnabled(true, false);
    bayesFilter->reset();
    EXPECT_FALSE(bayesFilter->isModelLoaded());
    EXPECT_FALSE(bayesFilter->isEnabled());
    EXPECT_EQ(bayesFilter->probabilityMap().size(), 0u);
    // reset() clears the map, the loaded flag and the switch, but leaves MapProb.bin as it is.
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), "kept");
}

TEST_F(BayesTest, LoadedModelRates) {
    // One entry: the key and check byte of "w1 w2 w3", probability 0.99.
    const std::uint32_t key = featureKey("w1 w2 w3", kFeatureModulus, kFeatureMultiplier);
    // An eight-byte head, then per entry the key's four bytes (low byte first), four bytes of
    // probability and the check byte: 9 bytes, as in the build test's 8 + 9 × 10.
    std::string file = std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8);
    for (int shift = 0; shift < 32; shift += 8)
        file.push_back(static_cast<char>(key >> shift & 0xFF));
    file += std::string("\xA4\x70\x7D\x3F", 4);
    file.push_back(static_cast<char>(checkByte("w1 w2 w3")));
    TempWorkDir::writeFile("MapProb.bin", file);
    bayesFilter->probabilityMap().load();
    bayesFilter->updateModelLoaded();
    bayesFilter->setEnabled(true, false);
    EXPECT_TRUE(bayesFilter->isSpam("w1 w2 w3 "));
}

// ---------------------------------------------------------------- building from the store

namespace {

class BuildTest : public BayesTest {
protected:
    // Each copy is stored as a new email in `folder` with `text` as its body.
    void store(std::string_view folder, const std::string &text, int copies) {
        for (int i = 0; i < copies; ++i) {
            EmailSlot email = storefile::sampleEmail("x");
            email.text = text;
            email.textLength = static_cast<std::int32_t>(text.size());
            ASSERT_TRUE(
                theDatabase->setEmailHeader(theDatabase->getNewEmailNumber(), folder, email));
        }
    }

    ScopedProcessObject<CDatabase> database{theDatabase};
    RecordingProgress progress;
};

} // namespace

// Each folder's text makes two windows and 8 features, each seen 4 times. The two spam three-word
// features are kept at 0.99, the spam one- and two-word ones are dropped ("buy" reads 0.5), and
// all 8 good-only features are kept by size. That gives 10 entries and a file of 8 + 9 × 10 bytes.
TEST_F(BuildTest, BuildsSavesAndLeavesTheSwitchOff) {
    store("badA", "buy cheap pills now ", 4);
    store("goodA", "meeting at noon today ", 4);
    bayesFilter->setEnabled(true, false);
    EXPECT_EQ(bayesFilter->buildFilter(progress), 0);
    EXPECT_TRUE(bayesFilter->isModelLoaded());
    EXPECT_FALSE(bayesFilter->isEnabled());
    EXPECT_EQ(bayesFilter->getSpamTable(), nullptr);
    EXPECT_EQ(bayesFilter->getGoodTable(), nullptr);

    CProbabilityMap &map = bayesFilter->probabilityMap();
    EXPECT_EQ(map.lookup("buy cheap pills"), 0.99f);
    EXPECT_EQ(map.lookup("cheap pills now"), 0.99f);
    EXPECT_EQ(map.lookup("meeting at noon"), 0.0f);
    EXPECT_EQ(map.lookup("meeting"), 0.46875f);
    EXPECT_EQ(map.lookup("at noon"), 0.375f);
    EXPECT_EQ(map.lookup("buy"), 0.5f);
    EXPECT_EQ(map.size(), 10u);
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin").size(), 8u + 9u * 10u);

    // The eight reports step by two, as many as the stored messages, and the last reaches the
    // range's end of 32.
    EXPECT_EQ(progress.ranges, (std::vector<std::pair<int, int>>{{1, 32}}));
    ASSERT_GE(progress.positions.size(), 8u);
    EXPECT_EQ(std::vector<int>(progress.positions.begin(), progress.positions.begin() + 8),
              (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16}));
    EXPECT_EQ(progress.positions.back(), 32);

    // The switch stays off after a build, so only a forced rating uses the new model.
    EXPECT_TRUE(bayesFilter->isSpamForced("Buy now: buy cheap pills now "));
    EXPECT_FALSE(bayesFilter->isSpamForced("the meeting at noon today "));
}

TEST_F(BuildTest, EmptyFolderGivesOneBeforeAnyTable) {
    store("badA", "buy cheap pills now ", 4);
    bayesFilter->probabilityMap().set(1, 0.9f, 1);
    bayesFilter->updateModelLoaded();
    // An empty good folder returns 1 before any table is built, drops the model loaded before and
    // reports no position.
    EXPECT_EQ(bayesFilter->buildFilter(progress), 1);
    EXPECT_FALSE(bayesFilter->isModelLoaded());
    EXPECT_FALSE(bayesFilter->isEnabled());
    EXPECT_EQ(progress.ranges, (std::vector<std::pair<int, int>>{{1, 16}}));
    EXPECT_TRUE(progress.positions.empty());
}

TEST_F(BuildTest, NothingFrequentEnoughKeepsThePreviousFile) {
    TempWorkDir::writeFile("MapProb.bin", "previous model");
    // No feature reaches 4 occurrences, so nothing is kept; the build still returns 0, but no
    // model is loaded and the old file stays.
    store("badA", "buy cheap pills now ", 2);
    store("goodA", "meeting at noon today ", 1);
    EXPECT_EQ(bayesFilter->buildFilter(progress), 0);
    EXPECT_FALSE(bayesFilter->isModelLoaded());
    EXPECT_EQ(bayesFilter->probabilityMap().size(), 0u);
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), "previous model");
}

TEST_F(BuildTest, StoreFailurePassesOutAndDropsTheTables) {
    store("badA", "buy cheap pills now ", 4);
    store("goodA", "meeting at noon today ", 4);
    // Without the index file, reading the store throws CError; it reaches the caller, and the
    // tables are released first.
    std::filesystem::remove("TWIndex.twd");
    EXPECT_THROW(bayesFilter->buildFilter(progress), CError);
    EXPECT_EQ(bayesFilter->getSpamTable(), nullptr);
    EXPECT_EQ(bayesFilter->getGoodTable(), nullptr);
    EXPECT_FALSE(bayesFilter->isModelLoaded());
}
