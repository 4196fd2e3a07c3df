// What a user gets: the real main frame with its four panes, offscreen, shown or hidden (as in
// the tray), the server thread relaying to a POP3 server on loopback, and a mail client on a
// thread of its own. Each run fetches once straight from the server and once through Vexlo,
// the two interleaved. The store starts as a user's does after a while: 600 emails in the new
// folder and 600 in the trash, so every session ends in the cut and the reload of the new
// folder on show. Before each benchmark a scheduled build trains the Bayes filter from the
// corpus sorted into the store's other folders; the window loads its model at its start, as
// the program does, and Vexlo rates with it.
//
// Loads: 200 messages of 8 KB in one session; 50 sessions of one 8 KB message each (a client
// that connects for every message); one message of 20 MiB. Servers: a scripted one answering
// from memory, and a throwaway Dovecot (skipped where it is not installed).
//
// A bare forwarder that only copies bytes stands in for Vexlo in runs of their own
// (".../BareForwarder"): the cost of the extra hop itself.
//
// Figures, each the median of the runs: both times and their ratio; Vexlo's CPU time per MB,
// per session and per message (the process's CPU time less the client thread's, less the same
// for the direct fetch, which has the same client and server), the GUI thread's share of it,
// the Bayes rating's share of it (the same texts rated with the same model on the GUI thread
// between the fetches), and the store's reads and opens of its file per session. Vexlo's time
// ends when the client has its last reply; its CPU time also counts the refresh after the last
// session. A run in which Vexlo does not rate with the trained filter fails.
//
// Two figures of the window itself, in the same program with the same store: the folder test
// over the 600 emails of the new folder on show ("FolderTest/600Verdicts"), with the window's
// longest turn while the verdicts come in (the longest span between two turns of its event
// loop, by the wall clock and by the GUI thread's CPU time, the median of the runs and the
// worst); and "Restart Server" with the server idle and the product's timings
// ("ServerRestart/Idle"), from the press to the box that says it is back.

#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/dialogs/ServerDlg.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/AutoTest.h"
#include "desktop/views/HeaderRowsModel.h"
#include "desktop/views/HeadersView.h"
#include "proxy/MidpointServer.h"
#include "proxy/SharedState.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/Pop3Dovecot.h"
#include "tests/support/ServiceObjects.h"

#include "bench/BenchCorpus.h"
#include "bench/BenchSupport.h"
#include "bench/FetchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace bench;
using namespace std::chrono_literals;

enum class Window { Shown, Hidden };

constexpr std::size_t kSmallSize = 8 * 1'024;

/// `count` replies of corpus messages brought to about 8 KB: each keeps its head, and its
/// body is cut, or repeated, to the size.
std::vector<std::string> smallReplies(std::size_t count) {
    std::vector<std::filesystem::path> files;
    for (const char *kind : {"spam", "ham"})
        for (const auto &file : corpusFiles(kind))
            files.push_back(file);
    std::vector<std::string> replies;
    for (std::size_t i = 0; replies.size() < count; ++i) {
        std::string raw = readWhole(files[(i * 7) % files.size()]);
        const auto bodyAt = raw.find("\n\n");
        if (bodyAt == std::string::npos || bodyAt + 2 >= raw.size() || bodyAt > kSmallSize / 2)
            continue;
        const std::string body = raw.substr(bodyAt + 2);
        raw.resize(bodyAt + 2);
        while (raw.size() < kSmallSize)
            raw += body;
        raw.resize(raw.rfind('\n', kSmallSize) + 1);
        replies.push_back(asRetrReply(raw));
    }
    return replies;
}

/// How a load is fetched: all messages in one session, or one session per message.
struct Load {
    std::vector<std::string> replies;
    bool sessionPerMessage = false;

    std::size_t sessions() const { return sessionPerMessage ? replies.size() : 1; }
};

/// Handles GUI events until `done` holds, looking every millisecond.
void handleEventsUntil(const std::function<bool()> &done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(1ms);
    if (!done()) loop.exec();
}

/// Handles GUI events until `done` holds; throws `what` when it does not within a minute.
void handleEventsUntil(const std::function<bool()> &done, const char *what) {
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    handleEventsUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    if (!done()) throw std::runtime_error(what);
}

