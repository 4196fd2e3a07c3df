// The relay between socket pairs, in two forms. One reply (CMidPointServer::relayReply) outside
// a session, where the source counts as the server; and a whole session
// (CMidPointServer::relaySession) between a scripted client that sends its commands without
// waiting for the replies and a scripted server that answers each command it gets.
// Every scripted peer writes its bytes in pieces that the input chooses, each only once the
// relay has taken the one before and waits for more, so every split of the peer's bytes is
// reached. The harness then checks what the other side got against a model of the relay
// written here without sockets: the bytes up to the end of each reply, unchanged, or for RETR
// and TOP the collected head, flagged when it is spam, and the rest of the message behind it;
// the capabilities without their PIPELINING and STLS lines; and, in a session, one command per
// turn, so that the server never gets a command before the reply to the one before has ended.
//
// An input: a mode byte (bits 0-1: 0 a single-line reply, 1 a multi-line reply, 2 a RETR reply,
// 3 a TOP reply; bit 2: the black list holds "cheap" for the Subject; bit 3: it holds an empty
// phrase for From, so that every message is spam; bit 6: a multi-line reply is a capability
// list; bit 7: a session), then for one reply a count byte (count % 8 pieces, each with a
// 16-bit length; the bytes left over form the last piece), the lengths and the bytes; for a
// session a count byte (count % 13 commands), the greeting's length and piece size (16 bits
// each), for each command a byte (its command, and bit 7 for lower case) and the length and
// piece size of the server's answer to it, a byte of client cuts (% 8) and a byte for each cut
// (the bytes up to the next cut, less one), and the bytes of the greeting and the answers.

#include "fuzz/support/FuzzTarget.h"
#include "proxy/MidpointServer.h"
#include "tests/support/ServiceObjects.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using ReplyKind = CMidPointServer::ReplyKind;

constexpr std::size_t kMaxPieces = 8;
constexpr std::size_t kHeadPiece = 100;
constexpr std::string_view kStlsRefused = "-ERR TLS is not available through Vexlo\r\n";
/// The system calls in which a thread waits for a socket to become ready.
constexpr long kReadinessWaits[] = {
    SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll // not on every architecture
    SYS_poll,  SYS_select,   SYS_epoll_wait,
#endif
};

struct World : ServiceObjects {
    // The trace would grow by some lines for every input.
    World() { traceLog.destroy(); }
};

std::vector<PhraseRule> blackRules(std::uint8_t bits) {
    std::vector<PhraseRule> rules;
    if (bits & 1) rules.push_back({"cheap", 1, 0});
    if (bits & 2) rules.push_back({"", 0, 0});
    return rules;
}

/// What a peer writes, in pieces; each piece reaches the relay in a receive of its own.
struct Written {
    std::string bytes;
    std::vector<std::size_t> pieceEnds;

    /// Appends `more` in pieces of `pieceSize` bytes (0: one piece).
    void append(std::string_view more, std::size_t pieceSize) {
        const std::size_t step = pieceSize == 0 ? more.size() : pieceSize;
        for (std::size_t at = 0; at < more.size(); at += step) {
            bytes.append(more.substr(at, step));
            pieceEnds.push_back(bytes.size());
        }
    }
    /// The end of the piece that holds the byte at `index`.
    std::size_t pieceEndAt(std::size_t index) const {
        for (const std::size_t end : pieceEnds)
            if (index < end) return end;
        return bytes.size();
    }
};

// --- The model of the relay ---

/// Where the reply that starts at `start` ends: the index behind the byte that completes it,
/// or npos.
std::size_t replyEnd(std::string_view bytes, std::size_t start, bool multiLine) {
    bool statusLine = true;
    int state = 0;
    for (std::size_t i = start; i < bytes.size(); ++i)
        if (CMidPointServer::checkTerminator(bytes[i], multiLine, statusLine, state) == 0)
            return i + 1;
    return std::string_view::npos;
}

/// The head of a RETR or TOP reply as the relay collects it: pieces of at most 100 bytes,
/// none beyond the piece of the peer's that holds its first byte.
struct Head {
    std::size_t length = 0;
    std::size_t statusLength = 0;
    bool statusLineOpen = true; ///< the status line has not ended within the head
    bool done = false;          ///< the reply ended inside the head
    bool full = false;          ///< the head reached 4,900 bytes
};

