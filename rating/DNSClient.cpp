#include "rating/DNSClient.h"

#include "platform/Ascii.h"
#include "platform/ByteOrder.h"
#include "platform/Winsock.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/UiPorts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <stdexcept>

std::atomic<bool> dnsblZone1On{false};
std::atomic<bool> dnsblZone2On{false};
ProcessObject<CDNSClient> dnsClient;

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxLabel = 63, kMaxName = 255;
constexpr std::uint8_t kRcodeNameError = 3;
constexpr std::uint16_t kTypeA = 1;
/// In the third byte of the header: QR (a response) and TC (truncated).
constexpr std::uint8_t kFlagResponse = 0x80, kFlagTruncated = 0x02;

enum class NameRead { Whole, CutShort, Malformed };

/// Steps over an owner name: labels up to a zero byte, or up to a compression pointer, which
/// ends the name here (its target is not needed, so a pointer loop costs nothing).
NameRead skipName(ByteReader &reader) {
    for (;;) {
        const auto length = reader.u8();
        if (!length) return NameRead::CutShort;
        if (*length == 0) return NameRead::Whole;
        if ((*length & 0xC0) == 0xC0)
            return reader.u8().has_value() ? NameRead::Whole : NameRead::CutShort;
        if ((*length & 0xC0) != 0) // the two reserved label types
            return NameRead::Malformed;
        if (!reader.take(*length)) return NameRead::CutShort;
    }
}

/// What a response says: the query's result, and whether it is the block list's refusal.
struct Judgement {
    int result = -1;
    bool refused = false;
};

Judgement judge(std::span<const std::uint8_t> response, std::size_t queryLength) {
    if (response.size() < 4) return {};
    const std::uint8_t code = response[3] & 0x0F;
    if (code == kRcodeNameError) return {0};
    if (code != 0) return {};
    // A truncated response may have lost the listing: without an A record held whole it says
    // nothing of the address.
    const int nothingListed = (response[2] & kFlagTruncated) != 0 ? -1 : 0;
    ByteReader header(response, 6);
    const auto answers = header.be16();
    if (!answers) return {};
    // The question is the query's own, so the answers begin at the query's length. The count
    // is not trusted: the records judged are those the answer holds whole.
    ByteReader reader(response, queryLength);
    for (std::uint16_t i = 0; i < *answers; ++i) {
        const NameRead name = skipName(reader);
        if (name == NameRead::Malformed) return {};
        if (name == NameRead::CutShort) return {nothingListed};
        const auto type = reader.be16();
        const auto cls = reader.be16();
        const auto ttl = reader.take(4);
        const auto dataLength = reader.be16();
        if (!type || !cls || !ttl || !dataLength) return {nothingListed};
        const auto data = reader.take(*dataLength);
        if (!data) return {nothingListed};
        if (*type != kTypeA || data->size() != 4) continue;
        // Listings are answered within 127.0.0.0/24; other answers list nothing, and
        // 127.255.255.252 to .255 are the block list's refusal to look the name up (a query
        // through a public resolver, too many queries, ...).
        const auto &a = *data;
        if (a[0] == 127 && a[1] == 0 && a[2] == 0) return {a[3]};
        return {0, a[0] == 127 && a[1] == 255 && a[2] == 255 && a[3] >= 252};
    }
    return {nothingListed};
}

} // namespace

CDNSClient::CDNSClient(std::uint16_t port, std::chrono::milliseconds wait)
    : m_port(port), m_wait(wait) {
}

CDNSClient::~CDNSClient() = default;

std::string CDNSClient::reverseAddress(std::string_view address) {
    std::string reversed;
    std::size_t end = address.size();
    for (;;) {
        const auto dot = address.substr(0, end).rfind('.');
        if (dot == std::string_view::npos) return reversed.append(address.substr(0, end));
        reversed.append(address.substr(dot + 1, end - dot - 1)).push_back('.');
        end = dot;
    }
}

int CDNSClient::buildQuery(std::string_view name) {
    if (++dnsQueryId > 10) dnsQueryId = 2;
    queryBuf.fill(0);
    queryBuf[1] = dnsQueryId;
    queryBuf[2] = 0x01; // recursion desired
    queryBuf[5] = 1;    // QDCOUNT
    if (name.size() + 2 > kMaxName) return 0;
    std::size_t pos = kHeaderSize;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::size_t length = dot - start;
        if (length > kMaxLabel) return 0;
        queryBuf[pos++] = static_cast<std::uint8_t>(length);
        for (std::size_t i = start; i < dot; ++i)
            queryBuf[pos++] = static_cast<std::uint8_t>(name[i]);
        if (dot == name.size()) break;
        start = dot + 1;
    }
    pos += 1; // the zero byte that ends the name
    queryBuf[pos + 1] = kTypeA;
    queryBuf[pos + 3] = 1; // QCLASS IN
    return static_cast<int>(pos + 4);
}

int CDNSClient::judgeResponse(std::span<const std::uint8_t> response, std::size_t queryLength) {
    return judge(response, queryLength).result;
}

bool CDNSClient::answersQuery(std::span<const std::uint8_t> response,
                              std::span<const std::uint8_t> query) {
    if (query.size() < kHeaderSize || response.size() < query.size()) return false;
    if (response[0] != query[0] || response[1] != query[1]) return false;
    // The query itself, echoed back, is no answer.
    if ((response[2] & kFlagResponse) == 0) return false;
    if (loadBe16(&response[4]) != 1) return false;
    // Names compare without regard to case; length bytes, QTYPE and QCLASS hold no letters.
    const auto chars = [](std::span<const std::uint8_t> bytes) {
        return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    };
    const std::size_t questionLength = query.size() - kHeaderSize;
    return equalsNoCase(chars(response.subspan(kHeaderSize, questionLength)),
                        chars(query.subspan(kHeaderSize)));
}

