// The server thread around the sessions: the port conflict, the step trace and the scheduled
// filter build.

#include "tests/proxy/ProxyFixture.h"
#include "tests/support/DueSchedule.h"

#include <ostream>

#include <atomic>
#include <filesystem>
#include <functional>
#include <new>
#include <regex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct PortCase {
    const char *name;
    int answer;
    int stored;
    friend void PrintTo(const PortCase &c, std::ostream *os) { *os << c.name; }
};

class PortConflict : public ServerThread, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortConflict, AsksForANewPortStoresItAndEnds) {
    Socket other = Socket::createTcp();
    ASSERT_TRUE(other.bind({kLoopbackIp, localPort}) && other.listen(1));
    ui.setNewLocalPort(GetParam().answer);
    shutFlag = false;
    startServerThread();
    ASSERT_TRUE(threadEnds());
    EXPECT_TRUE(shutFlag);
    EXPECT_EQ(ui.portConflicts(), std::vector<int>{localPort});
    EXPECT_EQ(storedLocalPort(), GetParam().stored);
    EXPECT_TRUE(ui.timedBoxes().empty());
    const std::string log = errorLog();
    EXPECT_NE(log.find("Error: bind() error in CMidPointServer::server()\r\n Winsock Error: 10048 "
                       "-- WSAEADDRINUSE, [10048] Address already in use\r\n line "),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(
    Listener, PortConflict,
    ::testing::Values(PortCase{"in_range", 2100, 2100}, PortCase{"too_low", 80, 2000},
                      PortCase{"lowest", 1025, 1025}, PortCase{"below_lowest", 1024, 2000},
                      PortCase{"highest", 5000, 5000}, PortCase{"above_highest", 5001, 2000},
                      PortCase{"dialog_closed", 0, 2000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerThread, ServerComesBackOnTheNewPortAfterAConflict) {
    Socket other = Socket::createTcp();
    ASSERT_TRUE(other.bind({kLoopbackIp, localPort}) && other.listen(1));
    // The answer must lie within 1025..5000 to be kept.
    const ReservedPort newReservation{1'026, 4'999};
    const std::uint16_t newPort = newReservation.number();
    ui.setNewLocalPort(newPort);
    shutFlag = false;
    startServerThread();
    ASSERT_TRUE(threadEnds());
    // What the monitor timer does: clear the flag and start a new thread.
    localPort = newPort;
    startServerAndConnect();
    EXPECT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
}

TEST_F(ServerThread, StopsWithinAPassAndLeavesTheLastPassInTheTrace) {
    startServerThread();
    ASSERT_TRUE(waitUntil([] { return TempWorkDir::readFile("testData.txt").size() > 0; }));
    stopServer();
    EXPECT_TRUE(shutFlag);
    EXPECT_FALSE(downloadSession);
    const std::string trace = TempWorkDir::readFile("testData.txt");
    const std::regex record("\r\nError: (\\w+) in Midpoint::server\\(\\)\r\n line \\d+ of file "
                            "MidpointServer\r\n Date: \\d\\d/\\d\\d/\\d\\d  Time: "
                            "\\d\\d:\\d\\d:\\d\\d\r\n\r\n");
    std::vector<std::string> steps;
    std::string rest = trace;
    for (std::smatch m; std::regex_search(rest, m, record); rest = m.suffix())
        steps.push_back(m[1]);
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "4", "7"})) << trace;
}

/// The steps of a trace file, as "step place", and whether the file is nothing but records.
std::pair<std::vector<std::string>, bool> traceSteps(const std::string &trace) {
    const std::regex record("\r\nError: (\\S+) in (\\S+)\r\n line \\d+ of file "
                            "MidpointServer\r\n Date: \\d\\d/\\d\\d/\\d\\d  Time: "
                            "\\d\\d:\\d\\d:\\d\\d\r\n\r\n");
    std::vector<std::string> steps;
    std::size_t covered = 0;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), record);
         it != std::sregex_iterator(); ++it) {
        if (static_cast<std::size_t>(it->position()) != covered) return {steps, false};
        steps.push_back((*it)[1].str() + " " + (*it)[2].str());
        covered += static_cast<std::size_t>(it->length());
    }
    return {steps, covered == trace.size()};
}

