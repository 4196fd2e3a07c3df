// The header parser on the collected head of a retrieved message: the parse with its Subject
// offsets and Received addresses, the date pickers, encoded words, and the block-list query
// that each found address would be asked under.

#include "fuzz/support/FuzzTarget.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"

#include <string>
#include <vector>

namespace {

struct World {
    ScopedProcessObject<CEmailParser> parser{emailParser};
    ScopedProcessObject<std::vector<std::string>> headers{receivedHeaders};
    ScopedProcessObject<std::vector<std::string>> ips{receivedIPs};
    CDNSClient dns;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Four groups of one to three digits, joined by dots.
bool isDottedQuad(std::string_view ip) {
    int groups = 0, digits = 0;
    for (const char c : ip) {
        if (isDigit(c)) {
            if (++digits > 3) return false;
        } else if (c == '.' && digits > 0 && groups < 3) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    return groups == 3 && digits > 0;
}

/// The name that a query carries, read back from its labels.
std::string queryName(std::span<const std::uint8_t> query) {
    std::string name;
    for (std::size_t pos = 12; pos < query.size() && query[pos] != 0;) {
        const std::size_t length = query[pos++];
        if (!name.empty()) name.push_back('.');
        name.append(asText(query.subspan(pos, std::min(length, query.size() - pos))));
        pos += length;
    }
    return name;
}

void checkSubjectOffset(std::string_view text, std::int32_t offset, std::int32_t headerSize) {
    if (offset == 0) return;
    fuzzCheck(offset >= 9 && offset <= headerSize, "a Subject offset lies inside the head");
    fuzzCheck(findNoCase(text.substr(static_cast<std::size_t>(offset) - 9, 9), "Subject: ") == 0,
              "a Subject offset points behind \"Subject: \"");
}

void checkAddresses(CEmailParser::Use &parser, CDNSClient &dns) {
    for (const std::string &ip : parser.receivedIPs()) {
        fuzzCheck(isDottedQuad(ip), "a Received address is a dotted quad");
        const std::string name = CDNSClient::reverseAddress(ip) + std::string(DNSBL_ZONE1_SUFFIX);
        const int length = dns.buildQuery(name);
        fuzzCheck(length > 0 && static_cast<std::size_t>(length) <= CDNSClient::kBufferSize,
                  "the query of an address fits its buffer");
        fuzzCheck(queryName(std::span(dns.getQueryBuf()).first(static_cast<std::size_t>(length))) ==
                      name,
                  "the query carries the reversed address in the zone");
    }
}

void checkDatePickers(CEmailParser::Use &parser, std::string_view value) {
    parser.splitDate(value);
    const std::string month = parser.pickMonth();
    fuzzCheck(month.empty() || CEmailParser::isMonthName(month), "the month is a month name");
    const int number = std::stoi(CEmailParser::monthNumber(month));
    fuzzCheck(number >= 1 && number <= 12, "a month number lies in 1..12");
    const std::string year = parser.pickYear();
    fuzzCheck(year.empty() || (year.size() == 4 && std::all_of(year.begin(), year.end(), isDigit)),
              "the year is four digits");
    fuzzCheck(parser.pickHour().size() % 2 == 0 && parser.pickHour().size() <= 2,
              "the hour is two characters or none");
    fuzzCheck(parser.pickMinute().size() % 2 == 0 && parser.pickMinute().size() <= 2,
              "the minute is two characters or none");
    fuzzCheck(parser.pickDay().size() <= 2, "the day is at most two characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static World world;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text = asText(bytes);

    auto parser = emailParser->use();
    parser.parse(text);
    const EmailHeader header = parser.copyEmailHeader();
    const HeaderStrings strings = parser.copyHeaderStrings();
    fuzzCheck(header.headerSize >= 0 && static_cast<std::size_t>(header.headerSize) <= size,
              "the header size lies within the text");
    fuzzCheck(strings[HeaderStrings::HeaderSize] == std::to_string(header.headerSize),
              "the header size text and number agree");
    checkSubjectOffset(text, parser.firstSubjectOffset(), header.headerSize);
    checkSubjectOffset(text, parser.lastSubjectOffset(), header.headerSize);
    fuzzCheck(parser.firstSubjectOffset() != 0 || parser.lastSubjectOffset() == 0,
              "a last Subject line comes with a first one");
    checkAddresses(parser, world.dns);
    checkDatePickers(parser, text);

    // An encoded word's payload is at most three bytes per four characters of the text.
    for (const std::string &field : {header.from, header.to, header.subject}) {
        const std::string decoded = CEmailParser::decodeEncodedWord(field);
        fuzzCheck(decoded == field || decoded.size() <= field.size() * 3 / 4,
                  "a decoded word is shorter than its text");
    }
    // Every word found lies within the text, after the one before it, and decodes to no more
    // bytes than its text holds.
    std::size_t from = 0;
    while (const auto word = CEmailParser::findEncodedWord(text, from)) {
        fuzzCheck(word->begin >= from && word->begin < word->end && word->end <= size,
                  "an encoded word lies within the text");
        fuzzCheck(word->bytes.size() <= word->end - word->begin, "a word decodes to fewer bytes");
        from = word->end;
    }
    std::string decoded;
    CEmailParser::decodeBase64(text, decoded);
    fuzzCheck(decoded.size() == size / 4 * 3, "base64 gives three bytes per group of four");

    // A piece of the text is found, in any case, no later than where it was taken from.
    if (size >= 2) {
        const std::size_t from = data[0] % size;
        const std::string_view pattern = text.substr(from, 8);
        const int found = findNoCase(text, pattern, 0);
        fuzzCheck(found >= 0 && static_cast<std::size_t>(found) <= from,
                  "findNoCase finds a piece of the text");
    }
    return 0;
}
