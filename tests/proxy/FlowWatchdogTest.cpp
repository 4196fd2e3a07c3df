// The flow-rate watchdog, alone and stopping a stalled download through the server thread.

#include "platform/LocalTime.h"
#include "tests/proxy/ProxyFixture.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

/// The ids of this process's threads, as the system lists them.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename());
    return ids;
}

/// Whether the thread `id` of this process sleeps, in a wait here.
bool sleeps(const std::string &id) {
    const std::string stat = TempWorkDir::readFile("/proc/self/task/" + id + "/stat");
    const std::size_t nameEnd = stat.rfind(") ");
    return nameEnd != std::string::npos && stat.compare(nameEnd + 2, 1, "S") == 0;
}

/// Ticks `dog` as its thread would, until it fires, at most `windows` windows of `window`
/// ticks. Returns whether it fired.
bool tickUntilFired(CFlowWatchdog &dog, int window, int windows) {
    for (int tick = 0; tick < window * windows; ++tick)
        if (dog.tick()) return true;
    return false;
}

TEST(FlowWatchdog, WindowOf1500BytesFiresAnd1501DoNot) {
    for (const int bytes : {1'500, 1'501, 0}) {
        SCOPED_TRACE(bytes);
        shutFlag = false;
        CFlowWatchdog dog;
        dog.reset();
        dog.bytes = bytes;
        for (int tick = 1; tick < 600; ++tick)
            ASSERT_FALSE(dog.tick());
        const bool fires = bytes <= 1'500;
        EXPECT_EQ(dog.tick(), fires);
        EXPECT_EQ(shutFlag.load(), fires);
        EXPECT_EQ(dog.shut.load(), fires);
        EXPECT_EQ(dog.bytes, 0);
        EXPECT_EQ(dog.ticks, 0);
        if (bytes == 1'500) {
            EXPECT_EQ(dog.message, "ShutFlag set, flow rate is 25.000000, below the threshold. ");
        }
    }
    shutFlag = false;
}

TEST(FlowWatchdog, CountsOnlyWhileActive) {
    CFlowWatchdog dog;
    for (int tick = 0; tick < 700; ++tick)
        EXPECT_FALSE(dog.tick());
    EXPECT_EQ(dog.ticks, 0);
    dog.activate();
    dog.tick();
    EXPECT_EQ(dog.ticks, 1);
}

TEST(FlowWatchdog, StartsEachSessionWithTheStartingCountAndEndsAtOnce) {
    CFlowWatchdog dog(std::chrono::hours(1));
    dog.bytes = 7;
    // A sanitizer's runtime starts a thread of its own with the process's first other thread:
    // that one is there before the count.
    std::thread([] {}).join();
    const std::set<std::string> before = threadIds();
    dog.start();
    EXPECT_EQ(dog.bytes, CFlowWatchdog::kStartBytes);
    EXPECT_FALSE(dog.active);
    std::vector<std::string> started;
    std::ranges::set_difference(threadIds(), before, std::back_inserter(started));
    ASSERT_EQ(started.size(), 1u);
    const std::string thread = started[0];
    ASSERT_TRUE(waitUntil([&] { return sleeps(thread); })) << "the thread is in its tick";
    dog.end();
    EXPECT_TRUE(dog.shut);
    // The hour-long tick is cut short by the end request: the thread has ended, where one
    // that slept on would have been let go and would still be there.
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists("/proc/self/task/" + thread); }));
}

TEST(FlowWatchdog, ItsThreadCountsTheWindowAndFiresByItself) {
    shutFlag = false;
    CFlowWatchdog dog(1ms, 10);
    dog.start();
    dog.reset(); // a phase begins and nothing moves
    ASSERT_TRUE(waitUntil([] { return shutFlag.load(); }));
    EXPECT_TRUE(dog.shut);
    EXPECT_EQ(dog.message, "ShutFlag set, flow rate is 0.000000, below the threshold. ");
    dog.end();
    shutFlag = false;
}

/// A watchdog whose tick fails, as a tick can only by memory exhaustion.
class FailingWatchdog final : public CFlowWatchdog {
public:
    FailingWatchdog() : CFlowWatchdog(std::chrono::milliseconds(1)) {}
    bool tick() override { throw std::bad_alloc(); }
};

// A failing watchdog is logged and stops the server as a firing does: no session runs on with
// its stall unwatched, and the relay finds the cause when it stops.
TEST(FlowWatchdog, FailureIsLoggedAndStopsTheServerAsAFiringDoes) {
    TempWorkDir dir;
    shutFlag = false;
    FailingWatchdog dog;
    dog.start();
    EXPECT_TRUE(waitUntil([&] { return shutFlag.load(); }));
    dog.end(); // the thread has ended by itself; end() only lets go of it
    EXPECT_TRUE(dog.shut);
    EXPECT_EQ(dog.message.find("Error: std::bad_alloc in CFlowWatchdog::threadProc()\n line "), 0u)
        << dog.message;
    EXPECT_NE(TempWorkDir::readFile("ErrorLog.txt")
                  .find("Error: std::bad_alloc in CFlowWatchdog::threadProc()\r\n line "),
              std::string::npos);
    shutFlag = false;
}

