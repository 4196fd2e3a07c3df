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

/// The command word and the argument: the first two blank-separated words of the text.
struct Command {
    std::string word;
    std::string argument;
};

Command splitCommand(const char *upper) {
    Command command;
    std::string *into[] = {&command.word, &command.argument};
    const char *p = upper;
    for (std::string *target : into) {
        while (*p != '\0' && isAsciiBlank(*p))
            ++p;
        const char *start = p;
        while (*p != '\0' && !isAsciiBlank(*p))
            ++p;
        target->assign(start, p);
    }
    return command;
}

/// The capabilities a turn-based relay cannot pass: PIPELINING (clients would send several
/// commands at once) and STLS (a TLS handshake cannot go turn by turn).
bool heldBackCapability(std::string_view line) {
    return equalsNoCase(line, "PIPELINING") || equalsNoCase(line, "STLS");
}

/// Drops the held-back capability lines behind the status line of a collected reply. Returns
/// the new length. Only whole lines are looked at.
int dropHeldBackCapabilities(char *reply, int statusLength, int length) {
    int out = statusLength;
    int lineStart = statusLength;
    for (int i = statusLength; i < length; ++i) {
        if (reply[i] != '\n') continue;
        std::string_view line(reply + lineStart, static_cast<std::size_t>(i - lineStart));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const int lineLength = i + 1 - lineStart;
        if (!heldBackCapability(line)) {
            std::memmove(reply + out, reply + lineStart, static_cast<std::size_t>(lineLength));
            out += lineLength;
        }
        lineStart = i + 1;
    }
    std::memmove(reply + out, reply + lineStart, static_cast<std::size_t>(length - lineStart));
    return out + (length - lineStart);
}

/// The command word of a command line, upper-cased.
std::string commandWord(std::string_view line) {
    std::string upper(line.substr(0, CMidPointServer::kCommandBufferSize));
    std::transform(upper.begin(), upper.end(), upper.begin(), toAsciiUpper);
    return splitCommand(upper.c_str()).word;
}

/// Vexlo's own answer to STLS, which it cannot relay.
constexpr std::string_view kStlsRefused = "-ERR TLS is not available through Vexlo\r\n";

} // namespace

/// What one relay call scans: the copy into the command buffer and the end-of-reply state.
struct CMidPointServer::RelayScan {
    char *commandBuffer;
    bool multiLine;
    std::size_t copyPos = 0;
    int windowCount = 0;
    bool firstByte = true;
    bool statusLine = true;
    int state = 0;

    /// At the start of every received piece: the copy starts over once a window is full,
    /// so it never writes beyond the buffer's first 199 bytes.
    void startPiece(int size) {
        if (windowCount >= CMidPointServer::kPieceSize) {
            copyPos = 0;
            windowCount = 0;
        }
        windowCount += size;
    }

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
        std::size_t i = 0;
        while (i < piece.size()) {
            // From state 0 only a CR moves the automaton, and past the command buffer nothing
            // is copied: the bytes up to the next CR change nothing.
            if (state == 0 && !firstByte && copyPos >= CMidPointServer::kCommandBufferSize) {
                const void *cr = std::memchr(piece.data() + i, '\r', piece.size() - i);
                if (!cr) return piece.size();
                i = static_cast<std::size_t>(static_cast<const char *>(cr) - piece.data());
            }
            if (scan(piece[i++])) {
                complete = true;
                return i;
            }
        }
        return i;
    }
};

/// What has come from one peer of the session and is not yet relayed. One receive takes what
/// the socket holds, up to 64 KiB; the relay takes its pieces from here, so the pieces of a
/// RETR head (at most 100 bytes each) need no receive of their own. What a piece leaves stays
/// for the next piece, as it would stay in the socket.
class CMidPointServer::PeerInput {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    PeerInput(Socket &socket, bool fromClient)
        : socket(socket), fromClient(fromClient), m_bytes(std::make_unique<char[]>(kCapacity)) {}

