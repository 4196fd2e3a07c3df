/*
 * Exercises CDNSClient, the UDP DNS block-list client, first on raw bytes with no sockets and then
 * against a scripted FakeDnsResponder bound to a loopback address. The byte tests cover building a
 * query (header, reversed address labels, zone suffix), the rolling query ID, judging a response
 * into a result code (-1 unusable, 0 not listed, otherwise the listing's last octet) and matching
 * a datagram to its query by ID and question. The socket fixtures store the responder's address as
 * the name server in the database and build the process-wide dnsClient against the responder's
 * port. The waits, stray datagrams, stored-server reloads and switch bits are tested there. The
 * last groups drive CEmailParser's block-list check over parsed Received addresses and read its
 * outcomes, refusals and error-log notes.
 */
#include "rating/DNSClient.h"
#include "platform/Winsock.h"
#include "rating/EmailParser.h"
#include "store/Database.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies the characters as raw bytes, with no length prefix or terminator, so a DNS label is built
// from its length byte followed by this.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Joins the parts in the order given; used to lay out a datagram's sections the same way they
// appear on the wire.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// An answer record: owner `name`, TYPE, CLASS IN, TTL 3600, then `data` with its length.
Bytes record(const Bytes &name, std::uint16_t type, const Bytes &data) {
    // Fields are big-endian as in DNS wire format: TYPE high then low byte, CLASS 00 01, TTL 00 00
    // 0E 10 (0x0E10 = 3600), RDLENGTH from data.size() truncated to 16 bits, then the RDATA
    // itself.
    return concat({name,
                   {std::uint8_t(type >> 8), std::uint8_t(type), 0x00, 0x01, 0x00, 0x00, 0x0E, 0x10,
                    std::uint8_t(data.size() >> 8), std::uint8_t(data.size())},
                   data});
}

// A DNS compression pointer (top two bits set) to offset 12, where the question name starts right
// after the 12-byte header, so an answer can name its owner in two bytes.
const Bytes kPointerToQuestion = {0xC0, 0x0C};

/// The response to `query`: its header and question with the response flags, the code, the
/// answer count and the answer bytes.
Bytes response(std::span<const std::uint8_t> query, std::uint8_t code, std::uint16_t answers,
               const Bytes &answerBytes = {}) {
    // Starts from the query itself so the ID and the question are echoed exactly, as answersQuery
    // requires of a real answer.
    Bytes out(query.begin(), query.end());
    // 0x81 sets QR (a response) and keeps RD, with opcode 0; the TC bit 0x02 is left clear, and
    // tests that need truncation OR it in afterwards.
    out[2] = 0x81;
    // 0x80 is RA; the low four bits carry the response code, e.g. 3 gives 0x83, a name error.
    out[3] = static_cast<std::uint8_t>(0x80 | code);
    // ANCOUNT is written independently of the answer bytes, so tests can announce more records
    // than they append.
    out[6] = static_cast<std::uint8_t>(answers >> 8);
    out[7] = static_cast<std::uint8_t>(answers);
    out.insert(out.end(), answerBytes.begin(), answerBytes.end());
    return out;
}

/// `bytes` with the byte at `at` set to `value`.
Bytes with(Bytes bytes, std::size_t at, std::uint8_t value) {
    // at() throws on an index past the end, so a mistyped offset fails the test instead of writing
    // out of bounds.
    bytes.at(at) = value;
    return bytes;
}

// Shrinking keeps the first `size` bytes; used to make datagrams that end inside the header, the
// question or a record.
Bytes cutTo(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

/// The answer to `query`: listed, with `lastOctet` as the last octet of the address.
Bytes listedBytes(std::span<const std::uint8_t> query, std::uint8_t lastOctet) {
    // A response with code 0, one answer, and an A record owned by the question name (via the
    // pointer) holding 127.0.0.lastOctet.
    return response(query, 0, 1, record(kPointerToQuestion, 1, {127, 0, 0, lastOctet}));
}

// Wraps a byte builder into a responder reply that sends one datagram per query; fromOtherPort
// makes the responder send it from a different port than the one the query went to.
FakeDnsResponder::Reply answer(std::function<Bytes(std::span<const std::uint8_t>)> build,
                               bool fromOtherPort = false) {
    return [build = std::move(build), fromOtherPort](std::span<const std::uint8_t> query) {
        return std::vector<FakeDnsResponder::Datagram>{{build(query), fromOtherPort}};
    };
}

// Same bytes as listedBytes, packaged as a reply; with lastOctet 2 the client's queryZone is
// expected to return 2.
FakeDnsResponder::Reply listedAs(std::uint8_t lastOctet) {
    return answer([lastOctet](auto query) {
        return response(query, 0, 1, record(kPointerToQuestion, 1, {127, 0, 0, lastOctet}));
    });
}

// An answer with no records and the given response code, e.g. 3 (name error, not listed), 2
// (server failure) or 5 (refused).
FakeDnsResponder::Reply withCode(std::uint8_t code) {
    return answer([code](auto query) { return response(query, code, 0); });
}

// Appends the zone-one suffix to an already reversed address; the suffix carries its own leading
// dot, as the query-bytes test shows.
std::string zone1(std::string_view reversed) {
    return std::string(reversed) + std::string(DNSBL_ZONE1_SUFFIX);
}

std::string zone2(std::string_view reversed) {
    return std::string(reversed) + std::string(DNSBL_ZONE2_SUFFIX);
}

// inet_pton fills s_addr in network order, so b[0] is the first dotted octet and the array is
// stored in reading order.
void storeNameServer(const std::string &dottedQuad) {
    in_addr address{};
    // ASSERT_* returns from this void helper only, so the calling test keeps running after a
    // failure here; the later expectations then fail on their own.
    ASSERT_EQ(inet_pton(AF_INET, dottedQuad.c_str(), &address), 1);
    const auto *b = reinterpret_cast<const std::uint8_t *>(&address.s_addr);
    ASSERT_TRUE(theDatabase->writeNameServerIP({b[0], b[1], b[2], b[3]}));
}

} // namespace

// ---------------------------------------------------------------- bytes without sockets

TEST(DnsQueryBytes, AddressReversedIntoLabelsAfterHeader) {
    // Needs no socket or database: buildQuery only writes the client's query buffer.
    CDNSClient client;
    const int length = client.buildQuery(CDNSClient::reverseAddress("192.0.2.1") +
                                         std::string(DNSBL_ZONE1_SUFFIX));
    // ID 0x0002 is the first one a fresh client issues, flags 0x0100 ask for recursion, QDCOUNT is
    // 1 and the other counts 0; the question asks type A (1), class IN (1).
    const Bytes expected = concat({
        {0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {1, '1', 1, '2', 1, '0', 3, '1', '9', '2'},
        concat({{7}, bytesOf("sbl-xbl"), {8}, bytesOf("spamhaus"), {3}, bytesOf("org"), {0}}),
        {0x00, 0x01, 0x00, 0x01},
    });
    ASSERT_EQ(length, 48);
    const auto &buf = client.getQueryBuf();
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + length), expected);
    // Bytes past the returned length stay zero, so a stale longer query cannot leak into the one
    // sent.
    EXPECT_TRUE(std::all_of(buf.begin() + length, buf.end(), [](auto b) { return b == 0; }));
}

