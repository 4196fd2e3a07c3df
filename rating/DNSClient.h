#pragma once
// The DNS block-list client: asks an ordinary name server over UDP whether an IPv4 address is
// listed in one of two block-list zones, keeps the two block-list switches and tests a
// name-server address for the settings dialog.

#include "platform/ProcessObject.h"
#include "platform/UdpSocket.h"
#include "store/DatabaseFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Block list 1: the Spamhaus SBL-XBL list.
inline constexpr std::string_view DNSBL_ZONE1_SUFFIX = ".sbl-xbl.spamhaus.org";
/// Block list 2: SpamCop's list (the SORBS list it replaces was switched off in 2024).
inline constexpr std::string_view DNSBL_ZONE2_SUFFIX = ".bl.spamcop.net";
/// The address that block lists keep listed for tests.
inline constexpr std::string_view NAME_SERVER_TEST_ADDRESS = "127.0.0.2";

/// Which block lists are asked; written only by CDNSClient::setSwitches, read without a lock.
extern std::atomic<bool> dnsblZone1On;
extern std::atomic<bool> dnsblZone2On;

class CDNSClient {
public:
    static constexpr std::size_t kBufferSize = 512;
    static constexpr std::uint16_t kDefaultPort = 53;
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    /// `port` and `wait` are the name server's port and the longest wait for its answer.
    explicit CDNSClient(std::uint16_t port = kDefaultPort,
                        std::chrono::milliseconds wait = kDefaultWait);
    ~CDNSClient();
    CDNSClient(const CDNSClient &) = delete;
    CDNSClient &operator=(const CDNSClient &) = delete;

    /// A query that could not be sent: to which name server, and the Winsock code of the
    /// failure.
    struct UnsentQuery {
        std::string nameServer;
        int error = 0;
    };
    /// What the queries for one message have learned: a name server that left a query
    /// unanswered for the whole wait is not asked again for that message, so a message costs
    /// at most one wait. Datagrams that are not the answer do not count as one.
    struct MessageQueries {
        std::optional<std::string> silentNameServer;
        /// The last query that could not be sent; it cost no wait.
        std::optional<UnsentQuery> unsent;
        /// A block list answered with its refusal (127.255.255.252 to .255: a query through a
        /// public resolver, too many queries, ...): not listed, but nothing was looked up.
        bool refused = false;
    };

    /// Looks the dotted-quad address up in zone 0 (block list 1) or any other zone (block
    /// list 2). Returns -1 for no usable answer, 0 for not listed, 1 to 255 (the last octet of
    /// the listed address) for listed.
    int queryZone(std::string_view address, int zone);
    /// The same as one of the queries for `message`: -1 at once, without a query, when the
    /// name server has already let one of them go unanswered.
    int queryZone(std::string_view address, int zone, MessageQueries &message);
    /// Sets the switches from bits STATE_DNSBL1 and STATE_DNSBL2 of the state byte and shows
    /// "DNSBL ON" when either is set, else "DNSBL OFF". Never waits for a running query.
    void setSwitches(std::uint8_t state);
    /// Returns true when a name server at `address` answers a query at all (listed or not);
    /// the stored name server is used again by the next query.
    bool testNameServer(const std::string &address);

    /// Makes `wait` the longest wait for an answer from the next query on. For tests: a query
    /// that is to go unanswered need not cost the wait that an answered one may need.
    void setWait(std::chrono::milliseconds wait) { m_wait = wait; }

    /// A POP3 session begins: each name server may be noted as silent once more.
    void beginSession();
    /// Records in the error log that `nameServer` left a message's query unanswered, once per
    /// session and name server.
    void noteSilentNameServer(const std::string &nameServer);
    /// Records in the error log that a query to `query.nameServer` could not be sent, with the
    /// failure's Winsock code and text, once per session and name server.
    void noteUnsentQuery(const UnsentQuery &query);

    /// Returns a.b.c.d reversed group by group as d.c.b.a.
    static std::string reverseAddress(std::string_view address);
    /// Returns the result of a response to a query of `queryLength` bytes, reading only the
    /// bytes of `response`: 0 for code 3, for no A record among the records it holds whole
    /// (whatever its count announces) or for a first A record outside 127.0.0.0/24; -1 for
    /// another error code, a header cut short, a malformed owner name or a truncated
    /// response (TC) without an A record held whole; else the last octet of the first A
    /// record.
    static int judgeResponse(std::span<const std::uint8_t> response, std::size_t queryLength);
    /// Returns whether `response` answers `query` (a whole query from its header on): the same
    /// ID, the response bit (QR) set, one question, and the query's question repeated after
    /// the header, its names equal without regard to case. A response cut short within the
    /// question answers nothing.
    static bool answersQuery(std::span<const std::uint8_t> response,
                             std::span<const std::uint8_t> query);

    /// Builds the query for `name` in queryBuf with the next ID. Returns its length, 0 when no
    /// query can carry the name (a label over 63 bytes, a name over 255).
    int buildQuery(std::string_view name);
    const std::array<std::uint8_t, kBufferSize> &getQueryBuf() const { return queryBuf; }
    /// Returns the name server that queries go to (as last loaded or set).
    std::string getNameServerText();

    /// False makes the next query read the name server from the store again.
    std::atomic<bool> nameServerLoaded{false};

private:
    void loadNameServer();
    void openSocket();
    /// True the first time in a session that `nameServer` is put on `noted`.
    bool firstInSession(std::vector<std::string> &noted, const std::string &nameServer);
    int exchange(int queryLength, MessageQueries &message);

    std::array<std::uint8_t, kBufferSize> queryBuf{};
    std::array<std::uint8_t, kBufferSize> responseBuf{};
    std::size_t responseLength = 0;
    std::optional<UdpSocket> sock;
    sockaddr_in nameServerAddr{};
    std::string nameServerText;
    std::uint8_t dnsQueryId = 1;
    std::recursive_mutex dnsLock;
    std::uint16_t m_port;
    std::atomic<std::chrono::milliseconds> m_wait;
    /// The name servers noted silent, and those noted for a query not sent, in the current
    /// session.
    std::mutex m_notedLock;
    std::vector<std::string> m_notedSilent;
    std::vector<std::string> m_notedUnsent;
};

extern ProcessObject<CDNSClient> dnsClient;
