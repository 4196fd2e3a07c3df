// The relay of one POP3 session between the mail client and the POP3 server.

#include "proxy/FlowWatchdog.h"
#include "proxy/MidpointServer.h"
#include "rating/BayesFilter.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/UiPorts.h"

#include "platform/Ascii.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr std::string_view kSourceFile = "MidpointServer";
constexpr std::string_view kSessionPlace = "Midpoint::establishComm()";
constexpr std::string_view kRelayPlace = "MidpointServer::recvSD1sendSD2()";
constexpr std::string_view kCatchAllPlace = "MidpointServer::establishComm()";

/// The capabilities a turn-based relay cannot pass: PIPELINING (clients would send several
/// commands at once) and STLS (a TLS handshake cannot go turn by turn).
bool heldBackCapability(std::string_view line) {
    return equalsNoCase(line, "PIPELINING") || equalsNoCase(line, "STLS");
}

/// Drops the held-back capability lines behind the status line of a reply as it streams
/// through, whatever its length: only the start of one line, no longer than such a line, is
/// ever held.
class CapabilityFilter {
public:
    /// Appends to `out` what of the next bytes of the reply may go on now.
    void filter(std::span<const char> bytes, std::string &out) {
        for (const char c : bytes) {
            if (m_statusLine || m_passing) {
                out += c;
                if (c == '\n') m_statusLine = m_passing = false;
                continue;
            }
            m_line += c;
            if (c == '\n') {
                std::string_view line(m_line);
                line.remove_suffix(1);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                if (!heldBackCapability(line)) out += m_line;
                m_line.clear();
            } else if (m_line.size() > kLongestHeldLine) {
                // Too long to be one of them: the line passes as it comes.
                out += m_line;
                m_line.clear();
                m_passing = true;
            }
        }
    }
    /// The start of an unfinished line that is held.
    std::string_view held() const { return m_line; }

private:
    /// "PIPELINING" with its CR LF, and room for nothing more.
    static constexpr std::size_t kLongestHeldLine = 12;
    bool m_statusLine = true;
    bool m_passing = false;
    std::string m_line;
};

/// Vexlo's own answer to STLS, which it cannot relay.
constexpr std::string_view kStlsRefused = "-ERR TLS is not available through Vexlo\r\n";

} // namespace

/// The first two blank-separated words of a command line, upper-cased, read from its bytes as
/// they pass, however far into the line they stand: a line is classified by them, while the
/// command buffer keeps only the line's start. As the buffer is, the line is read as text that
/// ends at its first NUL. A word keeps no more bytes than the buffer holds, enough to tell the
/// words that matter from any other.
class CMidPointServer::CommandSplitter {
public:
    void feed(std::span<const char> bytes) {
        for (const char c : bytes) {
            if (m_field > 1 || c == '\0') {
                m_field = 2;
                return;
            }
            if (isAsciiBlank(c)) {
                if (m_inWord) ++m_field;
                m_inWord = false;
                continue;
            }
            m_inWord = true;
            std::string &word = m_field == 0 ? m_words.word : m_words.argument;
            if (word.size() < kCommandBufferSize) word += toAsciiUpper(c);
        }
    }
    const CommandWords &words() const { return m_words; }

private:
    CommandWords m_words;
    /// 0 while the command word is read, 1 the argument, 2 when both have ended.
    int m_field = 0;
    bool m_inWord = false;
};

/// What one relay call scans: the copy into the command buffer, the end-of-reply state and,
/// for a command, its words. The copy keeps the first bytes scanned, as many as the buffer
/// holds (a pass-through starts it over), so that it holds a command's start however long the
/// command is.
struct CMidPointServer::RelayScan {
    char *commandBuffer;
    bool multiLine;
    std::size_t copyPos = 0;
    bool firstByte = true;
    bool statusLine = true;
    int state = 0;
    /// Reads the words of a command line as it is scanned; none for a reply.
    CommandSplitter *words = nullptr;

