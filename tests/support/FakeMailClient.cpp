/*
 * Keeps one TCP socket and a buffer of bytes received but not yet handed out. Each read looks in
 * the buffer first and calls receiveMore only when what it needs is not there yet; receiveMore
 * waits on the socket until a shared deadline. Each public wait turns its limit into one deadline
 * at its start, so its repeated receives share the limit rather than each getting it anew. Once
 * the peer closes, m_closed stops any further receive until the next connect.
 */
#include "tests/support/FakeMailClient.h"

#include <algorithm>
#include <thread>

namespace {

// A deadline already passed becomes zero, so a late receive takes only what is readable right now.
std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? std::chrono::milliseconds(0) : left;
}

} // namespace

bool FakeMailClient::connect(std::uint16_t port, std::chrono::milliseconds limit,
                             const std::string &address) {
    const auto ip = parseIPv4(address);
    // Only addresses whose top byte is 127 are accepted.
    if (!ip || (*ip >> 24) != 127) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        m_socket = Socket::createTcp();
        if (m_socket.connect({*ip, port})) {
            // A new connection starts with an empty buffer and an open state, dropping what was
            // left from the last one.
            m_pending.clear();
            m_closed = false;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The listener may not be bound yet: try again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool FakeMailClient::send(const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = m_socket.send({bytes.data() + sent, bytes.size() - sent});
        // Zero or an error ends the send; a partial send goes on from where it stopped.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool FakeMailClient::receiveMore(std::chrono::steady_clock::time_point deadline) {
    // On a time-out the buffer and the closed state stay as they are.
    if (m_closed || m_socket.waitReadable(leftUntil(deadline)) != WaitResult::Ready) return false;
    char buffer[64 * 1024];
    const ssize_t n = m_socket.recv(buffer);
    // Zero bytes means the peer closed, and the flag makes later reads fail at once.
    if (n <= 0) {
        m_closed = true;
        return false;
    }
    m_pending.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> FakeMailClient::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (const auto end = m_pending.find("\r\n"); end != std::string::npos) {
            std::string line = m_pending.substr(0, end + 2);
            m_pending.erase(0, end + 2);
            return line;
        }
        if (!receiveMore(deadline)) return std::nullopt;
    }
}

std::optional<std::string> FakeMailClient::readMultiLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Where the search for the end marker goes on: only bytes that came since are looked at,
    // so a reply of many megabytes costs one pass.
    std::size_t searched = 0;
    for (;;) {
        const auto statusEnd = m_pending.find("\r\n");
        // A status line starting with "-" is an error reply, returned on its own without waiting
        // for the end marker.
        if (statusEnd != std::string::npos && m_pending.starts_with("-")) {
            std::string reply = m_pending.substr(0, statusEnd + 2);
            m_pending.erase(0, statusEnd + 2);
            return reply;
        }
        if (statusEnd != std::string::npos) {
            // The end marker may follow the status line's own CR LF directly.
            const auto end = m_pending.find("\r\n.\r\n", std::max(statusEnd, searched));
            if (end != std::string::npos) {
                std::string reply = m_pending.substr(0, end + 5);
                m_pending.erase(0, end + 5);
                return reply;
            }
            // The last four bytes are searched again next time, since a marker split across two
            // receives may start in them; for example, with 100 bytes pending the next search
            // starts at 96.
            searched = m_pending.size() < 4 ? 0 : m_pending.size() - 4;
        }
        if (!receiveMore(deadline)) return std::nullopt;
    }
}

bool FakeMailClient::waitForBytes(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_pending.size() < count) {
        if (!receiveMore(deadline)) return false;
    }
    return true;
}

bool FakeMailClient::waitClosed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_closed) {
        // A time-out returns false; a close also makes receiveMore fail, but m_closed is true by
        // then.
        if (!receiveMore(deadline)) return m_closed;
    }
    return true;
}
