/*
 * Tests for the process-wide CEmailParser reached through emailParser, which splits a mail head
 * into CRLF lines and fills the From, To and Subject values, date parts, head size, subject
 * offsets and the receivedHeaders and receivedIPs vectors. Most tests go through the ParserTest
 * fixture, whose parse() takes one Use, parses and copies every result before the Use is released.
 * The parameterised suites pin down field, date, Received, address and encoded-word rules case by
 * case. Separate tests cover the static helpers for months, case-free search, encoded words and
 * base64, and the rule that a second Use waits while a first one is held.
 */
#include "rating/EmailParser.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Fixture for the parser tests; its members keep the shared parser and both Received vectors
// wrapped in ScopedProcessObject for the whole test, and hold the copied results of the latest
// parse().
class ParserTest : public ::testing::Test {
protected:
    /// Parses `text` and returns the parser's results through a fresh Use.
    void parse(std::string_view text) {
        // All reads go through this one Use, which is released when parse() returns; the two-user
        // test shows a second Use blocks while one is held, so tests that call emailParser->use()
        // after parse() depend on this release.
        auto use = emailParser->use();
        // Every input in this file, including empty, cut and zero-length text, is expected to
        // return 1.
        EXPECT_EQ(use.parse(text), 1);
        // Copies are taken so the results stay readable after the Use is gone and another parse
        // has run.
        header = use.copyEmailHeader();
        strings = use.copyHeaderStrings();
        first = use.firstSubjectOffset();
        last = use.lastSubjectOffset();
        lines = use.headerLines();
    }

    ScopedProcessObject<CEmailParser> parser{emailParser};
    ScopedProcessObject<std::vector<std::string>> headers{receivedHeaders};
    ScopedProcessObject<std::vector<std::string>> ips{receivedIPs};
    EmailHeader header;
    HeaderStrings strings;
    // Both start at -1, a value the parser never reported in these tests, so a test that reads
    // them before parse() runs can be told apart.
    std::int32_t first = -1, last = -1;
    std::vector<std::string> lines;
};

/// The reset values: day "1", month "Jan", year, hour and minute "0".
void expectResetDate(const HeaderStrings &s, const EmailHeader &h) {
    EXPECT_EQ(s[HeaderStrings::Day], "1");
    EXPECT_EQ(s[HeaderStrings::Month], "Jan");
    EXPECT_EQ(s[HeaderStrings::Year], "0");
    EXPECT_EQ(s[HeaderStrings::Hour], "0");
    EXPECT_EQ(s[HeaderStrings::Minute], "0");
    EXPECT_EQ(h.day, 1);
    EXPECT_EQ(h.month, 1);
    EXPECT_EQ(h.year, 0);
    EXPECT_EQ(h.hour, 0);
    EXPECT_EQ(h.minute, 0);
}

} // namespace

