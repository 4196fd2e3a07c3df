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

/// Drops the "PIPELINING" capability lines behind the status line of a collected CAPA reply.
/// Returns the new length. Only whole lines are looked at.
int dropPipelining(char *reply, int statusLength, int length) {
    int out = statusLength;
    int lineStart = statusLength;
    for (int i = statusLength; i < length; ++i) {
        if (reply[i] != '\n') continue;
        std::string_view line(reply + lineStart, static_cast<std::size_t>(i - lineStart));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const int lineLength = i + 1 - lineStart;
        if (!equalsNoCase(line, "PIPELINING")) {
            std::memmove(reply + out, reply + lineStart, static_cast<std::size_t>(lineLength));
            out += lineLength;
        }
        lineStart = i + 1;
    }
    std::memmove(reply + out, reply + lineStart, static_cast<std::size_t>(length - lineStart));
    return out + (length - lineStart);
}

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
    bool quit = false;
    bool multiLine = false;
    bool retr = false;
    bool capa = false;
    for (;;) {
        m_capaReply = capa;
        recvSD1sendSD2(commandBuffer, pop3Socket, clientSocket, multiLine, retr);
        m_capaReply = false;
        if (quit || shutFlag) {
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
        } else if (command.word == "CAPA") {
            // Its reply is multi-line; relayed as single-line it would answer the next command.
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

bool CMidPointServer::recvSD1sendSD2(char *commandBuffer, Socket &source, Socket &destination,
                                     bool multiLine, bool retr) {
    std::memset(commandBuffer, 0, kPieceSize);
    RelayScan scan{commandBuffer, multiLine};
    RelayStep step = RelayStep::Go;
    if (retr || (m_capaReply && multiLine)) {
        if (retr) startRetrReply();
        CollectedHead head;
        step = collectHead(source, scan, retr, head);
        if (step == RelayStep::Go) {
            prepareHead(scan, retr, head);
            step = sendHead(destination, retr, head.length);
        }
        if (step == RelayStep::Go && head.done) return true;
    }
    if (step == RelayStep::Go) step = passThrough(source, destination, scan);
    if (step == RelayStep::Failed) commandBuffer[0] = '\0';
    return step == RelayStep::Go;
}

void CMidPointServer::startRetrReply() {
    ++retrCount;
    trace("1", kRelayPlace, __LINE__);
    newMailArrived = true;
    resetFlowWatchdog();
}

CMidPointServer::RelayStep CMidPointServer::collectHead(Socket &source, RelayScan &scan, bool retr,
                                                        CollectedHead &head) {
    char piece[kPieceSize + 1];
    bool full = false;
    while (!head.done && !full) {
        const int n = getBytes(source, piece);
        if (n <= 0) return RelayStep::Failed;
        flowWatchdog->addBytes(n);
        if (shutFlag)
            return retr ? stop(1, "Email download: Manual shutFlag error")
                        : stop(3, "Email download and to client: Manual shutFlag error");
        scan.startPiece(n);
        for (int i = 0; i < n; ++i) {
            headBuf[static_cast<std::size_t>(head.length++)] = piece[i];
            if (scan.statusLine) ++head.statusLength;
            if (scan.scan(piece[i])) {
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
        head.length = dropPipelining(headBuf.data(), head.statusLength, head.length);
    }
}

CMidPointServer::RelayStep CMidPointServer::sendHead(Socket &destination, bool retr, int length) {
    trace("3", kRelayPlace, __LINE__);
    resetFlowWatchdog();
    if (length <= 0) return RelayStep::Failed;
    for (int sent = 0; sent < length; sent += kPieceSize) {
        if (shutFlag)
            return retr ? stop(2, "Email to client: Manual shutFlag error")
                        : stop(3, "Email download and to client: Manual shutFlag error");
        const int size = std::min(kPieceSize, length - sent);
        // The pieces of the head share segments; the last one puts them on the wire.
        const bool more = sent + size < length;
        const int put = putBytes(destination, headBuf.data() + sent, size, more);
        if (put <= 0) return RelayStep::Failed;
        flowWatchdog->addBytes(put);
    }
    return RelayStep::Go;
}

CMidPointServer::RelayStep CMidPointServer::passThrough(Socket &source, Socket &destination,
                                                        RelayScan &scan) {
    activateFlowWatchdog();
    trace("4", kRelayPlace, __LINE__);
    resetFlowWatchdog();
    scan.copyPos = 0;
    char piece[kPieceSize + 1];
    bool held = false;
    for (bool complete = false; !complete;) {
        const int n = getBytes(source, piece);
        if (n <= 0) return RelayStep::Failed;
        flowWatchdog->addBytes(n);
        // While a whole further piece is already waiting, this one may share its segment.
        held = source.pendingBytes() >= kPieceSize;
        if (putBytes(destination, piece, n, held) <= 0) return RelayStep::Failed;
        if (shutFlag) return stop(3, "Email download and to client: Manual shutFlag error");
        scan.startPiece(n);
        for (int i = 0; i < n && !complete; ++i)
            complete = scan.scan(piece[i]);
    }
    if (held) destination.flush();
    activateFlowWatchdog();
    trace("5", kRelayPlace, __LINE__);
    return RelayStep::Go;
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

int CMidPointServer::getBytes(Socket &socket, char *piece) {
    // Data already waiting is taken at once; only an empty socket is waited for, which spares
    // a poll per piece on the busy path and waits exactly as long when there is nothing.
    ssize_t n = socket.recv({piece, static_cast<std::size_t>(kPieceSize)});
    if (n < 0 && WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
        const WaitResult waited = socket.waitReadable(m_timings.selectTimeout);
        if (waited == WaitResult::Failed)
            throwWinsockError("select(,&inputSet,,,)", "getBytes()", __LINE__, kSourceFile);
        if (waited == WaitResult::TimedOut) return -1;
        n = socket.recv({piece, static_cast<std::size_t>(kPieceSize)});
    }
    if (n < 0) {
        if (WSAGetLastError() == winsock::WSAEWOULDBLOCK) return -1;
        throwWinsockError("recv()", "getBytes()", __LINE__, kSourceFile);
    }
    piece[n] = '\0';
    return static_cast<int>(n);
}

int CMidPointServer::putBytes(Socket &socket, const char *data, int length, bool more) {
    if (length <= 0) return 0;
    int sent = 0;
    while (sent < length) {
        const std::span<const char> rest(data + sent, static_cast<std::size_t>(length - sent));
        // As for receiving: a socket with room takes the bytes without a wait first.
        ssize_t n = socket.send(rest, more);
        if (n < 0 && WSAGetLastError() == winsock::WSAEWOULDBLOCK) {
            const WaitResult waited = socket.waitWritable(m_timings.selectTimeout);
            if (waited == WaitResult::Failed)
                throwWinsockError("select(,,&outSet,,)", "putBytes()", __LINE__, kSourceFile);
            if (waited == WaitResult::TimedOut) return -1;
            n = socket.send(rest, more);
        }
        if (n == 0) return -1;
        if (n < 0) {
            if (WSAGetLastError() == winsock::WSAEWOULDBLOCK) return -1;
            throwWinsockError("send()", "putBytes()", __LINE__, kSourceFile);
        }
        sent += static_cast<int>(n);
    }
    return length;
}
