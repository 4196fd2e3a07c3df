// The relay of one reply (CMidPointServer::recvSD1sendSD2) between two socket pairs, outside a
// session, where the source counts as the server (a client's commands, with STLS held back, are
// the session's).
// A scripted peer writes the input's bytes in pieces that the input chooses, each only once the
// relay has taken the one before, so every split of the peer's bytes is reached; the harness
// then checks that the other side got exactly what the relay owes it: the bytes up to the end
// of the reply (and the rest of the piece that ended it), unchanged, or for RETR the collected
// head, flagged when it is spam, and the rest of the message behind it.
// An input: a mode byte (bits 0-1: 0 a single-line reply, 1 a multi-line reply,
// 2 or 3 a RETR reply; bit 2: the black list holds "cheap" for the Subject; bit 3: it holds an
// empty phrase for From, so that every message is spam), a count byte (count % 8 pieces, each
// with a 16-bit length; the bytes left over form the last piece), the lengths, the bytes.

#include "fuzz/support/FuzzTarget.h"
#include "proxy/MidpointServer.h"
#include "tests/support/ServiceObjects.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxPieces = 8;
constexpr std::size_t kHeadPiece = 100;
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

struct Input {
    int kind = 0;
    std::uint8_t listBits = 0;
    std::string_view bytes;
    std::vector<std::size_t> pieceEnds; ///< where each piece of the peer's bytes ends
};

Input readInput(std::span<const std::uint8_t> data) {
    FuzzInput in(data);
    Input input;
    const std::uint8_t mode = in.u8();
    input.kind = mode & 3;
    input.listBits = mode >> 2 & 3;
    std::vector<std::size_t> lengths(in.u8() % kMaxPieces);
    for (std::size_t &length : lengths)
        length = in.le16();
    input.bytes = asText(in.rest());
    std::size_t end = 0;
    for (const std::size_t length : lengths) {
        if (length == 0 || end + length >= input.bytes.size()) continue;
        end += length;
        input.pieceEnds.push_back(end);
    }
    if (end < input.bytes.size()) input.pieceEnds.push_back(input.bytes.size());
    return input;
}

std::vector<PhraseRule> blackRules(std::uint8_t bits) {
    std::vector<PhraseRule> rules;
    if (bits & 1) rules.push_back({"cheap", 1, 0});
    if (bits & 2) rules.push_back({"", 0, 0});
    return rules;
}

/// Where the reply ends: the index behind the byte that completes it, or npos.
std::size_t replyEnd(std::string_view bytes, bool multiLine) {
    bool statusLine = true;
    int state = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (CMidPointServer::checkTerminator(bytes[i], multiLine, statusLine, state) == 0)
            return i + 1;
    return std::string_view::npos;
}

/// The head of a RETR reply as the relay collects it, in pieces of at most 100 bytes.
struct Head {
    std::size_t length = 0;
    std::size_t statusLength = 0;
    bool done = false; ///< the reply ended inside the head
    bool full = false; ///< the head reached 4,900 bytes
};

Head collectHead(const Input &input, bool multiLine) {
    Head head;
    bool statusLine = true;
    int state = 0;
    std::size_t start = 0;
    for (const std::size_t end : input.pieceEnds) {
        for (std::size_t piece = start; piece < end; piece += kHeadPiece) {
            const std::size_t pieceEnd = std::min(end, piece + kHeadPiece);
            for (std::size_t i = piece; i < pieceEnd; ++i) {
                if (statusLine) ++head.statusLength;
                head.length = i + 1;
                if (CMidPointServer::checkTerminator(input.bytes[i], multiLine, statusLine,
                                                     state) == 0) {
                    head.done = true;
                    return head;
                }
                if (head.length >= CMidPointServer::kHeadFullAt) head.full = true;
            }
            if (head.full) return head;
        }
        start = end;
    }
    return head;
}

/// The head as the client must get it: the status line and the text, flagged when the same
/// rating finds it spam.
std::string headForClient(std::string_view head, std::size_t statusLength, bool positive) {
    if (!positive) return std::string(head);
    CMidPointServer rater;
    std::array<char, CMidPointServer::kHeadBufferSize> text{};
    const std::string_view body = head.substr(statusLength);
    std::memcpy(text.data(), body.data(), body.size());
    int length = static_cast<int>(body.size());
    const int rating = rater.rateEmail(text.data(), length);
    if (rating == 2 || (rating == 0 && bayesFilter->isSpam(body)))
        length = rater.addSpamToSubject(text.data(), length, rater.getSpamFlagWord());
    return std::string(head.substr(0, statusLength)) +
           std::string(text.data(), static_cast<std::size_t>(length));
}

