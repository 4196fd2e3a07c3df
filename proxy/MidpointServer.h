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
#include "rating/EmailParser.h"
#include "store/DatabaseFile.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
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

/// The server loop's scheduled-build check with the loop's pass count, waiting as `timings`
/// say. Returns the new count: n + 1 on nine passes of ten, otherwise 0 (after running a due
/// build, if any; none runs while the folder test runs).
int checkScheduledBuild(int passCount, const ServerTimings &timings = serverTimings);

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

    /// What a reply from the POP3 server is, as the command before it tells.
    enum class ReplyKind {
        Plain,
        /// A retrieved message: its head is collected, rated, stored and flagged.
        Retr,
        /// The head (and lines) of a message: collected, rated and flagged as for RETR, but
        /// neither stored nor counted as a retrieval.
        Top,
        /// The capabilities, or the mechanisms of a bare AUTH: they lose their PIPELINING and
        /// STLS lines, so that clients send in plain text.
        Capabilities,
    };

    /// Accepts the waiting client and relays its session to the end. Every failure ends the
    /// session only; a CError is shown in the timed box.
    void establishComm();
    /// Relays the session of a connected client and POP3 server, turn by turn: one reply, one
    /// command line. Commands the client sends together wait for their turns, each as if the
    /// client had waited for the reply before it. Closes both connections at its end, also
    /// when the server closes while the session waits for a command. Throws the failures
    /// establishComm catches.
    void relaySession(Socket &clientSocket, Socket &pop3Socket);
    /// Returns a new non-blocking socket connecting to the POP3 server of the current
    /// settings. Throws a plain text or a Winsock CError.
    Socket getPOP3COnnection();
    /// Relays one reply or command from `source` to `destination`: relayReply with the kind
    /// Retr when `retr` is set, Plain otherwise.
    bool recvSD1sendSD2(char *commandBuffer, Socket &source, Socket &destination, bool multiLine,
                        bool retr);
    /// Relays one reply of `kind` or one command line from `source` to `destination`, copying
    /// the first bytes it scans into `commandBuffer` (kCommandBufferSize bytes, cleared first),
    /// so that it holds the start of a command however long. It takes the bytes up to
    /// the end of the reply or line only; within a session, what came behind them waits for
    /// the next turn (outside one it is let go). A RETR or TOP reply has its head collected in
    /// pieces of at most 100 bytes, rated and flagged first; the capabilities are filtered line
    /// by line to their end. The rest of a reply passes in pieces of up to 64 KiB. A client's
    /// STLS is held back (the session answers it). Returns true when the reply or command ended
    /// normally; false (first byte of the buffer NUL, unless stopped by shutFlag) when nothing
    /// came in time, a peer closed, a send failed or shutFlag stopped it. A reset by the server
    /// counts as its close, once what came before it has gone on; one that cuts a reply short
    /// then throws as a failed receive. Throws a Winsock CError.
    bool relayReply(char *commandBuffer, Socket &source, Socket &destination, bool multiLine,
                    ReplyKind kind);
    /// One step of the end-of-reply automaton with the byte `c`. Returns 0 when the byte
    /// completes the reply (state 5 multi-line, 2 single-line), 1 otherwise.
    static int checkTerminator(char c, bool multiLine, bool &statusLine, int &state);
    /// Sends all `length` bytes. Returns `length`, -1 when the socket was not writable in
    /// time or a send sent nothing or would block, 0 for a length of 0 or less. Throws on a
    /// failure.
    int putBytes(Socket &socket, const char *data, int length);

    /// Parses the text (a NUL goes behind it, so the buffer needs one byte more), stores it
    /// in the new folder for the first 90 RETRs of the session (with `store`) and rates it by
    /// the white list, the black list and the block lists. Returns 1 not spam, 2 spam, 0
    /// undecided. Throws the store's CError.
    int rateEmail(char *text, int length, bool store = true);
    /// Puts `flagWord` into the subject of the text of the last rateEmail, or a new subject
    /// line in front of it; a subject that begins with an encoded word gets a blank behind the
    /// flag word. The buffer must hold the result and a NUL (length + 2 x (flag word + 1) + 1
    /// bytes). Returns the new length; on an internal failure the text stays as it was.
    int addSpamToSubject(char *text, int length, const std::string &flagWord);

    const std::string &getSpamFlagWord() const { return spamFlagWord; }

