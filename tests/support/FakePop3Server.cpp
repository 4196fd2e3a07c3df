/*
 * A background thread accepts loopback connections one at a time and serves each to its end. It
 * sends the greeting, splits the received bytes into CR LF command lines, records each line and
 * answers it from the script, the built-in QUIT answer or the otherwise reply. A reply may go out
 * whole or in pieces with pauses or stalls, be cut short, end with a reset, or be followed by a
 * close over a command that was never read. Tests set the script and read the commands and
 * counters through one mutex; the condition variable wakes waiters when a command is recorded or a
 * connection ends.
 */
#include "tests/support/FakePop3Server.h"

#include "tests/support/TempWorkDir.h"

#include <algorithm>
#include <stdexcept>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);

/// Waits until the peer has acknowledged every byte sent: a reset behind bytes still on their
/// way could overtake them.
void waitUntilReceived(Socket &connection) {
    waitUntil([&] {
        int unacknowledged = 0;
        // SIOCOUTQ gives the bytes still in the send queue; a failing ioctl also ends the wait.
        return ioctl(connection.fd(), SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
    });
}

} // namespace

FakePop3Server::FakePop3Server(const std::string &address) : m_address(address) {
    const auto ip = parseIPv4(address);
    if (!ip || (*ip >> 24) != 127)
        throw std::invalid_argument("fake POP3 server: loopback addresses only");
    m_listener = Socket::createTcp();
    // Port 0 lets the system pick a free port, which is read back below for clients to connect to.
    if (!m_listener.valid() || !m_listener.bind({*ip, 0}) || !m_listener.listen(4))
        throw std::runtime_error("fake POP3 server: cannot listen");
    m_port = m_listener.localAddress().value_or(SocketAddress{}).port;
    m_thread = std::thread([this] { serve(); });
}

FakePop3Server::~FakePop3Server() {
    // The thread checks m_stop between its 10 ms waits and then leaves serve, so the join can
    // return.
    m_stop = true;
    m_thread.join();
}

void FakePop3Server::greet(Reply greeting) {
    std::lock_guard lock(m_mutex);
    m_greeting = std::move(greeting);
}

void FakePop3Server::on(const std::string &command, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_script[command] = std::move(reply);
}

void FakePop3Server::otherwise(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_otherwise = std::move(reply);
}

std::vector<std::string> FakePop3Server::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

int FakePop3Server::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

int FakePop3Server::commandsSentAhead() const {
    std::lock_guard lock(m_mutex);
    return m_commandsSentAhead;
}

bool FakePop3Server::waitForCommands(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_commands.size() >= count; });
}

bool FakePop3Server::waitForIdle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    // Idle needs at least one accepted connection and none being served, so it stays false before
    // the first client connects.
    return m_changed.wait_for(lock, limit, [&] { return !m_busy && m_connections > 0; });
}

FakePop3Server::Reply FakePop3Server::replyFor(const std::string &command) const {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_script.find(command); found != m_script.end()) return found->second;
    // Unless QUIT is scripted it gets a default answer, and serveConnection ends the connection
    // after sending it.
    if (command == "QUIT\r\n") return Reply{"+OK bye\r\n"};
    return m_otherwise;
}

void FakePop3Server::serve() {
    while (!m_stop) {
        if (m_listener.waitReadable(kPoll) != WaitResult::Ready) continue;
        // A second client waits in the backlog until the current connection ends.
        Socket connection = m_listener.accept();
        if (!connection.valid()) continue;
        {
            std::lock_guard lock(m_mutex);
            ++m_connections;
            m_busy = true;
        }
        serveConnection(connection);
        connection.close();
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

void FakePop3Server::serveConnection(Socket &connection) {
    Reply greeting;
    {
        std::lock_guard lock(m_mutex);
        greeting = m_greeting;
    }
    if (!send(connection, greeting)) return;
    std::string pending;
    char buffer[512];
    while (!m_stop) {
        const auto newline = pending.find("\r\n");
        if (newline != std::string::npos) {
            const std::string command = pending.substr(0, newline + 2);
            pending.erase(0, newline + 2);
            {
                std::lock_guard lock(m_mutex);
                m_commands.push_back(command);
                // Bytes left after a command mean the client sent the next one before this answer,
                // which is counted as sent ahead.
                if (!pending.empty()) ++m_commandsSentAhead;
            }
            m_changed.notify_all();
            // A failed send or a reply that closes ends the connection, and so does QUIT after its
            // answer.
            if (!send(connection, replyFor(command)) || command == "QUIT\r\n") return;
            continue;
        }
        if (connection.waitReadable(kPoll) != WaitResult::Ready) continue;
        const ssize_t n = connection.recv(buffer);
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool FakePop3Server::send(Socket &connection, const Reply &reply) {
    // A silent reply sends nothing yet keeps the connection open.
    if (reply.silent) return true;
    if (reply.answerWhen) waitUntil(reply.answerWhen);
    // closeAfter caps the bytes sent; for example, a 10-byte reply with closeAfter 4 sends 4 bytes
    // and the connection is then closed.
    const std::size_t total = std::min(reply.bytes.size(), reply.closeAfter);
    const std::size_t step =
        reply.pieceSize == 0 ? std::max<std::size_t>(total, 1) : reply.pieceSize;
    for (std::size_t at = 0; at < total; at += step) {
        // The scripted stall between two pieces of a reply; the server's end ends it too, as
        // what it waits for may no longer come.
        if (at > 0 && reply.stallUntil)
            waitUntil([&] { return m_stop || reply.stallUntil(); });
        else if (at > 0 && reply.pause.count() > 0)
            std::this_thread::sleep_for(reply.pause);
        const std::size_t size = std::min(step, total - at);
        if (!sendAll(connection, std::string_view(reply.bytes).substr(at, size))) return false;
    }
    if (!reply.goodbyeOverCommand.empty()) return sayGoodbyeOverCommand(connection, reply);
    // Only a reply without closeAfter keeps the connection; returning false makes serveConnection
    // return, and serve then closes the connection.
    if (reply.closeAfter == std::string::npos) return true;
    if (reply.reset) {
        waitUntilReceived(connection);
        // Linger switched on with a zero time makes the coming close abort with a reset instead of
        // an orderly close.
        const linger abort{1, 0};
        setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    return false;
}

bool FakePop3Server::sendAll(Socket &connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = connection.send(bytes);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool FakePop3Server::sayGoodbyeOverCommand(Socket &connection, const Reply &reply) {
    // The command stays in the socket: the close over it resets the connection.
    while (!m_stop && connection.waitReadable(kPoll) != WaitResult::Ready) {
    }
    // The loop above waits until a command has arrived, unread, or the server stops; the goodbye
    // then goes out and is waited on until acknowledged, so the reset from the close comes after
    // it.
    if (sendAll(connection, reply.goodbyeOverCommand)) waitUntilReceived(connection);
    return false;
}
