// The server thread and the listener of CMidPointServer, and the state the threads share.

#include "proxy/FlowWatchdog.h"
#include "proxy/MidpointServer.h"
#include "proxy/SpamFlagWord.h"
#include "rating/BayesFilter.h"
#include "rating/DNSClient.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/UiPorts.h"

#include <sys/socket.h>

#include <mutex>
#include <thread>

ServerTimings serverTimings;

std::atomic<bool> shutFlag{false};
std::atomic<bool> restartHold{false};
std::atomic<bool> downloadSession{false};
std::atomic<bool> movingEmails{false};
std::atomic<bool> waitingForRefresh{false};
std::atomic<bool> newMailArrived{false};
std::atomic<bool> autoTestRunning{false};
std::atomic<bool> autoTestRating{false};
std::atomic<bool> scheduledBuildDone{false};

CriticalSection sessionLock;
AutoResetEvent refreshEvent;
Semaphore storeSemaphore;
ThreadHandle serverThread;

ProcessObject<CMidPointServer> midPointServer;

namespace {

constexpr std::string_view kSourceFile = "MidpointServer";
constexpr std::string_view kServerPlace = "CMidPointServer::server()";
constexpr std::string_view kTracePlace = "Midpoint::server()";
constexpr const char *kTraceFile = "testData.txt";

/// The lowest and highest local port the settings allow, and the port that replaces others.
constexpr int kLowestLocalPort = 1025, kHighestLocalPort = 5000, kFallbackLocalPort = 2000;

/// Writes the trace steps gathered so far (CMidPointServer::beforeWait).
void flushTrace() {
    if (traceLog) traceLog->flushKeptLog();
}

/// "testData.txt" emptied at the start of a pass of the listener and kept open for the
/// pass's records (the session's included), so that each record costs no open of its own.
class PassTrace {
public:
    PassTrace() {
        if (traceLog)
            traceLog->clearAndKeepLog(kTraceFile);
        else
            CError::clearLog(kTraceFile);
    }
    ~PassTrace() {
        if (traceLog) traceLog->closeKeptLog();
    }
    PassTrace(const PassTrace &) = delete;
    PassTrace &operator=(const PassTrace &) = delete;
};

/// The listening socket of the running server thread, for closeListener. The descriptor is
/// replaced or closed only under `lock`.
struct ListenerSlot {
    std::mutex lock;
    Socket *socket = nullptr;
    bool closed = false;
};
ListenerSlot listenerSlot;

bool listenerClosed() {
    const std::lock_guard guard(listenerSlot.lock);
    return listenerSlot.closed;
}

} // namespace

void closeListener() {
    const std::lock_guard guard(listenerSlot.lock);
    if (!listenerSlot.socket || listenerSlot.closed) return;
    listenerSlot.socket->closeInPlace();
    listenerSlot.closed = true;
}

void startServerThread() {
    serverThread = ThreadHandle([] { serverThreadProc(); });
}

unsigned serverThreadProc() {
    runCatchingAll(
        "serverThreadProc()",
        [] {
            // The object reads the flag word, so a new word takes effect at each start.
            CMidPointServer server;
            std::uint8_t state = 0;
            theDatabase->getTarnwickState(state);
            bayesFilter->setEnabled((state & STATE_BAYES) != 0, false);
            whiteList->load();
            blackList->load();
            server.server();
        },
        [](const CError &error) { showTimedBox(error.what()); });
    // However the thread ends, shutFlag tells the monitor timer to start it again.
    shutFlag = true;
    return 0;
}

int checkScheduledBuild(int passCount, const ServerTimings &timings) {
    if (passCount + 1 < 10) return passCount + 1;
    std::uint8_t requested = 0;
    const bool due = filterSchedule->isBuildDue(requested);
    if (scheduledBuildDone && !due) scheduledBuildDone = false;
    // A request passes the latch: the latch only keeps one schedule window to one build.
    if (!((due && !scheduledBuildDone) || requested != 0)) return 0;
    flushTrace(); // the semaphore, the build's dialog and the refresh are waits
    const SemaphoreHold hold(storeSemaphore, timings.semaphoreWait);
    if (!hold) return 0;
    // The exit may have let the semaphore go only after stopping the server: no build then.
    if (shutFlag) return 0;
    // A folder test rates on its own thread: the build would reset the model under it. The
    // test is started under the semaphore, so it cannot begin now; a running one, also one
    // told to stop that still rates its last row, is waited for at the next tenth pass, as
    // the build panel waits for it.
    if (autoTestRating) return 0;
    filterSchedule->buildNow = 0;
    theModalDialogs->runFilterBuilder();
    refreshEvent.reset();
    theMainFrame->postServerRefresh(0);
    refreshEvent.waitFor(timings.refreshWait);
    scheduledBuildDone = true;
    return 0;
}

CMidPointServer::CMidPointServer(const ServerTimings &timings)
    : spamFlagWord(readSpamFlagWord()), wsaData(), m_timings(timings) {
}

CMidPointServer::~CMidPointServer() {
    dropListener();
    if (!winsockStarted) return;
    if (m_oServSocket.valid()) m_oServSocket.shutdownBoth();
    m_oServSocket.close();
    WSACleanup();
}

