#pragma once
// The POP3 proxy: the server thread that listens on 127.0.0.1 at the local port, the relay of
// one mail-client session to the POP3 server, and the rating, storing and flagging of every
// retrieved message on its way through.

#include "platform/ProcessObject.h"
#include "platform/Socket.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Winsock.h"
#include "proxy/SharedState.h"
#include "store/DatabaseFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

/// The time limits of the server thread and the relay. The product uses the defaults; tests
/// shorten them.
struct ServerTimings {
    /// The relay's wait for every piece and every send (selectTimeout).
    std::chrono::milliseconds selectTimeout{60'000};
    /// The wait for a non-blocking connect to the POP3 server.
    std::chrono::milliseconds connectTimeout{10'000};
    /// The listener's poll of the listening socket.
    std::chrono::milliseconds pollInterval{500};
    /// The session interlock's sleep while emails are being moved.
    std::chrono::milliseconds interlockSleep{250};
    /// The wait for the main frame's answer to WM_SERVER_REFRESH.
    std::chrono::milliseconds refreshWait{10'000};
    /// The scheduled build's wait for storeSemaphore.
    std::chrono::milliseconds semaphoreWait{1'000};
};

/// The timings that every server thread's CMidPointServer starts with.
extern ServerTimings serverTimings;

/// The server loop's scheduled-build check with the loop's pass count. Returns the new count:
/// n + 1 on nine passes of ten, otherwise 0 (after running a due build, if any).
int checkScheduledBuild(int passCount);

/// Returns the text of a Winsock error code; "Unknown Error." for a code not in the table.
const char *winsockErrorText(int code);
/// Throws a CError built with `step` as message, the place, the label "Winsock Error: ", the
/// calling thread's WSAGetLastError and its text, the line and the file.
[[noreturn]] void throwWinsockError(std::string_view step, std::string_view where, int line,
                                    std::string_view file);
/// Copies the NUL-terminated `source` with its NUL into `destination`, a to z made capitals,
/// every other byte unchanged. `destination` must have room for the whole text.
void toUpperCopy(const char *source, char *destination);

class CMidPointServer {
public:
    /// The command buffer of a session.
    static constexpr std::size_t kCommandBufferSize = 300;
    /// The most a relay call receives or sends at once.
    static constexpr int kPieceSize = 100;
    /// Collection of a RETR head stops once this many bytes are held (so it holds < 5,000).
    static constexpr int kHeadFullAt = 4'900;
    /// The longest flag word that "sFlag.bin" can hold.
    static constexpr std::size_t kMaxFlagWord = 20;
    /// Room for the collected head (at most 4,999 bytes), two flag words with the blank that
    /// may follow each, and a NUL.
    static constexpr std::size_t kHeadBufferSize = 4'999 + 2 * (kMaxFlagWord + 1) + 1;
    /// RETR replies of a session that are stored.
    static constexpr int kStoredRetrievals = 90;

    /// Reads the spam flag word and takes the timings; invalid listening socket.
    explicit CMidPointServer(const ServerTimings &timings = serverTimings);
    /// Shuts down and closes the listening socket when Winsock was started.
    ~CMidPointServer();
    CMidPointServer(const CMidPointServer &) = delete;
    CMidPointServer &operator=(const CMidPointServer &) = delete;

    /// The listener: binds 127.0.0.1 at the local port and serves one client at a time until
    /// shutFlag is set or the listener fails. Returns 0; shutFlag is set when it returns.
    int server();
    void setShutFlag();
    /// Returns at once: no worker thread registers with the object.
    void waitForThreads();

    /// Accepts the waiting client and relays its session to the end. Every failure ends the
    /// session only; a CError is shown in the timed box.
    void establishComm();
    /// Returns a new non-blocking socket connecting to the POP3 server of the current
    /// settings. Throws a plain text or a Winsock CError.
    Socket getPOP3COnnection();
    /// Relays one reply or command from `source` to `destination`, copying what it scans into
    /// `commandBuffer` (kCommandBufferSize bytes). A RETR reply has its head collected, rated,
    /// stored and flagged first; a CAPA reply is collected likewise and loses its PIPELINING
    /// line, so that clients send one command at a time. Returns true when the reply or command
    /// ended normally; false (first byte of the buffer NUL, unless stopped by shutFlag) when
    /// nothing came in time, a peer closed, a send failed or shutFlag stopped it. Throws a Winsock
    /// CError.
    bool recvSD1sendSD2(char *commandBuffer, Socket &source, Socket &destination, bool multiLine,
                        bool retr);
    /// One step of the end-of-reply automaton with the byte `c`. Returns 0 when the byte
    /// completes the reply (state 5 multi-line, 2 single-line), 1 otherwise.
    static int checkTerminator(char c, bool multiLine, bool &statusLine, int &state);
    /// Waits at most selectTimeout for `socket` and receives at most 100 bytes into `piece`
    /// (kPieceSize + 1 bytes; a NUL goes behind them). Returns the count, 0 when the peer has
    /// closed, -1 when nothing came in time or the receive would block. Throws on a failure.
    int getBytes(Socket &socket, char *piece);
    /// Sends all `length` bytes. Returns `length`, -1 when the socket was not writable in
    /// time or a send sent nothing or would block, 0 for a length of 0 or less. Throws on a
    /// failure. With `more`, the bytes may wait to share a segment with the next piece.
    int putBytes(Socket &socket, const char *data, int length, bool more = false);

    /// Parses the text (a NUL goes behind it, so the buffer needs one byte more), stores it
    /// in the new folder for the first 90 RETRs of the session and rates it by the white
    /// list, the black list and the block lists. Returns 1 not spam, 2 spam, 0 undecided.
    /// Throws the store's CError.
    int rateEmail(char *text, int length);
    /// Puts `flagWord` into the subject of the text of the last rateEmail, or a new subject
    /// line in front of it; a subject that begins with an encoded word gets a blank behind the
    /// flag word. The buffer must hold the result and a NUL (length + 2 x (flag word + 1) + 1
    /// bytes). Returns the new length; on an internal failure the text stays as it was.
    int addSpamToSubject(char *text, int length, const std::string &flagWord);

    const std::string &getSpamFlagWord() const { return spamFlagWord; }

private:
    void closeSession(Socket &pop3Socket, Socket &clientSocket);
    void sessionLoop(Socket &clientSocket, Socket &pop3Socket, char *commandBuffer);
    void listenerLoop();
    bool bindListener();
    void holdListener(Socket socket);
    void dropListener();
    void refreshHandshake(int wParam);
    bool stopped(int point, const char *fixedText);
    void trace(std::string_view step, std::string_view where, int line);

    std::string spamFlagWord;
    std::int32_t retrCount = 0;
    bool winsockStarted = false;
    std::array<char, kHeadBufferSize> headBuf{};
    std::array<char, kHeadBufferSize> workBuf{};
    Socket m_oServSocket;
    SocketAddress listenAddr;
    SocketAddress clientAddr;
    WSADATA wsaData;
    POP3Settings pop3Settings;

    ServerTimings m_timings;
    bool m_capaReply = false;
    // The Subject offsets of the last rateEmail's parse, for addSpamToSubject.
    std::int32_t m_firstSubjectOffset = 0;
    std::int32_t m_lastSubjectOffset = 0;
};

/// The server object of start-up: it never listens.
extern ProcessObject<CMidPointServer> midPointServer;