private:
    struct RelayScan;
    class PeerInput;
    class CommandSplitter;
    /// The command word and the first argument of a command line, upper-cased.
    struct CommandWords {
        std::string word;
        std::string argument;
    };
    /// How a step of a relay call ended: go on, failed (no data, a peer closed, a send that
    /// did not go out), or stopped by shutFlag (logged already).
    enum class RelayStep { Go, Failed, Stopped };
    /// The head of a RETR or CAPA reply as collected in headBuf.
    struct CollectedHead {
        int statusLength = 0;
        int length = 0;
        bool done = false; ///< the reply ended within the head
    };

    /// Stores a parsed message in the new folder and shows it. Returns false when it is not
    /// stored: no sound number could be had, or the text is empty or too long.
    bool storeNewEmail(const EmailHeader &header, const HeaderStrings &strings, const char *text,
                       int length);
    /// The session's input of `socket`; none outside a session.
    PeerInput *sessionInputOf(const Socket &socket) const;
    /// The session's input of `socket`; outside a session, `stray` made for the call.
    PeerInput &inputOf(Socket &socket, std::optional<PeerInput> &stray);
    /// Waits at most selectTimeout and receives into the server's `input`: the count, 0 when
    /// the server has closed or reset the connection, -1 when nothing came in time. Throws on
    /// a failure.
    int receive(PeerInput &input);
    /// As receive, into the empty `input`, while also watching the peer it watches: what that
    /// one sends meanwhile is added to its input, and what fills that input is passed on to
    /// `input`'s peer; when it closes, -1 at once.
    int receiveWatching(PeerInput &input);
    /// Adds what the socket of `input` holds to its input, without waiting; `input` must have
    /// room.
    void takeWaiting(PeerInput &input);
    /// Whether the failure just recorded is the server's reset of `input`'s connection, which
    /// is then marked closed: the server has gone, as by a close.
    static bool closedByReset(PeerInput &input);
    /// Sends all that `input` holds to `destination`. Returns what putBytes returns.
    int passOnHeld(PeerInput &input, Socket &destination);
    /// Whether the peer that `input` watches has closed, looked at without waiting.
    bool watchedPeerClosed(PeerInput &input);
    /// The next piece of at most `max` bytes at the front of the input, received when it holds
    /// none; the relay takes from it only what it uses. Returns the count, 0 when the peer has
    /// closed, -1 when nothing came in time.
    int peekPiece(PeerInput &input, std::size_t max, std::span<const char> &piece);
    /// Counts and takes `count` bytes of the piece just peeked.
    void usePiece(PeerInput &input, std::size_t count);
    RelayStep relayFromServer(PeerInput &source, Socket &destination, RelayScan &scan,
                              ReplyKind kind);
    RelayStep relayRatedReply(PeerInput &source, Socket &destination, RelayScan &scan,
                              ReplyKind kind);
    RelayStep relayCapabilities(PeerInput &source, Socket &destination, RelayScan &scan);
    void startRatedReply(ReplyKind kind);
    RelayStep collectHead(PeerInput &source, Socket &destination, RelayScan &scan,
                          CollectedHead &head);
    /// Rates and flags a RETR or TOP head (a RETR's is stored too).
    void prepareHead(const RelayScan &scan, ReplyKind kind, CollectedHead &head);
    /// Sends the head after its stop checks; with `deferred`, hands the cleared bytes back
    /// instead, to leave with the pass-through's first piece.
    RelayStep sendHead(Socket &destination, int length, std::span<const char> *deferred);
    /// Sends `first`, then `second`, as putBytes sends one buffer.
    int putParts(Socket &socket, std::span<const char> first, std::span<const char> second);
    void beginPassThrough(RelayScan &scan);
    RelayStep endPassThrough();
    RelayStep passThrough(PeerInput &source, Socket &destination, RelayScan &scan,
                          std::span<const char> pendingHead);
    /// Passes pieces of at most `pieceSize` bytes on until the reply or command is complete;
    /// `before` goes out with the first piece.
    RelayStep relayPieces(PeerInput &source, Socket &destination, RelayScan &scan,
                          std::size_t pieceSize, std::span<const char> before);
    RelayStep relayCommand(PeerInput &client, Socket &pop3, RelayScan &scan);
    RelayStep stop(int point, const char *fixedText);
    void closeSession(Socket &pop3Socket, Socket &clientSocket);
    /// When the server has closed, logs it, passes on what it sent unasked and closes the
    /// session. Returns whether it did.
    bool endIfServerClosed(PeerInput &pop3Input, Socket &pop3Socket, Socket &clientSocket);
    void listenerLoop();
    bool bindListener();
    void holdListener(Socket socket);
    void dropListener();
    void refreshHandshake(int wParam);
    void trace(std::string_view step, std::string_view where, int line);
    /// Writes the trace steps gathered so far; called before every wait of the thread, so that
    /// "testData.txt" holds every step taken before it.
    void beforeWait();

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
    /// A client's STLS was held back; the session answers it itself.
    bool m_stlsHeld = false;
    /// The client's and the server's input while a session runs.
    std::array<PeerInput *, 2> m_inputs{};
    /// The words of the last command line relayed; empty when its relay failed.
    CommandWords m_command;
    // The Subject offsets of the last rateEmail's parse, for addSpamToSubject.
    std::int32_t m_firstSubjectOffset = 0;
    std::int32_t m_lastSubjectOffset = 0;
};

/// The server object of start-up: it never listens.
extern ProcessObject<CMidPointServer> midPointServer;
