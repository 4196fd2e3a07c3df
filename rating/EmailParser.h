#pragma once
// The header parser: splits the head of one message into From, To, Subject, the Date parts,
// the header size, the Subject offsets and the values of the "Received:" headers with their
// IPv4 addresses. One parser serves the process; its results belong to the last parse, so the
// parser is reached only through a lock object (CEmailParser::Use) that its user holds from the
// parse to the last read of the results.

#include "platform/ProcessObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The texts of one parsed head, by position: 0 From, 1 To, 2 Subject, 3 day, 4 month name,
/// 5 year, 6 hour, 7 minute, 9 header size; 8, 10 and 11 stay empty.
struct HeaderStrings {
    static constexpr std::size_t From = 0, To = 1, Subject = 2, Day = 3, Month = 4, Year = 5,
                                 Hour = 6, Minute = 7, HeaderSize = 9, Count = 12;

    std::array<std::string, Count> text;

    std::string &operator[](std::size_t position) { return text[position]; }
    const std::string &operator[](std::size_t position) const { return text[position]; }
    bool operator==(const HeaderStrings &) const = default;
};

/// The head of one email in memory, as the store keeps it.
struct EmailHeader {
    std::string from;
    std::string to;
    std::string subject;
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t flag = 0;
    std::int32_t year = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::int32_t emailNumber = 0;
    std::int32_t headerSize = 0;
    std::int32_t textLength = 0;
    std::int32_t receiveTime = 0;

    bool operator==(const EmailHeader &) const = default;
};

/// Returns the position of the first occurrence of `pattern` in `text` at or after `start`,
/// the letters a to z comparing equal to A to Z; -1 when there is none. An empty pattern is
/// found at `start` (when `start` lies within the text or at its end).
int findNoCase(std::string_view text, std::string_view pattern, int start = 0);

/// The value 0 to 63 of a base64 character; every other byte (padding and blanks too) is 0.
std::uint8_t base64Value(std::uint8_t c);

/// One well-formed encoded word of a header text ("=?UTF-8?Q?Bj=C3=B6rn?="), decoded.
struct EncodedWord {
    std::size_t begin = 0;    ///< where its "=?" stands in the text
    std::size_t end = 0;      ///< just past its "?="
    std::string_view charset; ///< as named, without a language tag ("UTF-8" of "UTF-8*de")
    std::string bytes;        ///< the decoded bytes, still in that charset
};

/// What the block-list look-ups of a message found.
enum class DNSBLOutcome : std::uint8_t {
    /// An address is listed.
    Listed,
    /// Every query made was answered, and none listed its address (also: nothing to ask).
    NotListed,
    /// None is listed, but a query got no usable answer (none in time, a query that could not
    /// be sent, an error code such as SERVFAIL or REFUSED, a truncated answer without its
    /// records, a refusal by the name server's host), or was not made because the name server
    /// had already left one unanswered.
    Unanswered,
    /// None is listed, and a block list refused to look an address up for the name server
    /// (its answers 127.255.255.252 to .255).
    Refused,
};

/// The values of the "Received:" headers of the last parse, in the order of the head. Read
/// them only while holding the parser's Use.
extern ProcessObject<std::vector<std::string>> receivedHeaders;
/// The IPv4 address texts found in `receivedHeaders`, in order.
extern ProcessObject<std::vector<std::string>> receivedIPs;

class CEmailParser {
public:
    class Use;

    CEmailParser() = default;
    CEmailParser(const CEmailParser &) = delete;
    CEmailParser &operator=(const CEmailParser &) = delete;

    /// Takes the parser for the calling thread until the returned object is dropped. Every
    /// parse and every read of its results goes through that object. Not re-entrant: a thread
    /// that holds a Use must not ask for another.
    [[nodiscard]] Use use();

    // Operations that use no state of the parser.

    /// Returns "Jan" to "Dec" for 1 to 12, "Jan" for any other number.
    static std::string monthName(int month);
    /// Returns "1" to "12" for a month name in any case, "1" for any other text.
    static std::string monthNumber(std::string_view name);
    /// Returns whether a three-character token is a month name (any case).
    static bool isMonthName(std::string_view token);
    /// Returns the decoded payload of the first base64 encoded word of a header text, or the
    /// text unchanged when it holds none. Zero bytes of padding stay in the result.
    static std::string decodeEncodedWord(std::string_view text);
    /// Appends the bytes that `text` decodes to, three per whole group of four characters.
    static void decodeBase64(std::string_view text, std::string &result);
    /// Turns four base64 characters into three bytes, in place (the fourth byte becomes 0).
    static void decodeBase64Quad(std::array<std::uint8_t, 4> &quad);
    /// Returns the first well-formed encoded word that begins at or after `from`: a charset, B
    /// (base64, its alphabet and padding checked, the padding giving no bytes) or Q
    /// (quoted-printable, "_" a blank), and an encoded text without blanks or "?". A word
    /// that does not decode is passed over; nothing when none is left. For display, where
    /// every word of a text counts; the rating reads decodeEncodedWord.
    static std::optional<EncodedWord> findEncodedWord(std::string_view text, std::size_t from = 0);

private:
    /// The shortest Date value that is read; a shorter one leaves the date at its defaults.
    static constexpr std::size_t kShortestDate = 20;