    bool empty() const { return m_begin == m_end; }
    /// Room for one receive; call when empty.
    std::span<char> space() {
        m_begin = m_end = 0;
        return {m_bytes.get(), kCapacity};
    }
    void received(std::size_t count) { m_end = count; }
    /// Takes at most `max` of the bytes held.
    std::span<const char> take(std::size_t max) {
        const std::size_t count = std::min(max, m_end - m_begin);
        const std::span<const char> piece(m_bytes.get() + m_begin, count);
        m_begin += count;
        return piece;
    }

    Socket &socket;
    const bool fromClient;
    bool closed = false; ///< the peer has closed its side

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

void CMidPointServer::establishComm() {
    Socket clientSocket;
    Socket pop3Socket;
    std::array<char, kCommandBufferSize> commandBuffer{};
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
        sessionLoop(clientSocket, pop3Socket, commandBuffer.data());
        return;
    } catch (const CError &e) {
        showTimedBox(e.what());
    } catch (...) {
        const int code = WSAGetLastError();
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
    // Both paths close the connections: a client left connected would wait for nothing.
    for (Socket *s : {&pop3Socket, &clientSocket}) {
        if (s->valid()) s->shutdownBoth();
        s->close();
    }
}

void CMidPointServer::sessionLoop(Socket &clientSocket, Socket &pop3Socket, char *commandBuffer) {
    PeerInput clientInput(clientSocket, true);
    PeerInput pop3Input(pop3Socket, false);
    m_inputs = {&clientInput, &pop3Input};
    const struct Unregister {
        std::array<PeerInput *, 2> &inputs;
        ~Unregister() { inputs = {}; }
    } unregister{m_inputs};

    bool quit = false;
    bool multiLine = false;
    bool retr = false;
    bool capa = false;
    for (;;) {
        if (m_stlsHeld) {
            m_stlsHeld = false;
            putBytes(clientSocket, kStlsRefused.data(), static_cast<int>(kStlsRefused.size()));
        } else {
            m_capaReply = capa;
            recvSD1sendSD2(commandBuffer, pop3Socket, clientSocket, multiLine, retr);
            m_capaReply = false;
        }
        if (quit || shutFlag) {
            closeSession(pop3Socket, clientSocket);
            return;
        }
        if (pop3Input.closed) {
            // What the server sent has been passed on; no reply can come any more.
            [[maybe_unused]] const CError logged("The POP3 server closed the connection",
                                                 "CMidPointServer::establishComm()", __LINE__,
                                                 kSourceFile);
            closeSession(pop3Socket, clientSocket);
            return;
        }
        recvSD1sendSD2(commandBuffer, clientSocket, pop3Socket, false, false);

        // The buffer is read as text that ends at its first NUL or at its last byte.
        std::array<char, kCommandBufferSize + 1> text{};
        std::memcpy(text.data(), commandBuffer, kCommandBufferSize);
        std::array<char, kCommandBufferSize + 1> upper{};
        toUpperCopy(text.data(), upper.data());
        const Command command = splitCommand(upper.data());

        multiLine = retr = capa = false;
        if (command.word == "RETR") {
            multiLine = retr = true;
        } else if (command.word == "TOP") {
            multiLine = true;
        } else if ((command.word == "UIDL" || command.word == "LIST") && command.argument.empty()) {
            multiLine = true;
        } else if (command.word == "CAPA" || (command.word == "AUTH" && command.argument.empty())) {
            // Multi-line replies (the capabilities, the list of mechanisms): relayed as
            // single-line, their rest would answer the next command.
            multiLine = capa = true;
        } else if (command.word == "QUIT") {
            quit = true;
        } else if (command.word.empty()) {
            quit = true;
            trace("Time Out", kSessionPlace, __LINE__);
            showTimedBox("Timed Out!");
            closeSession(pop3Socket, clientSocket);
            return;
        }
    }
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

CMidPointServer::PeerInput &CMidPointServer::inputOf(Socket &socket,
                                                     std::optional<PeerInput> &stray) {
    for (PeerInput *input : m_inputs)
        if (input && &input->socket == &socket) return *input;
    // Outside a session: an input for this call alone.
    return stray.emplace(socket, false);
}

bool CMidPointServer::recvSD1sendSD2(char *commandBuffer, Socket &source, Socket &destination,
                                     bool multiLine, bool retr) {
    std::memset(commandBuffer, 0, kPieceSize);
    std::optional<PeerInput> stray;
    PeerInput &input = inputOf(source, stray);
    RelayScan scan{commandBuffer, multiLine};
    RelayStep step = RelayStep::Go;
    std::span<const char> pendingHead;
    if (retr || (m_capaReply && multiLine)) {
        if (retr) startRetrReply();
        CollectedHead head;
        step = collectHead(input, destination, scan, retr, head);
        if (step == RelayStep::Go) {
            prepareHead(scan, retr, head);
            // A head whose rest has come already leaves with the rest's first piece.
            const bool restWaiting = !head.done && !input.empty();
            step = sendHead(destination, retr, head.length, restWaiting ? &pendingHead : nullptr);
        }
        if (step == RelayStep::Go && head.done) return true;
    }
    if (step == RelayStep::Go)
        step = input.fromClient ? relayCommand(input, destination, scan)
                                : passThrough(input, destination, scan, pendingHead);
    if (step == RelayStep::Failed) commandBuffer[0] = '\0';
    return step == RelayStep::Go;
}

void CMidPointServer::startRetrReply() {
    ++retrCount;
    trace("1", kRelayPlace, __LINE__);
    newMailArrived = true;
    resetFlowWatchdog();
}

CMidPointServer::RelayStep CMidPointServer::collectHead(PeerInput &source, Socket &destination,
                                                        RelayScan &scan, bool retr,
                                                        CollectedHead &head) {
    bool full = false;
    while (!head.done && !full) {
        std::span<const char> piece;
        const int n = receivePiece(source, kPieceSize, piece);
        if (n <= 0) {
            // A server that closed has its last bytes passed on as they came.
            if (n == 0 && head.length > 0) putBytes(destination, headBuf.data(), head.length);
            return RelayStep::Failed;
        }
        flowWatchdog->addBytes(n);
        if (shutFlag)
            return retr ? stop(1, "Email download: Manual shutFlag error")
                        : stop(3, "Email download and to client: Manual shutFlag error");
        scan.startPiece(n);
        for (const char c : piece) {
            headBuf[static_cast<std::size_t>(head.length++)] = c;
            if (scan.statusLine) ++head.statusLength;
            if (scan.scan(c)) {
                head.done = true;
                break; // bytes behind the end of the reply are dropped
            }
            if (head.length >= kHeadFullAt) full = true;
        }
    }
    headBuf[static_cast<std::size_t>(head.length)] = '\0';
    activateFlowWatchdog();
    return RelayStep::Go;
}

void CMidPointServer::prepareHead(const RelayScan &scan, bool retr, CollectedHead &head) {
    if (retr && scan.multiLine) {
        trace("2a", kRelayPlace, __LINE__);
        char *text = headBuf.data() + head.statusLength;
        const int length = head.length - head.statusLength;
        const int rating = rateEmail(text, length);
        const bool spam =
            rating == 2 ||
            (rating == 0 &&
             bayesFilter->isSpam(std::string_view(text, static_cast<std::size_t>(length))));
        if (spam) head.length = head.statusLength + addSpamToSubject(text, length, spamFlagWord);
    } else if (retr) {
        trace("2b", kRelayPlace, __LINE__);
    } else if (scan.multiLine) {
        head.length = dropHeldBackCapabilities(headBuf.data(), head.statusLength, head.length);
    }
}

CMidPointServer::RelayStep CMidPointServer::sendHead(Socket &destination, bool retr, int length,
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
        step = retr ? stop(2, "Email to client: Manual shutFlag error")
                    : stop(3, "Email download and to client: Manual shutFlag error");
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
        const int n = receivePiece(source, pieceSize, piece);
        if (n <= 0) {
            if (!before.empty()) putParts(destination, before, {});
            return RelayStep::Failed;
        }
        flowWatchdog->addBytes(n);
        if (putParts(destination, before, piece) <= 0) return RelayStep::Failed;
        if (shutFlag) return stop(3, "Email download and to client: Manual shutFlag error");
        scan.startPiece(n);
        scan.scanPiece(piece, complete);
    }
    return RelayStep::Go;
}

CMidPointServer::RelayStep CMidPointServer::relayCommand(PeerInput &client, Socket &pop3,
                                                         RelayScan &scan) {
    beginPassThrough(scan);
    // The command is held until its line is whole (or a piece's worth has come), so that an
    // STLS can be answered here: the server never sees it.
    std::string held;
    bool complete = false;
    std::size_t scanned = 0;
    while (!complete && held.size() < static_cast<std::size_t>(kPieceSize)) {
        std::span<const char> piece;
        const int n = receivePiece(client, kPieceSize, piece);
        if (n <= 0) return RelayStep::Failed;
        flowWatchdog->addBytes(n);
        scan.startPiece(n);
        scanned = held.size() + scan.scanPiece(piece, complete);
        held.append(piece.data(), piece.size());
    }
    if (complete && scanned == held.size() && commandWord(held) == "STLS") {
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

int CMidPointServer::receive(Socket &socket, std::span<char> into) {
    // Data already waiting is taken at once; only an empty socket is waited for, which spares
    // a poll per piece on the busy path and waits exactly as long when there is nothing.
    ssize_t n = socket.recv(into);
    if (n < 0 && WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
        const WaitResult waited = socket.waitReadable(m_timings.selectTimeout);
        if (waited == WaitResult::Failed)
            throwWinsockError("select(,&inputSet,,,)", "getBytes()", __LINE__, kSourceFile);
        if (waited == WaitResult::TimedOut) return -1;
        n = socket.recv(into);
    }
    if (n < 0) {
        if (WSAGetLastError() == winsock::WSAEWOULDBLOCK) return -1;
        throwWinsockError("recv()", "getBytes()", __LINE__, kSourceFile);
    }
    return static_cast<int>(n);
}

int CMidPointServer::getBytes(Socket &socket, char *piece) {
    const int n = receive(socket, {piece, static_cast<std::size_t>(kPieceSize)});
    if (n >= 0) piece[n] = '\0';
    return n;
}

int CMidPointServer::receivePiece(PeerInput &input, std::size_t max, std::span<const char> &piece) {
    if (input.empty()) {
        const int n = receive(input.socket, input.space());
        if (n <= 0) {
            input.closed = input.closed || n == 0;
            return n;
        }
        input.received(static_cast<std::size_t>(n));
    }
    piece = input.take(max);
    return static_cast<int>(piece.size());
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
            const WaitResult waited = socket.waitWritable(m_timings.selectTimeout);
            if (waited == WaitResult::Failed)
                throwWinsockError("select(,,&outSet,,)", "putBytes()", __LINE__, kSourceFile);
            if (waited == WaitResult::TimedOut) return -1;
            n = sendRest();
        }
        if (n == 0) return -1;
        if (n < 0) {
            if (WSAGetLastError() == winsock::WSAEWOULDBLOCK) return -1;
            throwWinsockError("send()", "putBytes()", __LINE__, kSourceFile);
        }
        const auto sent = static_cast<std::size_t>(n);
        const std::size_t fromFirst = std::min(sent, first.size());
        first = first.subspan(fromFirst);
        second = second.subspan(sent - fromFirst);
    }
    return static_cast<int>(length);
}
