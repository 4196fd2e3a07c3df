#pragma once
// A scripted POP3 server for tests: listens on a loopback address (127.0.0.x) at a port of the
// system's choosing and plays a table of replies, one connection at a time. Each reply can be
// cut into pieces of any size with a pause between them, and the server can close early, also
// by resetting the connection.
// Every command line that comes in is recorded before it is answered.

#include "platform/Socket.h"
#include "tests/support/WaitLimit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class FakePop3Server {
public:
    /// What the server sends for one command (or as its greeting).
    struct Reply {
        std::string bytes;
        /// Pieces of this many bytes (0: all at once), each after the first one `pause` later.
        std::size_t pieceSize = 0;
        std::chrono::milliseconds pause{0};
        /// Closes the connection after this many bytes of the reply (npos: after none).
        std::size_t closeAfter = std::string::npos;
        /// Sends nothing at all and keeps the connection open.
        bool silent = false;
        /// When given, the stall between two pieces lasts until this holds (at most
        /// waitLimit(), or until the server ends) in place of `pause`: a stall that must
        /// outlast something on the other side, however slow the machine.
        std::function<bool()> stallUntil{};
        /// The close of closeAfter resets the connection (SO_LINGER {1, 0}).
        bool reset = false;
        /// When not empty: once the reply has gone, the server waits until the next command
        /// has come, sends these bytes and closes with that command unread, so that the system
        /// resets the connection: a goodbye that the client's command crosses.
        std::string goodbyeOverCommand{};
        /// When given, the reply waits until this holds (at most waitLimit()) before its first
        /// byte: a server that has the command and has not answered yet.
        std::function<bool()> answerWhen{};
    };

    explicit FakePop3Server(const std::string &address = "127.0.0.1");
    ~FakePop3Server();
    FakePop3Server(const FakePop3Server &) = delete;
    FakePop3Server &operator=(const FakePop3Server &) = delete;

    std::uint16_t port() const { return m_port; }
    const std::string &address() const { return m_address; }

    /// The greeting sent on every connection (default "+OK fake POP3 ready\r\n").
    void greet(Reply greeting);
    void greet(std::string bytes) { greet(Reply{std::move(bytes)}); }
    /// Answers the command line `command` (with its CR LF) with `reply`.
    void on(const std::string &command, Reply reply);
    void on(const std::string &command, std::string bytes) { on(command, Reply{std::move(bytes)}); }
    /// The answer to every command without an entry (default "-ERR unknown command\r\n").
    void otherwise(Reply reply);
    /// "QUIT\r\n" closes the connection after its reply ("+OK bye\r\n" unless scripted).

    /// Every command line received so far, over all connections, with its CR LF.
    std::vector<std::string> commands() const;
    /// Connections accepted so far.
    int connections() const;
    /// Command lines that were taken while bytes of a later one had come already: 0 while the
    /// peer waited for every reply before it sent on.
    int commandsSentAhead() const;
    /// Waits until `count` command lines have come, at most `limit`.
    bool waitForCommands(std::size_t count, std::chrono::milliseconds limit = waitLimit()) const;
    /// Waits until the current connection has been closed by the peer or by the script.
    bool waitForIdle(std::chrono::milliseconds limit = waitLimit()) const;

private:
    void serve();
    void serveConnection(Socket &connection);
    /// Returns false when the connection is to end.
    bool send(Socket &connection, const Reply &reply);
    /// Sends all of `bytes`. Returns false when the connection failed.
    static bool sendAll(Socket &connection, std::string_view bytes);
    /// The goodbye of `reply.goodbyeOverCommand`, once a command has come. Returns false.
    bool sayGoodbyeOverCommand(Socket &connection, const Reply &reply);
    Reply replyFor(const std::string &command) const;

    std::string m_address;
    Socket m_listener;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Reply m_greeting{"+OK fake POP3 ready\r\n"};
    Reply m_otherwise{"-ERR unknown command\r\n"};
    std::map<std::string, Reply> m_script;
    std::vector<std::string> m_commands;
    int m_connections = 0;
    int m_commandsSentAhead = 0;
    bool m_busy = false;
    std::thread m_thread;
};