    int parse(const char *text, int length);
    void extractIPs();
    bool checkDNSBL() const;
    DNSBLOutcome lookUpDNSBL() const;
    /// Fills the date strings from a Date value. Returns the month number as text.
    std::string readDate(std::string_view date);
    void splitDate(std::string_view value);
    std::string pickDay() const;
    std::string pickMonth() const;
    std::string pickYear() const;
    std::string pickHour() const;
    std::string pickMinute() const;
    void readReceivedHeaders();
    std::string readFields(int &firstSubjectLine, int &lastSubjectLine);
    std::int32_t subjectOffset(int line) const;

    std::mutex m_mutex;
    std::vector<std::string> headerLines;
    std::vector<std::string> dateTokens;
    std::int32_t firstSubjectOffset = 0;
    std::int32_t lastSubjectOffset = 0;
    HeaderStrings headerStrings;
    EmailHeader emailHeader;
};

/// Exclusive use of the parser: holds its lock and offers the parse and its results.
class CEmailParser::Use {
public:
    Use(Use &&) = default;
    Use &operator=(Use &&) = delete;

    /// Parses the head at the start of `length` bytes of `text` (any byte is data), replacing
    /// every result of the previous parse. Returns 1.
    int parse(const char *text, int length) { return m_parser.parse(text, length); }
    int parse(std::string_view text) { return parse(text.data(), static_cast<int>(text.size())); }

    /// Returns a copy of the head as numbers and strings.
    EmailHeader copyEmailHeader() const { return m_parser.emailHeader; }
    /// Returns a copy of the head's twelve texts.
    HeaderStrings copyHeaderStrings() const { return m_parser.headerStrings; }
    /// Returns the offset of the first Subject line's value in the parsed text; 0 without one.
    std::int32_t firstSubjectOffset() const { return m_parser.firstSubjectOffset; }
    /// Returns the offset of the last Subject line's value when there are two or more; else 0.
    std::int32_t lastSubjectOffset() const { return m_parser.lastSubjectOffset; }
    const std::vector<std::string> &headerLines() const { return m_parser.headerLines; }
    const std::vector<std::string> &dateTokens() const { return m_parser.dateTokens; }
    /// The values of the "Received:" headers and their addresses (`receivedHeaders`,
    /// `receivedIPs`).
    const std::vector<std::string> &receivedHeaders() const { return *::receivedHeaders; }
    const std::vector<std::string> &receivedIPs() const { return *::receivedIPs; }

    /// Refills `receivedIPs` from `receivedHeaders` (parse does this itself).
    void extractIPs() { m_parser.extractIPs(); }
    /// Returns true when an address of `receivedIPs` is listed in a block list that is on. A
    /// list switched off meanwhile is asked no more, and a name server that lets one query go
    /// unanswered is not asked again in this check: the message costs at most one wait. Such
    /// a name server is noted in the error log, once per session.
    bool checkDNSBL() const { return m_parser.checkDNSBL(); }
    /// The same look-ups, telling "not listed" apart from "not (all) answered"; notes nothing.
    DNSBLOutcome lookUpDNSBL() const { return m_parser.lookUpDNSBL(); }

    /// Replaces `dateTokens` by the blank-separated tokens of a Date value.
    void splitDate(std::string_view value) { m_parser.splitDate(value); }
    /// Each picker returns its text from `dateTokens`, or "" when no token fits.
    std::string pickDay() const { return m_parser.pickDay(); }
    std::string pickMonth() const { return m_parser.pickMonth(); }
    std::string pickYear() const { return m_parser.pickYear(); }
    std::string pickHour() const { return m_parser.pickHour(); }
    std::string pickMinute() const { return m_parser.pickMinute(); }

private:
    friend class CEmailParser;
    explicit Use(CEmailParser &parser) : m_lock(parser.m_mutex), m_parser(parser) {}

    std::unique_lock<std::mutex> m_lock;
    CEmailParser &m_parser;
};

inline CEmailParser::Use CEmailParser::use() {
    return Use(*this);
}

extern ProcessObject<CEmailParser> emailParser;
