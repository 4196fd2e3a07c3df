/*
 * Splits a message's text into header lines, gathers the Received values and the dotted-quad
 * addresses found in them, and fills headerStrings and emailHeader from the From, To, Subject and
 * Date fields. It also asks the DNS block lists about those addresses and decodes base64 and RFC
 * 2047 encoded words. parse must run before checkDNSBL or lookUpDNSBL, since those read
 * receivedIPs as the last parse left it. Within parse, readReceivedHeaders fills receivedHeaders
 * before extractIPs reads them, and readFields finds the Date value that readDate then splits.
 */
#include "rating/EmailParser.h"

#include "rating/DNSClient.h"

#include "platform/Ascii.h"
#include "store/MonthNames.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

// Process-wide: parse refills receivedHeaders, extractIPs refills receivedIPs, and lookUpAddresses
// reads receivedIPs, so a new parse replaces what an earlier message left.
ProcessObject<CEmailParser> emailParser;
ProcessObject<std::vector<std::string>> receivedHeaders;
ProcessObject<std::vector<std::string>> receivedIPs;

namespace {

/// Whether `line` begins with `keyword` in any case (as findNoCase finding it at 0, without
/// searching the rest of the line).
bool startsWithNoCase(std::string_view line, std::string_view keyword) {
    return line.size() >= keyword.size() && equalsNoCase(line.substr(0, keyword.size()), keyword);
}

/// The first token of exactly `size` characters that satisfies `fits`, or nullptr.
template <typename Fits>
const std::string *firstToken(const std::vector<std::string> &tokens, std::size_t size, Fits fits) {
    for (const auto &token : tokens)
        if (token.size() == size && fits(token)) return &token;
    return nullptr;
}

} // namespace

// A negative start counts as 0; -1 when fewer bytes than the pattern remain after start. An empty
// pattern is found at start itself. Example: findNoCase("x BY y", " by ", 0) gives 1.
int findNoCase(std::string_view text, std::string_view pattern, int start) {
    if (start < 0) start = 0;
    const auto from = static_cast<std::size_t>(start);
    if (from > text.size() || pattern.size() > text.size() - from) return -1;
    const auto found = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), pattern.begin(),
        pattern.end(), [](char x, char y) { return toAsciiUpper(x) == toAsciiUpper(y); });
    if (found == text.end() && !pattern.empty()) return -1;
    return static_cast<int>(found - text.begin());
}

