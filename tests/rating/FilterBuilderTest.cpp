// The automatic filter builder over a store seeded in the test: its ends (too few examples,
// a full training folder, a stop at each check point, complete), its passes and moves, the
// pass-4 range, the accuracy stored in "timeData.bin", and one build over real mail.

#include "rating/FilterBuilder.h"

#include "rating/BayesFilter.h"
#include "rating/FilterSchedule.h"
#include "store/Database.h"
#include "store/Error.h"
#include "tests/support/BuildExamples.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string kSpam(examples::spam), kWanted(examples::wanted), kBlank(examples::blank);

const std::string kBuilding = "Building Filter", kTesting = "Testing Emails",
                  kMoving = "Moving Emails", kTestingGood = "Testing Good Folder",
                  kTestingBad = "Testing Bad Folder", kFinal = "Final Filter Build",
                  kEvaluating = "Evaluating Filter's Accuracy", kComplete = "Build Complete";

/// Records its texts; sets stopBuild when it is given `stopAt`.
class RecordingText final : public TextControl {
public:
    void setWindowText(std::string_view text) override {
        texts.emplace_back(text);
        if (!stopAt.empty() && text == stopAt) stopBuild = true;
    }

    std::vector<std::string> texts;
    std::string stopAt;
};

bool contains(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class FilterBuild : public ::testing::Test {
protected:
    FilterBuild() { stopBuild = false; }
    ~FilterBuild() override { stopBuild = false; }

    static void fill(std::string_view folder, const std::string &text, int n) {
        storefile::storeTexts(*theDatabase, folder, text, n);
    }
    static int count(std::string_view folder) {
        int n = 0;
        theDatabase->countEmails(folder, n);
        return n;
    }
    void build() { filterBuilder->build(progress, status, pass); }
    static std::string schedule() { return TempWorkDir::readFile("timeData.bin"); }

    TempWorkDir dir;
    ScopedProcessObject<CDatabase> database{theDatabase};
    ScopedProcessObject<CBayesFilter> bayes{bayesFilter};
    ScopedProcessObject<CFilterSchedule> scheduleObject{filterSchedule};
    ScopedProcessObject<CFilterBuilder> builder{filterBuilder};
    RecordingProgress progress;
    RecordingText status, pass;
};

TEST_F(FilterBuild, TooFewExamplesStoreAccuracyZeroAndCountMinusOneAndBuildNothing) {
    // Nine wanted examples in all, "goodA" 3 and "goodB" 6.
    fill("goodA", kWanted, 3);
    fill("goodB", kWanted, 6);
    fill("badA", kSpam, 10);
    ASSERT_TRUE(filterSchedule->writeFile({1, 0, 0, 0, 0, 0, 0, 9, 30, 1}));
    bayesFilter->setEnabled(true, false);

    build();

    // The schedule's bytes stay; the accuracy 0.0 and the count -1 follow them.
    EXPECT_EQ(schedule(), "\x01\0\0\0\0\0\0\x09\x1e\x01"s
                          "\0\0\0\0"s
                          "\xff\xff\xff\xff"s);
    EXPECT_TRUE(status.texts.empty());
    EXPECT_TRUE(pass.texts.empty());
    EXPECT_TRUE(progress.ranges.empty());
    EXPECT_FALSE(std::filesystem::exists("MapProb.bin"));
    EXPECT_TRUE(bayesFilter->isEnabled());
    EXPECT_EQ(count("goodA"), 3);
    EXPECT_EQ(count("goodB"), 6);
}

TEST_F(FilterBuild, FirstPassThatChoosesNothingGoesStraightToPassFour) {
    fill("goodA", kWanted, 10);
    fill("badA", kSpam, 10);
    fill("goodB", kWanted, 5);
    fill("badB", kSpam, 5);

    build();

    EXPECT_EQ(pass.texts, (std::vector<std::string>{"Pass 1 of 4", "Pass 4 of 4"}));
    EXPECT_EQ(status.texts, (std::vector<std::string>{kBuilding, kTesting, kBuilding, kFinal,
                                                      kEvaluating, kComplete}));
    EXPECT_EQ(count("goodB"), 5);
    EXPECT_EQ(count("badB"), 5);
    EXPECT_EQ(filterSchedule->emailCount, 30);
    EXPECT_EQ(filterSchedule->accuracy, 1.0f);
    EXPECT_TRUE(bayesFilter->isModelLoaded());
}

TEST_F(FilterBuild, FortyExamplesWithFourMisjudgedStoreNinetyPercentAsFileBytes) {
    fill("goodA", kWanted, 10);
    fill("badA", kSpam, 10);
    fill("goodB", kWanted, 10);
    fill("badB", kSpam, 6);
    fill("badB", kBlank, 4); // rated 0.5: not spam, so misjudged wherever they are

    build();

    // Pass 1 moves the four blank ones, pass 2 finds nothing more.
    EXPECT_EQ(pass.texts, (std::vector<std::string>{"Pass 1 of 4", "Pass 2 of 4", "Pass 4 of 4"}));
    EXPECT_EQ(std::count(status.texts.begin(), status.texts.end(), kMoving), 1);
    EXPECT_EQ(count("badA"), 14);
    EXPECT_EQ(count("badB"), 6);
    EXPECT_EQ(status.texts.back(), kComplete);
    // 1 - 4/40 as single precision, 0x3F666666, and the count 40.
    EXPECT_EQ(filterSchedule->accuracy, 0.9f);
    EXPECT_EQ(schedule(), "\0\0\0\0\0\0\0\0\0\0"s
                          "\x66\x66\x66\x3f"s
                          "\x28\0\0\0"s);
    // The measurement's progress runs over all forty.
    EXPECT_EQ(progress.ranges.back(), std::make_pair(1, 40));
    EXPECT_EQ(progress.positions.back(), 40);
}

TEST_F(FilterBuild, EmptyTrainingFoldersAreFilledFromTheStoreFolders) {
    fill("goodB", kWanted, 12);
    fill("badB", kSpam, 12);
    bayesFilter->setEnabled(true, false);

    build();

    // Untrained, every example is a candidate: five of each move; trained on them, the
    // filter judges the rest surely.
    EXPECT_EQ(pass.texts, (std::vector<std::string>{"Pass 1 of 4", "Pass 2 of 4", "Pass 4 of 4"}));
    EXPECT_EQ(count("goodA"), 5);
    EXPECT_EQ(count("badA"), 5);
    EXPECT_EQ(count("goodB"), 7);
    EXPECT_EQ(count("badB"), 7);
    EXPECT_EQ(filterSchedule->accuracy, 1.0f);
    EXPECT_EQ(filterSchedule->emailCount, 24);
    EXPECT_TRUE(bayesFilter->isEnabled()) << "the user's switch is put back after each build";
}

struct RangeCase {
    const char *name;
    int goodA; // before pass 4, three of them blank
    bool tested;
};

void PrintTo(const RangeCase &c, std::ostream *os) {
    *os << c.name;
}

class LastPassRange : public FilterBuild, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(LastPassRange, TestsAndCopiesOnlyFrom51To594) {
    const RangeCase &c = GetParam();
    fill("goodA", kWanted, c.goodA - 3);
    fill("goodA", kBlank, 3);
    fill("badA", kSpam, 10);

    build();

    EXPECT_EQ(contains(status.texts, kTestingGood), c.tested);
    EXPECT_FALSE(contains(status.texts, kTestingBad));
    // The three blank ones are candidates (0.5 is above 0.4); two of them are copied.
    EXPECT_EQ(count("goodA"), c.goodA + (c.tested ? 2 : 0));
    const bool rangeSet = std::find(progress.ranges.begin(), progress.ranges.end(),
                                    std::make_pair(1, c.goodA)) != progress.ranges.end();
    EXPECT_EQ(rangeSet, c.tested);
    EXPECT_EQ(status.texts.back(), kComplete);
}

const RangeCase kRangeCases[] = {
    {"fifty_not_tested", 50, false},
    {"fifty_one_tested", 51, true},
    {"five_hundred_ninety_four_tested", 594, true},
    {"five_hundred_ninety_five_not_tested", 595, false},
};

INSTANTIATE_TEST_SUITE_P(Table, LastPassRange, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LimitCase {
    const char *name;
    const char *training; // the folder that fills up
    const char *store;
    int before; // emails in the training folder before pass 1
    int blanks; // candidates in the store folder
    int moved;
};

void PrintTo(const LimitCase &c, std::ostream *os) {
    *os << c.name;
}

class FolderLimit : public FilterBuild, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FolderLimit, MovesStopAtSixHundredAndTheNextPassEndsTheBuild) {
    const LimitCase &c = GetParam();
    const bool good = std::string_view(c.training) == "goodA";
    fill("goodA", kWanted, good ? c.before : 10);
    fill("badA", kSpam, good ? 10 : c.before);
    fill(c.store, kBlank, c.blanks);
    ASSERT_TRUE(filterSchedule->writeFile({}));
    const std::string before = schedule();

    build();

    EXPECT_EQ(count(c.training), 600);
    EXPECT_EQ(count(c.store), c.blanks - c.moved);
    // Pass 2 builds the filter and ends there: no test, no accuracy.
    EXPECT_EQ(pass.texts, (std::vector<std::string>{"Pass 1 of 4", "Pass 2 of 4"}));
    EXPECT_EQ(status.texts.back(), kBuilding);
    EXPECT_FALSE(contains(status.texts, kComplete));
    EXPECT_EQ(schedule(), before);
}

const LimitCase kLimitCases[] = {
    {"bad_reaches_600_by_five_moves", "badA", "badB", 595, 5, 5},
    {"good_at_598_takes_two", "goodA", "goodB", 598, 5, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, FolderLimit, ::testing::ValuesIn(kLimitCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct StopCase {
    const char *name;
    const char *stopAt; // the status or pass text at which the user asks to stop
    std::vector<std::string> statuses;
    int goodB; // after the build: 7 when nothing was moved
    int goodA; // 53 after pass 1's moves, 55 once two are copied
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class StopAtCheckPoint : public FilterBuild, public ::testing::WithParamInterface<StopCase> {
protected:
    StopAtCheckPoint() {
        // Pass 1 moves two blank ones from each store folder, pass 2 nothing; pass 4 then
        // tests 53 emails in each training folder and copies two blank ones of each.
        fill("goodA", kWanted, 51);
        fill("badA", kSpam, 51);
        fill("goodB", kWanted, 5);
        fill("goodB", kBlank, 2);
        fill("badB", kSpam, 5);
        fill("badB", kBlank, 2);
    }
};

TEST_P(StopAtCheckPoint, EndsTheBuildThereWithoutAccuracy) {
    const StopCase &c = GetParam();
    status.stopAt = pass.stopAt = c.stopAt;

    build();

    EXPECT_EQ(status.texts, c.statuses);
    EXPECT_EQ(count("goodB"), c.goodB);
    EXPECT_EQ(count("goodA"), c.goodA);
    EXPECT_FALSE(std::filesystem::exists("timeData.bin"));
    EXPECT_TRUE(std::filesystem::exists("MapProb.bin")) << "the first build always completes";
}

const StopCase kStopCases[] = {
    {"after_the_first_filter_build", "Building Filter", {"Building Filter"}, 7, 51},
    // Both tests finish; nothing is moved.
    {"after_testing_the_store_folders",
     "Testing Emails",
     {"Building Filter", "Testing Emails"},
     7,
     51},
    {"after_moving",
     "Moving Emails",
     {"Building Filter", "Testing Emails", "Moving Emails"},
     5,
     53},
    {"after_the_last_pass_filter_build",
     "Pass 4 of 4",
     {"Building Filter", "Testing Emails", "Moving Emails", "Building Filter", "Testing Emails",
      "Building Filter"},
     5,
     53},
    {"after_testing_the_good_folder",
     "Testing Good Folder",
     {"Building Filter", "Testing Emails", "Moving Emails", "Building Filter", "Testing Emails",
      "Building Filter", "Testing Good Folder"},
     5,
     55},
    {"after_testing_the_bad_folder",
     "Testing Bad Folder",
     {"Building Filter", "Testing Emails", "Moving Emails", "Building Filter", "Testing Emails",
      "Building Filter", "Testing Good Folder", "Testing Bad Folder"},
     5,
     55},
    {"inside_the_measurement",
     "Evaluating Filter's Accuracy",
     {"Building Filter", "Testing Emails", "Moving Emails", "Building Filter", "Testing Emails",
      "Building Filter", "Testing Good Folder", "Testing Bad Folder", "Final Filter Build",
      "Evaluating Filter's Accuracy"},
     5,
     55},
};

INSTANTIATE_TEST_SUITE_P(Table, StopAtCheckPoint, ::testing::ValuesIn(kStopCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StopAtCheckPoint, WithoutAStopTheBuildCompletes) {
    build();
    EXPECT_EQ(status.texts.back(), kComplete);
    EXPECT_EQ(count("goodA"), 55);
    EXPECT_EQ(count("badA"), 55);
    // 110 in training, 10 left in store; the four blank ones of "badA" are misjudged.
    EXPECT_EQ(filterSchedule->emailCount, 120);
    EXPECT_EQ(filterSchedule->accuracy, static_cast<float>(1.0 - 4.0 / 120.0));
}

/// Takes the store's file away at the first refresh of the folder counts, after pass 1's
/// moves.
class FileGoesAway final : public FoldersViewPort {
public:
    FileGoesAway() { theFoldersView = this; }
    ~FileGoesAway() override { resetUiPorts(); }
    void updateFolderCounts() override {
        if (!std::filesystem::exists("TWIndex.twd")) return;
        std::filesystem::rename("TWIndex.twd", "TWIndex.away");
    }
};

TEST_F(FilterBuild, StoreFailurePassesOutAndTheSwitchIsPutBack) {
    // Pass 1 moves the blank ones; pass 2's filter build then cannot read its texts.
    fill("goodA", kWanted, 10);
    fill("badA", kSpam, 10);
    fill("goodB", kBlank, 5);
    fill("badB", kBlank, 5);
    bayesFilter->setEnabled(true, false);
    FileGoesAway away;

    try {
        build();
        ADD_FAILURE() << "no CError";
    } catch (const CError &error) {
        EXPECT_NE(std::string(error.what())
                      .find("Can't Open Database in "
                            "CDatabase::getNextEmailText"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(status.texts.back(), kBuilding);
    EXPECT_TRUE(bayesFilter->isEnabled());
    EXPECT_FALSE(std::filesystem::exists("timeData.bin"));
    std::filesystem::rename("TWIndex.away", "TWIndex.twd");
}

/// "w0 w1 ... w(n-1)" with the word `stem` and a number, and a line end that closes the last.
std::string manyWords(const std::string &stem, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += stem + std::to_string(i) + ' ';
    return text + "\r\n";
}

TEST_F(FilterBuild, FinalFilterThatCannotBeSavedIsLoggedAndNoCompleteBuild) {
    // The model of an earlier build, 1,000 entries, and the accuracy it was measured at.
    std::string previous = storefile::le32(1'000) + storefile::le32(0);
    for (std::int32_t key = 0; key < 1'000; ++key)
        previous += storefile::le32(key) + storefile::le32(0x3F7D70A4) + '\x07';
    TempWorkDir::writeFile("MapProb.bin", previous);
    const std::string schedule = "\x01\0\0\0\0\0\0\x09\x1e\x01"s
                                 "\x00\x00\x40\x3f"s // 0.75
                                 "\x14\0\0\0"s;      // 20 emails
    TempWorkDir::writeFile("timeData.bin", schedule);
    // About 2,000 features to keep (four per window of the wanted text, one per window of the
    // spam); nothing to move, so the build writes no store.
    fill("goodA", manyWords("g", 500), 10);
    fill("badA", manyWords("s", 100), 10);
    fill("goodB", manyWords("g", 500), 5);
    fill("badB", manyWords("s", 100), 5);
    {
        // Each save of the model (18 KiB) finds the disk full after 4 KiB.
        const FileSizeLimit limit(4096);
        build();
    }
    EXPECT_EQ(TempWorkDir::readFile("MapProb.bin"), previous) << "the previous model, whole";
    EXPECT_EQ(status.texts, (std::vector<std::string>{kBuilding, kTesting, kBuilding, kFinal}))
        << "no measurement and no \"Build Complete\"";
    EXPECT_EQ(TempWorkDir::readFile("timeData.bin"), schedule) << "the accuracy stays";
    const std::string log = TempWorkDir::readFile("ErrorLog.txt");
    EXPECT_NE(log.find("Error: Can't Save Filter File \"MapProb.bin\" in CBayesFilter::saveMap\r\n"
                       " line "),
              std::string::npos)
        << log;
    EXPECT_GT(bayesFilter->probabilityMap().size(), 1'900u) << "the new model is in use";
}

/// Real messages as the store keeps them: CR LF line ends, at most 4,999 bytes.
std::vector<std::string> corpusTexts(std::string_view kind, std::size_t n) {
    std::vector<std::filesystem::path> files;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::filesystem::path(VEXLO_BENCH_CORPUS) / kind))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < files.size() && texts.size() < n; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        const std::string raw{std::istreambuf_iterator<char>(in), {}};
        std::string text;
        for (const char c : raw) {
            if (c == '\n') text.push_back('\r');
            text.push_back(c);
        }
        texts.push_back(text.substr(0, 4'999));
    }
    return texts;
}

TEST_F(FilterBuild, BuildOverRealMailIsAccurate) {
    const auto corpus = std::filesystem::path(VEXLO_BENCH_CORPUS);
    if (!std::filesystem::is_directory(corpus / "spam") ||
        !std::filesystem::is_directory(corpus / "ham"))
        GTEST_SKIP() << "no labelled mail corpus in " << corpus
                     << " (set VEXLO_BENCH_CORPUS to its folder)";
    const auto spam = corpusTexts("spam", 200), wanted = corpusTexts("ham", 200);
    ASSERT_EQ(spam.size(), 200u);
    ASSERT_EQ(wanted.size(), 200u);
    for (std::size_t i = 0; i < 200; ++i) {
        fill(i < 150 ? "badA" : "badB", spam[i], 1);
        fill(i < 150 ? "goodA" : "goodB", wanted[i], 1);
    }

    build();

    EXPECT_EQ(status.texts.back(), kComplete);
    EXPECT_EQ(pass.texts.front(), "Pass 1 of 4");
    EXPECT_EQ(pass.texts.back(), "Pass 4 of 4");
    EXPECT_GE(filterSchedule->emailCount, 400);
    EXPECT_LE(filterSchedule->emailCount, 404) << "at most two copies in each training folder";
    EXPECT_GT(filterSchedule->accuracy, 0.9f);
    EXPECT_GT(bayesFilter->probabilityMap().size(), 1000u);
    const std::string stored = schedule();
    ASSERT_EQ(stored.size(), 18u);
    float accuracy = 0;
    std::memcpy(&accuracy, stored.data() + 10, 4);
    EXPECT_EQ(accuracy, filterSchedule->accuracy);
}

} // namespace