Head collectHead(const Written &w, std::size_t start, bool multiLine) {
    Head head;
    int state = 0;
    for (std::size_t at = start; at < w.bytes.size() && !head.done && !head.full;) {
        const std::size_t pieceEnd = std::min(w.pieceEndAt(at), at + kHeadPiece);
        for (; at < pieceEnd && !head.done; ++at) {
            if (head.statusLineOpen) ++head.statusLength;
            ++head.length;
            head.done = CMidPointServer::checkTerminator(w.bytes[at], multiLine,
                                                         head.statusLineOpen, state) == 0;
        }
        head.full = head.length >= static_cast<std::size_t>(CMidPointServer::kHeadFullAt);
    }
    return head;
}

/// The head as the client must get it: the status line and the text, flagged when the same
/// rating finds it spam.
std::string headForClient(std::string_view head, const Head &collected, bool positive,
                          ReplyKind kind) {
    if (!positive || collected.statusLineOpen) return std::string(head);
    CMidPointServer rater;
    std::array<char, CMidPointServer::kHeadBufferSize> text{};
    const std::string_view body = head.substr(collected.statusLength);
    std::memcpy(text.data(), body.data(), body.size());
    int length = static_cast<int>(body.size());
    const int rating = rater.rateEmail(text.data(), length, kind == ReplyKind::Retr);
    if (rating == 2 || (rating == 0 && bayesFilter->isSpam(body)))
        length = rater.addSpamToSubject(text.data(), length, rater.getSpamFlagWord());
    return std::string(head.substr(0, collected.statusLength)) +
           std::string(text.data(), static_cast<std::size_t>(length));
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

/// The capabilities without the lines a relay in turns cannot pass; the status line and an
/// unfinished last line stay as they are.
std::string filterCapabilities(std::string_view reply) {
    std::string out;
    for (std::size_t start = 0; start < reply.size();) {
        const std::size_t newline = reply.find('\n', start);
        if (newline == std::string_view::npos) return out.append(reply.substr(start));
        const std::string_view line = reply.substr(start, newline + 1 - start);
        std::string_view word = line.substr(0, line.size() - 1);
        if (word.ends_with('\r')) word.remove_suffix(1);
        if (start == 0 || !(sameNoCase(word, "PIPELINING") || sameNoCase(word, "STLS")))
            out.append(line);
        start = newline + 1;
    }
    return out;
}

/// One reply as the relay passes it on.
struct ReplyModel {
    std::string atClient;
    /// Where the reply ends in the peer's bytes; npos when it does not (the peer closes).
    std::size_t end = std::string_view::npos;
};

ReplyModel modelReply(const Written &w, std::size_t start, ReplyKind kind, bool multiLine) {
    const std::string_view bytes = w.bytes;
    const bool multi = multiLine && start < bytes.size() && bytes[start] != '-';
    ReplyModel model;
    model.end = replyEnd(bytes, start, multi);
    const std::string_view reply = bytes.substr(start, model.end - start);
    if (kind == ReplyKind::Capabilities && multiLine) {
        model.atClient = filterCapabilities(reply);
        return model;
    }
    if (kind != ReplyKind::Retr && kind != ReplyKind::Top) {
        model.atClient = reply;
        return model;
    }
    const Head head = collectHead(w, start, multi);
    if (!head.done && !head.full) {
        // The peer closed before the head was whole: what it sent passes on as it came.
        model.atClient = reply;
        return model;
    }
    model.atClient = headForClient(reply.substr(0, head.length), head, multi, kind);
    if (!head.done) model.atClient.append(reply.substr(head.length));
    return model;
}

// --- Peers on socket pairs ---

class SocketPair {
public:
    SocketPair() {
        int fds[2];
        fuzzCheck(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0,
                  "a socket pair is made");
        relaySide = Socket(fds[0]);
        fuzzCheck(relaySide.setNonBlocking(), "the relay's socket is non-blocking");
        relayFd = fds[0];
        peer = fds[1];
    }
    ~SocketPair() {
        if (peer >= 0) ::close(peer);
    }
    SocketPair(const SocketPair &) = delete;
    SocketPair &operator=(const SocketPair &) = delete;

    Socket relaySide;
    /// The relay side's number, for the peers to look at while the relay may close it.
    int relayFd = -1;
    int peer = -1;
};

/// The bytes waiting to be received on a socket.
int queuedBytes(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

/// Whether the thread `tid` of this process sleeps in a wait for readiness (poll, select,
/// epoll). A thread that waits there is inside no receive, so a piece written now reaches it
/// alone: a receive under way would take whatever else arrives while it copies.
bool waitingForReadiness(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    fuzzCheck(fd >= 0, "the relay's thread can be watched in /proc");
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    // A number while the thread sleeps in a system call; "running" otherwise.
    char *end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text) return false;
    for (const long wait : kReadinessWaits)
        if (number == wait) return true;
    return false;
}

/// Waits until the relay has taken every byte written to it and waits for more, or has ended.
/// A quick relay is waited for by giving the processor away; a slower one is looked at less
/// and less often, up to once a millisecond: on a busy machine it needs the processor that
/// looking would take from it.
void awaitRelay(const SocketPair &pair, pid_t relayThread, const std::atomic<bool> &relayDone) {
    constexpr int kQuickLooks = 10;
    auto pause = std::chrono::microseconds(10);
    for (int look = 0;
         !relayDone && (queuedBytes(pair.relayFd) > 0 || !waitingForReadiness(relayThread));
         ++look) {
        if (look < kQuickLooks) {
            std::this_thread::yield();
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(2 * pause, std::chrono::microseconds(1'000));
    }
}

/// Writes the pieces of `w` from `from` on, each once the relay has taken every byte before it
/// and waits for more. Returns false when the relay has ended first.
bool writePieces(const Written &w, std::size_t from, SocketPair &pair, pid_t relayThread,
                 const std::atomic<bool> &relayDone) {
    std::size_t start = from;
    for (const std::size_t end : w.pieceEnds) {
        if (end <= from) continue;
        for (std::size_t sent = start; sent < end;) {
            const ssize_t n = ::send(pair.peer, w.bytes.data() + sent, end - sent, MSG_NOSIGNAL);
            if (n <= 0) return false; // the relay has closed its side
            sent += static_cast<std::size_t>(n);
        }
        start = end;
        awaitRelay(pair, relayThread, relayDone);
        if (relayDone) return false;
    }
    return true;
}

/// Takes what the relay sends to a peer as it comes, until the relay closes its side: a peer
/// that read nothing meanwhile would stall the relay once its socket is full.
class Reader {
public:
    explicit Reader(int fd) : m_thread([this, fd] { read(fd); }) {}
    ~Reader() {
        if (m_thread.joinable()) m_thread.join();
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    /// Everything, once the relay has closed its side.
    const std::string &received() {
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    void read(int fd) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::string m_received;
    std::thread m_thread;
};

void emptyNewFolder() {
    int slot = 0, number = 0;
    while (theDatabase->getNthEntry(FOLDER_NEWA, 0, slot, number))
        theDatabase->deleteEmailHeader(number, folderNames[FOLDER_NEWA]);
}

// --- One reply ---

struct ReplyInput {
    int kind = 0;
    bool capabilities = false;
    Written server;
};

ReplyInput readReply(FuzzInput &in, std::uint8_t mode) {
    ReplyInput input;
    input.kind = mode & 3;
    input.capabilities = (mode & 0x40) != 0;
    std::vector<std::size_t> lengths(in.u8() % kMaxPieces);
    for (std::size_t &length : lengths)
        length = in.le16();
    const std::string_view bytes = asText(in.rest());
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
        if (length == 0 || at + length >= bytes.size()) continue;
        input.server.append(bytes.substr(at, length), 0);
        at += length;
    }
    input.server.append(bytes.substr(at), 0);
    return input;
}

ReplyKind kindOf(const ReplyInput &input) {
    static constexpr ReplyKind kKinds[] = {ReplyKind::Plain, ReplyKind::Plain, ReplyKind::Retr,
                                           ReplyKind::Top};
    if (input.kind == 1 && input.capabilities) return ReplyKind::Capabilities;
    return kKinds[input.kind];
}

void runReply(const ReplyInput &input) {
    ServerTimings timings;
    timings.selectTimeout = 10s; // a relay that waits this long has lost a piece
    CMidPointServer relay(timings);
    SocketPair source;
    SocketPair destination;
    std::array<char, CMidPointServer::kCommandBufferSize> commandBuffer;
    commandBuffer.fill('x');

    std::atomic<bool> relayDone{false};
    const pid_t relayThread = ::gettid();
    Reader reader(destination.peer);
    std::thread peer([&] {
        writePieces(input.server, 0, source, relayThread, relayDone);
        ::shutdown(source.peer, SHUT_WR);
    });
    const bool result = relay.relayReply(commandBuffer.data(), source.relaySide,
                                         destination.relaySide, input.kind != 0, kindOf(input));
    relayDone = true;
    peer.join();
    destination.relaySide.close();

    const ReplyModel model = modelReply(input.server, 0, kindOf(input), input.kind != 0);
    fuzzCheck(reader.received() == model.atClient, "the other side gets what it is owed");
    fuzzCheck(result == (model.end != std::string_view::npos),
              "a reply is relayed when, and only when, it ends");
    if (!result) fuzzCheck(commandBuffer[0] == '\0', "a failed relay empties the command");
    // A line is classified by its start, however many pieces it came in: the buffer holds as
    // much of it as fits, and a NUL right behind a line that fits.
    const ReplyKind kind = kindOf(input);
    if (result && kind != ReplyKind::Retr && kind != ReplyKind::Top) {
        const std::size_t kept = std::min(model.end, commandBuffer.size());
        fuzzCheck(std::memcmp(commandBuffer.data(), input.server.bytes.data(), kept) == 0 &&
                      (kept == commandBuffer.size() || commandBuffer[kept] == '\0'),
                  "a line's start stands at the buffer's start");
    }
}

// --- A session ---

struct Command {
    const char *text;
    ReplyKind kind;
    bool multiLine;
};

/// What the scripted client may send; "" is a blank line.
constexpr Command kCommands[] = {
    {"RETR 1", ReplyKind::Retr, true},
    {"TOP 1 0", ReplyKind::Top, true},
    {"TOP 1 99999999", ReplyKind::Top, true},
    {"LIST", ReplyKind::Plain, true},
    {"LIST 1", ReplyKind::Plain, false},
    {"STAT", ReplyKind::Plain, false},
    {"UIDL", ReplyKind::Plain, true},
    {"CAPA", ReplyKind::Capabilities, true},
    {"AUTH", ReplyKind::Capabilities, true},
    {"NOOP", ReplyKind::Plain, false},
    {"QUIT", ReplyKind::Plain, false},
    {"STLS", ReplyKind::Plain, false},
    {"", ReplyKind::Plain, false},
};

struct SessionCommand {
    const Command *command;
    std::string line; ///< as the client sends it, with its CR LF
    std::string answer;
    std::size_t pieceSize;
    bool is(std::string_view text) const { return command->text == text; }
};

struct SessionInput {
    std::string greeting;
    std::size_t greetingPiece = 0;
    std::vector<SessionCommand> commands;
    Written client;
};

SessionInput readSession(FuzzInput &in) {
    SessionInput input;
    std::vector<std::size_t> lengths(1 + in.u8() % 13);
    lengths[0] = in.le16();
    input.greetingPiece = in.le16();
    input.commands.resize(lengths.size() - 1);
    for (std::size_t i = 0; i < input.commands.size(); ++i) {
        const std::uint8_t choice = in.u8();
        SessionCommand &c = input.commands[i];
        c.command = &kCommands[(choice & 0x7f) % std::size(kCommands)];
        c.line = c.command->text;
        if (choice & 0x80)
            for (char &ch : c.line)
                ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        c.line += "\r\n";
        lengths[i + 1] = in.le16();
        c.pieceSize = in.le16();
    }
    std::vector<std::size_t> cuts(in.u8() % kMaxPieces);
    for (std::size_t &cut : cuts)
        cut = 1 + in.u8();
    const std::string_view bytes = asText(in.rest());
    std::size_t at = 0;
    const auto take = [&](std::size_t length) {
        const std::string_view part = bytes.substr(at, std::min(length, bytes.size() - at));
        at += part.size();
        return std::string(part);
    };
    input.greeting = take(lengths[0]);
    for (std::size_t i = 0; i < input.commands.size(); ++i)
        input.commands[i].answer = take(lengths[i + 1]);
    std::string client;
    for (const SessionCommand &c : input.commands)
        client += c.line;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        if (start + cut >= client.size()) break;
        input.client.append(std::string_view(client).substr(start, cut), 0);
        start += cut;
    }
    input.client.append(std::string_view(client).substr(start), 0);
    return input;
}

/// The session as the relay must relay it.
struct SessionModel {
    std::string atClient;
    /// The command lines the server gets, in order, and the command each one is.
    std::vector<std::string> serverCommands;
    std::vector<std::size_t> commandOf;
    /// For each of them: where, in the server's bytes, the reply before it ends.
    std::vector<std::size_t> replyEndBefore;
    /// The server closes its side after answering this many commands (its greeting for 0):
    /// the relay then waits for a reply that does not end.
    std::optional<std::size_t> closeAfter;
};

SessionModel modelSession(const SessionInput &input) {
    SessionModel model;
    Written server;
    server.append(input.greeting, input.greetingPiece);
    std::size_t at = 0;
    ReplyKind kind = ReplyKind::Plain;
    bool multiLine = false;
    bool stlsHeld = false;
    bool quit = false;
    for (std::size_t next = 0;;) {
        if (stlsHeld) {
            model.atClient += kStlsRefused;
            stlsHeld = false;
        } else {
            const ReplyModel reply = modelReply(server, at, kind, multiLine);
            model.atClient += reply.atClient;
            if (reply.end == std::string_view::npos) {
                model.closeAfter = model.serverCommands.size();
                return model;
            }
            at = reply.end;
        }
        // After QUIT the session closes; without a command left, the client has closed.
        if (quit || next == input.commands.size()) return model;
        const SessionCommand &c = input.commands[next];
        if (c.is("STLS")) {
            stlsHeld = true;
            kind = ReplyKind::Plain;
            multiLine = false;
            ++next;
            continue;
        }
        model.serverCommands.push_back(c.line);
        model.commandOf.push_back(next);
        model.replyEndBefore.push_back(at);
        // A blank line is relayed and then ends the session.
        if (c.is("")) return model;
        server.append(c.answer, c.pieceSize);
        kind = c.command->kind;
        multiLine = c.command->multiLine;
        quit = c.is("QUIT");
        ++next;
    }
}

/// The scripted server: greets, then answers each command line it gets with the answer to the
/// command the model says it is, checking that no command came before its turn. It records
/// every command line until the relay closes, also those it no longer answers.
void serveSession(const SessionInput &input, const SessionModel &model, SocketPair &pop3,
                  pid_t relayThread, const std::atomic<bool> &relayDone,
                  std::vector<std::string> &received) {
    Written server;
    server.append(input.greeting, input.greetingPiece);
    bool answering = true;
    const auto answer = [&](std::size_t from) {
        answering = answering && writePieces(server, from, pop3, relayThread, relayDone);
        if (answering && model.closeAfter == received.size()) {
            ::shutdown(pop3.peer, SHUT_WR);
            answering = false;
        }
    };
    answer(0);
    std::string pending;
    for (;;) {
        while (pending.find("\r\n") == std::string::npos) {
            char buffer[512];
            const ssize_t n = ::recv(pop3.peer, buffer, sizeof buffer, 0);
            if (n <= 0) return; // the session has ended
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t lineEnd = pending.find("\r\n") + 2;
        received.push_back(pending.substr(0, lineEnd));
        pending.erase(0, lineEnd);
        const std::size_t k = received.size() - 1;
        fuzzCheck(k < model.serverCommands.size(), "the server gets only the session's commands");
        // The relay sends a command only once the reply before it has ended.
        if (!pending.empty() || queuedBytes(pop3.peer) > 0)
            fuzzCheck(k + 1 < model.replyEndBefore.size() &&
                          model.replyEndBefore[k + 1] <= server.bytes.size(),
                      "a command waits for its turn");
        const SessionCommand &c = input.commands[model.commandOf[k]];
        const std::size_t from = server.bytes.size();
        server.append(c.answer, c.pieceSize);
        answer(from);
    }
}

void runSession(const SessionInput &input) {
    const SessionModel model = modelSession(input);
    ServerTimings timings;
    timings.selectTimeout = 10s; // a relay that waits this long has lost a piece
    CMidPointServer relay(timings);
    SocketPair client;
    SocketPair pop3;

    std::atomic<bool> relayDone{false};
    const pid_t relayThread = ::gettid();
    std::vector<std::string> received;
    Reader reader(client.peer);
    std::thread server([&] { serveSession(input, model, pop3, relayThread, relayDone, received); });
    std::thread sender([&] {
        writePieces(input.client, 0, client, relayThread, relayDone);
        ::shutdown(client.peer, SHUT_WR);
    });
    try {
        relay.relaySession(client.relaySide, pop3.relaySide);
    } catch (const CError &) {
        fuzzCheck(false, "a session between peers that stay connected meets no socket failure");
    }
    relayDone = true;
    sender.join();
    server.join();

    fuzzCheck(reader.received() == model.atClient, "the client gets every reply in its turn");
    fuzzCheck(received == model.serverCommands, "the server gets the commands in order");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static World world;
    FuzzInput in(std::span(data, size));
    const std::uint8_t mode = in.u8();
    blackList->setRules(blackRules(mode >> 2 & 3));
    if (mode & 0x80)
        runSession(readSession(in));
    else
        runReply(readReply(in, mode));
    emptyNewFolder();
    return 0;
}