// Maps the base64 alphabet to 0 to 63; any other byte, '=' included, gives 0. For example 'a'
// gives 26 and '9' gives 61.
std::uint8_t base64Value(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

std::string CEmailParser::monthName(int month) {
    return std::string(::monthName(month));
}

// Returns the matched name's position in monthNames plus one, as text; "1" when no name matches.
std::string CEmailParser::monthNumber(std::string_view name) {
    for (std::size_t i = 0; i < monthNames.size(); ++i)
        if (equalsNoCase(name, monthNames[i])) return std::to_string(i + 1);
    return "1";
}

bool CEmailParser::isMonthName(std::string_view token) {
    return token.size() == 3 && std::any_of(monthNames.begin(), monthNames.end(),
                                            [&](auto name) { return equalsNoCase(token, name); });
}

// Always returns 1; what it learns is left in headerLines, headerStrings, emailHeader, the subject
// offsets and the two process-wide lists.
int CEmailParser::parse(const char *text, int length) {
    headerLines.clear();
    receivedHeaders->clear();

    // Lines end only at CR LF; a bare CR or LF is data. An empty line ends the head, and the
    // head's size counts it; without one the whole text is the head.
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::size_t headEnd = size;
    std::size_t lineStart = 0;
    // Example: "A: x\r\n\r\nbody" gives the line "A: x" at the first CR LF; the second CR LF
    // starts right where the next line begins, so it is the empty line, and headEnd becomes 8.
    for (std::size_t from = 0; from < size;) {
        const void *found = std::memchr(text + from, '\n', size - from);
        if (!found) break;
        const auto lf = static_cast<std::size_t>(static_cast<const char *>(found) - text);
        from = lf + 1;
        // The check against lineStart also keeps text[lf - 1] from being read when a LF is the
        // text's first byte.
        if (lf == lineStart || text[lf - 1] != '\r') continue;
        const std::size_t start = std::exchange(lineStart, lf + 1);
        if (lf - 1 == start) {
            headEnd = lf + 1;
            break;
        }
        headerLines.emplace_back(text + start, lf - 1 - start);
    }
    const auto headerSize = static_cast<std::int32_t>(headEnd);

    // Each parse starts over from these defaults, so a field that the message lacks never keeps
    // the previous message's value.
    headerStrings = HeaderStrings{};
    headerStrings[HeaderStrings::Day] = "1";
    headerStrings[HeaderStrings::Month] = "Jan";
    headerStrings[HeaderStrings::Year] = "0";
    headerStrings[HeaderStrings::Hour] = "0";
    headerStrings[HeaderStrings::Minute] = "0";
    emailHeader = EmailHeader{};
    emailHeader.textLength = 1;

    // Order matters: extractIPs reads the receivedHeaders that readReceivedHeaders has just
    // filled.
    readReceivedHeaders();
    extractIPs();

    int firstSubjectLine = -1, lastSubjectLine = -1;
    const std::string date = readFields(firstSubjectLine, lastSubjectLine);
    firstSubjectOffset = subjectOffset(firstSubjectLine);
    lastSubjectOffset = subjectOffset(lastSubjectLine);

    headerStrings[HeaderStrings::HeaderSize] = std::to_string(headerSize);
    emailHeader.headerSize = readDecimal(headerStrings[HeaderStrings::HeaderSize]);

    const std::string month = readDate(date);

    emailHeader.from = headerStrings[HeaderStrings::From];
    emailHeader.to = headerStrings[HeaderStrings::To];
    emailHeader.subject = headerStrings[HeaderStrings::Subject];
    emailHeader.day = static_cast<std::uint8_t>(readDecimal(headerStrings[HeaderStrings::Day]));
    emailHeader.month = static_cast<std::uint8_t>(readDecimal(month));
    emailHeader.year = readDecimal(headerStrings[HeaderStrings::Year]);
    emailHeader.hour = static_cast<std::uint8_t>(readDecimal(headerStrings[HeaderStrings::Hour]));
    emailHeader.minute =
        static_cast<std::uint8_t>(readDecimal(headerStrings[HeaderStrings::Minute]));
    return 1;
}

// Values keep what follows the keyword and its space. A continuation is joined with an added space
// before the line's own leading space, so two spaces separate the parts.
void CEmailParser::readReceivedHeaders() {
    static constexpr std::string_view keyword = "Received: ";
    std::optional<std::string> pending;
    for (const auto &line : headerLines) {
        if (startsWithNoCase(line, keyword)) {
            if (pending) receivedHeaders->push_back(std::move(*pending));
            pending = line.substr(keyword.size());
            continue;
        }
        // headerLines never holds an empty line, since an empty one ends the head, so the front()
        // below always has a byte. A line that is neither a continuation nor a new Received line
        // still ends the pending value and is not kept.
        if (!pending) continue;
        // Only one continuation line is joined, and only one that begins with a space.
        if (line.front() == ' ') *pending += " " + line;
        receivedHeaders->push_back(std::move(*pending));
        pending.reset();
    }
    if (pending) receivedHeaders->push_back(std::move(*pending));
}

// A later From, To or Date line overwrites an earlier one. The first Subject line's index goes to
// firstSubjectLine and each later one's to lastSubjectLine, which stays -1 when the message has a
// single Subject line.
std::string CEmailParser::readFields(int &firstSubjectLine, int &lastSubjectLine) {
    std::string date;
    for (std::size_t i = 0; i < headerLines.size(); ++i) {
        const std::string &line = headerLines[i];
        if (startsWithNoCase(line, "From: ")) {
            headerStrings[HeaderStrings::From] = line.substr(6);
        } else if (startsWithNoCase(line, "To: ")) {
            headerStrings[HeaderStrings::To] = line.substr(4);
        } else if (startsWithNoCase(line, "Subject: ")) {
            headerStrings[HeaderStrings::Subject] = line.substr(9);
            (firstSubjectLine < 0 ? firstSubjectLine : lastSubjectLine) = static_cast<int>(i);
        } else if (startsWithNoCase(line, "Date: ")) {
            date = line.substr(6);
        }
    }
    return date;
}

// Returns the month's number as text for emailHeader.month. A date token that is missing leaves an
// empty string, and a leading zero of the day is dropped, so "05" becomes "5".
std::string CEmailParser::readDate(std::string_view date) {
    // A value too short to hold a whole date keeps the defaults: 1 Jan 0, 0:00.
    if (date.size() < kShortestDate) return "1";
    splitDate(date);
    headerStrings[HeaderStrings::Month] = pickMonth();
    headerStrings[HeaderStrings::Year] = pickYear();
    headerStrings[HeaderStrings::Hour] = pickHour();
    headerStrings[HeaderStrings::Minute] = pickMinute();
    std::string day = pickDay();
    if (!day.empty() && day[0] == '0') day.erase(0, 1);
    headerStrings[HeaderStrings::Day] = day;
    return monthNumber(headerStrings[HeaderStrings::Month]);
}

std::int32_t CEmailParser::subjectOffset(int line) const {
    if (line < 0) return 0;
    // Every header line stood in the text with its CR LF.
    std::int64_t offset = 9;
    for (int i = 0; i < line; ++i)
        offset += static_cast<std::int64_t>(headerLines[static_cast<std::size_t>(i)].size()) + 2;
    return static_cast<std::int32_t>(offset);
}

// Splits only at spaces; runs of spaces make no empty tokens, and tabs or commas stay inside
// tokens.
void CEmailParser::splitDate(std::string_view value) {
    dateTokens.clear();
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t end = std::min(value.find(' ', pos), value.size());
        if (end > pos) dateTokens.emplace_back(value.substr(pos, end - pos));
        pos = end + 1;
    }
}