// While the session waits for the client's next command, the trace holds every step of the
// pass so far, whole and in order: the listener's, then the relay's for the greeting, the
// command and the retrieval, and the start of the next command.
TEST_F(ServerThread, TraceHoldsEveryStepOfThePassWhileTheSessionWaits) {
    pop3.on("RETR 1\r\n", "+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n");
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    ASSERT_TRUE(client.readMultiLine());
    const std::string server = "Midpoint::server()";
    const std::string relay = "MidpointServer::recvSD1sendSD2()";
    const std::vector<std::string> expected = {
        "1 " + server, "2 " + server, "3 " + server, "4 " + server, "5 " + server,
        "4 " + relay,  "5 " + relay,  "4 " + relay,  "5 " + relay,  "1 " + relay,
        "2a " + relay, "3 " + relay,  "4 " + relay};
    std::pair<std::vector<std::string>, bool> found;
    EXPECT_TRUE(waitUntil([&] {
        found = traceSteps(TempWorkDir::readFile("testData.txt"));
        return found.first.size() >= expected.size();
    }));
    EXPECT_EQ(found.first, expected);
    EXPECT_TRUE(found.second) << "only whole records";
    ASSERT_TRUE(client.send("QUIT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
}

TEST_F(ServerThread, UnreadableStoreEndsTheThreadWithTheBox) {
    // A folder where the store's file should be: every read of the store fails.
    theDatabase.destroy();
    std::filesystem::remove("TWIndex.twd");
    std::filesystem::create_directory("TWIndex.twd");
    theDatabase.construct();
    shutFlag = false;
    startServerThread();
    ASSERT_TRUE(threadEnds());
    EXPECT_TRUE(shutFlag);
    ASSERT_EQ(ui.timedBoxes().size(), 1u);
    EXPECT_NE(ui.timedBoxes()[0].find("Can't Open Database"), std::string::npos);
}

/// Whether a new listener, as the next start of the program makes one, can have the port.
bool portTakenAgain(std::uint16_t port) {
    Socket next = Socket::createTcp();
    next.setReuseAddress();
    return next.bind({kLoopbackIp, port}) && next.listen(1);
}

TEST_F(ServerThread, ClosedListenerFreesThePortWhileTheSessionGoesOn) {
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    EXPECT_FALSE(portTakenAgain(localPort)) << "the listener holds the port";
    closeListener();
    EXPECT_TRUE(portTakenAgain(localPort));
    // The session was not cut by it: it goes on to its end, and then the thread ends.
    EXPECT_TRUE(serverThread.running());
    ASSERT_TRUE(client.send("QUIT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
    EXPECT_TRUE(serverThread.waitFor(waitLimit()));
    EXPECT_TRUE(shutFlag);
    EXPECT_TRUE(ui.timedBoxes().empty());
}

TEST_F(ServerThread, ClosedListenerEndsAnIdleLoopAtOnceWithoutABox) {
    // Far longer than the wait for the end below: the close itself must wake the wait.
    serverTimings.pollInterval = 3 * waitLimit();
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    ASSERT_TRUE(client.send("QUIT\r\n"));
    ASSERT_EQ(client.readLine(), "+OK bye\r\n");
    // The next pass waits on the listener: its trace has steps 1 to 3 and no 4 yet.
    ASSERT_TRUE(waitUntil([] {
        const std::string trace = TempWorkDir::readFile("testData.txt");
        return trace.find("Error: 3 in Midpoint::server()") != std::string::npos &&
               trace.find("Error: 4 in Midpoint::server()") == std::string::npos;
    }));
    shutFlag = true;
    closeListener();
    EXPECT_TRUE(serverThread.waitFor(waitLimit()));
    EXPECT_TRUE(portTakenAgain(localPort));
    EXPECT_TRUE(ui.timedBoxes().empty());
    EXPECT_EQ(errorLog().find("Accept error"), std::string::npos) << errorLog();
}

class ScheduledBuild : public ServerThread {
protected:
    ScheduledBuild() {
        ui.onFilterBuilder(
            [this] { semaphoreHeldDuringBuild = !storeSemaphore.tryAcquireFor(0ms); });
    }
    ~ScheduledBuild() override { storeSemaphore.release(); }
    bool semaphoreHeldDuringBuild = false;
};

TEST_F(ScheduledBuild, OnlyEveryTenthPassAsks) {
    filterSchedule->buildNow = 1;
    for (int n = 0; n < 9; ++n)
        EXPECT_EQ(checkScheduledBuild(n), n + 1);
    EXPECT_EQ(ui.filterBuilderRuns(), 0);
    EXPECT_EQ(checkScheduledBuild(9), 0);
    EXPECT_EQ(ui.filterBuilderRuns(), 1);
}

TEST_F(ScheduledBuild, RequestRunsTheBuildUnderTheSemaphoreAndRefreshes) {
    scheduledBuildDone = true; // a request passes the latch
    filterSchedule->buildNow = 1;
    EXPECT_EQ(checkScheduledBuild(9), 0);
    EXPECT_EQ(ui.filterBuilderRuns(), 1);
    EXPECT_TRUE(semaphoreHeldDuringBuild);
    EXPECT_EQ(filterSchedule->buildNow, 0);
    EXPECT_EQ(ui.serverRefreshes(), std::vector<int>{0});
    EXPECT_TRUE(scheduledBuildDone);
    EXPECT_TRUE(storeSemaphore.tryAcquireFor(0ms)) << "the semaphore was not released";
}

TEST_F(ScheduledBuild, DueWindowBuildsOnceAndTheLatchClearsAfterIt) {
    ASSERT_TRUE(filterSchedule->writeFile(dueNow()));
    checkScheduledBuild(9);
    checkScheduledBuild(9);
    EXPECT_EQ(ui.filterBuilderRuns(), 1);
    ASSERT_TRUE(filterSchedule->writeFile({}));
    checkScheduledBuild(9);
    EXPECT_FALSE(scheduledBuildDone);
    EXPECT_EQ(ui.filterBuilderRuns(), 1);
}

TEST_F(ScheduledBuild, BusySemaphoreSkipsTheBuildUntilItIsFree) {
    filterSchedule->buildNow = 1;
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    EXPECT_EQ(checkScheduledBuild(9), 0);
    EXPECT_EQ(ui.filterBuilderRuns(), 0);
    EXPECT_EQ(filterSchedule->buildNow, 1);
    storeSemaphore.release();
    checkScheduledBuild(9);
    EXPECT_EQ(ui.filterBuilderRuns(), 1);
}

TEST_F(ScheduledBuild, WaitsForTheStoreAsTheServersOwnTimingsSay) {
    filterSchedule->buildNow = 1;
    ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms));
    serverTimings.semaphoreWait = 1h; // the process-wide default must not be the one waited
    ServerTimings own = fastTimings();
    own.semaphoreWait = 1ms;
    std::atomic<bool> returned{false};
    std::thread check([&] {
        checkScheduledBuild(9, own);
        returned = true;
    });
    const bool gaveUpInTime = waitUntil([&] { return returned.load(); });
    storeSemaphore.release(); // frees a check that waits on the other limit
    check.join();
    EXPECT_TRUE(gaveUpInTime);
    EXPECT_EQ(ui.filterBuilderRuns(), gaveUpInTime ? 0 : 1);
}

TEST_F(ScheduledBuild, RunningFolderTestHoldsTheBuildBackUntilItEnds) {
    struct Cause {
        const char *name;
        bool request;
    };
    for (const Cause cause : {Cause{"request", true}, Cause{"due_slot", false}}) {
        SCOPED_TRACE(cause.name);
        const int runs = ui.filterBuilderRuns();
        scheduledBuildDone = false;
        filterSchedule->buildNow = cause.request ? 1 : 0;
        ASSERT_TRUE(
            filterSchedule->writeFile(cause.request ? CFilterSchedule::ScheduleBytes{} : dueNow()));
        autoTestRunning = true;
        autoTestRating = true;
        EXPECT_EQ(checkScheduledBuild(9), 0);
        EXPECT_EQ(checkScheduledBuild(9), 0);
        EXPECT_EQ(ui.filterBuilderRuns(), runs) << "the test rates on: no model is reset under it";
        EXPECT_EQ(filterSchedule->buildNow, cause.request ? 1 : 0) << "a request waits";
        EXPECT_FALSE(scheduledBuildDone) << "the window is not used up";
        ASSERT_TRUE(storeSemaphore.tryAcquireFor(0ms)) << "the semaphore was not released";
        storeSemaphore.release();

        // Told to stop, the test still rates the row it is on.
        autoTestRunning = false;
        checkScheduledBuild(9);
        EXPECT_EQ(ui.filterBuilderRuns(), runs) << "a stopping test still rates its last row";

        autoTestRating = false;
        checkScheduledBuild(9);
        EXPECT_EQ(ui.filterBuilderRuns(), runs + 1);
    }
}

TEST_F(ScheduledBuild, SemaphoreIsGivenBackWhenTheBuildThrows) {
    filterSchedule->buildNow = 1;
    ui.onFilterBuilder([] { throw std::runtime_error("the build failed"); });
    EXPECT_THROW(checkScheduledBuild(9), std::runtime_error);
    EXPECT_TRUE(storeSemaphore.tryAcquireFor(0ms)) << "the semaphore was kept";
}

TEST_F(ScheduledBuild, ServerLoopRunsARequestedBuild) {
    filterSchedule->buildNow = 1;
    startServerThread();
    EXPECT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.filterBuilderRuns() == 1; }));
    EXPECT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.serverRefreshes().size() == 1; }));
}

