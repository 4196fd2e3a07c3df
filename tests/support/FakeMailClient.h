#pragma once
// A scripted mail client for tests: connects to a loopback port, sends command lines and reads
// replies with time limits, as a POP3 client would.

#include "platform/Socket.h"
#include "tests/support/WaitLimit.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class FakeMailClient {
public:
    FakeMailClient() = default;

    /// Connects to 127.0.0.x at `port`, trying again while the port refuses (a listener that
    /// is still starting), at most `limit`. Returns false when it could not connect.
    bool connect(std::uint16_t port, std::chrono::milliseconds limit = waitLimit(),
                 const std::string &address = "127.0.0.1");
    /// Sends raw bytes. Returns false when they could not all be sent.
    bool send(const std::string &bytes);
    /// Reads one line ending in CR LF (returned with it); nothing when the time ran out or the
    /// connection ended first.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = waitLimit());
    /// Reads a multi-line reply up to and including its CR LF "." CR LF (an error status line
    /// alone ends it); nothing on a time-out or close.
    std::optional<std::string> readMultiLine(std::chrono::milliseconds limit = waitLimit());
    /// Returns whether at least `count` bytes not yet handed out by a read have come within
    /// `limit`; they stay in `leftover`.
    bool waitForBytes(std::size_t count, std::chrono::milliseconds limit = waitLimit());
    /// Returns whether the peer closes the connection within `limit` (bytes that come first
    /// are kept in `leftover`).
    bool waitClosed(std::chrono::milliseconds limit = waitLimit());
    /// Bytes received but not yet handed out by a read.
    const std::string &leftover() const { return m_pending; }
    void close() { m_socket.close(); }

private:
    /// Receives more bytes until the deadline. Returns false on time-out or close.
    bool receiveMore(std::chrono::steady_clock::time_point deadline);

    Socket m_socket;
    std::string m_pending;
    bool m_closed = false;
};
