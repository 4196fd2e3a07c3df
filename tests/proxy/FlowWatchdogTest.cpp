// The flow-rate watchdog, alone and stopping a stalled download through the server thread.

#include "platform/LocalTime.h"
#include "tests/proxy/ProxyFixture.h"

#include <new>
#include <ostream>

#include <regex>

using namespace std::chrono_literals;

namespace {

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
    dog.start();
    EXPECT_EQ(dog.bytes, CFlowWatchdog::kStartBytes);
    EXPECT_FALSE(dog.active);
    const auto before = std::chrono::steady_clock::now();
    dog.end();
    // The hour-long tick is cut short by the end request.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(dog.shut);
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

class StalledDownload : public ServerThread {
protected:
    // Ticks of 1 ms and a window of 100: a window fires at 250 bytes or fewer; a fast session
    // never leaves a phase idle that long.
    StalledDownload() { flowWatchdog.construct(1ms, 100); }
};

struct StallCase {
    const char *name;
    FakePop3Server::Reply reply;
    const char *prefix;
    friend void PrintTo(const StallCase &c, std::ostream *os) { *os << c.name; }
};

std::string longMessage() {
    std::string m = "Subject: long\r\n\r\n";
    while (m.size() < 9'000)
        m += "a line of a long message that stalls after its head\r\n";
    return m + ".\r\n";
}

class StallPhase : public ServerThread, public ::testing::WithParamInterface<StallCase> {
protected:
    // Windows of 20 ticks of 1 ms fire at 50 bytes or fewer.
    StallPhase() { flowWatchdog.construct(1ms, 20); }
};

TEST_P(StallPhase, WatchdogStopsTheServerAndTheRelayLogsItsMessageWithThePhase) {
    FakePop3Server::Reply reply = GetParam().reply;
    // The server stalls after its first piece until the watchdog has fired, however slow the
    // machine.
    reply.stallUntil = [] { return shutFlag.load(); };
    pop3.on("RETR 1\r\n", reply);
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    ASSERT_TRUE(client.send("RETR 1\r\n"));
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
    EXPECT_EQ(flowWatchdog->message.rfind(std::string(GetParam().prefix) + "ShutFlag set", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Watchdog, StallPhase,
    ::testing::Values(
        StallCase{
            "while_collecting_the_head", {"+OK\r\nSubject: slow\r\n\r\nbody\r\n.\r\n", 8}, "1> "},
        StallCase{"while_passing_the_rest", {"+OK\r\n" + longMessage(), 6'000}, "3> "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StalledDownload, FastSessionNeverFiresAndNoWatchdogOutlivesIt) {
    pop3.on("RETR 1\r\n", "+OK\r\nSubject: quick\r\n\r\nbody\r\n.\r\n");
    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    ASSERT_TRUE(client.readMultiLine());
    ASSERT_TRUE(client.send("QUIT\r\n"));
    ASSERT_TRUE(client.waitClosed());
    ASSERT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.serverRefreshes().size() == 1; }));
    // Several windows pass while no session runs: the idle server is not stopped.
    EXPECT_FALSE(waitUntil([] { return shutFlag.load(); }, 200ms));
    EXPECT_TRUE(flowWatchdog->shut);
}

} // namespace