std::string CEmailParser::pickDay() const {
    for (const auto &token : dateTokens)
        if (token.size() == 1 || token.size() == 2) return token;
    return {};
}

std::string CEmailParser::pickMonth() const {
    const auto *token =
        firstToken(dateTokens, 3, [](const std::string &t) { return isMonthName(t); });
    return token ? *token : std::string();
}

std::string CEmailParser::pickYear() const {
    const auto *token = firstToken(dateTokens, 4, [](const std::string &t) {
        return std::all_of(t.begin(), t.end(), isAsciiDigit);
    });
    return token ? *token : std::string();
}

// The first 8-character token is taken as hh:mm:ss without checking its characters: "09:07:00"
// gives hour "09" here and minute "07" in pickMinute.
std::string CEmailParser::pickHour() const {
    const auto *token = firstToken(dateTokens, 8, [](const std::string &) { return true; });
    return token ? token->substr(0, 2) : std::string();
}

std::string CEmailParser::pickMinute() const {
    const auto *token = firstToken(dateTokens, 8, [](const std::string &) { return true; });
    return token ? token->substr(3, 2) : std::string();
}

void CEmailParser::extractIPs() {
    receivedIPs->clear();
    std::string address;
    for (const auto &value : *receivedHeaders) {
        const int by = findNoCase(value, " by ", 0);
        const std::string_view searched =
            std::string_view(value).substr(0, by < 0 ? value.size() : static_cast<std::size_t>(by));
        int digits = 0, dots = 0;
        for (const char c : searched) {
            if (isAsciiDigit(c)) {
                if (digits == 0 && dots == 0) address.clear();
                address.push_back(c);
                ++digits;
            } else if (c == '.') {
                address.push_back(c);
                const bool afterGroup = digits >= 1 && digits <= 3;
                // A dot after a fourth group means the run goes on: no address ends there.
                dots = afterGroup && dots < 3 ? dots + 1 : 0;
                digits = 0;
            } else {
                dots = digits >= 1 && digits <= 3 && dots == 3 ? 4 : 0;
                digits = 0;
            }
            if (dots == 4) {
                receivedIPs->push_back(address);
                dots = 0;
            }
        }
        // An address that ends its searched part has no byte after it to close it, so it is taken
        // here.
        if (digits >= 1 && digits <= 3 && dots == 3) receivedIPs->push_back(address);
    }
}