TEST_F(ParserTest, FourLineHead) {
    // Head size traced: the From line is 6+33+2 = 41 bytes, To adds 18 (59), Subject adds 16 (75),
    // Date adds 39 (114), and the empty line adds 2, giving 116; the body is not counted.
    const std::string text = "From: Alice Example <alice@example.com>\r\n"
                             "To: bob@test.org\r\n"
                             "Subject: hello\r\n"
                             "Date: Mon, 02 Jan 2006 09:05:30 +0100\r\n"
                             "\r\n"
                             "body\r\n";
    parse(text);
    EXPECT_EQ(strings[HeaderStrings::From], "Alice Example <alice@example.com>");
    EXPECT_EQ(strings[HeaderStrings::To], "bob@test.org");
    EXPECT_EQ(strings[HeaderStrings::Subject], "hello");
    EXPECT_EQ(strings[HeaderStrings::Day], "2");
    EXPECT_EQ(strings[HeaderStrings::Month], "Jan");
    EXPECT_EQ(strings[HeaderStrings::Year], "2006");
    EXPECT_EQ(strings[HeaderStrings::Hour], "09");
    EXPECT_EQ(strings[HeaderStrings::Minute], "05");
    EXPECT_EQ(strings[HeaderStrings::HeaderSize], "116");
    // For this head, slots 8, 10 and 11 of the strings stay empty.
    for (std::size_t unused : {8u, 10u, 11u})
        EXPECT_EQ(strings[unused], "");

    EXPECT_EQ(header.from, "Alice Example <alice@example.com>");
    EXPECT_EQ(header.to, "bob@test.org");
    EXPECT_EQ(header.subject, "hello");
    EXPECT_EQ(header.day, 2);
    EXPECT_EQ(header.month, 1);
    EXPECT_EQ(header.flag, 0);
    EXPECT_EQ(header.year, 2006);
    EXPECT_EQ(header.hour, 9);
    EXPECT_EQ(header.minute, 5);
    EXPECT_EQ(header.emailNumber, 0);
    EXPECT_EQ(header.headerSize, 116);
    EXPECT_EQ(header.textLength, 1);
    EXPECT_EQ(header.receiveTime, 0);

    // The Subject value starts after 59 bytes of From and To lines plus the 9 bytes of "Subject:
    // ", so 68.
    EXPECT_EQ(first, 68);
    EXPECT_EQ(text.substr(68, 5), "hello");
    // With only one Subject line the last offset stays 0; it is only set when a later Subject line
    // exists.
    EXPECT_EQ(last, 0);
    // Read through a new Use after parse() returned, so the date tokens stay in the parser once
    // the Use is released.
    EXPECT_EQ(emailParser->use().dateTokens(),
              (std::vector<std::string>{"Mon,", "02", "Jan", "2006", "09:05:30", "+0100"}));
}

