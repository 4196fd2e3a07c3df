#pragma once
// A scripted DNS name server for tests: a UDP socket on a loopback address (127.0.0.x) at a
// port of the system's choosing, answering each query by the script entry of its name.
// Every query is recorded (its name and ID) before it is answered.

#include "tests/support/WaitLimit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

class FakeDnsResponder {
public:
    /// One datagram sent back; `fromOtherPort` sends it from a second socket of the same
    /// address (a sender that is not the name server); `after` is how long the responder
    /// waits before sending it, counted from the datagram before it (or the query).
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        bool fromOtherPort = false;
        std::chrono::milliseconds after{0};
    };
    /// Builds the datagrams for one query (none: the server stays silent).
    using Reply = std::function<std::vector<Datagram>(std::span<const std::uint8_t> query)>;

    struct Query {
        std::string name; ///< dotted, as asked
        std::uint16_t id = 0;
    };

    explicit FakeDnsResponder(const std::string &address = "127.0.0.1");
    ~FakeDnsResponder();
    FakeDnsResponder(const FakeDnsResponder &) = delete;
    FakeDnsResponder &operator=(const FakeDnsResponder &) = delete;

    std::uint16_t port() const { return m_port; }
    /// The dotted quad the responder is bound to.
    const std::string &address() const { return m_address; }
    /// Answers queries for `name` with `reply`; names without an entry get `fallback`.
    void on(const std::string &name, Reply reply);
    void fallback(Reply reply);

    /// Holds every answer back until release() (or the responder's end): a name server that
    /// has the query but has not answered yet. Queries are still recorded as they come in.
    void hold();
    void release();

    std::vector<Query> queries() const;
    /// Waits until `count` queries have come in, at most `limit`.
    bool waitForQueries(std::size_t count, std::chrono::milliseconds limit = waitLimit()) const;

    /// The query's name decoded from its labels ("" when it is damaged).
    static std::string queryName(std::span<const std::uint8_t> query);

private:
    void serve();

    std::string m_address;
    int m_socket = -1;
    int m_otherSocket = -1;
    int m_wakeRead = -1, m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Reply> m_script;
    Reply m_fallback;
    std::vector<Query> m_queries;
    bool m_held = false;
    bool m_stopping = false;
    std::thread m_thread;
};