// The session tests tick the watchdog themselves, and its own thread never does (a tick of an
// hour): the watchdog also counts while the relay waits for the client, so a window of real
// ticks would end wherever a slow machine holds the client.
constexpr auto kUntickedThread = std::chrono::hours(1);

class StalledDownload : public ServerThread {
protected:
    static constexpr int kWindow = 100;
    StalledDownload() { flowWatchdog.construct(kUntickedThread, kWindow); }
};

struct StallCase {
    const char *name;
    FakePop3Server::Reply reply;
    /// Waits until the relay sits in the phase, held there by the server's stall.
    bool (*reachesPhase)(FakeMailClient &client);
    const char *prefix;
    friend void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }
};

std::string longMessage() {
    std::string m = "Subject: long\r\n\r\n";
    while (m.size() < 9'000)
        m += "a line of a long message that stalls after its head\r\n";
    return m + ".\r\n";
}

/// The head's collection has begun once its first step is in the trace.
bool collectsTheHead(FakeMailClient &) {
    return waitUntil([] {
        return TempWorkDir::readFile("testData.txt")
                   .find("Error: 1 in MidpointServer::recvSD1sendSD2()") != std::string::npos;
    });
}

/// The rest passes through once the client has all that came before the stall.
bool passesTheRest(FakeMailClient &client) {
    return client.waitForBytes(6'000);
}

class StallPhase : public ServerThread, public ::testing::WithParamInterface<StallCase> {
protected:
    // Windows of 20 ticks fire at 50 bytes or fewer.
    static constexpr int kWindow = 20;
    StallPhase() { flowWatchdog.construct(kUntickedThread, kWindow); }
};

TEST_P(StallPhase, WatchdogStopsTheServerAndTheRelayLogsItsMessageWithThePhase) {
    FakePop3Server::Reply reply = GetParam().reply;
    // The server stalls after its first piece until the watchdog has fired.
    reply.stallUntil = [] { return flowWatchdog->shut.load(); };
    pop3.on("RETR 1\r\n", reply);
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    ASSERT_TRUE(GetParam().reachesPhase(client));
    // The first window may still hold bytes of the phase's start; a later one holds none.
    ASSERT_TRUE(tickUntilFired(*flowWatchdog, kWindow, 3));
    ASSERT_TRUE(threadEnds());
    EXPECT_TRUE(shutFlag);
    EXPECT_TRUE(client.waitClosed());
    const std::string expected =
        std::string("Error: ") + GetParam().prefix + "ShutFlag set, flow rate is ";
    const std::string log = errorLog();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find(", below the threshold.  in CMidPointServer::recvSD1sendSD2()"),
              std::string::npos)
        << log;
    EXPECT_EQ(flowWatchdog->message.rfind(std::string(GetParam().prefix) + "ShutFlag set", 0), 0u)
        << flowWatchdog->message;
}

INSTANTIATE_TEST_SUITE_P(Watchdog, StallPhase,
                         ::testing::Values(StallCase{"while_collecting_the_head",
                                                     {"+OK\r\nSubject: slow\r\n\r\nbody\r\n.\r\n",
                                                      8},
                                                     collectsTheHead,
                                                     "1> "},
                                           StallCase{"while_passing_the_rest",
                                                     {"+OK\r\n" + longMessage(), 6'000},
                                                     passesTheRest,
                                                     "3> "}),
                         [](const auto &info) { return std::string(info.param.name); });

// Every wait for the client, however long it takes, starts a fresh window: a session whose
// phases each last less than a window never fires, and its watchdog ends with it.
TEST_F(StalledDownload, FastSessionNeverFiresAndNoWatchdogOutlivesIt) {
    const auto phaseShorterThanAWindow = [] {
        for (int tick = 1; tick < kWindow; ++tick)
            ASSERT_FALSE(flowWatchdog->tick()) << "fired at tick " << tick;
    };
    pop3.on("RETR 1\r\n", "+OK\r\nSubject: quick\r\n\r\nbody\r\n.\r\n");
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    const std::size_t inSession = threadIds().size();
    phaseShorterThanAWindow();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    ASSERT_TRUE(client.readMultiLine());
    phaseShorterThanAWindow();
    ASSERT_TRUE(client.send("QUIT\r\n"));
    ASSERT_TRUE(client.waitClosed());
    ASSERT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.serverRefreshes().size() == 1; }));
    EXPECT_FALSE(shutFlag);
    EXPECT_TRUE(flowWatchdog->shut);
    // The session's watchdog thread has ended: none is left to stop the idle server.
    EXPECT_TRUE(waitUntil([&] { return threadIds().size() == inSession - 1; }));
}

} // namespace