class SocketPair {
public:
    SocketPair() {
        int fds[2];
        fuzzCheck(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0,
                  "a socket pair is made");
        relaySide = Socket(fds[0]);
        fuzzCheck(relaySide.setNonBlocking(), "the relay's socket is non-blocking");
        peer = fds[1];
    }
    ~SocketPair() {
        if (peer >= 0) ::close(peer);
    }
    SocketPair(const SocketPair &) = delete;
    SocketPair &operator=(const SocketPair &) = delete;

    Socket relaySide;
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

/// Writes the pieces one by one, each once the relay has taken every byte before it and waits
/// for more, and closes the peer's side when all are written or the relay has returned.
void feed(const Input &input, SocketPair &source, pid_t relayThread,
          const std::atomic<bool> &relayDone) {
    std::size_t start = 0;
    for (const std::size_t end : input.pieceEnds) {
        for (std::size_t sent = start; sent < end;) {
            const ssize_t n =
                ::send(source.peer, input.bytes.data() + sent, end - sent, MSG_NOSIGNAL);
            fuzzCheck(n > 0, "the peer's piece is written");
            sent += static_cast<std::size_t>(n);
        }
        start = end;
        while (!relayDone &&
               (queuedBytes(source.relaySide.fd()) > 0 || !waitingForReadiness(relayThread)))
            std::this_thread::yield();
        if (relayDone) break;
    }
    ::shutdown(source.peer, SHUT_WR);
}

std::string drain(int fd) {
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) return received;
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

/// The end of the piece that holds the byte at `index`.
std::size_t pieceEndAt(const Input &input, std::size_t index) {
    for (const std::size_t end : input.pieceEnds)
        if (index < end) return end;
    return input.bytes.size();
}

/// Checks what the relay passed on from `start`: the peer's bytes unchanged, up to the end of
/// the reply and at most to the end of the piece that holds it; all of them when none ends.
void checkPassThrough(const Input &input, std::string_view passed, std::size_t start,
                      std::size_t end, bool result) {
    fuzzCheck(passed == input.bytes.substr(start, passed.size()), "bytes pass unchanged");
    const std::size_t last = start + passed.size();
    if (end == std::string_view::npos) {
        fuzzCheck(!result && last == input.bytes.size(), "an unended reply passes whole");
        return;
    }
    fuzzCheck(result, "an ended reply is relayed");
    fuzzCheck(last >= end && last <= pieceEndAt(input, end - 1),
              "the relay passes on the piece that ends the reply, and no more");
}

void checkRelay(const Input &input, std::string_view received, bool result,
                std::span<const char> commandBuffer) {
    const bool retr = input.kind >= 2;
    const bool multiLine = input.kind != 0 && !input.bytes.starts_with('-');
    const std::size_t end = replyEnd(input.bytes, multiLine);
    if (!result) fuzzCheck(commandBuffer[0] == '\0', "a failed relay empties the command");
    if (input.kind == 0 && result && end < kHeadPiece)
        fuzzCheck(std::memcmp(commandBuffer.data(), input.bytes.data(), end) == 0 &&
                      commandBuffer[end] == '\0',
                  "a short command stands whole at the buffer's start");
    if (!retr) return checkPassThrough(input, received, 0, end, result);

    const Head head = collectHead(input, multiLine);
    if (!head.done && !head.full) {
        // The peer closed before the head was whole: what it sent passes on as it came.
        fuzzCheck(!result && received == input.bytes, "a head cut off passes on as it came");
        return;
    }
    const std::string expected =
        headForClient(input.bytes.substr(0, head.length), head.statusLength, multiLine);
    fuzzCheck(received.substr(0, expected.size()) == expected, "the client gets the head");
    if (head.done) {
        fuzzCheck(result && received.size() == expected.size(),
                  "a reply that ends in its head is the head alone");
        return;
    }
    checkPassThrough(input, received.substr(expected.size()), head.length, end, result);
}

void emptyNewFolder() {
    int slot = 0, number = 0;
    while (theDatabase->getNthEntry(FOLDER_NEWA, 0, slot, number))
        theDatabase->deleteEmailHeader(number, folderNames[FOLDER_NEWA]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static World world;
    const Input input = readInput(std::span(data, size));
    blackList->setRules(blackRules(input.listBits));

    ServerTimings timings;
    timings.selectTimeout = 10s; // a relay that waits this long has lost a piece
    CMidPointServer relay(timings);
    SocketPair source;
    SocketPair destination;
    std::array<char, CMidPointServer::kCommandBufferSize> commandBuffer;
    commandBuffer.fill('x');

    std::atomic<bool> relayDone{false};
    const pid_t relayThread = ::gettid();
    std::thread peer([&] { feed(input, source, relayThread, relayDone); });
    const bool result =
        relay.recvSD1sendSD2(commandBuffer.data(), source.relaySide, destination.relaySide,
                             input.kind != 0, input.kind >= 2);
    relayDone = true;
    peer.join();

    checkRelay(input, drain(destination.peer), result, commandBuffer);
    emptyNewFolder();
    return 0;
}