void CMidPointServer::setShutFlag() {
    shutFlag = true;
}

void CMidPointServer::trace(std::string_view step, std::string_view where, int line) {
    if (traceLog) traceLog->trace(step, where, line, kSourceFile, kTraceFile);
}

void CMidPointServer::beforeWait() {
    flushTrace();
}

int CMidPointServer::server() {
    try {
        downloadSession = false;
        if (WSAStartup(0x0002, &wsaData) != 0)
            throwWinsockError("WSAStartup(), ver 2.0", kServerPlace, __LINE__, kSourceFile);
        winsockStarted = true;
        holdListener(Socket::createTcp());
        if (!m_oServSocket.valid())
            throwWinsockError("socket(), m_oServSocket", kServerPlace, __LINE__, kSourceFile);
        theDatabase->getPOP3Settings(pop3Settings);
        if (!bindListener()) return 0;
        // Clients beyond a backlog of 1 would be neither served nor refused: with the system's
        // backlog they wait and are served in turn, one session at a time.
        if (!m_oServSocket.listen(SOMAXCONN))
            throwWinsockError("listen() error", kServerPlace, __LINE__, kSourceFile);
        if (!m_oServSocket.setNonBlocking())
            throwWinsockError("ioctlsocket() error", kServerPlace, __LINE__, kSourceFile);
        listenerLoop();
    } catch (const CError &e) {
        showTimedBox(e.what());
    } catch (const char *text) {
        showTimedBox(text);
    } catch (...) {
        // Nothing else is thrown on purpose (memory exhaustion at most): it is logged and
        // shown, and the server ends as after a CError.
        showTimedBox(caughtError(kServerPlace).what());
    }
    downloadSession = false;
    if (flowWatchdog) flowWatchdog->requestShut();
    shutFlag = true;
    return 0;
}

bool CMidPointServer::bindListener() {
    listenAddr = {kLoopbackIp, static_cast<std::uint16_t>(pop3Settings.localPort)};
    // Without it every restart would meet the old connections' TIME_WAIT as a port conflict;
    // a port that another program listens on still fails with WSAEADDRINUSE.
    m_oServSocket.setReuseAddress();
    if (m_oServSocket.bind(listenAddr)) return true;
    const int code = WSAGetLastError();
    if (code == winsock::WSAEADDRINUSE) {
        int port = theModalDialogs->askNewLocalPort(pop3Settings.localPort);
        if (port < kLowestLocalPort || port > kHighestLocalPort) port = kFallbackLocalPort;
        pop3Settings.localPort = port;
        theDatabase->setPOP3Settings(pop3Settings);
    }
    [[maybe_unused]] const CError logged("bind() error", kServerPlace, "Winsock Error: ", code,
                                         winsockErrorText(code), __LINE__, kSourceFile);
    shutFlag = true;
    return false;
}

void CMidPointServer::holdListener(Socket socket) {
    const std::lock_guard guard(listenerSlot.lock);
    m_oServSocket = std::move(socket);
    listenerSlot.socket = &m_oServSocket;
    listenerSlot.closed = false;
}

void CMidPointServer::dropListener() {
    const std::lock_guard guard(listenerSlot.lock);
    if (listenerSlot.socket == &m_oServSocket) listenerSlot.socket = nullptr;
}

void CMidPointServer::listenerLoop() {
    int passCount = 0;
    while (!shutFlag) {
        const PassTrace passTrace;
        trace("1", kTracePlace, __LINE__);
        trace("2", kTracePlace, __LINE__);
        trace("3", kTracePlace, __LINE__);
        beforeWait();
        const WaitResult waited = m_oServSocket.waitReadable(m_timings.pollInterval);
        if (waited == WaitResult::Failed) throw "Server error on select() inputSet";
        trace("4", kTracePlace, __LINE__);
        // The exit closed the listener (which also woke the wait): no client is left to serve.
        if (waited == WaitResult::Ready && listenerClosed()) break;
        if (waited == WaitResult::Ready) {
            trace("5", kTracePlace, __LINE__);
            beforeWait(); // the session lock, and the sleeps while emails are moved
            {
                // A client that connects during a move is served when the move has ended.
                std::lock_guard lock(sessionLock);
                while (movingEmails || waitingForRefresh)
                    std::this_thread::sleep_for(m_timings.interlockSleep);
                downloadSession = true;
            }
            retrCount = 0;
            dnsClient->beginSession();
            startFlowWatchdog();
            establishComm();
            beforeWait(); // the watchdog's end, then the refresh
            endFlowWatchdog();
            refreshHandshake(1);
            trace("6", kTracePlace, __LINE__);
        }
        downloadSession = false;
        trace("7", kTracePlace, __LINE__);
        passCount = checkScheduledBuild(passCount, m_timings);
    }
}

void CMidPointServer::refreshHandshake(int wParam) {
    waitingForRefresh = true;
    refreshEvent.reset();
    theMainFrame->postServerRefresh(wParam);
    refreshEvent.waitFor(m_timings.refreshWait);
    waitingForRefresh = false;
}