// Without an empty line the whole given text counts as head, but only lines ended by CRLF are
// split off, so the unfinished Subject sets neither a value nor an offset.
TEST_F(ParserTest, TextWithoutEmptyLineEndsAtLength) {
    const std::string text = "From: a\r\nTo: b\r\nSubject: unfinished";
    parse(text);
    EXPECT_EQ(lines, (std::vector<std::string>{"From: a", "To: b"}));
    EXPECT_EQ(header.headerSize, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(strings[HeaderStrings::Subject], "");
    EXPECT_EQ(first, 0);
}

TEST_F(ParserTest, OnlyTheGivenLengthIsRead) {
    const std::string text = "From: a\r\n\r\n";
    // Eight bytes end right after the CR, so no line is complete and the From value is never read.
    parse(std::string_view(text).substr(0, 8)); // the LF of the first line is not given
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(header.headerSize, 8);
    EXPECT_EQ(strings[HeaderStrings::From], "");
    auto use = emailParser->use();
    // A length of zero or below gives a head size of 0.
    use.parse(text.data(), 0);
    EXPECT_EQ(use.copyEmailHeader().headerSize, 0);
    use.parse(text.data(), -5);
    EXPECT_EQ(use.copyEmailHeader().headerSize, 0);
}

// An empty first line ends the head after 2 bytes; the From line after it is never looked at.
TEST_F(ParserTest, LeadingEmptyLineGivesResetValues) {
    parse("\r\nFrom: later\r\n");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(header.headerSize, 2);
    EXPECT_EQ(strings[HeaderStrings::From], "");
    expectResetDate(strings, header);
}

// Only the pair CR LF ends a line; a lone LF or CR stays inside the value.
TEST_F(ParserTest, BareLineFeedAndBareCarriageReturnAreData) {
    parse(std::string_view("Subject: a\nb\rc\r\n\r\n"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(strings[HeaderStrings::Subject], "a\nb\rc");
}

// 13 bytes: "From: " 6, "a\0b" 3, two CRLFs 4; the NUL is kept in the value.
TEST_F(ParserTest, NulBytesAreData) {
    const std::string text("From: a\0b\r\n\r\n", 13);
    parse(text);
    EXPECT_EQ(strings[HeaderStrings::From], std::string("a\0b", 3));
    EXPECT_EQ(header.headerSize, 13);
}

struct FieldCase {
    const char *name;
    std::string head;
    std::string from, to, subject;
};

class ParserFields : public ParserTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ParserFields, Values) {
    // The added CRLF gives the empty line that ends every head in this suite.
    parse(GetParam().head + "\r\n");
    EXPECT_EQ(strings[HeaderStrings::From], GetParam().from);
    EXPECT_EQ(strings[HeaderStrings::To], GetParam().to);
    EXPECT_EQ(strings[HeaderStrings::Subject], GetParam().subject);
}

// Keywords match in any case but need ": " right after them and must begin the line; a later line
// of the same kind wins, and a continuation line is not appended to a Subject.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserFields,
    ::testing::Values(
        FieldCase{"keywords_in_any_case", "FROM: x\r\nto: y\r\nsUbJeCt: z\r\n", "x", "y", "z"},
        FieldCase{"no_space_after_colon_is_no_field", "From:x\r\nTo:y\r\nSubject:z\r\n", "", "",
                  ""},
        FieldCase{"later_line_replaces_earlier", "From: a\r\nFrom: b\r\nTo: c\r\nTo: d\r\n", "b",
                  "d", ""},
        FieldCase{"keyword_must_start_the_line", "X-From: a\r\n From: b\r\n", "", "", ""},
        FieldCase{"continuation_lines_are_not_joined", "Subject: first\r\n second\r\n", "", "",
                  "first"},
        FieldCase{"empty_values", "From: \r\nSubject: \r\n", "", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ParserTest, TwoSubjectLines) {
    const std::string text = "Subject: one\r\nFrom: f\r\nSubject: two\r\n\r\n";
    parse(text);
    EXPECT_EQ(strings[HeaderStrings::Subject], "two");
    EXPECT_EQ(first, 9);
    EXPECT_EQ(last, 14 + 9 + 9);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(first), 3), "one");
    EXPECT_EQ(text.substr(static_cast<std::size_t>(last), 3), "two");
}

TEST_F(ParserTest, ThreeSubjectLinesPointAtFirstAndLast) {
    const std::string text = "Subject: a\r\nSubject: b\r\nSubject: c\r\n\r\n";
    parse(text);
    EXPECT_EQ(text.substr(static_cast<std::size_t>(first), 1), "a");
    EXPECT_EQ(text.substr(static_cast<std::size_t>(last), 1), "c");
}

TEST_F(ParserTest, HeadWithoutSubjectHasBothOffsetsZero) {
    parse("From: a\r\n\r\n");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(ParserTest, OffsetsOfThePreviousParseAreReplaced) {
    parse("Subject: a\r\nSubject: b\r\n\r\n");
    parse("From: a\r\n\r\n");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

struct DateCase {
    const char *name;
    std::string date;
    std::string day, month, year, hour, minute;
    int dayNumber, monthNumber, yearNumber, hourNumber, minuteNumber;
};

class ParserDates : public ParserTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(ParserDates, Parts) {
    const auto &c = GetParam();
    // The added CRLFs end the Date line and then the head.
    parse("Date: " + c.date + "\r\n\r\n");
    EXPECT_EQ(strings[HeaderStrings::Day], c.day);
    EXPECT_EQ(strings[HeaderStrings::Month], c.month);
    EXPECT_EQ(strings[HeaderStrings::Year], c.year);
    EXPECT_EQ(strings[HeaderStrings::Hour], c.hour);
    EXPECT_EQ(strings[HeaderStrings::Minute], c.minute);
    EXPECT_EQ(header.day, c.dayNumber);
    EXPECT_EQ(header.month, c.monthNumber);
    EXPECT_EQ(header.year, c.yearNumber);
    EXPECT_EQ(header.hour, c.hourNumber);
    EXPECT_EQ(header.minute, c.minuteNumber);
}

// A 19-character date is too short and leaves the reset values; hyphenated dates leave day, month
// and year strings empty while their numbers become 0, 1 and 0; tabs do not split tokens; a day of
// 0 gives an empty string; non-numeric hour and minute keep their text but give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserDates,
    ::testing::Values(DateCase{"full", "Mon, 02 Jan 2006 09:05:30 +0100", "2", "Jan", "2006", "09",
                               "05", 2, 1, 2006, 9, 5},
                      DateCase{"nineteen_characters_too_short", "2 Jan 2006 09:05:30", "1", "Jan",
                               "0", "0", "0", 1, 1, 0, 0, 0},
                      DateCase{"hyphenated_day_month_year", "Mon, 02-Jan-06 09:05:30 +0100", "", "",
                               "", "09", "05", 0, 1, 0, 9, 5},
                      DateCase{"capital_month_kept", "Tue, 14 DEC 2010 23:59:01 -0500", "14", "DEC",
                               "2010", "23", "59", 14, 12, 2010, 23, 59},
                      DateCase{"day_zero_becomes_empty", "Tue, 0 Dec 2010 23:59:01 -0500", "",
                               "Dec", "2010", "23", "59", 0, 12, 2010, 23, 59},
                      DateCase{"no_time_token", "Tue, 14 Sept 2010 at noon, UTC", "14", "", "2010",
                               "", "", 14, 1, 2010, 0, 0},
                      DateCase{"tabs_do_not_separate", "Mon,\t02\tJan\t2006\t09:05:30", "", "", "",
                               "", "", 0, 1, 0, 0, 0},
                      DateCase{"non_numeric_time", "Mon, 02 Jan 2006 ab:cd:ef +0100", "2", "Jan",
                               "2006", "ab", "cd", 2, 1, 2006, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A Date value that is too short leaves the tokens of the previous long date in place while the
// parts fall back to the reset values.
TEST_F(ParserTest, ShortDateKeepsTheTokensOfTheLastLongOne) {
    parse("Date: Mon, 02 Jan 2006 09:05:30 +0100\r\n\r\n");
    parse("Date: short\r\n\r\n");
    EXPECT_EQ(emailParser->use().dateTokens().size(), 6u);
    expectResetDate(strings, header);
}

TEST_F(ParserTest, PickersReturnEmptyWhenNothingFits) {
    auto use = emailParser->use();
    // Tokens are split on spaces, runs of spaces give no empty tokens, and a comma does not split;
    // the day picker returns "x" although it is not a number.
    use.splitDate("x  yy,zz");
    EXPECT_EQ(use.dateTokens(), (std::vector<std::string>{"x", "yy,zz"}));
    EXPECT_EQ(use.pickDay(), "x");
    EXPECT_EQ(use.pickMonth(), "");
    EXPECT_EQ(use.pickYear(), "");
    EXPECT_EQ(use.pickHour(), "");
    EXPECT_EQ(use.pickMinute(), "");
}

// Names outside 1 to 12 and unknown month strings, including "Sept" and "", fall back to Jan and
// "1"; matching ignores case but needs exactly three letters.
TEST(MonthTables, NamesAndNumbers) {
    EXPECT_EQ(CEmailParser::monthName(1), "Jan");
    EXPECT_EQ(CEmailParser::monthName(12), "Dec");
    EXPECT_EQ(CEmailParser::monthName(0), "Jan");
    EXPECT_EQ(CEmailParser::monthName(13), "Jan");
    EXPECT_EQ(CEmailParser::monthNumber("sep"), "9");
    EXPECT_EQ(CEmailParser::monthNumber("DEC"), "12");
    EXPECT_EQ(CEmailParser::monthNumber("Sept"), "1");
    EXPECT_EQ(CEmailParser::monthNumber(""), "1");
    EXPECT_TRUE(CEmailParser::isMonthName("mAy"));
    EXPECT_FALSE(CEmailParser::isMonthName("Mayo"));
    EXPECT_FALSE(CEmailParser::isMonthName("Moy"));
}

TEST(FindNoCase, Positions) {
    // Returns the index of the match or -1; an empty needle matches at the start position, and a
    // start past the text or a needle longer than the rest gives -1.
    EXPECT_EQ(findNoCase("Hello World", "WORLD", 0), 6);
    EXPECT_EQ(findNoCase("Hello World", "o", 5), 7);
    EXPECT_EQ(findNoCase("Hello", "x", 0), -1);
    EXPECT_EQ(findNoCase("Hello", "", 3), 3);
    EXPECT_EQ(findNoCase("Hello", "lo", 4), -1);
    EXPECT_EQ(findNoCase("Hi", "Hi", 9), -1);
    EXPECT_EQ(findNoCase("ab", "abc", 0), -1);
    // Only a to z fold: bytes above 0x7F compare as they are.
    EXPECT_EQ(findNoCase("\xE9t\xE9", "\xC9T\xC9", 0), -1);
    // '[' and '{' differ only in the 0x20 bit, yet they do not match, because only letters fold.
    EXPECT_EQ(findNoCase("[x]", "{X}", 0), -1);
}

// ---------------------------------------------------------------- Received headers and addresses

struct ReceivedCase {
    const char *name;
    std::string head;
    std::vector<std::string> values;
};

class ParserReceived : public ParserTest, public ::testing::WithParamInterface<ReceivedCase> {};

TEST_P(ParserReceived, Values) {
    parse(GetParam().head + "\r\n");
    // receivedHeaders is the shared vector filled by the parse, not a fixture copy.
    EXPECT_EQ(*receivedHeaders, GetParam().values);
}

// One space continuation is joined with a single space, keeping its own leading spaces ("from a" +
// " " + "  by b" gives three spaces); a tab continuation and any second continuation are dropped;
// values keep head order and need ": ".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserReceived,
    ::testing::Values(
        ReceivedCase{"space_continuation_joined",
                     "Received: from a\r\n  by b\r\nTo: x\r\n",
                     {"from a   by b"}},
        ReceivedCase{"tab_continuation_not_joined", "Received: from a\r\n\tby b\r\n", {"from a"}},
        ReceivedCase{"only_one_continuation", "Received: a\r\n b\r\n c\r\n", {"a  b"}},
        ReceivedCase{"last_header_line", "To: x\r\nReceived: last\r\n", {"last"}},
        ReceivedCase{"in_order_and_any_case",
                     "received: one\r\nReceived: two\r\nRECEIVED: three\r\n",
                     {"one", "two", "three"}},
        ReceivedCase{"no_space_after_colon", "Received:none\r\n", {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct IpCase {
    const char *name;
    std::string received;
    std::vector<std::string> ips;
};

class ExtractIPs : public ParserTest, public ::testing::WithParamInterface<IpCase> {};

TEST_P(ExtractIPs, Addresses) {
    // Each case is a single Received value followed by the end of the head.
    parse("Received: " + GetParam().received + "\r\n\r\n");
    EXPECT_EQ(*receivedIPs, GetParam().ips);
}

// Addresses are taken only before "by", in any case; exactly four dot-separated groups of at most
// three digits are needed, and a dot after the last group or an empty group rejects them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractIPs,
    ::testing::Values(
        IpCase{"bracketed", "from host (host [10.0.0.1]) by relay", {"10.0.0.1"}},
        IpCase{"ends_the_searched_text", "from 10.0.0.1 by relay", {"10.0.0.1"}},
        IpCase{"ends_the_value", "from 10.0.0.9", {"10.0.0.9"}},
        IpCase{"after_by_ignored", "from host by relay [10.0.0.2]", {}},
        IpCase{"by_in_any_case", "from a [10.0.0.3] BY b [10.0.0.4]", {"10.0.0.3"}},
        IpCase{"two_in_one_value", "from a [1.2.3.4] (5.6.7.8) by b", {"1.2.3.4", "5.6.7.8"}},
        IpCase{"four_digit_run_breaks", "from 1234.5.6.7 x", {}},
        IpCase{"group_after_four_digits_starts_again", "from 1234.5.6.7.8 x", {"5.6.7.8"}},
        IpCase{"leading_zeros_kept", "from x [010.001.002.003] by y", {"010.001.002.003"}},
        IpCase{"three_groups_only", "from 10.0.0 x", {}},
        IpCase{"trailing_dot_is_no_address", "from 10.1.2.3. x", {}},
        IpCase{"five_groups", "from 1.2.3.4.5 x", {}}, IpCase{"double_dot", "from 1.2..3.4 x", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Addresses from each Received header are appended in order, and a later parse without Received
// headers empties both vectors.
TEST_F(ParserTest, AddressesOfLaterHeadersFollow) {
    parse("Received: from a [10.0.0.1] by b\r\nReceived: from c [10.0.0.2] by d\r\n\r\n");
    EXPECT_EQ(*receivedIPs, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    parse("From: nobody\r\n\r\n");
    EXPECT_TRUE(receivedIPs->empty());
    EXPECT_TRUE(receivedHeaders->empty());
}

// ---------------------------------------------------------------- encoded words and base64

struct DecodeCase {
    const char *name;
    std::string text;
    std::string decoded;
};

// decodeEncodedWord only decodes B words and returns the text unchanged when either marker is
// missing or the encoding is not B.
class DecodeEncodedWord : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeEncodedWord, Result) {
    EXPECT_EQ(CEmailParser::decodeEncodedWord(GetParam().text), GetParam().decoded);
}

// Only the first word is decoded and text around it is dropped; padding characters become zero
// bytes ("SGk=" gives "Hi\0"); when the only "?=" comes before "=?", decoding runs to the end of
// the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEncodedWord,
    ::testing::Values(
        DecodeCase{"word_alone", "=?utf-8?B?SGVsbG8gV29ybGQh?=", "Hello World!"},
        DecodeCase{"text_around_dropped", "Re: =?iso-8859-1?b?SGk=?= there",
                   std::string("Hi\0", 3)},
        DecodeCase{"quoted_printable_unchanged", "=?utf-8?Q?Hi_there?=", "=?utf-8?Q?Hi_there?="},
        DecodeCase{"no_start_unchanged", "plain ?= text", "plain ?= text"},
        DecodeCase{"no_end_unchanged", "=?utf-8?B?SGk=", "=?utf-8?B?SGk="},
        DecodeCase{"only_first_word", "=?a?B?SGVs?= =?a?B?bG8=?=", "Hel"},
        DecodeCase{"end_before_start_takes_the_rest", "?= x =?a?B?SGVs", "Hel"},
        DecodeCase{"charset_is_ignored", "=?koi8-r?B?/w==?=", std::string("\xFF\0\0", 3)}),
    [](const auto &info) { return std::string(info.param.name); });

struct FindWordCase {
    const char *name;
    std::string text;
    // end is one past the closing "?=", so 20 for a 20-character word.
    std::size_t begin, end; ///< of the word found; end 0: none found
    std::string charset, bytes;
};

class FindEncodedWord : public ::testing::TestWithParam<FindWordCase> {};

TEST_P(FindEncodedWord, FindsAndDecodesTheFirstWellFormedWord) {
    const FindWordCase &c = GetParam();
    const std::optional<EncodedWord> word = CEmailParser::findEncodedWord(c.text);
    if (c.end == 0) {
        EXPECT_FALSE(word);
        return;
    }
    ASSERT_TRUE(word);
    EXPECT_EQ(word->begin, c.begin);
    EXPECT_EQ(word->end, c.end);
    EXPECT_EQ(word->charset, c.charset);
    EXPECT_EQ(word->bytes, c.bytes);
}

// Unlike decodeEncodedWord, padding yields no bytes and a short last group is kept; Q words turn
// "_" into a blank and =XX into a byte; a "*" tag after the charset is cut off; a malformed word
// is skipped and the search goes on to the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEncodedWord,
    ::testing::Values(
        FindWordCase{"b_padding_gives_no_bytes", "=?UTF-8?B?SGVsbG8=?=", 0, 20, "UTF-8", "Hello"},
        FindWordCase{"b_short_last_group", "=?a?B?SGVsbG8?=", 0, 15, "a", "Hello"},
        FindWordCase{"q_blank_and_escapes", "Re: =?UTF-8?q?Gr=C3=BC_x?=", 4, 26, "UTF-8",
                     "Gr\xC3\xBC x"},
        FindWordCase{"language_tag_cut", "=?UTF-8*de?Q?a?=", 0, 16, "UTF-8", "a"},
        FindWordCase{"bad_word_passed_over", "=?a?B?S?= =?b?Q?ok?=", 10, 20, "b", "ok"},
        FindWordCase{"padding_inside_refused", "=?a?B?SG=sbG8=?=", 0, 0, "", ""},
        FindWordCase{"three_paddings_refused", "=?a?B?SG===?=", 0, 0, "", ""},
        FindWordCase{"q_escape_cut_refused", "=?a?Q?x=4?=", 0, 0, "", ""},
        FindWordCase{"blank_inside_refused", "=?a?Q?a b?=", 0, 0, "", ""},
        FindWordCase{"other_encoding_refused", "=?a?X?abc?=", 0, 0, "", ""},
        FindWordCase{"unfinished", "=?a?B?SGVs", 0, 0, "", ""},
        FindWordCase{"empty_charset", "=??B?SGVs?=", 0, 0, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FindEncodedWord, SearchesFromTheGivenPlace) {
    const std::string_view text = "=?a?Q?one?= =?a?Q?two?=";
    // Starting at 1 passes over the first word's "=?", so the second word is found.
    const auto second = CEmailParser::findEncodedWord(text, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes, "two");
    EXPECT_FALSE(CEmailParser::findEncodedWord(text, second->end));
    // A start beyond the text finds nothing.
    EXPECT_FALSE(CEmailParser::findEncodedWord(text, text.size() + 5));
}

TEST(DecodeBase64, GroupsOfFour) {
    std::string out = "x";
    // Output is appended, so the leading "x" stays; the padded group still gives three bytes, the
    // last one zero.
    CEmailParser::decodeBase64("SGVsbG8=", out);
    EXPECT_EQ(out, std::string("xHello\0", 7));
    out.clear();
    // Groups shorter than four characters are dropped: "SG" gives nothing and "SGVsb" gives only
    // "Hel".
    CEmailParser::decodeBase64("SG", out);
    EXPECT_EQ(out, "");
    CEmailParser::decodeBase64("SGVsb", out);
    EXPECT_EQ(out, "Hel");
    out.clear();
    CEmailParser::decodeBase64("//==", out);
    EXPECT_EQ(out, std::string("\xFF\xF0\0", 3));
}

TEST(DecodeBase64, QuadAndValues) {
    std::array<std::uint8_t, 4> quad = {'T', 'W', 'F', 'u'};
    // The quad is decoded in place into its first three bytes; "TWFu" gives "Man".
    CEmailParser::decodeBase64Quad(quad);
    EXPECT_EQ(quad[0], 'M');
    EXPECT_EQ(quad[1], 'a');
    EXPECT_EQ(quad[2], 'n');
    EXPECT_EQ(base64Value('A'), 0);
    EXPECT_EQ(base64Value('z'), 51);
    EXPECT_EQ(base64Value('9'), 61);
    EXPECT_EQ(base64Value('+'), 62);
    EXPECT_EQ(base64Value('/'), 63);
    // Characters outside the alphabet, padding included, map to 0.
    EXPECT_EQ(base64Value('='), 0);
    EXPECT_EQ(base64Value(' '), 0);
    EXPECT_EQ(base64Value(0xC3), 0);
}

// ---------------------------------------------------------------- two users

TEST_F(ParserTest, SecondUserWaitsUntilTheFirstHasReadItsResults) {
    // This Use is held until it is moved out below, so the other thread's use() call cannot return
    // before then.
    auto mine = emailParser->use();
    mine.parse("Subject: mine\r\n\r\n");
    auto other = std::async(std::launch::async, [] {
        auto use = emailParser->use();
        use.parse("Subject: other\r\n\r\n");
        return use.copyHeaderStrings()[HeaderStrings::Subject];
    });
    // The other thread cannot parse while this one holds its Use.
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(mine.copyHeaderStrings()[HeaderStrings::Subject], "mine");
    { [[maybe_unused]] auto release = std::move(mine); }
    // The other thread sees its own subject, not "mine", since its parse ran after the release.
    EXPECT_EQ(other.get(), "other");
}

TEST_F(ParserTest, EveryCutOfAHeadEndsWithinTheBytesGiven) {
    const std::string text = "Received: from a (a [10.0.0.1]) by b\r\n"
                             " with SMTP\r\n"
                             "Subject: =?utf-8?B?SGk=?=\r\n"
                             "Date: Mon, 02 Jan 2006 09:05:30 +0100\r\n"
                             "\r\n"
                             "body\r\n";
    // End of the head including the empty line; the body never counts.
    const std::size_t headEnd = text.find("\r\n\r\n") + 4;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        parse(std::string_view(text).substr(0, cut));
        // Each prefix gives a head size equal to the bytes given, up to the end of the head, and
        // the first subject offset never points past the cut.
        EXPECT_EQ(static_cast<std::size_t>(header.headerSize), std::min(cut, headEnd));
        EXPECT_LE(static_cast<std::size_t>(first), cut);
    }
}