    /// Copies one byte and steps the automaton. Returns true when it completes the reply.
    bool scan(char c) {
        if (copyPos < CMidPointServer::kCommandBufferSize) commandBuffer[copyPos++] = c;
        if (firstByte) {
            firstByte = false;
            if (c == '-') multiLine = false;
        }
        return CMidPointServer::checkTerminator(c, multiLine, statusLine, state) == 0;
    }

    /// Scans the bytes of a piece until one completes the reply. Returns how many were
    /// scanned (the completing byte included); `complete` tells whether the reply ended.
    std::size_t scanPiece(std::span<const char> piece, bool &complete) {
        const std::size_t scanned = scanUntilEnd(piece, complete);
        if (words) words->feed(piece.first(scanned));
        return scanned;
    }

private:
    std::size_t scanUntilEnd(std::span<const char> piece, bool &complete) {
        std::size_t i = 0;
        while (i < piece.size()) {
            // From state 0 only a CR moves the automaton (the status line ends at the LF behind
            // one): the bytes up to the next CR are only copied, as one run.
            if (state == 0 && !firstByte) {
                const char *from = piece.data() + i;
                const void *cr = std::memchr(from, '\r', piece.size() - i);
                const std::size_t run =
                    cr ? static_cast<std::size_t>(static_cast<const char *>(cr) - from)
                       : piece.size() - i;
                copyRun(from, run);
                i += run;
                if (!cr) return i;
            }
            if (scan(piece[i++])) {
                complete = true;
                return i;
            }
        }
        return i;
    }

    /// Copies bytes as scan copies them one by one: as far as the command buffer goes.
    void copyRun(const char *bytes, std::size_t count) {
        const std::size_t room = CMidPointServer::kCommandBufferSize -
                                 std::min(copyPos, CMidPointServer::kCommandBufferSize);
        const std::size_t copied = std::min(count, room);
        std::memcpy(commandBuffer + copyPos, bytes, copied);
        copyPos += copied;
    }
};

/// What has come from one peer of the session and is not yet relayed. One receive takes what
/// the socket holds, up to 64 KiB; the relay takes its pieces from here, so the pieces of a
/// RETR head (at most 100 bytes each) need no receive of their own. What a piece leaves stays
/// for the next piece or the next turn, as it would stay in the socket.
class CMidPointServer::PeerInput {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    PeerInput(Socket &socket, bool fromClient)
        : socket(socket), fromClient(fromClient), m_bytes(std::make_unique<char[]>(kCapacity)) {}

    bool empty() const { return m_begin == m_end; }
    bool full() const { return m_end == kCapacity; }
    /// Room for one receive behind the bytes held: all of it when none are held.
    std::span<char> space() {
        if (empty()) m_begin = m_end = 0;
        return {m_bytes.get() + m_end, kCapacity - m_end};
    }
    void received(std::size_t count) { m_end += count; }
    /// At most `max` of the bytes held, from the front; they stay until consumed.
    std::span<const char> peek(std::size_t max) const {
        return {m_bytes.get() + m_begin, std::min(max, m_end - m_begin)};
    }
    void consume(std::size_t count) { m_begin += std::min(count, m_end - m_begin); }

