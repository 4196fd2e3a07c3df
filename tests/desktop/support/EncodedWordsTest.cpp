// Encoded words of mail heads decoded for display, by table.

#include "desktop/support/EncodedWords.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace {

// One table row: `name` becomes the test's name, `bytes` is the head text as it arrives, and
// `shown` is the UTF-16 text expected back from decodeEncodedWords().
struct WordCase {
    const char *name;
    std::string_view bytes;
    const char16_t *shown;
};

// Lets googletest print a failing case by its name rather than as a dump of the struct's bytes.
void PrintTo(const WordCase &c, std::ostream *os) {
    *os << c.name;
}

// The rows fall into three groups. Some words decode: Q with underscore for blank, B, lower-case
// charsets, mixed charsets, and a character split across two adjacent words. Some words must come
// back exactly as written: unknown charset or encoding, bad escapes, a blank inside, an unfinished
// word, a decoded NUL or invalid UTF-8. The last group has raw non-ASCII text around a word, in
// UTF-8 and in Latin-1.
const WordCase kWords[] = {
    {"q_utf8_with_underscore_blank",
     "=?UTF-8?Q?Bj=C3=B6rn_M=C3=BCller?=", u"Bj\u00f6rn M\u00fcller"},
    {"b_utf8", "=?utf-8?B?SGVsbG8gd29ybGQ=?=", u"Hello world"},
    {"lower_case_q_latin1", "=?iso-8859-1?q?caf=E9?=", u"caf\u00e9"},
    {"text_around_a_word_stays", "Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus Wien",
     u"Re: Gr\u00fc\u00dfe aus Wien"},
    {"blanks_between_two_words_dropped", "=?UTF-8?Q?a?=  \t=?UTF-8?Q?b?=", u"ab"},
    {"blanks_between_word_and_text_kept", "=?UTF-8?Q?a?= b =?UTF-8?Q?c?=", u"a b c"},
    {"character_split_between_two_words", "=?UTF-8?B?R3LD?= =?UTF-8?B?vA==?=", u"Gr\u00fc"},
    {"two_charsets_side_by_side", "=?iso-8859-1?Q?=E9?= =?UTF-8?Q?=C3=A9?=", u"\u00e9\u00e9"},
    {"language_tag_ignored", "=?UTF-8*de?Q?=C3=A4?=", u"\u00e4"},
    {"us_ascii", "=?US-ASCII?Q?plain?=", u"plain"},
    {"unknown_charset_stays", "=?x-no-such-set?Q?abc?=", u"=?x-no-such-set?Q?abc?="},
    {"bad_base64_stays", "=?UTF-8?B?###?=", u"=?UTF-8?B?###?="},
    {"bad_q_escape_stays", "=?UTF-8?Q?a=G1?=", u"=?UTF-8?Q?a=G1?="},
    {"q_escape_cut_at_the_end_stays", "=?UTF-8?Q?a=4?=", u"=?UTF-8?Q?a=4?="},
    {"unknown_encoding_stays", "=?UTF-8?X?abc?=", u"=?UTF-8?X?abc?="},
    {"blank_inside_stays", "=?UTF-8?Q?a b?=", u"=?UTF-8?Q?a b?="},
    {"unfinished_word_stays", "Re: =?UTF-8?Q?abc", u"Re: =?UTF-8?Q?abc"},
    {"not_a_word_at_all", "Re: =? not encoded", u"Re: =? not encoded"},
    {"nul_decoded_stays", "=?UTF-8?Q?a=00b?=", u"=?UTF-8?Q?a=00b?="},
    {"bad_utf8_stays", "=?UTF-8?Q?=FF?=", u"=?UTF-8?Q?=FF?="},
    {"raw_utf8_around", "Gr\xc3\xbc\xc3\x9f =?UTF-8?Q?x?=", u"Gr\u00fc\u00df x"},
    {"raw_latin1_around", "caf\xe9 =?UTF-8?Q?x?=", u"caf\u00e9 x"},
    {"empty", "", u""},
};

class EncodedWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(EncodedWords, ShowDecodedOrAsTheyStand) {
    // QString::fromUtf16 turns the row's char16_t literal into the expected QString, so the
    // comparison is exact, blanks included.
    EXPECT_EQ(decodeEncodedWords(GetParam().bytes), QString::fromUtf16(GetParam().shown));
}

// Each instance is named after its row; googletest needs those names unique and made of letters,
// digits and underscores, as every name in kWords is.
INSTANTIATE_TEST_SUITE_P(Display, EncodedWords, ::testing::ValuesIn(kWords),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EncodedWordsCharsets, AnyCharsetQtKnows) {
    // KOI8-R is known where Qt has ICU; without it the word stays.
    const QString shown = decodeEncodedWords("=?koi8-r?B?8NLJ18XU?=");
    // The expectation follows this build's Qt: a valid decoder means the word must decode, an
    // invalid one means it must come back unchanged.
    if (QStringDecoder("koi8-r").isValid())
        EXPECT_EQ(shown, QString::fromUtf16(u"\u041f\u0440\u0438\u0432\u0435\u0442"));
    else
        EXPECT_EQ(shown, QStringLiteral("=?koi8-r?B?8NLJ18XU?="));
}

TEST(EncodedWordsHostile, EveryCutOfAWordEndsWell) {
    // Each prefix of a word and of a pair: no read past the text, a defined result.
    const std::string_view pair = "=?UTF-8?B?R3LD?= =?UTF-8?Q?=C3=A9_x?=";
    // Every cut from 0 to the full length, both ends included, is tried. Only the empty prefix may
    // give a null QString; any longer prefix must give a non-null result.
    for (std::size_t cut = 0; cut <= pair.size(); ++cut)
        EXPECT_FALSE(decodeEncodedWords(pair.substr(0, cut)).isNull() && cut > 0) << cut;
}

} // namespace