// Eleven queries show the wrap: IDs 2 through 10 are nine values, so the tenth query gets 2 again
// and the eleventh 3.
TEST(DnsQueryBytes, IdsRunFromTwoToTenAndStartOver) {
    CDNSClient client;
    std::vector<int> ids;
    for (int i = 0; i < 11; ++i) {
        client.buildQuery("a.b");
        // The ID is the first two bytes of the buffer, high byte first.
        ids.push_back(client.getQueryBuf()[0] << 8 | client.getQueryBuf()[1]);
    }
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 3}));
}

TEST(DnsQueryBytes, NameThatNoQueryCanCarryIsRefused) {
    CDNSClient client;
    // 64 characters in one label is one more than the 63 a DNS label length can carry, so a return
    // of 0 means no query was built.
    EXPECT_EQ(client.buildQuery(std::string(64, 'x') + ".org"), 0);
    // A single 300-character name is over both the label limit and the 255-byte name limit;
    // buildQuery again returns 0.
    EXPECT_EQ(client.buildQuery(std::string(300, 'x')), 0);
}

TEST(DnsQueryBytes, ReverseAddress) {
    // The octets are reversed as text, so leading zeros stay as written, as the second case
    // checks.
    EXPECT_EQ(CDNSClient::reverseAddress("192.0.2.1"), "1.2.0.192");
    EXPECT_EQ(CDNSClient::reverseAddress("010.001.002.003"), "003.002.001.010");
}

// One parameterised case for judgeResponse: the answer section bytes, the RCODE, the announced
// ANCOUNT, the expected result and the TC bit.
struct JudgeCase {
    const char *name;
    Bytes answers; // the bytes after a 5-byte question name (label "a", zero) + QTYPE/QCLASS
    std::uint8_t code;
    std::uint16_t count; // ANCOUNT
    // -1 is an unusable answer, 0 not listed, and a positive value the last octet of a 127.0.0.x
    // listing.
    int expected;
    bool truncated = false; // TC set
};

class JudgeResponse : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeResponse, Result) {
    const auto &c = GetParam();
    // The query: header, question "a" (01 61 00), QTYPE 1, QCLASS 1: 19 bytes.
    const Bytes query = {0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x01, 0x00, 0x01};
    // The query's length, 19, is passed as the answer section's offset, so the answer bytes start
    // at offset 19 of the response.
    Bytes received = response(query, c.code, c.count, c.answers);
    // Byte 2 bit 0x02 is TC in the DNS header; cases flagged truncated get it on top of the 0x81
    // set by response().
    if (c.truncated) received[2] |= 0x02;
    EXPECT_EQ(CDNSClient::judgeResponse(received, query.size()), c.expected);
}

