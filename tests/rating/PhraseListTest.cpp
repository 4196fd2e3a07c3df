/*
 * CPhraseList keeps PhraseRule entries of phrase, field and case flag, checks a message's from, to
 * and subject against them with match, saves and loads them as a binary file, and exchanges them
 * with an editor through PhraseListCtrl rows. The file is a little-endian int32 count followed by
 * one record per rule: field byte, case byte, int32 n of phrase bytes, then the phrase. Each
 * failing load here, from a missing or cut file to a count, size or file type past the limits,
 * leaves the rules in memory as they were, and the larger refusals write one note to ErrorLog.txt.
 * A save that cannot finish leaves the old file in place.
 */
#include "rating/PhraseList.h"
#include "tests/support/FifoRelease.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

namespace {

std::string le32(std::int32_t value) {
    // Casting to uint32 first gives the two's-complement bytes lowest first, so -1 becomes four
    // 0xFF bytes and 86 becomes 0x56 0 0 0.
    const auto v = static_cast<std::uint32_t>(value);
    return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}

/// One record as the file holds it: field, case, n = length + 1, phrase, NUL.
std::string record(std::uint8_t field, std::uint8_t caseSensitive, const std::string &phrase) {
    // n counts the trailing NUL: "free" gives n = 5 and a record of 2 + 4 + 5 = 11 bytes.
    return std::string{char(field), char(caseSensitive)} +
           le32(static_cast<std::int32_t>(phrase.size() + 1)) + phrase + std::string(1, '\0');
}

/// A list control of plain rows for the editor operations.
class RowsCtrl final : public PhraseListCtrl {
public:
    using Row = std::array<std::string, 3>;
    // Each row holds the phrase, the field name and the case text, columns 0 to 2.
    std::vector<Row> rows;

    int rowCount() const override { return static_cast<int>(rows.size()); }
    std::string cellText(int row, int column) const override {
        return rows[std::size_t(row)][std::size_t(column)];
    }
    void insertRow(int row, const std::string &phrase) override {
        // New rows get empty field and case columns, which only setCellText fills.
        rows.insert(rows.begin() + row, Row{phrase, "", ""});
    }
    void setCellText(int row, int column, const std::string &text) override {
        rows[std::size_t(row)][std::size_t(column)] = text;
    }
};

class PhraseListTest : public ::testing::Test {
protected:
    // Constructed before list and destroyed after it, so the temporary directory exists for as
    // long as the list uses "blist.bin".
    TempWorkDir dir;
    CPhraseList list{"blist.bin"};
};

} // namespace

TEST_F(PhraseListTest, SaveWritesCountThenRecords) {
    // Field 1 is the subject and 0 the from field, and a case flag of 1 makes the rule
    // case-sensitive, as ReadListCtrlBuildsRulesAndSaves maps them.
    list.setRules({{"free", 1, 0}, {"bob@x", 0, 1}});
    ASSERT_TRUE(list.save());
    const std::string expected = std::string("\x02\x00\x00\x00", 4) +
                                 std::string("\x01\x00\x05\x00\x00\x00"
                                             "free\0",
                                             11) +
                                 std::string("\x00\x01\x06\x00\x00\x00"
                                             "bob@x\0",
                                             12);
    EXPECT_EQ(TempWorkDir::readFile("blist.bin"), expected);
}

TEST_F(PhraseListTest, EmptyListSavesFourBytesAndLoadsEmpty) {
    ASSERT_TRUE(list.save());
    // A list with no rules writes only its zero count.
    EXPECT_EQ(TempWorkDir::readFile("blist.bin"), std::string(4, '\0'));
    CPhraseList other("blist.bin");
    other.setRules({{"old", 0, 0}});
    // Loading the zero count succeeds and empties the list, replacing "old".
    EXPECT_TRUE(other.load());
    EXPECT_TRUE(other.copyRules().empty());
}

TEST_F(PhraseListTest, LongPhrasesAreCutWhenSaved) {
    const std::string kept(85, 'k'), cut(86, 'c');
    list.setRules({{kept, 0, 0}, {cut, 1, 0}});
    ASSERT_TRUE(list.save());
    const std::string file = TempWorkDir::readFile("blist.bin");
    // An 85-character phrase is written whole while an 86-character one is written as 84
    // characters.
    EXPECT_EQ(file, le32(2) + record(0, 0, kept) + record(1, 0, std::string(84, 'c')));
    // Offset 6 skips the 4-byte count and the first record's two flag bytes, landing on its n: 85
    // + 1 = 86.
    EXPECT_EQ(file.substr(6, 4), le32(86));
    EXPECT_EQ(list.copyRules()[1].phrase, std::string(84, 'c')) << "cut in memory as well";
}