/// The GUI thread's turns while it lives: a 1 ms timer fires whenever the event loop runs, so
/// the longest span between two of its calls is the longest turn.
class TurnProbe {
public:
    TurnProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(1ms);
    }
    /// By the wall clock, the span up to now included.
    double longestSeconds() const { return std::max(m_longest, seconds() - m_last); }
    /// By the GUI thread's CPU time.
    double longestCpuSeconds() const { return m_longestCpu; }

private:
    static double seconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void tick() {
        const double now = seconds(), cpu = threadCpuSeconds();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    double m_last = seconds(), m_lastCpu = threadCpuSeconds();
    double m_longest = 0, m_longestCpu = 0;
};

/// What one fetch cost.
struct Run {
    double seconds = 0;      ///< until the client had its last reply
    double otherCpu = 0;     ///< the process's CPU time less the client thread's
    double guiCpu = 0;       ///< the GUI thread's
    StoreIoCount io;         ///< the store's use of its file
    std::size_t flagged = 0; ///< replies that came flagged as spam
};

/// The program as a user runs it, with its store filled.
class UserDesktop {
public:
    UserDesktop(Window window, std::uint16_t serverPort) : m_window(window) {
        shutFlag = false;
        restartHold = false;
        downloadSession = false;
        waitingForRefresh = false;
        newMailArrived = false;
        fillStore();
        trainAsScheduled();
        bayesFilter->reset(); // the window's start loads the model from "MapProb.bin"
        m_services.storeLoopbackSettings(serverPort, m_localPort.number());
        m_frame = std::make_unique<CMainFrame>();
        m_frame->sendInitialUpdate();
        m_frame->resize(1'100, 720);
        if (window == Window::Shown) m_frame->show();
        QCoreApplication::processEvents();
        startServerThread();
    }

    ~UserDesktop() {
        restartHold = true;
        shutFlag = true;
        // The server thread may wait for the GUI thread: keep serving it meanwhile.
        handleEventsUntil([] { return !serverThread.running(); });
        serverThread.join();
        m_frame.reset();
        restartHold = false;
        shutFlag = false;
    }

    std::uint16_t localPort() const { return m_localPort.number(); }

    /// Runs `fetch` on a client thread while the GUI thread handles events; through Vexlo,
    /// also waits for the refresh after the last session.
    Run run(const std::function<std::size_t()> &fetch, bool throughVexlo) {
        Run result;
        const StoreIoCount io = theDatabase->ioCount();
        const double processStart = cpuSeconds();
        const double guiStart = threadCpuSeconds();
        double clientCpu = 0;
        std::exception_ptr failure;
        QEventLoop loop;
        std::thread client([&] {
            const double clientStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            try {
                result.flagged = fetch();
            } catch (...) {
                failure = std::current_exception();
            }
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            clientCpu = threadCpuSeconds() - clientStart;
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        client.join();
        if (failure) std::rethrow_exception(failure);
        if (m_frame->isVisible() != (m_window == Window::Shown))
            throw std::runtime_error("the window is not as the benchmark asks");
        if (throughVexlo) handleEventsUntil([] { return !downloadSession && !waitingForRefresh; });
        result.otherCpu = cpuSeconds() - processStart - clientCpu;
        result.guiCpu = threadCpuSeconds() - guiStart;
        const StoreIoCount after = theDatabase->ioCount();
        result.io = {after.opens - io.opens, after.reads - io.reads, after.writes - io.writes};
        return result;
    }

private:
    /// 600 emails in the new folder and 600 in the trash, as a store holds them after a while.
    void fillStore() {
        EmailSlot email;
        email.text = std::string(4'000, 'x');
        email.textLength = static_cast<std::int32_t>(email.text.size());
        email.day = 12;
        email.month = 5;
        email.year = 2024;
        email.hour = 14;
        email.minute = 7;
        email.headerSize = 1'200;
        for (const char *folder : {"trashA", "newA"})
            for (int i = 0; i < 600; ++i) {
                email.from = "\"Sender " + std::to_string(i) + "\" <sender" + std::to_string(i) +
                             "@example.com>";
                email.to = "user@example.org";
                email.subject = "Re: the meeting notes of week " + std::to_string(i % 52) +
                                ", item " + std::to_string(i);
                email.receiveTime = 1'715'522'820 + i;
                theDatabase->setEmailHeader(theDatabase->getNewEmailNumber(), folder, email);
            }
    }

    Window m_window;
    ServiceObjects m_services;
    CQtModalDialogs m_dialogs;
    const ReservedPort m_localPort;
    std::unique_ptr<CMainFrame> m_frame;
};

/// Fetches the load from the port: in one session, or one session per message. Returns how
/// many replies came flagged as spam.
std::size_t fetchLoad(std::uint16_t port, const Load &load, bool login) {
    if (!load.sessionPerMessage)
        return fetchSession(port, load.replies, 0, load.replies.size(), login);
    std::size_t flagged = 0;
    for (std::size_t i = 0; i < load.replies.size(); ++i)
        flagged += fetchSession(port, load.replies, i, 1, login);
    return flagged;
}

void measure(benchmark::State &state, Window window, const Load &load, std::uint16_t serverPort,
             bool login) {
    UserDesktop desktop(window, serverPort);
    const std::vector<std::string_view> texts = ratedTexts(load.replies);
    std::vector<double> direct, proxied, cpu, gui, reads, opens, ratingCpu;
    std::size_t bytes = 0;
    for (const auto &r : load.replies)
        bytes += r.size();
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const auto sessions = static_cast<double>(load.sessions());
    const auto messages = static_cast<double>(load.replies.size());
    Run through;
    Rating rating;
    for (auto _ : state) {
        const Run straight = desktop.run([&] { return fetchLoad(serverPort, load, login); }, false);
        through = desktop.run([&] { return fetchLoad(desktop.localPort(), load, login); }, true);
        rating = rateTexts(texts);
        requireTrainedRating(through.flagged, rating);
        ratingCpu.push_back(rating.cpu);
        direct.push_back(straight.seconds);
        proxied.push_back(through.seconds);
        cpu.push_back(through.otherCpu - straight.otherCpu);
        gui.push_back(through.guiCpu - straight.guiCpu);
        reads.push_back(static_cast<double>(through.io.reads) / sessions);
        opens.push_back(static_cast<double>(through.io.opens) / sessions);
        state.SetIterationTime(through.seconds);
    }
    state.counters["direct_ms"] = 1'000 * median(direct);
    state.counters["vexlo_ms"] = 1'000 * median(proxied);
    state.counters["ratio"] = median(proxied) / median(direct);
    state.counters["vexlo_cpu_ms_per_MB"] = 1'000 * median(cpu) / megabytes;
    state.counters["vexlo_cpu_ms_per_session"] = 1'000 * median(cpu) / sessions;
    state.counters["vexlo_cpu_ms_per_message"] = 1'000 * median(cpu) / messages;
    state.counters["rating_cpu_ms_per_message"] = 1'000 * median(ratingCpu) / messages;
    state.counters["rating_share"] = median(ratingCpu) / median(cpu);
    state.counters["rated_spam"] = static_cast<double>(rating.spam);
    state.counters["flagged"] = static_cast<double>(through.flagged);
    state.counters["gui_cpu_ms_per_session"] = 1'000 * median(gui) / sessions;
    state.counters["reads_per_session"] = median(reads);
    state.counters["opens_per_session"] = median(opens);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

/// Runs `fetch(port, login)` against a scripted server that serves the load.
template <typename Fetch> void onScriptedServer(const Load &load, Fetch fetch) {
    FakePop3Server pop3;
    for (std::size_t i = 0; i < load.replies.size(); ++i)
        pop3.on("RETR " + std::to_string(i + 1) + "\r\n", load.replies[i]);
    fetch(pop3.port(), false);
}

/// Runs `fetch(port, login)` against a throwaway Dovecot that holds the load, or skips.
template <typename Fetch> void onDovecot(benchmark::State &state, const Load &load, Fetch fetch) {
    if (const auto missing = Pop3Dovecot::missingTools()) {
        state.SkipWithError(missing->c_str());
        return;
    }
    Pop3Dovecot dovecot(kUser, kPassword);
    for (const auto &reply : load.replies)
        dovecot.addMessage(messageOf(reply));
    if (!dovecot.start()) {
        state.SkipWithError(("dovecot did not start: " + dovecot.log()).c_str());
        return;
    }
    fetch(dovecot.port(), true);
}

void fromScriptedServer(benchmark::State &state, Window window, const Load &load) {
    onScriptedServer(
        load, [&](std::uint16_t port, bool login) { measure(state, window, load, port, login); });
}

void fromDovecot(benchmark::State &state, Window window, const Load &load) {
    onDovecot(state, load,
              [&](std::uint16_t port, bool login) { measure(state, window, load, port, login); });
}

/// A relay that only copies bytes, both ways, as they come, with the sockets set as Vexlo sets
/// them: what the extra hop itself costs, without rating, storing, trace or window.
class BareForwarder {
public:
    explicit BareForwarder(std::uint16_t serverPort) : m_serverPort(serverPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, SOMAXCONN) != 0)
            throw std::runtime_error("the forwarder cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BareForwarder() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    BareForwarder(const BareForwarder &) = delete;
    BareForwarder &operator=(const BareForwarder &) = delete;

    std::uint16_t port() const { return m_port; }
    /// The forwarder thread's CPU time so far.
    double cpuSeconds() const { return m_cpu.load(); }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static bool sendAll(int fd, const char *bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t n = ::send(fd, bytes, count, MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }
    void serve() {
        while (!m_stop) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(m_serverPort);
            const int on = 1;
            for (const int fd : {client, server})
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) ==
                0)
                copyBothWays(client, server);
            ::close(server);
            ::close(client);
            m_cpu = threadCpuSeconds();
        }
    }
    static void copyBothWays(int client, int server) {
        std::vector<char> buffer(64 * 1'024);
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, 60'000) <= 0) return;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0) continue;
                const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (n <= 0 || !sendAll(fds[1 - i].fd, buffer.data(), static_cast<std::size_t>(n)))
                    return;
            }
        }
    }

    std::uint16_t m_serverPort;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_cpu{0};
    std::thread m_thread;
};

/// The load straight from the server and through the bare forwarder, interleaved.
void measureForwarder(benchmark::State &state, const Load &load, std::uint16_t serverPort,
                      bool login) {
    BareForwarder forwarder(serverPort);
    std::vector<double> direct, forwarded, cpu;
    const auto timed = [&](std::uint16_t port) {
        const auto start = std::chrono::steady_clock::now();
        fetchLoad(port, load, login);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        direct.push_back(timed(serverPort));
        const double cpuBefore = forwarder.cpuSeconds();
        forwarded.push_back(timed(forwarder.port()));
        // The forwarder counts its time when a session has ended.
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (forwarder.cpuSeconds() == cpuBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        cpu.push_back(forwarder.cpuSeconds() - cpuBefore);
        state.SetIterationTime(forwarded.back());
    }
    state.counters["direct_ms"] = 1'000 * median(direct);
    state.counters["forwarded_ms"] = 1'000 * median(forwarded);
    state.counters["ratio"] = median(forwarded) / median(direct);
    state.counters["forwarder_cpu_ms_per_session"] =
        1'000 * median(cpu) / static_cast<double>(load.sessions());
}

void forwardedFromScriptedServer(benchmark::State &state, const Load &load) {
    onScriptedServer(
        load, [&](std::uint16_t port, bool login) { measureForwarder(state, load, port, login); });
}

void forwardedFromDovecot(benchmark::State &state, const Load &load) {
    onDovecot(state, load,
              [&](std::uint16_t port, bool login) { measureForwarder(state, load, port, login); });
}

/// The rows of the list whose score shows.
int scoredRows(CHeadersView &list) {
    int scored = 0;
    for (int row = 0; row < list.rows()->rowCount(); ++row)
        scored += list.rows()->text(row, CHeadersView::COL_RATING).isEmpty() ? 0 : 1;
    return scored;
}

/// The folder test over the new folder's 600 emails in the shown window.
void folderTestTurns(benchmark::State &state) {
    ScopedProcessObject<AutoTestArgs> args{autoTestArgs};
    ScopedProcessObject<ThreadHandle> thread{autoTestThread};
    FakePop3Server pop3;
    UserDesktop desktop(Window::Shown, pop3.port());
    CHeadersView &list = *CHeadersView::instance();
    // The server thread switches the trained filter on at its start.
    handleEventsUntil([] { return bayesFilter->isEnabled(); }, "the filter is off");
    std::vector<double> seconds, longest, longestCpu;
    for (auto _ : state) {
        list.setActiveFolder("newA"); // a load shows no verdicts
        if (list.rows()->rowCount() != 600 || scoredRows(list) != 0)
            throw std::runtime_error("the new folder is not on show as loaded");
        // Its layout and paint are done before the turns are watched.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const TurnProbe turns;
        const auto start = std::chrono::steady_clock::now();
        list.autoTestFolder();
        handleEventsUntil([&] { return !autoTestThread->running() && scoredRows(list) == 600; },
                          "the folder test did not end with a verdict in each row");
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        longest.push_back(turns.longestSeconds());
        longestCpu.push_back(turns.longestCpuSeconds());
        state.SetIterationTime(seconds.back());
    }
    state.counters["verdicts_ms"] = 1'000 * median(seconds);
    state.counters["longest_turn_ms"] = 1'000 * median(longest);
    state.counters["longest_turn_cpu_ms"] = 1'000 * median(longestCpu);
    state.counters["worst_turn_ms"] = 1'000 * *std::max_element(longest.begin(), longest.end());
}

/// "Restart Server" while the server idles, pressed at points spread over its poll.
void idleRestart(benchmark::State &state) {
    FakePop3Server pop3;
    UserDesktop desktop(Window::Shown, pop3.port());
    CServerDlg dialog(CMainFrame::instance());
    std::chrono::steady_clock::time_point said;
    QString text;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        said = std::chrono::steady_clock::now();
        text = box->text();
        box->accept();
    });
    answer.start(1ms);
    std::vector<double> seconds;
    int press = 0;
    for (auto _ : state) {
        handleEventsUntil([] { return serverThread.running(); }, "the server is not running");
        const auto at = std::chrono::steady_clock::now() + (press++ * 113ms) % 500ms;
        handleEventsUntil([&] { return std::chrono::steady_clock::now() >= at; });
        text.clear();
        const auto pressed = std::chrono::steady_clock::now();
        dialog.OnRestartServer();
        if (text != QStringLiteral("Server Restarted!"))
            throw std::runtime_error("the restart said: " + text.toStdString());
        seconds.push_back(std::chrono::duration<double>(said - pressed).count());
        state.SetIterationTime(seconds.back());
    }
    state.counters["restart_ms"] = 1'000 * median(seconds);
    state.counters["slowest_restart_ms"] =
        1'000 * *std::max_element(seconds.begin(), seconds.end());
}

void registerAll() {
    static const Load session200{smallReplies(200), false};
    static const Load perMessage{smallReplies(50), true};
    static const Load large{{largeReply(20 << 20)}, false};
    struct Case {
        const char *name;
        const Load *load;
        int iterations;
    };
    const Case cases[] = {
        {"200x8KB_OneSession", &session200, 15},
        {"50x8KB_SessionEach", &perMessage, 9},
        {"1x20MiB", &large, 9},
    };
    for (const auto &[server, fetch] :
         {std::pair{"Scripted", &fromScriptedServer}, std::pair{"Dovecot", &fromDovecot}})
        for (const Case &c : cases)
            for (const auto &[shown, window] :
                 {std::pair{"Shown", Window::Shown}, std::pair{"Hidden", Window::Hidden}}) {
                const std::string name = std::string(server) + "/" + c.name + "/" + shown;
                benchmark::RegisterBenchmark(
                    name.c_str(), [fetch = fetch, window = window, load = c.load](
                                      benchmark::State &state) { fetch(state, window, *load); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(c.iterations);
            }
    // The extra hop alone, for the small loads.
    for (const auto &[server, fetch] : {std::pair{"Scripted", &forwardedFromScriptedServer},
                                        std::pair{"Dovecot", &forwardedFromDovecot}})
        for (const Case &c : cases) {
            if (c.load == &large) continue;
            const std::string name = std::string(server) + "/" + c.name + "/BareForwarder";
            benchmark::RegisterBenchmark(
                name.c_str(),
                [fetch = fetch, load = c.load](benchmark::State &state) { fetch(state, *load); })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(c.iterations);
        }
    // The window's own figures.
    benchmark::RegisterBenchmark("FolderTest/600Verdicts/Shown", folderTestTurns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
    benchmark::RegisterBenchmark("ServerRestart/Idle/Shown", idleRestart)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
}

/// The offscreen platform, and a runtime folder of mode 0700 when the session has none.
/// Returns the folder it made, to be removed at the end.
std::filesystem::path prepareEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (std::getenv("XDG_RUNTIME_DIR")) return {};
    const auto runtime =
        std::filesystem::temp_directory_path() / ("vexlo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return runtime;
}

} // namespace

int main(int argc, char **argv) {
    const std::filesystem::path runtime = prepareEnvironment();
    {
        QApplication app(argc, argv);
        registerAll();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (!runtime.empty()) std::filesystem::remove_all(runtime);
    return 0;
}