// The owner name spelled out as the label "a" and the root, instead of a pointer, to check that
// judgeResponse skips uncompressed names too.
const Bytes kOwnerInLabels = {0x01, 0x61, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeResponse,
    ::testing::Values(
        JudgeCase{"name_error_is_not_listed", {}, 3, 0, 0},
        JudgeCase{"server_failure", {}, 2, 0, -1}, JudgeCase{"refused", {}, 5, 0, -1},
        JudgeCase{"no_answer_record", {}, 0, 0, 0},
        JudgeCase{"a_record_by_pointer", record(kPointerToQuestion, 1, {127, 0, 0, 2}), 0, 1, 2},
        JudgeCase{"a_record_owner_in_labels", record(kOwnerInLabels, 1, {127, 0, 0, 2}), 0, 1, 2},
        JudgeCase{"labels_ending_in_pointer", record({0x01, 0x62, 0xC0, 0x0C}, 1, {127, 0, 0, 4}),
                  0, 1, 4},
        JudgeCase{"cname_then_a",
                  concat({record(kPointerToQuestion, 5, {0x01, 0x62, 0x00}),
                          record({0x01, 0x62, 0x00}, 1, {127, 0, 0, 10})}),
                  0, 2, 10},
        JudgeCase{"a_with_sixteen_bytes_is_passed_over",
                  concat({record(kPointerToQuestion, 1, Bytes(16, 1)),
                          record(kPointerToQuestion, 1, {127, 0, 0, 3})}),
                  0, 2, 3},
        JudgeCase{"last_octet_zero_is_not_listed", record(kPointerToQuestion, 1, {127, 0, 0, 0}), 0,
                  1, 0},
        JudgeCase{"only_other_types", record(kPointerToQuestion, 16, {0x01, 0x61}), 0, 1, 0},
        // The count is not trusted: what the answer holds whole is judged.
        JudgeCase{"ancount_larger_than_records_present",
                  record(kPointerToQuestion, 16, {0x01, 0x61}), 0, 3, 0},
        JudgeCase{"ancount_larger_than_a_listing_present",
                  record(kPointerToQuestion, 1, {127, 0, 0, 4}), 0, 5, 4},
        JudgeCase{
            "rdlength_past_the_end",
            {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x0E, 0x10, 0x00, 0xFF, 127, 0, 0, 2},
            0,
            1,
            0},
        JudgeCase{"cut_inside_the_fixed_fields", {0xC0, 0x0C, 0x00, 0x01, 0x00}, 0, 1, 0},
        JudgeCase{"cut_inside_a_pointer", {0xC0}, 0, 1, 0},
        JudgeCase{"label_running_past_the_end", {0x3F, 0x61, 0x62}, 0, 1, 0},
        // Error answers of a block list (a query through a public resolver, for example).
        JudgeCase{"answer_127_255_255_254", record(kPointerToQuestion, 1, {127, 255, 255, 254}), 0,
                  1, 0},
        JudgeCase{"answer_127_0_1_2", record(kPointerToQuestion, 1, {127, 0, 1, 2}), 0, 1, 0},
        JudgeCase{"answer_outside_127", record(kPointerToQuestion, 1, {10, 0, 0, 2}), 0, 1, 0},
        JudgeCase{"answer_127_0_0_255", record(kPointerToQuestion, 1, {127, 0, 0, 255}), 0, 1, 255},
        JudgeCase{"reserved_label_type", record({0x41, 0x61, 0x00}, 1, {127, 0, 0, 2}), 0, 1, -1},
        // A pointer that points at itself: the owner name is stepped over, never followed.
        JudgeCase{"pointer_loop_in_owner", record({0xC0, 0x13}, 1, {127, 0, 0, 2}), 0, 1, 2},
        JudgeCase{"pointer_loop_in_cname_data",
                  concat({record(kPointerToQuestion, 5, {0xC0, 0x1F}),
                          record(kPointerToQuestion, 1, {127, 0, 0, 9})}),
                  0, 2, 9},
        // A truncated answer lists by the A record it holds whole; without one it tells
        // nothing of the address.
        JudgeCase{"truncated_without_records", {}, 0, 0, -1, true},
        JudgeCase{"truncated_records_announced_but_cut_away", {}, 0, 2, -1, true},
        JudgeCase{"truncated_cut_inside_a_record", {0xC0, 0x0C, 0x00, 0x01, 0x00}, 0, 1, -1, true},
        JudgeCase{"truncated_after_a_cname", record(kPointerToQuestion, 5, {0x01, 0x62, 0x00}), 0,
                  2, -1, true},
        JudgeCase{"truncated_holding_a_listing", record(kPointerToQuestion, 1, {127, 0, 0, 2}), 0,
                  2, 2, true},
        JudgeCase{"truncated_holding_an_error_answer",
                  record(kPointerToQuestion, 1, {127, 255, 255, 254}), 0, 2, 0, true},
        JudgeCase{"truncated_name_error", {}, 3, 0, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Datagrams shorter than the query are judged by what they hold: the header is read field by field
// only as far as the bytes go.
TEST(JudgeResponseBounds, ShortDatagrams) {
    // An empty datagram has no header, hence -1.
    EXPECT_EQ(CDNSClient::judgeResponse({}, 19), -1);
    const Bytes nameError = {0x00, 0x02, 0x81, 0x83};
    // Four bytes reach the RCODE in byte 3: 0x83 is a name error, enough to say not listed without
    // any count.
    EXPECT_EQ(CDNSClient::judgeResponse(nameError, 19), 0);
    const Bytes noCount = {0x00, 0x02, 0x81, 0x80, 0x00, 0x01};
    // Six bytes end before ANCOUNT (bytes 6 and 7) with RCODE 0, so nothing can be said of the
    // address: -1.
    EXPECT_EQ(CDNSClient::judgeResponse(noCount, 19), -1);
    // Answers announced, but the datagram ends before the query's length: none is held.
    const Bytes header = {0x00, 0x02, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(CDNSClient::judgeResponse(header, 19), 0);
}

namespace {

// One case for answersQuery: the name, a function that alters the plain matching answer, and
// whether the altered datagram should still count as the answer.
struct AnswerCase {
    const char *name;
    std::function<Bytes(Bytes)> alter; // turns the plain answer into the case's datagram
    bool answers;
};

} // namespace

class AnswersQuery : public ::testing::TestWithParam<AnswerCase> {};

// Offsets used by the cases: 0-1 ID, 2 flags with QR, 5 QDCOUNT low byte, 13-14 the name's
// letters, 17 QTYPE low byte, 19 QCLASS low byte; 20 bytes end the question.
TEST_P(AnswersQuery, IdAndQuestionMustBeTheQuerys) {
    // The query: ID 0x0007, QDCOUNT 1, question "ab" (02 61 62 00), QTYPE 1, QCLASS 1.
    const Bytes query = {0x00, 0x07, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x02, 0x61, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01};
    // The matching answer: ID 7, flags 0x81 0x80, one question and one answer, the question copied
    // from the query, then an A record by pointer holding 127.0.0.2.
    const Bytes plain = {0x00, 0x07, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                         0x02, 0x61, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01, 0xC0, 0x0C, 0x00, 0x01,
                         0x00, 0x01, 0x00, 0x00, 0x0E, 0x10, 0x00, 0x04, 127,  0,    0,    2};
    EXPECT_EQ(CDNSClient::answersQuery(GetParam().alter(plain), query), GetParam().answers);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswersQuery,
    ::testing::Values(
        AnswerCase{"the_answer", [](Bytes b) { return b; }, true},
        // The response bit (QR) clear: the query, or a query like it, sent back.
        AnswerCase{"response_bit_clear", [](Bytes b) { return with(b, 2, 0x01); }, false},
        AnswerCase{"the_query_echoed",
                   [](Bytes) {
                       // The query byte for byte: ID and question match, but with QR clear it must
                       // not be taken for the answer.
                       return Bytes{0x00, 0x07, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x02, 0x61, 0x62, 0x00, 0x00, 0x01, 0x00, 0x01};
                   },
                   false},
        // Resolvers that randomise the case of a name answer in the case they were sent.
        AnswerCase{"name_in_capitals", [](Bytes b) { return with(with(b, 13, 'A'), 14, 'B'); },
                   true},
        AnswerCase{"question_alone", [](Bytes b) { return cutTo(b, 20); }, true},
        AnswerCase{"other_id_low_byte", [](Bytes b) { return with(b, 1, 0x08); }, false},
        AnswerCase{"other_id_high_byte", [](Bytes b) { return with(b, 0, 0x01); }, false},
        AnswerCase{"no_question", [](Bytes b) { return with(b, 5, 0); }, false},
        AnswerCase{"two_questions", [](Bytes b) { return with(b, 5, 2); }, false},
        AnswerCase{"other_name", [](Bytes b) { return with(b, 14, 'c'); }, false},
        AnswerCase{"other_type", [](Bytes b) { return with(b, 17, 28); }, false},
        AnswerCase{"other_class", [](Bytes b) { return with(b, 19, 3); }, false},
        AnswerCase{"cut_within_the_question", [](Bytes b) { return cutTo(b, 19); }, false},
        AnswerCase{"header_alone", [](Bytes b) { return cutTo(b, 12); }, false},
        AnswerCase{"id_alone", [](Bytes b) { return cutTo(b, 2); }, false},
        AnswerCase{"empty", [](Bytes) { return Bytes{}; }, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- against a scripted server

class DnsClientTest : public ::testing::Test {
public:
    /// The wait of a query that the name server is to leave unanswered: all of it is spent.
    /// Otherwise the client waits as long as a busy machine may need: an answer counts however
    /// late it comes.
    static constexpr auto kWait = 200ms;
    /// The client waits kWait from its next query on.
    static void waitBriefly() { dnsClient->setWait(kWait); }

protected:
    // Members are built before this body runs, so server already exists and its address can be
    // stored in the database the client then reads.
    DnsClientTest() { storeNameServer(server.address()); }

    // Runs a single zone query on the process-wide client; zone 0 uses the first suffix and zone 1
    // the second.
    int query(std::string_view address, int zone) { return dnsClient->queryZone(address, zone); }

    // Member order matters: the work directory must exist before the database opens in it, and the
    // responder must exist before the client takes its port.
    TempWorkDir dir;
    RecordingUi ui;
    ScopedProcessObject<CDatabase> database{theDatabase};
    FakeDnsResponder server{"127.0.0.1"};
    // The client is constructed for the responder's port with the long waitLimit(), so answered
    // cases never fail on a slow machine; tests expecting no answer shorten it with waitBriefly().
    ScopedProcessObject<CDNSClient> client{dnsClient, server.port(), waitLimit()};
};

/// `reply`, after which the client waits briefly: for the query that is next left unanswered.
FakeDnsResponder::Reply thenBriefly(FakeDnsResponder::Reply reply) {
    // Sets the short wait from inside the responder, i.e. once the first query has arrived, so
    // only the queries after it wait briefly while this reply still counts.
    return [reply = std::move(reply)](std::span<const std::uint8_t> query) {
        DnsClientTest::waitBriefly();
        return reply(query);
    };
}

struct ServerCase {
    const char *name;
    std::function<FakeDnsResponder::Reply()> reply;
    int expected;
};

// Combines the socket fixture with parameters so each case gets a fresh database, responder and
// client.
class DnsServerAnswers : public DnsClientTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(DnsServerAnswers, QueryResult) {
    // -1 is also what a late answer gives.
    if (GetParam().expected == -1) waitBriefly();
    server.on(zone1("2.0.0.127"), GetParam().reply());
    EXPECT_EQ(query("127.0.0.2", 0), GetParam().expected);
    // Exactly one datagram reached the responder: no result, including -1, makes the client ask
    // again within one queryZone call.
    EXPECT_EQ(server.queries().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DnsServerAnswers,
    ::testing::Values(
        ServerCase{"listed", [] { return listedAs(2); }, 2},
        ServerCase{"name_error", [] { return withCode(3); }, 0},
        ServerCase{"server_failure", [] { return withCode(2); }, -1},
        ServerCase{"no_answer", [] { return FakeDnsResponder::Reply(); }, -1},
        ServerCase{"truncated_answer",
                   [] {
                       return answer([](auto query) {
                           Bytes out =
                               response(query, 0, 1, record(kPointerToQuestion, 1, {127, 0, 0, 2}));
                           // Dropping three bytes cuts inside the A record's four data bytes while
                           // TC stays clear, so the record is not whole and the answer lists
                           // nothing: 0.
                           out.resize(out.size() - 3);
                           return out;
                       });
                   },
                   0},
        // A block list's error answer (here: a query through a public resolver) lists nothing.
        ServerCase{"error_answer_127_255_255_254",
                   [] {
                       return answer([](auto query) {
                           return response(query, 0, 1,
                                           record(kPointerToQuestion, 1, {127, 255, 255, 254}));
                       });
                   },
                   0},
        ServerCase{"compression_pointer_loop",
                   [] {
                       return answer([](auto query) {
                           // The owner points at itself (offset = the query's length).
                           const auto self = static_cast<std::uint8_t>(query.size());
                           // judgeResponse steps over the owner name without following it, so the
                           // loop costs nothing and the A record still gives 2.
                           return response(query, 0, 1, record({0xC0, self}, 1, {127, 0, 0, 2}));
                       });
                   },
                   2}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- stray datagrams

namespace {

/// What a name server's address may receive besides the answer, or instead of it. Each
/// decoy says "listed as 9" (the echoed query: "not listed"), so that one taken for the
/// answer shows.
struct DecoyCase {
    // The name of the decoy, used as the parameterised test's name.
    const char *name;
    // A plain function pointer: the lambdas in kDecoys capture nothing, so they convert to it.
    FakeDnsResponder::Datagram (*decoy)(std::span<const std::uint8_t> query);
};

using Datagram = FakeDnsResponder::Datagram;

// Each entry spoils one thing a real answer needs and nothing else, so a decoy the client wrongly
// accepts shows as result 9.
const DecoyCase kDecoys[] = {
    {"other_id", [](auto q) { return Datagram{with(listedBytes(q, 9), 1, 0x40)}; }},
    {"other_question", [](auto q) { return Datagram{with(listedBytes(q, 9), 13, 'x')}; }},
    {"other_sender",
     [](auto q) {
         // Bytes identical to a real listing, but sent from another port; only the sender tells it
         // apart.
         return Datagram{listedBytes(q, 9), true};
     }},
    {"no_question_count", [](auto q) { return Datagram{with(listedBytes(q, 9), 5, 0)}; }},
    {"cut_within_the_question",
     [](auto q) { return Datagram{cutTo(listedBytes(q, 9), q.size() - 1)}; }},
    {"header_alone", [](auto q) { return Datagram{cutTo(listedBytes(q, 9), 12)}; }},
    {"query_echoed", [](auto q) { return Datagram{Bytes(q.begin(), q.end())}; }},
    {"response_bit_clear", [](auto q) { return Datagram{with(listedBytes(q, 9), 2, 0x01)}; }},
};

} // namespace

class DnsDecoys : public DnsClientTest, public ::testing::WithParamInterface<DecoyCase> {};

// Only the decoy arrives, so the client must keep reading until the whole wait is spent and then
// report silence.
TEST_P(DnsDecoys, AloneItLeavesTheQueryUnansweredForTheWholeWait) {
    // The short wait bounds how long this test runs, since the decoy must not end the wait.
    waitBriefly();
    server.on(zone1("2.0.0.127"), [decoy = GetParam().decoy](auto query) {
        return std::vector<FakeDnsResponder::Datagram>{decoy(query)};
    });
    CDNSClient::MessageQueries message;
    const auto start = std::chrono::steady_clock::now();
    // The overload taking MessageQueries also reports what happened to the name server for the
    // message.
    EXPECT_EQ(dnsClient->queryZone("127.0.0.2", 0, message), -1);
    // Measured on a steady clock, so a system clock change cannot make the wait look longer or
    // shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kWait) << "waited on after the decoy";
    // silentNameServer holds the server's text address, and is set only when the wait ran out.
    EXPECT_EQ(message.silentNameServer, "127.0.0.1") << "no answer came: the server is silent";
}

INSTANTIATE_TEST_SUITE_P(Cases, DnsDecoys, ::testing::ValuesIn(kDecoys),
                         [](const auto &info) { return std::string(info.param.name); });

// All eight decoys come first and the real answer 50 ms after them; the client must drop each
// decoy and still return 2 from the answer.
TEST_F(DnsClientTest, DecoysAreDroppedAndTheAnswerBehindThemCounts) {
    server.on(zone1("2.0.0.127"), [](auto query) {
        std::vector<FakeDnsResponder::Datagram> datagrams;
        for (const auto &c : kDecoys)
            datagrams.push_back(c.decoy(query));
        // The third field is the delay before the datagram is sent, giving the decoys time to
        // reach the client first.
        datagrams.push_back({listedBytes(query, 2), false, 50ms});
        return datagrams;
    });
    CDNSClient::MessageQueries message;
    EXPECT_EQ(dnsClient->queryZone("127.0.0.2", 0, message), 2);
    EXPECT_FALSE(message.silentNameServer);
}

// If each decoy started the wait afresh, an answer 60 ms after the previous datagram would always
// be in time; a result of -1 proves the 200 ms is counted from the query.
TEST_F(DnsClientTest, DecoysDoNotLengthenTheWait) {
    // A decoy every 60 ms, the answer only after the wait of 200 ms is over: however late the
    // responder runs, the answer cannot come within the one wait of the query.
    waitBriefly();
    server.on(zone1("2.0.0.127"), [](auto query) {
        std::vector<FakeDnsResponder::Datagram> datagrams;
        for (int i = 0; i < 6; ++i)
            datagrams.push_back({with(listedBytes(query, 9), 1, 0x40), false, 60ms});
        // With seven 60 ms steps the answer is due at 420 ms at the earliest, more than twice the
        // 200 ms wait.
        datagrams.push_back({listedBytes(query, 2), false, 60ms});
        return datagrams;
    });
    CDNSClient::MessageQueries message;
    EXPECT_EQ(dnsClient->queryZone("127.0.0.2", 0, message), -1);
    EXPECT_EQ(message.silentNameServer, "127.0.0.1");
}

TEST_F(DnsClientTest, ZoneOneAndZoneTwoAskTheirOwnSuffix) {
    server.on(zone1("4.3.2.1"), withCode(3));
    server.on(zone2("4.3.2.1"), listedAs(7));
    // A name error on zone one gives 0, and the second suffix is queried separately and gives its
    // own listing of 7.
    EXPECT_EQ(query("1.2.3.4", 0), 0);
    EXPECT_EQ(query("1.2.3.4", 1), 7);
    const auto asked = server.queries();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].name, zone1("4.3.2.1"));
    EXPECT_EQ(asked[1].name, zone2("4.3.2.1"));
    // IDs 2 then 3 confirm one query per call on a fresh client, with no retries in between.
    EXPECT_EQ(asked[0].id, 2);
    EXPECT_EQ(asked[1].id, 3);
}

TEST_F(DnsClientTest, NameServerTestAsksTheGivenServerThenTheStoredOneAgain) {
    // A second responder on another loopback address, answering every name with a name error.
    FakeDnsResponder tested("127.0.0.3");
    tested.fallback(withCode(3));
    // A client whose port is the tested server's; the store still names 127.0.0.1.
    ScopedProcessObject<CDNSClient> testedPort(dnsClient, tested.port(), waitLimit());
    // A name error counts as a working server: testNameServer is true for a usable answer whatever
    // the listing.
    EXPECT_TRUE(dnsClient->testNameServer("127.0.0.3"));
    ASSERT_EQ(tested.queries().size(), 1u);
    EXPECT_EQ(tested.queries()[0].name, zone1("2.0.0.127"));
    EXPECT_EQ(tested.queries()[0].id, 2);
    // After a test the loaded-server flag is clear, so the next ordinary query reads the stored
    // server again.
    EXPECT_FALSE(dnsClient->nameServerLoaded);

    // The next query goes to the stored 127.0.0.1 (silent at this port), not to 127.0.0.3.
    EXPECT_EQ(query("10.0.0.1", 0), -1);
    EXPECT_EQ(dnsClient->getNameServerText(), "127.0.0.1");
    EXPECT_EQ(tested.queries().size(), 1u);

    EXPECT_TRUE(dnsClient->testNameServer("127.0.0.3"));
    ASSERT_EQ(tested.queries().size(), 2u);
    // ID 4 here follows the test's 2 and the query's 3.
    EXPECT_EQ(tested.queries()[1].id, 4) << "tests and queries share one ID sequence";
}

TEST_F(DnsClientTest, NameServerTestAnswers) {
    // fallback answers any name not set with on(); each call replaces the previous behaviour.
    server.fallback(withCode(3));
    EXPECT_TRUE(dnsClient->testNameServer("127.0.0.1"));
    server.fallback(withCode(2));
    EXPECT_FALSE(dnsClient->testNameServer("127.0.0.1"));
    // An empty Reply leaves every query unanswered; the short wait set next keeps the failing test
    // quick.
    server.fallback({});
    waitBriefly();
    EXPECT_FALSE(dnsClient->testNameServer("127.0.0.1"));
}

// Shows the client caches the server it loaded: storing a new address has no effect until
// nameServerLoaded is cleared.
TEST_F(DnsClientTest, NewStoredServerIsReadAfterTheFlagIsCleared) {
    server.fallback(withCode(3));
    EXPECT_EQ(query("10.0.0.1", 0), 0);
    FakeDnsResponder moved("127.0.0.4");
    moved.fallback(listedAs(2));
    ScopedProcessObject<CDNSClient> movedClient(dnsClient, moved.port(), waitLimit());
    storeNameServer("127.0.0.4");
    EXPECT_EQ(query("10.0.0.1", 0), 2);
    storeNameServer("127.0.0.1");
    EXPECT_EQ(query("10.0.0.1", 0), 2) << "the loaded server is kept until the flag is cleared";
    dnsClient->nameServerLoaded = false;
    EXPECT_EQ(query("10.0.0.1", 0), -1);
}

// Without a fixture: a reserved but unbound port makes the send be refused, which must end the
// query without waiting.
TEST(DnsClientRefused, ClosedPortEndsTheQueryAtOnceAndCountsAsNoAnswer) {
    TempWorkDir dir;
    ScopedProcessObject<CDatabase> database{theDatabase};
    storeNameServer("127.0.0.1");
    const ReservedPort closed; // nothing is bound there: a datagram is refused
    // Twenty seconds would make a test that waited obvious; the refusal has to return long before.
    constexpr auto kLongWait = 20s;
    ScopedProcessObject<CDNSClient> client{dnsClient, closed.number(), kLongWait};
    CDNSClient::MessageQueries message;
    EXPECT_EQ(dnsClient->queryZone("10.0.0.1", 0, message), -1);
    // Only a wait that ran out notes the name server as silent.
    EXPECT_FALSE(message.silentNameServer) << "a refusal costs no wait, so it is asked again";
}

TEST(DnsClientStore, NewStoreNamesServerZeroWhichNeverAnswers) {
    TempWorkDir dir;
    ScopedProcessObject<CDatabase> database{theDatabase};
    FakeDnsResponder silent;
    // The 50 ms wait keeps the unanswered query short.
    ScopedProcessObject<CDNSClient> client{dnsClient, silent.port(), 50ms};
    EXPECT_EQ(dnsClient->queryZone("10.0.0.1", 0), -1);
    EXPECT_EQ(dnsClient->getNameServerText(), "0.0.0.0");
}

TEST(DnsClientStore, NoStoreCountsAsServerZero) {
    FakeDnsResponder silent;
    ScopedProcessObject<CDNSClient> client{dnsClient, silent.port(), 50ms};
    EXPECT_EQ(dnsClient->queryZone("10.0.0.1", 0), -1);
    EXPECT_EQ(dnsClient->getNameServerText(), "0.0.0.0");
}

// A state byte for setSwitches, the expected zone-one and zone-two flags, and the on/off status
// shown to the user.
struct SwitchCase {
    const char *name;
    std::uint8_t state;
    bool zone1, zone2, shownOn;
};

class DnsSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(DnsSwitches, FollowStateBits) {
    RecordingUi ui;
    // The client is built with its defaults here; only setSwitches is exercised, and no query is
    // sent.
    ScopedProcessObject<CDNSClient> client{dnsClient};
    // Bit 0x02 turns on zone one and 0x04 zone two; bit 0x01 alone leaves both off, as the cases
    // show.
    dnsClient->setSwitches(GetParam().state);
    EXPECT_EQ(dnsblZone1On.load(), GetParam().zone1);
    EXPECT_EQ(dnsblZone2On.load(), GetParam().zone2);
    // Each setSwitches call records exactly one status in the UI: on when either list is on.
    EXPECT_EQ(ui.dnsblStatus(), std::vector<bool>{GetParam().shownOn});
}

INSTANTIATE_TEST_SUITE_P(Cases, DnsSwitches,
                         ::testing::Values(SwitchCase{"both_off", 0x00, false, false, false},
                                           SwitchCase{"bayes_bit_alone", 0x01, false, false, false},
                                           SwitchCase{"first", 0x02, true, false, true},
                                           SwitchCase{"second", 0x04, false, true, true},
                                           SwitchCase{"both", 0x07, true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the parser's block-list check

class BlockListCheck : public DnsClientTest {
protected:
    // Every name is answered with a name error unless a test scripts it otherwise, so unscripted
    // addresses count as not listed.
    BlockListCheck() {
        server.fallback(withCode(3));
        auto use = emailParser->use();
        use.parse("Received: from a (a [10.0.0.1]) by b\r\n"
                  "Received: from c (c [10.0.0.2]) by d\r\n"
                  "Received: from e (e [10.0.0.3]) by f\r\n\r\n");
    }
    // Sets the switches through the client, the same path as DnsSwitches checks.
    void switches(std::uint8_t state) { dnsClient->setSwitches(state); }
    // The names the responder received, in arrival order, for comparing whole query sequences.
    std::vector<std::string> asked() const {
        std::vector<std::string> names;
        for (const auto &q : server.queries())
            names.push_back(q.name);
        return names;
    }

    // Declared after the base class's members, so the database and client exist before the parser
    // and its header and address lists are set up.
    ScopedProcessObject<CEmailParser> parser{emailParser};
    ScopedProcessObject<std::vector<std::string>> headers{receivedHeaders};
    ScopedProcessObject<std::vector<std::string>> ips{receivedIPs};
};

TEST_F(BlockListCheck, AsksLastAddressFirstAndStopsAtTheFirstListed) {
    server.on(zone1("2.0.0.10"), listedAs(2));
    switches(STATE_DNSBL1);
    EXPECT_TRUE(emailParser->use().checkDNSBL());
    EXPECT_EQ(asked(), (std::vector<std::string>{zone1("3.0.0.10"), zone1("2.0.0.10")}));
}

// Zone one lists none of the three addresses, so all three are asked there before zone two starts
// from the last address again.
TEST_F(BlockListCheck, SecondListAskedOnlyAfterTheFirstListedNone) {
    server.on(zone2("1.0.0.10"), listedAs(10));
    switches(STATE_DNSBL1 | STATE_DNSBL2);
    EXPECT_TRUE(emailParser->use().checkDNSBL());
    EXPECT_EQ(asked(),
              (std::vector<std::string>{zone1("3.0.0.10"), zone1("2.0.0.10"), zone1("1.0.0.10"),
                                        zone2("3.0.0.10"), zone2("2.0.0.10"), zone2("1.0.0.10")}));
}

// Zone one is off, so only zone-two names are asked, and with none listed the check is false.
TEST_F(BlockListCheck, OnlyTheSwitchedOnListIsAsked) {
    switches(STATE_DNSBL2);
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    EXPECT_EQ(asked(),
              (std::vector<std::string>{zone2("3.0.0.10"), zone2("2.0.0.10"), zone2("1.0.0.10")}));
}

TEST_F(BlockListCheck, NoAnswerAndErrorsCountAsNotListed) {
    // The server failure comes back at once and sets the short wait for the next query, which the
    // next script entry leaves unanswered.
    server.on(zone1("3.0.0.10"), thenBriefly(withCode(2)));
    server.on(zone1("2.0.0.10"), {});
    server.on(zone1("1.0.0.10"), listedAs(2));
    switches(STATE_DNSBL1);
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    // An error answer leaves the name server asked for the next address; its silence ends the
    // message's queries, the last address counting as not listed.
    EXPECT_EQ(asked(), (std::vector<std::string>{zone1("3.0.0.10"), zone1("2.0.0.10")}));
}

// No list is on: the check is false and not one datagram is sent.
TEST_F(BlockListCheck, BothSwitchesOffAskNothing) {
    switches(0);
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    EXPECT_TRUE(asked().empty());
}

// The switches are read before each query, not once per check, so a change during a wait applies
// to the next address.
TEST_F(BlockListCheck, SwitchesChangeWhileAQueryWaitsAndTheNextQueryFollowsThem) {
    switches(STATE_DNSBL1);
    // hold() keeps the responder from answering until release(), so the check's first query is
    // pending while the switches change.
    server.hold(); // the name server has the first query but does not answer yet
    std::atomic<bool> checked{false};
    bool listed = true;
    // Runs the check on its own thread because it blocks inside the held query.
    std::thread serverThread([&] {
        listed = emailParser->use().checkDNSBL();
        checked = true;
    });
    // Waiting for the responder to record the query ensures the switches change only after the
    // query went out.
    ASSERT_TRUE(server.waitForQueries(1));
    switches(0);
    EXPECT_FALSE(checked) << "the switches were set while the query waited";
    EXPECT_FALSE(dnsblZone1On);
    EXPECT_EQ(ui.dnsblStatus().back(), false);
    // After release the query gets its name-error answer; the check then finds zone one off and
    // asks no more.
    server.release();
    serverThread.join();
    EXPECT_FALSE(listed);
    EXPECT_EQ(asked(), std::vector<std::string>{zone1("3.0.0.10")})
        << "the list switched off is not asked for the remaining addresses";
}

// Seven addresses and both lists would be fourteen queries; silence from the server ends the whole
// message after the first.
TEST_F(BlockListCheck, SilentNameServerCostsOneWaitPerMessage) {
    server.fallback({});
    waitBriefly();
    {
        auto use = emailParser->use();
        std::string head;
        for (int i = 1; i <= 7; ++i)
            head += "Received: from h (h [10.0.0." + std::to_string(i) + "]) by mx\r\n";
        use.parse(head + "\r\n");
        ASSERT_EQ(use.receivedIPs().size(), 7u);
    }
    switches(STATE_DNSBL1 | STATE_DNSBL2);
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    // Nothing answered the query: only the name server's own record shows that it came.
    EXPECT_TRUE(server.waitForQueries(1));
    EXPECT_EQ(asked(), std::vector<std::string>{zone1("7.0.0.10")})
        << "the rest of the message counts as not listed without a query";
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    EXPECT_TRUE(server.waitForQueries(2));
    EXPECT_EQ(asked(), (std::vector<std::string>{zone1("7.0.0.10"), zone1("7.0.0.10")}))
        << "the next message asks again";
}

namespace {

// One outcome case: scripted replies by name, the lookUpDNSBL outcome expected, and how many
// queries the responder must have seen.
struct OutcomeCase {
    const char *name;
    std::map<std::string, FakeDnsResponder::Reply> script; // else: not listed (name error)
    DNSBLOutcome expected;
    std::size_t asked;
};

} // namespace

class BlockListOutcome : public BlockListCheck,
                         public ::testing::WithParamInterface<OutcomeCase> {};

// Only zone one is on here, so at most three queries go out.
TEST_P(BlockListOutcome, TellsNotListedFromUnanswered) {
    for (const auto &[name, reply] : GetParam().script)
        server.on(name, reply);
    // The last address is asked first: unanswered, it waits briefly.
    if (const auto first = GetParam().script.find(zone1("3.0.0.10"));
        first != GetParam().script.end() && !first->second)
        waitBriefly();
    switches(STATE_DNSBL1);
    EXPECT_EQ(emailParser->use().lookUpDNSBL(), GetParam().expected);
    // A query left unanswered may still be on its way into the name server's record.
    EXPECT_TRUE(server.waitForQueries(GetParam().asked));
    EXPECT_EQ(asked().size(), GetParam().asked);
}

// A default-constructed Reply is empty, which the responder treats as staying silent.
const FakeDnsResponder::Reply kSilent;

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockListOutcome,
    ::testing::Values(
        OutcomeCase{"all_answered_none_listed", {}, DNSBLOutcome::NotListed, 3},
        OutcomeCase{"one_listed", {{zone1("2.0.0.10"), listedAs(2)}}, DNSBLOutcome::Listed, 2},
        OutcomeCase{"silent", {{zone1("3.0.0.10"), kSilent}}, DNSBLOutcome::Unanswered, 1},
        // The first address was answered, the second not, the third was then not asked.
        OutcomeCase{"answered_then_silent",
                    {{zone1("3.0.0.10"), thenBriefly(withCode(3))}, {zone1("2.0.0.10"), kSilent}},
                    DNSBLOutcome::Unanswered,
                    2},
        OutcomeCase{
            "one_server_failure", {{zone1("1.0.0.10"), withCode(2)}}, DNSBLOutcome::Unanswered, 3},
        OutcomeCase{"listed_after_a_failure",
                    {{zone1("3.0.0.10"), withCode(2)}, {zone1("2.0.0.10"), listedAs(4)}},
                    DNSBLOutcome::Listed,
                    2}),
    [](const auto &info) { return std::string(info.param.name); });

// No Received header means no address to ask: NotListed without a single query, even with both
// lists on.
TEST_F(BlockListCheck, NoAddressIsNotListed) {
    auto use = emailParser->use();
    use.parse("Subject: no relays\r\n\r\n");
    switches(STATE_DNSBL1 | STATE_DNSBL2);
    EXPECT_EQ(use.lookUpDNSBL(), DNSBLOutcome::NotListed);
    EXPECT_TRUE(asked().empty());
}

// lookUpDNSBL only reports Unanswered; the note in ErrorLog.txt comes from checkDNSBL.
TEST_F(BlockListCheck, OnlyTheRatingsCheckNotesASilentNameServer) {
    server.fallback({});
    waitBriefly();
    switches(STATE_DNSBL1);
    EXPECT_EQ(emailParser->use().lookUpDNSBL(), DNSBLOutcome::Unanswered);
    // The log is still empty after the lookup, so lookUpDNSBL writes no note.
    EXPECT_EQ(TempWorkDir::readFile("ErrorLog.txt"), "") << "the block-list test tells the user";
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    EXPECT_NE(TempWorkDir::readFile("ErrorLog.txt")
                  .find("The name server 127.0.0.1 did not answer a block-list query: the block "
                        "lists count as not listed"),
              std::string::npos);
}

// Needs a work directory for ErrorLog.txt but no database, responder or query: the note is written
// directly.
TEST(SilentNameServerNote, OncePerSessionAndNameServer) {
    TempWorkDir dir;
    CDNSClient client;
    // Counts the notes naming one server; searching from at + 1 finds each later start of the
    // text.
    const auto notes = [](const std::string &server) {
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        const std::string note = "The name server " + server + " did not answer";
        int count = 0;
        for (auto at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            ++count;
        return count;
    };
    // A session starts with no server noted, so the first note per server is written.
    client.beginSession();
    client.noteSilentNameServer("127.0.0.9");
    // The repeat for the same server in the same session writes nothing.
    client.noteSilentNameServer("127.0.0.9");
    client.noteSilentNameServer("127.0.0.8");
    EXPECT_EQ(notes("127.0.0.9"), 1);
    EXPECT_EQ(notes("127.0.0.8"), 1);
    client.beginSession();
    client.noteSilentNameServer("127.0.0.9");
    EXPECT_EQ(notes("127.0.0.9"), 2) << "the next session notes it again";
    EXPECT_EQ(notes("127.0.0.8"), 1);
}

// Every prefix of a CNAME-then-A answer with ANCOUNT 2 and TC clear: before the count is readable
// the result is -1, after it 0, since the A record is whole only in the full datagram.
TEST(JudgeResponseBounds, EveryCutOfAListedAnswer) {
    const Bytes query = {0x00, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x01, 0x00, 0x01};
    const Bytes full = response(query, 0, 2,
                                concat({record(kPointerToQuestion, 5, {0x01, 0x62, 0x00}),
                                        record({0x01, 0x62, 0x00}, 1, {127, 0, 0, 2})}));
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        // Puts the cut length into any failure message, so a failing prefix is named.
        SCOPED_TRACE(cut);
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        // A header without its answer count is no usable answer; a cut that loses the A
        // record leaves answers that list nothing.
        EXPECT_EQ(CDNSClient::judgeResponse(part, query.size()), cut < 8 ? -1 : 0);
    }
    EXPECT_EQ(CDNSClient::judgeResponse(full, query.size()), 2);
}

// ---------------------------------------------------------------- what an answer tells

namespace {

// A one-record answer holding any address, for the answer kinds judged by their four octets.
FakeDnsResponder::Reply answeredWith(std::array<std::uint8_t, 4> address) {
    return answer([address](auto query) {
        return response(query, 0, 1,
                        record(kPointerToQuestion, 1, Bytes(address.begin(), address.end())));
    });
}

// The reply, the expected queryZone result, and whether the answer must be flagged as a refusal in
// MessageQueries.
struct KindCase {
    const char *name;
    std::function<FakeDnsResponder::Reply()> reply;
    int expected;
    bool refused;
};

} // namespace

// All cases get an answer, so the client is rebuilt with the long waitLimit() wait as the only one
// in force.
class DnsAnswerKinds : public DnsClientTest, public ::testing::WithParamInterface<KindCase> {
protected:
    // Every case is answered: a late answer on a busy machine must still count.
    DnsAnswerKinds() { dnsClient.construct(server.port(), waitLimit()); }
};

// An answer of any kind is not silence and not an unsent query; refused is set only for the four
// 127.255.255.x answers from 252 to 255.
TEST_P(DnsAnswerKinds, ResultAndRefusal) {
    server.on(zone1("2.0.0.127"), GetParam().reply());
    CDNSClient::MessageQueries message;
    EXPECT_EQ(dnsClient->queryZone("127.0.0.2", 0, message), GetParam().expected);
    EXPECT_EQ(message.refused, GetParam().refused);
    EXPECT_FALSE(message.silentNameServer) << "an answer came";
    EXPECT_FALSE(message.unsent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DnsAnswerKinds,
    ::testing::Values(KindCase{"listed", [] { return listedAs(2); }, 2, false},
                      KindCase{"not_listed", [] { return withCode(3); }, 0, false},
                      KindCase{"typing_error_in_the_zone",
                               [] {
                                   // Refused answers count as not listed (0) but are flagged
                                   // refused, so they can be told apart from a plain name error.
                                   return answeredWith({127, 255, 255, 252});
                               },
                               0, true},
                      KindCase{"refusal_253",
                               [] {
                                   return answeredWith({127, 255, 255, 253});
                               },
                               0, true},
                      KindCase{"public_resolver",
                               [] {
                                   return answeredWith({127, 255, 255, 254});
                               },
                               0, true},
                      KindCase{"too_many_queries",
                               [] {
                                   return answeredWith({127, 255, 255, 255});
                               },
                               0, true},
                      KindCase{"below_the_refusals",
                               [] {
                                   // 251 is below the refused range: not listed and not flagged.
                                   return answeredWith({127, 255, 255, 251});
                               },
                               0, false},
                      KindCase{"outside_127",
                               [] {
                                   return answeredWith({10, 0, 0, 2});
                               },
                               0, false},
                      KindCase{"server_failure", [] { return withCode(2); }, -1, false},
                      KindCase{"name_server_refused", [] { return withCode(5); }, -1, false},
                      KindCase{"truncated_without_records",
                               [] {
                                   return answer([](auto query) {
                                       // Flags 0x83 add TC to QR and RD; a truncated answer with
                                       // no records tells nothing, so -1 with no refusal flag.
                                       return with(response(query, 0, 0), 2, 0x83);
                                   });
                               },
                               -1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The echoed query arrives first and has QR clear; the client must skip it and take the listing
// that follows.
TEST_F(DnsClientTest, EchoedQueryIsPassedOverForTheAnswerBehindIt) {
    dnsClient.construct(server.port(), waitLimit());
    server.on(zone1("2.0.0.127"), [](auto query) {
        return std::vector<FakeDnsResponder::Datagram>{{Bytes(query.begin(), query.end())},
                                                       {listedBytes(query, 2)}};
    });
    EXPECT_EQ(query("127.0.0.2", 0), 2);
}

// ---------------------------------------------------------------- a query that cannot go out

class UnsentQueries : public BlockListCheck {
protected:
    // The limited broadcast address: the system refuses to send to it, nothing leaves.
    UnsentQueries() {
        storeNameServer("255.255.255.255");
        // A new client has loaded no server, so the broadcast address just stored is read on the
        // first query.
        dnsClient.construct(server.port(), waitLimit());
        // Starts a session so the once-per-session note of an unsent query can be counted from
        // zero.
        dnsClient->beginSession();
    }
    // Counts occurrences of part in text, starting each later search one past the previous match.
    static std::size_t count(const std::string &text, const std::string &part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

// A send failure ends the query without a wait, so silence is not reported; unsent carries the
// server and its Winsock error instead.
TEST_F(UnsentQueries, EndAtOnceAndAreNotASilentNameServer) {
    CDNSClient::MessageQueries message;
    EXPECT_EQ(dnsClient->queryZone("10.0.0.1", 0, message), -1);
    EXPECT_FALSE(message.silentNameServer) << "no wait was spent";
    ASSERT_TRUE(message.unsent);
    EXPECT_EQ(message.unsent->nameServer, "255.255.255.255");
    EXPECT_EQ(message.unsent->error, winsock::WSAEACCES);
    // testNameServer is false too, since no answer could come.
    EXPECT_FALSE(dnsClient->testNameServer("255.255.255.255"));
}

TEST_F(UnsentQueries, AreNotedOnceASessionWithTheirWinsockError) {
    // Three checks in one session, plus a lookup in between, must produce only one note of the
    // unsent query.
    switches(STATE_DNSBL1 | STATE_DNSBL2);
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    EXPECT_EQ(emailParser->use().lookUpDNSBL(), DNSBLOutcome::Unanswered);
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    const std::string log = TempWorkDir::readFile("ErrorLog.txt");
    EXPECT_EQ(count(log, "A block-list query could not be sent to the name server "
                         "255.255.255.255: the block lists count as not listed"),
              1u)
        << log;
    // The Winsock error text is written once along with the note, not once per failed query.
    EXPECT_EQ(count(log, "Winsock Error: 10013 -- WSAEACCES, [10013] Permission denied"), 1u)
        << log;
    // An unsent query is never reported as a silent name server.
    EXPECT_EQ(log.find("did not answer"), std::string::npos) << log;
    // A new session resets the note, so the next failure is logged again.
    dnsClient->beginSession();
    EXPECT_FALSE(emailParser->use().checkDNSBL());
    EXPECT_EQ(count(TempWorkDir::readFile("ErrorLog.txt"), "could not be sent"), 2u)
        << "the next session notes it again";
}

// ---------------------------------------------------------------- what the look-ups tell

namespace {

// Scripted replies and the lookUpDNSBL outcome expected with both lists on.
struct RefusalCase {
    const char *name;
    std::map<std::string, FakeDnsResponder::Reply> script; // else: not listed (name error)
    DNSBLOutcome expected;
};

} // namespace

class BlockListRefusals : public BlockListCheck, public ::testing::WithParamInterface<RefusalCase> {
protected:
    // Rebuilds the client with the long wait, as every case here is answered.
    BlockListRefusals() { dnsClient.construct(server.port(), waitLimit()); }
};

// checkDNSBL is true only for Listed; Refused, Unanswered and NotListed all give false.
TEST_P(BlockListRefusals, AreToldApartAndCountAsNotListed) {
    for (const auto &[name, reply] : GetParam().script)
        server.on(name, reply);
    switches(STATE_DNSBL1 | STATE_DNSBL2);
    EXPECT_EQ(emailParser->use().lookUpDNSBL(), GetParam().expected);
    EXPECT_EQ(emailParser->use().checkDNSBL(), GetParam().expected == DNSBLOutcome::Listed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockListRefusals,
    ::testing::Values(RefusalCase{"first_list_refuses",
                                  {{zone1("3.0.0.10"), answeredWith({127, 255, 255, 254})},
                                   {zone1("2.0.0.10"), answeredWith({127, 255, 255, 254})},
                                   {zone1("1.0.0.10"), answeredWith({127, 255, 255, 254})}},
                                  DNSBLOutcome::Refused},
                      RefusalCase{"second_list_refuses_one",
                                  {{zone2("2.0.0.10"), answeredWith({127, 255, 255, 255})}},
                                  DNSBLOutcome::Refused},
                      RefusalCase{"listed_after_a_refusal",
                                  {{zone1("3.0.0.10"), answeredWith({127, 255, 255, 254})},
                                   {zone2("1.0.0.10"), listedAs(2)}},
                                  DNSBLOutcome::Listed},
                      RefusalCase{"name_server_refuses",
                                  {{zone1("3.0.0.10"), withCode(5)}},
                                  DNSBLOutcome::Unanswered},
                      RefusalCase{"answer_outside_127",
                                  {{zone1("3.0.0.10"), answeredWith({10, 0, 0, 2})}},
                                  DNSBLOutcome::NotListed}),
    [](const auto &info) { return std::string(info.param.name); });