// Whatever a step of the loop throws, not only a CError, is logged and shown as a CError is,
// and the thread ends with shutFlag set, so that the monitor timer starts it again.
TEST_F(ScheduledBuild, AnyFailureInTheLoopEndsTheThreadAsACErrorDoes) {
    struct Case {
        const char *name;
        std::function<void()> raise;
        std::string text;
    };
    const Case cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
        {"anything_else", [] { throw 7; }, "unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("ErrorLog.txt");
        const std::size_t boxes = ui.timedBoxes().size();
        ui.onFilterBuilder(c.raise);
        filterSchedule->buildNow = 1;
        shutFlag = false;
        startServerThread();
        ASSERT_TRUE(threadEnds());
        EXPECT_TRUE(shutFlag);
        const std::string shown = "Error: " + c.text + " in CMidPointServer::server()\n line ";
        ASSERT_EQ(ui.timedBoxes().size(), boxes + 1);
        EXPECT_EQ(ui.timedBoxes().back().find(shown), 0u) << ui.timedBoxes().back();
        const std::string log = errorLog();
        EXPECT_EQ(log.find("\r\nError: " + c.text + " in CMidPointServer::server()\r\n line "), 0u)
            << log;
        EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one record";
    }
}

// The lists are read again at each start of the thread: files that have grown larger than any
// list can be are not read, the lists keep their rules, the log says so, and the server serves.
TEST_F(ServerThread, ListFilesLargerThanAnyListKeepTheirRulesAndTheServerRuns) {
    whiteList->setRules({rule("friend", 0)});
    blackList->setRules({rule("cheap", 1)});
    ASSERT_TRUE(whiteList->save());
    ASSERT_TRUE(blackList->save());
    for (const char *name : {"wlist.bin", "blist.bin"})
        std::filesystem::resize_file(name, std::uint64_t{1} << 40); // sparse: no disk, no memory
    startServerAndConnect();
    EXPECT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    EXPECT_EQ(whiteList->copyRules(), std::vector<PhraseRule>{rule("friend", 0)});
    EXPECT_EQ(blackList->copyRules(), std::vector<PhraseRule>{rule("cheap", 1)});
    const std::string log = errorLog();
    for (const char *name : {"wlist.bin", "blist.bin"})
        EXPECT_NE(log.find(std::string("Error: ") + name +
                           " is 1099511627776 bytes long, longer than any phrase list can be"),
                  std::string::npos)
            << log;
    ASSERT_TRUE(client.send("QUIT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
    EXPECT_TRUE(ui.timedBoxes().empty());
}

TEST_F(ServerThread, StopRequestDuringADownloadIsLoggedAsManual) {
    // The server stalls after its first piece until the stop has come.
    FakePop3Server::Reply reply{"+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n", 4};
    reply.stallUntil = [] { return shutFlag.load(); };
    pop3.on("RETR 1\r\n", reply);
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    // The head's collection has begun once its first step is in the trace.
    ASSERT_TRUE(waitUntil([] {
        return TempWorkDir::readFile("testData.txt")
                   .find("Error: 1 in MidpointServer::recvSD1sendSD2()") != std::string::npos;
    }));
    shutFlag = true;
    ASSERT_TRUE(threadEnds());
    EXPECT_NE(errorLog().find("Error: Email download: Manual shutFlag error in "
                              "CMidPointServer::recvSD1sendSD2()"),
              std::string::npos)
        << errorLog();
}

} // namespace