void CDNSClient::loadNameServer() {
    std::array<std::uint8_t, 4> address{};
    if (!theDatabase || !theDatabase->readNameServerIP(address)) address = {};
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    nameServerText = text;
    nameServerLoaded = true;
}

void CDNSClient::openSocket() {
    sock.emplace();
    if (!sock->valid()) throw std::runtime_error("Unable to create client socket");
    nameServerAddr = {};
    nameServerAddr.sin_family = AF_INET;
    nameServerAddr.sin_addr.s_addr = inetAddr(nameServerText.c_str());
    nameServerAddr.sin_port = htons(m_port);
    if (!sock->setNonBlocking()) throw std::runtime_error("Unable to make socket non-blocking");
}

int CDNSClient::exchange(int queryLength, MessageQueries &message) {
    const std::span<const std::uint8_t> query(queryBuf.data(),
                                              static_cast<std::size_t>(queryLength));
    // Connected, so that a refusal (ICMP port unreachable) ends the wait at once. A query that
    // cannot go out (a broadcast address, no route) has nothing to wait for.
    if (!sock->connect(nameServerAddr) || !sock->send(query)) {
        message.unsent = UnsentQuery{nameServerText, WSAGetLastError()};
        return -1;
    }
    // One wait for the answer in all: stray or forged datagrams are dropped without
    // lengthening it.
    const auto deadline = std::chrono::steady_clock::now() + m_wait.load();
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero() || !sock->waitReadable(left)) break;
        sockaddr_in from{};
        const auto got = sock->receiveFrom(responseBuf, from);
        if (!got) return -1; // refused: the name server's host said so at once
        const bool fromNameServer = from.sin_addr.s_addr == nameServerAddr.sin_addr.s_addr &&
                                    from.sin_port == nameServerAddr.sin_port;
        if (!fromNameServer || !answersQuery(std::span(responseBuf.data(), *got), query)) continue;
        responseLength = *got;
        const Judgement judgement = judge(std::span(responseBuf.data(), responseLength),
                                          static_cast<std::size_t>(queryLength));
        message.refused = message.refused || judgement.refused;
        return judgement.result;
    }
    message.silentNameServer = nameServerText;
    return -1;
}

int CDNSClient::queryZone(std::string_view address, int zone) {
    MessageQueries alone;
    return queryZone(address, zone, alone);
}

int CDNSClient::queryZone(std::string_view address, int zone, MessageQueries &message) {
    int result = -1;
    const std::string reversed = reverseAddress(address);
    std::lock_guard lock(dnsLock);
    if (!nameServerLoaded) loadNameServer();
    // A name server that let this message's query go unanswered would let this one time out
    // too; not listed is what the wait would have given.
    if (nameServerText == message.silentNameServer) return -1;
    const std::string name =
        reversed + std::string(zone == 0 ? DNSBL_ZONE1_SUFFIX : DNSBL_ZONE2_SUFFIX);
    const int queryLength = buildQuery(name);
    responseBuf.fill(0);
    responseLength = 0;
    if (queryLength == 0) return -1;
    try {
        openSocket();
        result = exchange(queryLength, message);
    } catch (const std::runtime_error &error) {
        std::printf("Error%s\n", error.what());
        result = -1;
    }
    sock.reset();
    return result;
}

void CDNSClient::setSwitches(std::uint8_t state) {
    // No dnsLock: a query holds it through its whole wait, and the switches are atomics that
    // the next query reads.
    const bool zone1 = (state & STATE_DNSBL1) != 0;
    const bool zone2 = (state & STATE_DNSBL2) != 0;
    dnsblZone1On = zone1;
    dnsblZone2On = zone2;
    theMainFrame->setDNSBLStatus(zone1 || zone2);
}

bool CDNSClient::testNameServer(const std::string &address) {
    std::lock_guard lock(dnsLock);
    const std::string kept = nameServerText;
    nameServerText = address;
    nameServerLoaded = true;
    const int result = queryZone(NAME_SERVER_TEST_ADDRESS, 0);
    nameServerText = kept;
    nameServerLoaded = false;
    return result != -1;
}

void CDNSClient::beginSession() {
    std::lock_guard lock(m_notedLock);
    m_notedSilent.clear();
    m_notedUnsent.clear();
}

bool CDNSClient::firstInSession(std::vector<std::string> &noted, const std::string &nameServer) {
    std::lock_guard lock(m_notedLock);
    if (std::find(noted.begin(), noted.end(), nameServer) != noted.end()) return false;
    noted.push_back(nameServer);
    return true;
}

void CDNSClient::noteSilentNameServer(const std::string &nameServer) {
    if (!firstInSession(m_notedSilent, nameServer)) return;
    [[maybe_unused]] const CError noted(
        "The name server " + nameServer +
            " did not answer a block-list query: the block lists count as not listed for each "
            "message it leaves unanswered",
        "CDNSClient::queryZone", __LINE__, sourceFileName(__FILE__));
}

void CDNSClient::noteUnsentQuery(const UnsentQuery &query) {
    if (!firstInSession(m_notedUnsent, query.nameServer)) return;
    [[maybe_unused]] const CError noted(
        "A block-list query could not be sent to the name server " + query.nameServer +
            ": the block lists count as not listed for each message whose query cannot be "
            "sent",
        "CDNSClient::queryZone", "Winsock Error: ", query.error, winsockErrorText(query.error),
        __LINE__, sourceFileName(__FILE__));
}

std::string CDNSClient::getNameServerText() {
    std::lock_guard lock(dnsLock);
    return nameServerText;
}
