// Long replies through the running relay: every byte arrives in order whatever pieces the
// server sends, the head of a RETR is still cut where pieces of at most 100 bytes cut it, and
// the stop checks act while megabytes pass through.

#include "tests/proxy/ProxyFixture.h"

#include <ostream>

using namespace std::chrono_literals;

namespace {

class PassThrough : public ProxyFixture {
protected:
    void begin() {
        startServerAndConnect();
        ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    }
    /// The text of the one email stored in the new folder.
    EmailSlot storedEmail() {
        const auto rows = ui.rows();
        EmailSlot stored;
        if (rows.size() == 1) theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored);
        return stored;
    }
};

struct SplitCase {
    const char *name;
    std::size_t messageSize;
    std::size_t pieceSize;
    friend void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }
};

class EverySplit : public PassThrough, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(EverySplit, LongMessageArrivesByteForByteAndTheSessionStaysInStep) {
    const std::string reply =
        "+OK message follows\r\n" + messageOfSize(GetParam().messageSize, "big", true);
    pop3.on("RETR 1\r\n", FakePop3Server::Reply{reply, GetParam().pieceSize});
    pop3.on("RETR 2\r\n", FakePop3Server::Reply{reply, GetParam().pieceSize});
    pop3.on("STAT\r\n", "+OK 2 9\r\n");
    begin();
    for (const char *retr : {"RETR 1\r\n", "RETR 2\r\n"}) {
        SCOPED_TRACE(retr);
        ASSERT_TRUE(client.send(retr));
        const auto got = client.readMultiLine();
        ASSERT_TRUE(got);
        EXPECT_TRUE(*got == reply) << "a byte lost, added or moved";
    }
    ASSERT_TRUE(client.send("STAT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK 2 9\r\n");
    EXPECT_EQ(client.leftover(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Relay, EverySplit,
    ::testing::Values(
        SplitCase{"bytewise", 12'000, 1}, SplitCase{"pieces_of_2", 12'000, 2},
        SplitCase{"pieces_of_99", 12'000, 99}, SplitCase{"pieces_of_100", 12'000, 100},
        SplitCase{"pieces_of_101", 12'000, 101}, SplitCase{"head_less_one", 12'000, 4'899},
        SplitCase{"head_exactly", 12'000, 4'900}, SplitCase{"head_and_one", 12'000, 4'901},
        SplitCase{"whole", 12'000, 0}, SplitCase{"buffer_less_one", 300'000, 65'535},
        SplitCase{"buffer_exactly", 300'000, 65'536}, SplitCase{"buffer_and_one", 300'000, 65'537},
        SplitCase{"odd_large", 300'000, 7'777}, SplitCase{"three_megabytes_whole", 3'000'000, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PassThrough, HeadIsCutWherePiecesOfAtMost100BytesCutIt) {
    // Pieces of 230 bytes, each sent once the relay has taken the ones before: each is received
    // alone and taken as 100 + 100 + 30, so the head ends with the piece that reaches 4,900
    // bytes: 21 x 230 + 100 = 4,930 with its 21-byte status line.
    const std::string status = "+OK message follows\r\n";
    const std::string message = messageOfSize(5'400);
    FakePop3Server::Reply reply{status + message, 230};
    // What the relay has taken shows in its count for the watchdog, which the head's
    // collection starts at 0. Once the head is stored, the rest may come as it likes.
    reply.stallUntil = [this, taken = 0]() mutable {
        if (!ui.rows().empty()) return true;
        if (flowWatchdog->bytes < taken + 230) return false;
        taken += 230;
        return true;
    };
    pop3.on("RETR 1\r\n", reply);
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    EXPECT_EQ(client.readMultiLine(), status + message);
    const EmailSlot stored = storedEmail();
    EXPECT_EQ(stored.textLength, 4'930 - static_cast<int>(status.size()));
    EXPECT_EQ(stored.text, message.substr(0, static_cast<std::size_t>(stored.textLength)));
}

TEST_F(PassThrough, StopRequestActsDuringALargePassThrough) {
    const std::string reply = "+OK\r\n" + messageOfSize(1'000'000);
    // The server holds the rest back, once 320 KiB are out, until the stop has come: the
    // transfer is still running when it comes.
    FakePop3Server::Reply held{reply, 320 * 1024};
    held.stallUntil = [] { return shutFlag.load(); };
    pop3.on("RETR 1\r\n", held);
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    ASSERT_TRUE(client.waitForBytes(300'000));
    shutFlag = true;
    ASSERT_TRUE(serverThread.waitFor(waitLimit())) << "the relay did not stop";
    EXPECT_NE(errorLog().find("Error: Email download and to client: Manual shutFlag error in "
                              "CMidPointServer::recvSD1sendSD2()"),
              std::string::npos)
        << errorLog();
    EXPECT_TRUE(client.waitClosed());
    EXPECT_LT(client.leftover().size(), reply.size()) << "stopped before the end";
}

} // namespace