namespace {

/// The block-list look-ups of the last parse's addresses, the last address first, the second
/// list only when the first listed none.
DNSBLOutcome lookUpAddresses(CDNSClient::MessageQueries &message) {
    // The lists are asked last address first, and any_of stops at the first one listed. A -1 from
    // any query, including one skipped because of a silent name server, marks the message
    // unanswered. A listing outranks a refusal, which outranks an unanswered query.
    bool unanswered = false;
    const auto anyListed = [&](const std::atomic<bool> &on, int zone) {
        const auto &ips = *receivedIPs;
        return std::any_of(ips.rbegin(), ips.rend(), [&](const std::string &ip) {
            // Read before every query: a list switched off meanwhile is not asked again.
            if (!on) return false;
            const int result = dnsClient->queryZone(ip, zone, message);
            unanswered = unanswered || result < 0;
            return result > 0;
        });
    };
    if (anyListed(dnsblZone1On, 0) || anyListed(dnsblZone2On, 1)) return DNSBLOutcome::Listed;
    if (message.refused) return DNSBLOutcome::Refused;
    return unanswered ? DNSBLOutcome::Unanswered : DNSBLOutcome::NotListed;
}

} // namespace

// Reports a silent name server or an unsent query through dnsClient, which logs each name server
// at most once per session.
bool CEmailParser::checkDNSBL() const {
    CDNSClient::MessageQueries message;
    const bool listed = lookUpAddresses(message) == DNSBLOutcome::Listed;
    // Every message of a session would cost that wait again, or fail to send again: say
    // why, once.
    if (message.silentNameServer) dnsClient->noteSilentNameServer(*message.silentNameServer);
    if (message.unsent) dnsClient->noteUnsentQuery(*message.unsent);
    return listed;
}

// The same outcome as checkDNSBL, but nothing is logged.
DNSBLOutcome CEmailParser::lookUpDNSBL() const {
    CDNSClient::MessageQueries message;
    return lookUpAddresses(message);
}

// Packs four 6-bit values into three bytes; the casts drop the bits shifted past 8. Example:
// "TWFu" gives 19, 22, 5 and 46, and those give 'M', 'a' and 'n'.
void CEmailParser::decodeBase64Quad(std::array<std::uint8_t, 4> &quad) {
    const std::uint8_t w = base64Value(quad[0]), x = base64Value(quad[1]), y = base64Value(quad[2]),
                       z = base64Value(quad[3]);
    quad[0] = static_cast<std::uint8_t>(w << 2 | x >> 4);
    quad[1] = static_cast<std::uint8_t>(x << 4 | y >> 2);
    quad[2] = static_cast<std::uint8_t>(y << 6 | z);
    quad[3] = 0;
}

// Appends to result without clearing it, and decodes only whole groups of four, so 1 to 3 trailing
// bytes are ignored. Each '=' decodes as 0.
void CEmailParser::decodeBase64(std::string_view text, std::string &result) {
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        std::array<std::uint8_t, 4> quad;
        for (std::size_t k = 0; k < 4; ++k)
            quad[k] = static_cast<std::uint8_t>(text[i + k]);
        decodeBase64Quad(quad);
        result.append(reinterpret_cast<const char *>(quad.data()), 3);
    }
}