    Socket &socket;
    const bool fromClient;
    bool closed = false; ///< the peer has closed its side
    bool reset = false;  ///< by resetting the connection
    /// The other peer, watched while this one is waited for.
    PeerInput *watched = nullptr;

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

void CMidPointServer::establishComm() {
    Socket clientSocket;
    Socket pop3Socket;
    // A failed session ends before its box is shown: a client left connected would wait for
    // nothing while the box is up.
    const auto endConnections = [&] {
        for (Socket *s : {&pop3Socket, &clientSocket}) {
            if (s->valid()) s->shutdownBoth();
            s->close();
        }
    };
    // A code left from an earlier, harmless failure must not be reported for this session.
    WSASetLastError(0);
    try {
        clientSocket = m_oServSocket.accept(&clientAddr);
        if (!clientSocket.valid()) throw "Accept error";
        if (!clientSocket.setNonBlocking())
            throwWinsockError("ioctlsocket(ClientSocket,...) error",
                              "CMidPointServer::establishComm()", __LINE__, kSourceFile);
        clientSocket.setNoDelay();
        pop3Socket = getPOP3COnnection();
        relaySession(clientSocket, pop3Socket);
        return;
    } catch (const CError &e) {
        endConnections();
        beforeWait();
        showTimedBox(e.what());
    } catch (...) {
        const int code = WSAGetLastError();
        endConnections();
        beforeWait();
        if (code != 0) {
            [[maybe_unused]] const CError logged(" In catch all ", kCatchAllPlace,
                                                 "Winsock Error: ", code, winsockErrorText(code),
                                                 __LINE__, kSourceFile);
            showTimedBox(winsockErrorText(code));
        } else {
            [[maybe_unused]] const CError logged(" In catch all, unknown error ", kCatchAllPlace,
                                                 __LINE__, kSourceFile);
            showTimedBox("Unknown Error in MidPointServer::establishComm()");
        }
    }
}

void CMidPointServer::relaySession(Socket &clientSocket, Socket &pop3Socket) {
    std::array<char, kCommandBufferSize> commandBuffer{};
    PeerInput clientInput(clientSocket, true);
    PeerInput pop3Input(pop3Socket, false);
    clientInput.watched = &pop3Input;
    m_inputs = {&clientInput, &pop3Input};
    const struct Unregister {
        std::array<PeerInput *, 2> &inputs;
        ~Unregister() { inputs = {}; }
    } unregister{m_inputs};

    bool quit = false;
    bool multiLine = false;
    ReplyKind kind = ReplyKind::Plain;
    for (;;) {
        if (m_stlsHeld) {
            m_stlsHeld = false;
            putBytes(clientSocket, kStlsRefused.data(), static_cast<int>(kStlsRefused.size()));
        } else {
            relayReply(commandBuffer.data(), pop3Socket, clientSocket, multiLine, kind);
        }
        if (quit || shutFlag) {
            closeSession(pop3Socket, clientSocket);
            return;
        }
        if (endIfServerClosed(pop3Input, pop3Socket, clientSocket)) return;
        recvSD1sendSD2(commandBuffer.data(), clientSocket, pop3Socket, false, false);
        if (endIfServerClosed(pop3Input, pop3Socket, clientSocket)) return;

        const CommandWords &command = m_command;

        multiLine = false;
        kind = ReplyKind::Plain;
        if (command.word == "RETR") {
            multiLine = true;
            kind = ReplyKind::Retr;
        } else if (command.word == "TOP") {
            // Clients that leave mail on the server read it this way: it is rated as a RETR.
            multiLine = true;
            kind = ReplyKind::Top;
        } else if ((command.word == "UIDL" || command.word == "LIST") && command.argument.empty()) {
            multiLine = true;
        } else if (command.word == "CAPA" || (command.word == "AUTH" && command.argument.empty())) {
            // Multi-line replies (the capabilities, the list of mechanisms): relayed as
            // single-line, their rest would answer the next command.
            multiLine = true;
            kind = ReplyKind::Capabilities;
        } else if (command.word == "QUIT") {
            quit = true;
        } else if (command.word.empty()) {
            quit = true;
            trace("Time Out", kSessionPlace, __LINE__);
            beforeWait();
            showTimedBox("Timed Out!");
            closeSession(pop3Socket, clientSocket);
            return;
        }
    }
}

bool CMidPointServer::endIfServerClosed(PeerInput &pop3Input, Socket &pop3Socket,
                                        Socket &clientSocket) {
    if (!pop3Input.closed) return false;
    // No reply can come any more. What the server sent unasked before it closed (a goodbye
    // such as an idle time-out's) is its last word: it goes to the client as it came. A reset
    // that a send met may have left some of it in the socket.
    [[maybe_unused]] const CError logged("The POP3 server closed the connection",
                                         "CMidPointServer::establishComm()", __LINE__, kSourceFile);
    for (;;) {
        if (!pop3Input.empty() && passOnHeld(pop3Input, clientSocket) <= 0) break;
        const ssize_t n = pop3Socket.recv(pop3Input.space());
        if (n <= 0) break;
        pop3Input.received(static_cast<std::size_t>(n));
    }
    closeSession(pop3Socket, clientSocket);
    return true;
}

void CMidPointServer::closeSession(Socket &pop3Socket, Socket &clientSocket) {
    trace("Quit 1", kSessionPlace, __LINE__);
    if (pop3Socket.valid()) pop3Socket.shutdownBoth();
    trace("Quit 2", kSessionPlace, __LINE__);
    pop3Socket.close();
    trace("Quit 3", kSessionPlace, __LINE__);
    if (clientSocket.valid()) clientSocket.shutdownBoth();
    trace("Quit 4", kSessionPlace, __LINE__);
    clientSocket.close();
    trace("Quit 5", kSessionPlace, __LINE__);
    trace("Quit 6", kSessionPlace, __LINE__);
}

Socket CMidPointServer::getPOP3COnnection() {
    Socket pop3Socket = Socket::createTcp();
    if (!pop3Socket.valid()) throw "Unable to create client socket for POP3";
    theDatabase->getPOP3Settings(pop3Settings);
    SocketAddress address;
    if (pop3Settings.useName) {
        beforeWait(); // the name server's answer
        const auto ip = resolveIPv4(pop3Settings.serverName);
        if (!ip) throw "Unable to resolve the POP3 server name";
        address.ip = *ip;
    } else {
        char dotted[32];
        const auto &b = pop3Settings.serverIp;
        std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        address.ip = parseIPv4(dotted).value_or(0);
    }
    address.port = static_cast<std::uint16_t>(pop3Settings.pop3Port);
    pop3Socket.setNoDelay();
    if (!pop3Socket.setNonBlocking())
        throwWinsockError("ioctlsocket(POP3Socket,...) error",
                          "CMidPointServer::getPOP3Connection()", __LINE__, kSourceFile);
    if (pop3Socket.connect(address)) return pop3Socket;
    if (WSAGetLastError() != winsock::WSAEWOULDBLOCK)
        throwWinsockError("connect(POP3Socket,...) error", "CMidPointServer::getPOP3COnnection()",
                          __LINE__, kSourceFile);
    // A connect still under way after the wait is not an error: the greeting's wait follows.
    beforeWait();
    if (pop3Socket.waitWritable(m_timings.connectTimeout) == WaitResult::Failed)
        throwWinsockError("connect(POP3Socket,...) select(), error",
                          "CMidPointServer::getPOP3COnnection()", __LINE__, kSourceFile);
    return pop3Socket;
}

CMidPointServer::RelayStep CMidPointServer::stop(int point, const char *fixedText) {
    static constexpr const char *kPrefixes[] = {"1> ", "2> ", "3> "};
    std::string message = fixedText;
    if (flowWatchdog && flowWatchdog->shut) {
        flowWatchdog->message = kPrefixes[point - 1] + flowWatchdog->message;
        message = flowWatchdog->message;
    }
    [[maybe_unused]] const CError logged(message, "CMidPointServer::recvSD1sendSD2()", __LINE__,
                                         kSourceFile);
    return RelayStep::Stopped;
}

CMidPointServer::PeerInput *CMidPointServer::sessionInputOf(const Socket &socket) const {
    for (PeerInput *input : m_inputs)
        if (input && &input->socket == &socket) return input;
    return nullptr;
}

CMidPointServer::PeerInput &CMidPointServer::inputOf(Socket &socket,
                                                     std::optional<PeerInput> &stray) {
    if (PeerInput *input = sessionInputOf(socket)) return *input;
    // Outside a session: an input for this call alone.
    return stray.emplace(socket, false);
}

bool CMidPointServer::recvSD1sendSD2(char *commandBuffer, Socket &source, Socket &destination,
                                     bool multiLine, bool retr) {
    return relayReply(commandBuffer, source, destination, multiLine,
                      retr ? ReplyKind::Retr : ReplyKind::Plain);
}

bool CMidPointServer::relayReply(char *commandBuffer, Socket &source, Socket &destination,
                                 bool multiLine, ReplyKind kind) {
    // All of it: the text read from the buffer ends right behind the bytes copied.
    std::memset(commandBuffer, 0, kCommandBufferSize);
    std::optional<PeerInput> stray;
    PeerInput &input = inputOf(source, stray);
    RelayScan scan{commandBuffer, multiLine};
    CommandSplitter words;
    if (input.fromClient) scan.words = &words;
    const RelayStep step = input.fromClient ? relayCommand(input, destination, scan)
                                            : relayFromServer(input, destination, scan, kind);
    if (step == RelayStep::Failed) commandBuffer[0] = '\0';
    if (input.fromClient) m_command = step == RelayStep::Failed ? CommandWords{} : words.words();
    if (step == RelayStep::Failed && input.reset && !scan.firstByte) {
        // A reset that cuts a reply short is the failure it is, once what came has gone on.
        WSASetLastError(winsock::WSAECONNRESET);
        throwWinsockError("recv()", "getBytes()", __LINE__, kSourceFile);
    }
    return step == RelayStep::Go;
}

CMidPointServer::RelayStep CMidPointServer::relayFromServer(PeerInput &source, Socket &destination,
                                                            RelayScan &scan, ReplyKind kind) {
    switch (kind) {
    case ReplyKind::Retr:
    case ReplyKind::Top:
        return relayRatedReply(source, destination, scan, kind);
    case ReplyKind::Capabilities:
        return relayCapabilities(source, destination, scan);
    case ReplyKind::Plain:
        break;
    }
    return passThrough(source, destination, scan, {});
}

CMidPointServer::RelayStep CMidPointServer::relayRatedReply(PeerInput &source, Socket &destination,
                                                            RelayScan &scan, ReplyKind kind) {
    startRatedReply(kind);
    CollectedHead head;
    RelayStep step = collectHead(source, destination, scan, head);
    if (step != RelayStep::Go) return step;
    prepareHead(scan, kind, head);
    // A head whose rest has come already leaves with the rest's first piece.
    const bool restWaiting = !head.done && !source.empty();
    std::span<const char> pendingHead;
    step = sendHead(destination, head.length, restWaiting ? &pendingHead : nullptr);
    if (step != RelayStep::Go || head.done) return step;
    return passThrough(source, destination, scan, pendingHead);
}

void CMidPointServer::startRatedReply(ReplyKind kind) {
    if (kind == ReplyKind::Retr) {
        ++retrCount;
        newMailArrived = true;
    }
    trace("1", kRelayPlace, __LINE__);
    resetFlowWatchdog();
}

CMidPointServer::RelayStep CMidPointServer::collectHead(PeerInput &source, Socket &destination,
                                                        RelayScan &scan, CollectedHead &head) {
    bool full = false;
    while (!head.done && !full) {
        std::span<const char> piece;
        const int n = peekPiece(source, kPieceSize, piece);
        if (n <= 0) {
            // A server that closed has its last bytes passed on as they came.
            if (n == 0 && head.length > 0) putBytes(destination, headBuf.data(), head.length);
            return RelayStep::Failed;
        }
        // The status line byte by byte, for its length; the rest of the piece in runs. Bytes
        // behind the end of the reply are the next turn's.
        std::size_t used = 0;
        while (used < piece.size() && !head.done && scan.statusLine) {
            ++head.statusLength;
            if (scan.scan(piece[used++])) head.done = true;
        }
        if (!head.done && used < piece.size())
            used += scan.scanPiece(piece.subspan(used), head.done);
        std::memcpy(headBuf.data() + head.length, piece.data(), used);
        head.length += static_cast<int>(used);
        usePiece(source, used);
        if (shutFlag) return stop(1, "Email download: Manual shutFlag error");
        if (head.length >= kHeadFullAt) full = true;
    }
    headBuf[static_cast<std::size_t>(head.length)] = '\0';
    activateFlowWatchdog();
    return RelayStep::Go;
}

void CMidPointServer::prepareHead(const RelayScan &scan, ReplyKind kind, CollectedHead &head) {
    if (!scan.multiLine) {
        trace("2b", kRelayPlace, __LINE__);
        return;
    }
    trace("2a", kRelayPlace, __LINE__);
    // Rating may wait: for the block lists' name server, and for the locks of the store, the
    // parser and the filter, which other threads may hold.
    beforeWait();
    char *text = headBuf.data() + head.statusLength;
    const int length = head.length - head.statusLength;
    const int rating = rateEmail(text, length, kind == ReplyKind::Retr);
    const bool spam = rating == 2 || (rating == 0 && bayesFilter->isSpam(std::string_view(
                                                         text, static_cast<std::size_t>(length))));
    // A status line that fills the head leaves no message to flag: the flag word would land
    // inside the status line.
    if (spam && !scan.statusLine)
        head.length = head.statusLength + addSpamToSubject(text, length, spamFlagWord);
}

CMidPointServer::RelayStep CMidPointServer::sendHead(Socket &destination, int length,
                                                     std::span<const char> *deferred) {
    trace("3", kRelayPlace, __LINE__);
    resetFlowWatchdog();
    if (length <= 0) return RelayStep::Failed;
    // The head goes on in pieces of at most 100 bytes, each after its stop check; the pieces
    // that pass their check leave in one send.
    int cleared = 0;
    RelayStep step = RelayStep::Go;
    for (; cleared < length; cleared += std::min(kPieceSize, length - cleared)) {
        if (!shutFlag) continue;
        step = stop(2, "Email to client: Manual shutFlag error");
        break;
    }
    if (cleared == 0) return step;
    if (deferred && step == RelayStep::Go) {
        // Its bytes need no count: the pass-through's start begins a new window anyway.
        *deferred = std::span<const char>(headBuf.data(), static_cast<std::size_t>(cleared));
        return step;
    }
    const int put = putBytes(destination, headBuf.data(), cleared);
    if (put <= 0) return RelayStep::Failed;
    flowWatchdog->addBytes(put);
    return step;
}

void CMidPointServer::beginPassThrough(RelayScan &scan) {
    activateFlowWatchdog();
    trace("4", kRelayPlace, __LINE__);
    resetFlowWatchdog();
    scan.copyPos = 0;
}

CMidPointServer::RelayStep CMidPointServer::endPassThrough() {
    activateFlowWatchdog();
    trace("5", kRelayPlace, __LINE__);
    return RelayStep::Go;
}

CMidPointServer::RelayStep CMidPointServer::passThrough(PeerInput &source, Socket &destination,
                                                        RelayScan &scan,
                                                        std::span<const char> pendingHead) {
    beginPassThrough(scan);
    const RelayStep step =
        relayPieces(source, destination, scan, PeerInput::kCapacity, pendingHead);
    return step == RelayStep::Go ? endPassThrough() : step;
}

CMidPointServer::RelayStep CMidPointServer::relayPieces(PeerInput &source, Socket &destination,
                                                        RelayScan &scan, std::size_t pieceSize,
                                                        std::span<const char> before) {
    for (bool complete = false; !complete; before = {}) {
        std::span<const char> piece;
        const int n = peekPiece(source, pieceSize, piece);
        if (n <= 0) {
            if (!before.empty()) putParts(destination, before, {});
            return RelayStep::Failed;
        }
        const std::size_t used = scan.scanPiece(piece, complete);
        usePiece(source, used);
        if (putParts(destination, before, piece.first(used)) <= 0) return RelayStep::Failed;
        if (shutFlag) return stop(3, "Email download and to client: Manual shutFlag error");
    }
    return RelayStep::Go;
}

CMidPointServer::RelayStep
CMidPointServer::relayCapabilities(PeerInput &source, Socket &destination, RelayScan &scan) {
    beginPassThrough(scan);
    CapabilityFilter filter;
    std::string out;
    for (bool complete = false; !complete;) {
        std::span<const char> piece;
        const int n = peekPiece(source, PeerInput::kCapacity, piece);
        if (n <= 0) {
            // The start of a line held back passes on as it came.
            const std::string_view held = filter.held();
            if (!held.empty()) putBytes(destination, held.data(), static_cast<int>(held.size()));
            return RelayStep::Failed;
        }
        const std::size_t used = scan.scanPiece(piece, complete);
        usePiece(source, used);
        out.clear();
        filter.filter(piece.first(used), out);
        if (!out.empty() && putBytes(destination, out.data(), static_cast<int>(out.size())) <= 0)
            return RelayStep::Failed;
        if (shutFlag) return stop(3, "Email download and to client: Manual shutFlag error");
    }
    return endPassThrough();
}

CMidPointServer::RelayStep CMidPointServer::relayCommand(PeerInput &client, Socket &pop3,
                                                         RelayScan &scan) {
    beginPassThrough(scan);
    // A server that has closed gets no command: the session ends.
    if (watchedPeerClosed(client)) return RelayStep::Failed;
    // The command is held until its line is whole (or a piece's worth has come), so that an
    // STLS can be answered here: the server never sees it. Only the line is taken; what the
    // client sent behind it is the next turn's.
    std::string held;
    bool complete = false;
    while (!complete && held.size() < static_cast<std::size_t>(kPieceSize)) {
        std::span<const char> piece;
        const int n = peekPiece(client, kPieceSize, piece);
        if (n <= 0) return RelayStep::Failed;
        const std::size_t used = scan.scanPiece(piece, complete);
        usePiece(client, used);
        held.append(piece.data(), used);
    }
    if (complete && scan.words->words().word == "STLS") {
        m_stlsHeld = true;
        return endPassThrough();
    }
    if (putBytes(pop3, held.data(), static_cast<int>(held.size())) <= 0) return RelayStep::Failed;
    if (shutFlag) return stop(3, "Email download and to client: Manual shutFlag error");
    if (!complete) {
        const RelayStep step = relayPieces(client, pop3, scan, kPieceSize, {});
        if (step != RelayStep::Go) return step;
    }
    return endPassThrough();
}

int CMidPointServer::checkTerminator(char c, bool multiLine, bool &statusLine, int &state) {
    if (!multiLine) {
        state = c == '\r' ? 1 : (c == '\n' && state == 1) ? 2 : 0;
        return state == 2 ? 0 : 1;
    }
    switch (c) {
    case '\r':
        state = state == 3 ? 4 : 1;
        break;
    case '\n':
        state = state == 1 ? 2 : state == 4 ? 5 : 0;
        break;
    case '.':
        state = state == 2 ? 3 : 0;
        break;
    default:
        state = 0;
    }
    if (state == 2) statusLine = false;
    return state == 5 ? 0 : 1;
}

int CMidPointServer::receive(PeerInput &input) {
    // Data already waiting is taken at once; only an empty socket is waited for, which spares
    // a poll per piece on the busy path and waits exactly as long when there is nothing.
    const std::span<char> into = input.space();
    ssize_t n = input.socket.recv(into);
    if (n < 0 && WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
        beforeWait();
        const WaitResult waited = input.socket.waitReadable(m_timings.selectTimeout);
        if (waited == WaitResult::Failed)
            throwWinsockError("select(,&inputSet,,,)", "getBytes()", __LINE__, kSourceFile);
        if (waited == WaitResult::TimedOut) return -1;
        n = input.socket.recv(into);
    }
    if (n < 0) {
        if (WSAGetLastError() == winsock::WSAEWOULDBLOCK) return -1;
        if (closedByReset(input)) return 0;
        throwWinsockError("recv()", "getBytes()", __LINE__, kSourceFile);
    }
    return static_cast<int>(n);
}

int CMidPointServer::receiveWatching(PeerInput &input) {
    const std::span<char> into = input.space();
    PeerInput &other = *input.watched;
    const auto deadline = std::chrono::steady_clock::now() + m_timings.selectTimeout;
    for (;;) {
        const ssize_t n = input.socket.recv(into);
        if (n >= 0) return static_cast<int>(n);
        if (WSAGetLastError() != winsock::WSAEWOULDBLOCK)
            throwWinsockError("recv()", "getBytes()", __LINE__, kSourceFile);
        // The other peer is watched meanwhile: what it sends is the next turn's, but its close
        // (after a goodbye, say) ends the wait at once. Bytes that fill its input go on as they
        // came, so that the watch goes on however long the goodbye.
        if (other.full() && passOnHeld(other, input.socket) <= 0) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        beforeWait();
        bool ready = false;
        bool otherReady = false;
        const WaitResult waited =
            !other.closed ? waitReadableEither(input.socket, other.socket, left, ready, otherReady)
                          : input.socket.waitReadable(left);
        if (waited == WaitResult::Failed)
            throwWinsockError("select(,&inputSet,,,)", "getBytes()", __LINE__, kSourceFile);
        if (waited == WaitResult::TimedOut) return -1;
        if (otherReady) takeWaiting(other);
        if (other.closed) return -1;
    }
}

void CMidPointServer::takeWaiting(PeerInput &input) {
    const ssize_t n = input.socket.recv(input.space());
    if (n > 0) input.received(static_cast<std::size_t>(n));
    if (n == 0) input.closed = true;
    if (n < 0 && WSAGetLastError() != winsock::WSAEWOULDBLOCK && !closedByReset(input))
        throwWinsockError("recv()", "getBytes()", __LINE__, kSourceFile);
}

bool CMidPointServer::closedByReset(PeerInput &input) {
    // A server resets the connection when it closes with a command unread: it has gone as by
    // a close, and what it sent before the reset can still be read.
    if (input.fromClient || WSAGetLastError() != winsock::WSAECONNRESET) return false;
    input.closed = input.reset = true;
    return true;
}

int CMidPointServer::passOnHeld(PeerInput &input, Socket &destination) {
    const std::span<const char> held = input.peek(PeerInput::kCapacity);
    const int put = putBytes(destination, held.data(), static_cast<int>(held.size()));
    if (put > 0) usePiece(input, held.size());
    return put;
}

bool CMidPointServer::watchedPeerClosed(PeerInput &input) {
    if (!input.watched) return false;
    PeerInput &other = *input.watched;
    if (other.empty() && !other.closed) takeWaiting(other);
    return other.closed;
}

int CMidPointServer::peekPiece(PeerInput &input, std::size_t max, std::span<const char> &piece) {
    if (input.empty()) {
        const int n = input.watched ? receiveWatching(input) : receive(input);
        if (n <= 0) {
            input.closed = input.closed || n == 0;
            return n;
        }
        input.received(static_cast<std::size_t>(n));
    }
    piece = input.peek(max);
    return static_cast<int>(piece.size());
}

void CMidPointServer::usePiece(PeerInput &input, std::size_t count) {
    input.consume(count);
    flowWatchdog->addBytes(static_cast<int>(count));
}

int CMidPointServer::putBytes(Socket &socket, const char *data, int length) {
    if (length <= 0) return 0;
    return putParts(socket, {data, static_cast<std::size_t>(length)}, {});
}

int CMidPointServer::putParts(Socket &socket, std::span<const char> first,
                              std::span<const char> second) {
    const std::size_t length = first.size() + second.size();
    if (length == 0) return 0;
    while (!first.empty() || !second.empty()) {
        const auto sendRest = [&] {
            return first.empty() ? socket.send(second) : socket.send(first, second);
        };
        // As for receiving: a socket with room takes the bytes without a wait first.
        ssize_t n = sendRest();
        if (n < 0 && WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
            beforeWait();
            const WaitResult waited = socket.waitWritable(m_timings.selectTimeout);
            if (waited == WaitResult::Failed)
                throwWinsockError("select(,,&outSet,,)", "putBytes()", __LINE__, kSourceFile);
            if (waited == WaitResult::TimedOut) return -1;
            n = sendRest();
        }
        if (n == 0) return -1;
        if (n < 0) {
            if (WSAGetLastError() == winsock::WSAEWOULDBLOCK) return -1;
            // A server that has reset the connection has gone; what it said before waits to
            // be read.
            if (PeerInput *input = sessionInputOf(socket); input && closedByReset(*input))
                return -1;
            throwWinsockError("send()", "putBytes()", __LINE__, kSourceFile);
        }
        const auto sent = static_cast<std::size_t>(n);
        const std::size_t fromFirst = std::min(sent, first.size());
        first = first.subspan(fromFirst);
        second = second.subspan(sent - fromFirst);
    }
    return static_cast<int>(length);
}