TEST_F(PhraseListTest, LoadReadsTheFile) {
    TempWorkDir::writeFile("blist.bin", le32(3) + record(0, 0, "spammer") + record(1, 1, "WIN") +
                                            record(2, 0, "list@"));
    ASSERT_TRUE(list.load());
    EXPECT_EQ(list.copyRules(),
              (std::vector<PhraseRule>{{"spammer", 0, 0}, {"WIN", 1, 1}, {"list@", 2, 0}}));
}

TEST_F(PhraseListTest, PhraseEndsAtItsFirstNul) {
    // The first record's n of 6 covers "ab\0cd\0": the phrase stops at "ab", yet the reader steps
    // over all six bytes to the next record, whose three bytes hold no NUL.
    TempWorkDir::writeFile("blist.bin", le32(2) + std::string("\x01\x00", 2) + le32(6) +
                                            std::string("ab\0cd\0", 6) +
                                            std::string("\x01\x00", 2) + le32(3) + "xyz");
    ASSERT_TRUE(list.load());
    const auto rules = list.copyRules();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].phrase, "ab");
    EXPECT_EQ(rules[1].phrase, "xyz") << "all n bytes when none is NUL";
}

// No save writes a negative count: a file that holds one is damaged, and a reload (the server
// thread's, at each start) keeps the black list it had, so that spam is still flagged.
TEST_F(PhraseListTest, NegativeCountIsDamagedAndAReloadKeepsTheRules) {
    TempWorkDir::writeFile("blist.bin", le32(1) + record(1, 0, "cheap"));
    ASSERT_TRUE(list.load());
    // Every negative count fails the load, INT32_MIN included, whose negation does not fit an
    // int32.
    for (const std::int32_t count : {-1, -4, INT32_MIN}) {
        SCOPED_TRACE(count);
        TempWorkDir::writeFile("blist.bin", le32(count) + record(0, 0, "x"));
        EXPECT_FALSE(list.load());
        EXPECT_EQ(list.copyRules(), (std::vector<PhraseRule>{{"cheap", 1, 0}}));
        // Field 1 searches the subject, so the kept rule still flags "cheap pills".
        EXPECT_TRUE(list.match("", "", "cheap pills"));
    }
}

struct DamagedCase {
    const char *name;
    std::string bytes;
};

// Deriving from the fixture gives each case its own temporary directory and list.
class DamagedListFile : public PhraseListTest, public ::testing::WithParamInterface<DamagedCase> {};

// A file that is missing, empty or does not hold what it announces leaves the rules as they
// were: a damaged list must not silently lose the white or black list in memory.
TEST_P(DamagedListFile, LoadFailsAndKeepsTheRules) {
    // "missing" marks the case that writes no file at all.
    if (GetParam().bytes != "missing") TempWorkDir::writeFile("blist.bin", GetParam().bytes);
    list.setRules({{"old", 1, 0}});
    EXPECT_FALSE(list.load());
    EXPECT_EQ(list.copyRules(), (std::vector<PhraseRule>{{"old", 1, 0}}));
}

// Beyond the missing and empty files, each case falls short of what it announces: a count with too
// few bytes, more rules than present, a record cut in its head or phrase, an n of zero or below,
// and an n of 201, one past the 200 bytes a phrase may hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedListFile,
    ::testing::Values(
        DamagedCase{"missing", "missing"}, DamagedCase{"empty", ""},
        DamagedCase{"shorter_than_the_count", std::string("\x01\x00", 2)},
        DamagedCase{"count_larger_than_records", le32(2) + record(0, 0, "one")},
        DamagedCase{"huge_count", le32(0x7FFFFFFF) + record(0, 0, "one")},
        DamagedCase{"ends_inside_record_head", le32(1) + std::string("\x00\x00\x05", 3)},
        DamagedCase{"ends_inside_phrase", le32(1) + std::string("\x00\x00", 2) + le32(10) + "abc"},
        DamagedCase{"length_zero", le32(1) + std::string("\x00\x00", 2) + le32(0)},
        DamagedCase{"length_negative", le32(1) + std::string("\x00\x00", 2) + le32(-1) + "abc"},
        DamagedCase{"length_past_the_phrase_buffer",
                    le32(1) + std::string("\x00\x00", 2) + le32(201) + std::string(201, 'a')}),
    [](const auto &info) { return std::string(info.param.name); });