namespace {

bool isCharsetByte(char c) {
    // No blank, control or delimiter of the word may occur in its charset or encoding.
    return static_cast<unsigned char>(c) > ' ' && c != '?' && c != '=' && c != 0x7f;
}

// -1 for any byte that is not a hex digit, in either case.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/// Strict base64: letters of the alphabet, then at most two "=" that fill the last group of
/// four; a last group without them may be short. The padding gives no bytes.
std::optional<std::string> decodeStrictBase64(std::string_view text) {
    const std::size_t letters =
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    const std::size_t count = letters == std::string_view::npos ? text.size() : letters;
    const std::string_view padding = text.substr(count);
    if (padding.size() > 2 || padding.find_first_not_of('=') != std::string_view::npos)
        return std::nullopt;
    // One letter holds only 6 bits, too few for a byte, so a remainder of 1 is rejected. Padding
    // must fill the group exactly. Example: "QQ==" has count 2 and 2 padding bytes, giving 4.
    if (count % 4 == 1 || (!padding.empty() && (count + padding.size()) % 4 != 0))
        return std::nullopt;
    std::string bytes;
    CEmailParser::decodeBase64(text.substr(0, count - count % 4), bytes);
    // Example: "QQ" becomes "QQAA"; of the three decoded bytes only 2 - 1 = 1 is kept, which is
    // 'A'.
    if (count % 4 != 0) {
        // A short last group decodes as one padded with zero values: one byte per letter
        // beyond the first.
        std::string last(text.substr(count - count % 4, count % 4));
        last.resize(4, 'A');
        std::string tail;
        CEmailParser::decodeBase64(last, tail);
        bytes += tail.substr(0, count % 4 - 1);
    }
    return bytes;
}

// '_' becomes a space, and "=" with two hex digits becomes that byte: "=4A" gives 'J'. An escape
// that is cut short or not hex fails the whole word.
std::optional<std::string> decodeQ(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] == '=') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// The encoded word that `text` begins with, its positions relative to `text`.
std::optional<EncodedWord> encodedWordAt(std::string_view text) {
    if (text.substr(0, 2) != "=?") return std::nullopt;
    std::size_t i = 2;
    while (i < text.size() && isCharsetByte(text[i]))
        ++i;
    // i == 2 means an empty charset; the other checks need room for "?e?" after it.
    if (i == 2 || i + 3 > text.size() || text[i] != '?' || text[i + 2] != '?') return std::nullopt;
    std::string_view charset = text.substr(2, i - 2);
    charset = charset.substr(0, charset.find('*')); // a language tag follows the star
    const char encoding = text[i + 1];
    const std::size_t begin = i + 3;
    const std::size_t end = text.find("?=", begin);
    // The word ends at the first "?=" after the encoding letter. A charset that is nothing but a
    // language tag is rejected.
    if (end == std::string_view::npos || charset.empty()) return std::nullopt;
    const std::string_view encoded = text.substr(begin, end - begin);
    for (const char c : encoded)
        if (c == '?' || static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    std::optional<std::string> bytes;
    if (encoding == 'B' || encoding == 'b')
        bytes = decodeStrictBase64(encoded);
    else if (encoding == 'Q' || encoding == 'q')
        bytes = decodeQ(encoded);
    // An encoding letter other than B or Q leaves bytes empty, so the word is rejected.
    if (!bytes) return std::nullopt;
    return EncodedWord{0, end + 2, charset, std::move(*bytes)};
}

} // namespace

// Each "=?" from `from` on is tried; a failed candidate moves the search two bytes on. Example:
// "ab =?x?Q?hi?=" gives begin 3 and end 13, one past the "?=".
std::optional<EncodedWord> CEmailParser::findEncodedWord(std::string_view text, std::size_t from) {
    for (std::size_t pos = from; pos < text.size() && (pos = text.find("=?", pos)) != text.npos;
         pos += 2) {
        std::optional<EncodedWord> word = encodedWordAt(text.substr(pos));
        if (!word) continue;
        word->begin = pos;
        word->end += pos;
        return word;
    }
    return std::nullopt;
}

// Looser than findEncodedWord: it takes the first "=?" and the first "?=" anywhere, and decodes
// base64 from after the first "b?" in any case, with no charset check. Example: "=?x?B?TWFu?=" has
// inner "x?B?TWFu" and gives "Man". Without both markers or "b?", the text is returned unchanged.
std::string CEmailParser::decodeEncodedWord(std::string_view text) {
    const auto begin = text.find("=?");
    const auto end = text.find("?=");
    if (begin == std::string_view::npos || end == std::string_view::npos) return std::string(text);
    const std::size_t innerStart = begin + 2;
    // When the first "?=" comes before the inner start, as in the "?=" that overlaps an "=?", the
    // inner part runs to the end of the text.
    const std::string_view inner =
        end < innerStart ? text.substr(innerStart) : text.substr(innerStart, end - innerStart);
    const int marker = findNoCase(inner, "b?", 0);
    if (marker < 0) return std::string(text);
    std::string result;
    decodeBase64(inner.substr(static_cast<std::size_t>(marker) + 2), result);
    return result;
}