// A file larger than any list is damaged: not read (a sparse tebibyte must cost no memory), the
// rules in memory stay, and one note in the log names the file. The largest list file loads.
TEST_F(PhraseListTest, FileLargerThanAnyListIsNotReadAndNoted) {
    struct Case {
        const char *name;
        std::uint64_t size;
        bool loads;
    };
    // The largest list is 100000 rules of the longest phrase a load takes, each 2 + 4 + 200 bytes,
    // behind the 4-byte count: 4 + 100000 × 206 = 20600004.
    const Case cases[] = {
        {"largest", 20'600'004, true},
        {"one_byte_more", 20'600'005, false},
        {"sparse_tebibyte", std::uint64_t{1} << 40, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("ErrorLog.txt");
        TempWorkDir::writeFile("blist.bin", le32(1) + record(1, 0, "new"));
        // The padding lies behind the one counted record, so at 20600004 bytes the file loads its
        // single rule and the zeros are ignored.
        std::filesystem::resize_file("blist.bin", c.size); // zeros behind the list, sparse
        list.setRules({{"old", 1, 0}});
        EXPECT_EQ(list.load(), c.loads);
        EXPECT_EQ(list.copyRules(), (std::vector<PhraseRule>{{c.loads ? "new" : "old", 1, 0}}));
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        if (c.loads) {
            EXPECT_EQ(log, "");
            continue;
        }
        // The note must open the log, starting with a line break, and give the size as found.
        EXPECT_EQ(log.find("\r\nError: blist.bin is " + std::to_string(c.size) +
                           " bytes long, longer than any phrase list can be (20600004 bytes); "
                           "not loaded, the list keeps its rules in CPhraseList::load\r\n line "),
                  0u)
            << log;
        // find and rfind of "Error:" agree only if it occurs once.
        EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one note";
    }
}

// A count of more rules than a list holds is damage, and noted as a file too large is.
TEST_F(PhraseListTest, MoreRulesThanAnyListIsDamagedAndNoted) {
    // One-letter records are 8 bytes each, so even 100001 of them stay far under the size limit
    // and only the count refuses them.
    for (const std::int32_t count : {100'000, 100'001}) {
        SCOPED_TRACE(count);
        std::filesystem::remove("ErrorLog.txt");
        std::string file = le32(count);
        for (std::int32_t i = 0; i < count; ++i)
            file += record(0, 0, "x");
        TempWorkDir::writeFile("blist.bin", file);
        list.setRules({{"old", 1, 0}});
        const bool fits = count <= 100'000;
        EXPECT_EQ(list.load(), fits);
        // On refusal the list still holds its one old rule.
        EXPECT_EQ(list.copyRules().size(), fits ? std::size_t(count) : 1u);
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        if (fits) {
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_EQ(log.find("\r\nError: blist.bin counts 100001 rules, more than any phrase list "
                           "can hold (100000 rules); not loaded, the list keeps its rules in "
                           "CPhraseList::load\r\n line "),
                  0u)
            << log;
    }
}

// A list never writes a file that its next load would refuse: the file keeps the rules it
// has, and rows from an editor do not replace the rules in memory either.
TEST_F(PhraseListTest, MoreRulesThanAListHoldsAreNotSaved) {
    const std::string old = le32(1) + record(1, 0, "old");
    TempWorkDir::writeFile("blist.bin", old);
    ASSERT_TRUE(list.load());
    RowsCtrl ctrl;
    ctrl.rows.assign(100'001, {"x", "Subject", "Insensitive"});
    // readListCtrl refuses 100001 rows and keeps the loaded rule in memory.
    EXPECT_FALSE(list.readListCtrl(ctrl));
    EXPECT_TRUE((list.copyRules() == std::vector<PhraseRule>{{"old", 1, 0}}));
    // setRules takes more rules than a list holds, but save then refuses them and the old file
    // stays.
    list.setRules(std::vector<PhraseRule>(100'001, PhraseRule{"x", 1, 0}));
    EXPECT_FALSE(list.save());
    const std::string file = TempWorkDir::readFile("blist.bin");
    EXPECT_TRUE(file == old) << file.size() << " bytes";

    // The most a list holds, each phrase of the longest length a save writes, loads back.
    ctrl.rows.assign(100'000, {std::string(200, 'x'), "Subject", "Insensitive"});
    ASSERT_TRUE(list.readListCtrl(ctrl));
    CPhraseList reread("blist.bin");
    ASSERT_TRUE(reread.load());
    const auto rules = reread.copyRules();
    EXPECT_EQ(rules.size(), 100'000u);
    EXPECT_TRUE(rules == std::vector<PhraseRule>(rules.size(), {std::string(84, 'x'), 1, 0}));
}

// Only a regular file is a list. A FIFO would block the reader in its open (the server thread
// at its start), and a link to /dev/zero would be read as zeros: each is damaged, noted with
// what it is and its size, and the list keeps its rules.
TEST_F(PhraseListTest, WhatIsNoRegularFileIsNotReadAndNoted) {
    // kNoRegularFiles gives each kind of non-regular file a name, a maker and the text the note
    // names it by.
    for (const NoRegularFile &c : kNoRegularFiles) {
        SCOPED_TRACE(c.name);
        TempWorkDir fresh;
        ASSERT_TRUE(c.make("blist.bin"));
        list.setRules({{"old", 1, 0}});
        FifoRelease release({"blist.bin"});
        EXPECT_FALSE(list.load());
        EXPECT_TRUE(release.finish()) << "the load waited for a writer of the FIFO";
        EXPECT_EQ(list.copyRules(), (std::vector<PhraseRule>{{"old", 1, 0}}));
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        // For every kind the note reports 0 bytes and must open the log.
        EXPECT_EQ(
            log.find(
                std::string("\r\nError: blist.bin is not a regular file: ") + c.found +
                ", 0 bytes long; not loaded, the list keeps its rules in CPhraseList::load\r\n"),
            0u)
            << log;
        EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one note";
    }
}

TEST_F(PhraseListTest, LengthOfTwoHundredFitsThePhraseBuffer) {
    // An n of 200 with no NUL is the longest phrase a load takes; 201 fails as
    // length_past_the_phrase_buffer.
    TempWorkDir::writeFile("blist.bin", le32(1) + std::string("\x00\x00", 2) + le32(200) +
                                            std::string(200, 'a'));
    ASSERT_TRUE(list.load());
    EXPECT_EQ(list.copyRules()[0].phrase, std::string(200, 'a'));
}

TEST_F(PhraseListTest, SaveToAnUnwritableFileFailsAndKeepsTheRules) {
    // A directory under the list's name cannot be written as the file.
    std::filesystem::create_directory("blist.bin");
    list.setRules({{"new", 0, 0}});
    EXPECT_FALSE(list.save());
    EXPECT_EQ(list.copyRules().size(), 1u);
}

TEST_F(PhraseListTest, SaveThatFailsPartWayKeepsEveryOldRuleAndSaysSo) {
    // One hundred records of 14 bytes each make an old file of 1404 bytes, itself larger than the
    // 1 KiB limit below.
    std::string old = le32(100);
    for (int i = 0; i < 100; ++i)
        old += record(1, 0, "rule" + std::to_string(100 + i));
    TempWorkDir::writeFile("blist.bin", old);
    ASSERT_TRUE(list.load());
    RowsCtrl ctrl;
    for (int i = 0; i < 101; ++i)
        ctrl.rows.push_back({"new rule " + std::to_string(i), "From", "Sensitive"});
    {
        // The disk fills up 1 KiB into the new list.
        const FileSizeLimit limit(1024);
        // readListCtrl takes the 101 rows as rules and saves them; that save and the next both
        // fail under the limit.
        EXPECT_FALSE(list.readListCtrl(ctrl));
        EXPECT_FALSE(list.save());
    }
    // The old file stays byte for byte while memory holds the new rules, so a later load still
    // finds the 100 old ones.
    EXPECT_EQ(TempWorkDir::readFile("blist.bin"), old) << "the old list, byte for byte";
    EXPECT_EQ(list.copyRules().size(), 101u) << "memory holds the new rules all the same";
    CPhraseList reread("blist.bin");
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.copyRules().size(), 100u);
}

// Plain texts, not a PhraseRule: GCC 12 warns of uninitialised strings in tables of them.
struct MatchCase {
    const char *name;
    const char *phrase;
    std::uint8_t field, caseSensitive;
    const char *from, *to, *subject;
    bool matches;
};

class PhraseMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PhraseMatch, Result) {
    CPhraseList list("wlist.bin");
    const MatchCase &c = GetParam();
    list.setRules({PhraseRule{c.phrase, c.field, c.caseSensitive}});
    EXPECT_EQ(list.match(GetParam().from, GetParam().to, GetParam().subject), GetParam().matches);
}

// Field 0 searches from, 1 subject and 2 to, while 7 searches only to. A case flag of 0 ignores
// case and 9 matches case exactly. A phrase matches anywhere inside the text, even mid-word, and
// an empty phrase matches even empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhraseMatch,
    ::testing::Values(
        MatchCase{"insensitive_upper", "free", 1, 0, "", "", "Get FREE stuff", true},
        MatchCase{"insensitive_mixed", "free", 1, 0, "", "", "Free!", true},
        MatchCase{"sensitive_needs_exact_case", "free", 1, 1, "", "", "Get FREE Free", false},
        MatchCase{"sensitive_exact", "free", 1, 1, "", "", "for free", true},
        MatchCase{"inside_longer_word", "win", 1, 0, "", "", "open the window", true},
        MatchCase{"empty_phrase_matches_all", "", 0, 0, "", "", "", true},
        MatchCase{"from_field", "bob", 0, 0, "Bob <b@x>", "bob", "bob", true},
        MatchCase{"from_field_only", "bob", 0, 0, "alice", "bob", "bob", false},
        MatchCase{"to_field", "list@", 2, 0, "list@", "", "list@", false},
        MatchCase{"to_field_found", "list@", 2, 0, "", "LIST@host", "", true},
        MatchCase{"other_field_searches_to", "x", 7, 0, "x", "x", "", true},
        MatchCase{"other_field_not_from", "x", 7, 0, "x", "", "x", false},
        MatchCase{"any_case_value_but_zero_is_sensitive", "Ab", 1, 9, "", "", "ab", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PhraseListMatch, FirstOfSeveralRulesAndNoRules) {
    CPhraseList list("wlist.bin");
    EXPECT_FALSE(list.match("a", "b", "c"));
    list.setRules({{"zz", 1, 0}, {"b", 2, 0}, {"c", 1, 0}});
    // "zz" is not in the subject but "b" is found in to, so one matching rule is enough.
    EXPECT_TRUE(list.match("a", "b", "c"));
    // No rule finds its phrase in its own field here, and with no rules match gives false.
    EXPECT_FALSE(list.match("b", "c", "a"));
}

TEST_F(PhraseListTest, ReadListCtrlBuildsRulesAndSaves) {
    RowsCtrl ctrl;
    // "From", "Subject" and "To" give fields 0, 1 and 2, "Insensitive" case 0 and "Sensitive" case
    // 1; lower-case "subject" and "insensitive" give field 2 and case 1, so the texts compare with
    // case.
    ctrl.rows = {{"free", "Subject", "Insensitive"},
                 {"bob", "From", "Sensitive"},
                 {"list", "To", "Insensitive"},
                 {"odd", "subject", "insensitive"}};
    list.setRules({{"old", 0, 0}});
    // readListCtrl replaces the rules and writes the file, which a new list then loads the same.
    EXPECT_TRUE(list.readListCtrl(ctrl));
    const std::vector<PhraseRule> expected = {
        {"free", 1, 0}, {"bob", 0, 1}, {"list", 2, 0}, {"odd", 2, 1}};
    EXPECT_EQ(list.copyRules(), expected);
    CPhraseList reread("blist.bin");
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.copyRules(), expected);
}

TEST_F(PhraseListTest, FillListCtrlLoadsThenAppendsRows) {
    TempWorkDir::writeFile("blist.bin", le32(4) + record(1, 0, "free") + record(0, 1, "bob") +
                                            record(2, 0, "list") + record(5, 3, "odd"));
    RowsCtrl ctrl;
    // fillListCtrl loads the file first, then adds one row per rule; field 5 and case 3 have no
    // names and show empty.
    list.fillListCtrl(ctrl);
    EXPECT_EQ(ctrl.rows, (std::vector<RowsCtrl::Row>{{"free", "Subject", "Insensitive"},
                                                     {"bob", "From", "Sensitive"},
                                                     {"list", "To", "Insensitive"},
                                                     {"odd", "", ""}}));
}

TEST_F(PhraseListTest, FillListCtrlWithoutFileAddsNothing) {
    RowsCtrl ctrl;
    list.setRules({{"kept", 0, 0}});
    // Without a file the load fails, no row is added and the rules stay.
    list.fillListCtrl(ctrl);
    EXPECT_TRUE(ctrl.rows.empty());
    EXPECT_EQ(list.copyRules().size(), 1u);
}

TEST_F(PhraseListTest, EveryCutOfAFileFailsAndKeepsTheRules) {
    const std::string full = le32(2) + record(1, 0, "free") + record(0, 1, "bob");
    // Each prefix from 1 byte to one short of the full two-record file must fail the load.
    for (std::size_t cut = 1; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        TempWorkDir::writeFile("blist.bin", full.substr(0, cut));
        list.setRules({{"old", 0, 0}});
        EXPECT_FALSE(list.load());
        EXPECT_EQ(list.copyRules().size(), 1u);
    }
    TempWorkDir::writeFile("blist.bin", full);
    EXPECT_TRUE(list.load());
    EXPECT_EQ(list.copyRules().size(), 2u);
}
