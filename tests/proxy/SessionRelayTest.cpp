// A mail client's session through the running server thread, against a scripted POP3 server.

#include "tests/proxy/ProxyFixture.h"
#include "tests/support/StoreFile.h"

#include <ostream>

using namespace std::chrono_literals;

namespace {

class SessionRelay : public ProxyFixture {
protected:
    /// Connects, reads the greeting and checks it.
    void begin() {
        // A fatal ASSERT in this helper returns only from the helper; the calling test goes on, so
        // tests that call begin() keep running after a bad greeting and report further failures.
        startServerAndConnect();
        ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    }
    /// Sends QUIT, expects the server's answer and the close.
    void quit() {
        // Checks three things in order: the QUIT is accepted, the server's goodbye is relayed to
        // the client, and the session thread then closes the client's socket.
        ASSERT_TRUE(client.send("QUIT\r\n"));
        EXPECT_EQ(client.readLine(), "+OK bye\r\n");
        EXPECT_TRUE(client.waitClosed());
    }
    // count starts at 0, so a countEmails call that leaves it untouched reads as an empty new-mail
    // folder.
    int storedNewEmails() {
        int count = 0;
        // Only the folder indexed by FOLDER_NEWA is counted, so mail rated into any other folder
        // does not show up here.
        theDatabase->countEmails(folderNames[FOLDER_NEWA], count);
        return count;
    }
    /// A session whose server has gone ends without a box, with one line in the error log.
    void expectServerGoneLogged() {
        // A server that disappears is not treated as a local failure: no timed box may appear, and
        // the only trace is the log line, which is printed in full if it is missing.
        EXPECT_TRUE(ui.timedBoxes().empty());
        EXPECT_NE(errorLog().find("Error: The POP3 server closed the connection in "
                                  "CMidPointServer::establishComm()"),
                  std::string::npos)
            << errorLog();
    }
};

// The scripted replies and the transcript must stay in step: each command's reply is read before
// the next command is sent, so a relay that changed or held back a byte fails at that command.
TEST_F(SessionRelay, LoginAndStatPassUnchangedAndQuitClosesWithoutBox) {
    pop3.on("USER alice\r\n", "+OK user\r\n");
    pop3.on("PASS s3cret-word\r\n", "+OK logged in\r\n");
    pop3.on("STAT\r\n", "+OK 2 320\r\n");
    begin();
    // NOOP has no scripted reply, so the expected "-ERR unknown command" is the fake server's
    // answer to an unknown command; the commands() check below shows that it still reached the
    // server.
    const std::pair<const char *, const char *> transcript[] = {
        {"USER alice\r\n", "+OK user\r\n"},
        {"PASS s3cret-word\r\n", "+OK logged in\r\n"},
        {"STAT\r\n", "+OK 2 320\r\n"},
        {"NOOP\r\n", "-ERR unknown command\r\n"},
    };
    for (const auto &[command, reply] : transcript) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.send(command));
        EXPECT_EQ(client.readLine(), reply);
    }
    quit();
    // The refresh is posted asynchronously after the session ends, so the test waits for it before
    // checking its value.
    EXPECT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.serverRefreshes().size() == 1; }));
    EXPECT_EQ(ui.serverRefreshes(), std::vector<int>{1});
    EXPECT_TRUE(ui.timedBoxes().empty());
    // The server must receive every command byte for byte, QUIT included, in the order the client
    // sent them.
    EXPECT_EQ(pop3.commands(), (std::vector<std::string>{"USER alice\r\n", "PASS s3cret-word\r\n",
                                                         "STAT\r\n", "NOOP\r\n", "QUIT\r\n"}));
    // The files are read only after the server thread has stopped, so the check covers everything
    // the session could have written.
    stopServer();
    // What the client sends is never written anywhere.
    for (const char *file : {"ErrorLog.txt", "testData.txt", "TestThis.txt"})
        EXPECT_EQ(TempWorkDir::readFile(file).find("s3cret"), std::string::npos) << file;
}

// One relayed command and its scripted reply, used as a test parameter.
struct ReplyCase {
    const char *name;
    std::string command;
    std::string reply;
    // The size of the writes the fake server splits the reply into; 0 sends the reply in one
    // write, and 1 sends it byte by byte.
    std::size_t pieceSize;
    // gtest prints the case name instead of the command and reply, which can be thousands of bytes
    // long.
    friend void PrintTo(const ReplyCase &c, std::ostream *os) { *os << c.name; }
};

class MultiLineReplies : public SessionRelay, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MultiLineReplies, ArriveWholeAndKeepTheSessionInStep) {
    const ReplyCase &c = GetParam();
    // A relay out of step waits for the rest of a reply longer than the test waits for one.
    serverTimings.selectTimeout = 2 * waitLimit();
    pop3.on(c.command, FakePop3Server::Reply{c.reply, c.pieceSize, 0ms});
    pop3.on("STAT\r\n", "+OK 2 320\r\n");
    begin();
    ASSERT_TRUE(client.send(c.command));
    // The terminator decides how the reply is read. For example, "+OK 1 120\r\n" has no
    // "\r\n.\r\n" and is read as one line, while "+OK\r\n1 abc\r\n2 def\r\n.\r\n" is read up to
    // its dot line.
    const bool multiLine = c.reply.find("\r\n.\r\n") != std::string::npos;
    EXPECT_EQ(multiLine ? client.readMultiLine() : client.readLine(), c.reply);
    // The next command gets its own reply: nothing of the last one was left behind.
    ASSERT_TRUE(client.send("STAT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK 2 320\r\n");
    // An empty leftover shows that no bytes beyond the STAT reply arrived, so no part of the
    // multi-line reply was relayed late.
    EXPECT_EQ(client.leftover(), "");
    quit();
}

// Built once at namespace scope and shared by the long RETR cases here and by the store-size test
// further down.
const std::string kLongMessage = messageOfSize(12'000);

// The piece sizes 1, 2, 3, 5 and 777 split lines and the terminator across writes. The
// leading-zero and blank-padded commands make a command line run hundreds of bytes past its verb,
// and each case still expects the reply whole and the session in step.
INSTANTIATE_TEST_SUITE_P(
    Relay, MultiLineReplies,
    ::testing::Values(
        ReplyCase{"list_all", "LIST\r\n", "+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n", 0},
        ReplyCase{"list_one", "LIST 1\r\n", "+OK 1 120\r\n", 0},
        ReplyCase{"uidl_all", "UIDL\r\n", "+OK\r\n1 abc\r\n2 def\r\n.\r\n", 3},
        ReplyCase{"uidl_one", "UIDL 2\r\n", "+OK 2 def\r\n", 0},
        ReplyCase{"lower_case_list", "list\r\n", "+OK\r\n1 120\r\n.\r\n", 1},
        ReplyCase{"top", "TOP 1 0\r\n", "+OK\r\nSubject: hi\r\n\r\n.\r\n", 5},
        ReplyCase{"empty_list", "LIST\r\n", "+OK 0 messages\r\n.\r\n", 1},
        ReplyCase{"capa", "CAPA\r\n", "+OK\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n", 4},
        ReplyCase{"error_to_list", "LIST\r\n", "-ERR not now\r\n", 0},
        ReplyCase{"retr_short_whole", "RETR 1\r\n", "+OK 80 octets\r\n" + messageOfSize(80), 0},
        ReplyCase{"retr_short_bytewise", "RETR 1\r\n", "+OK\r\n" + messageOfSize(300), 1},
        ReplyCase{"retr_long_whole", "RETR 1\r\n", "+OK\r\n" + kLongMessage, 0},
        ReplyCase{"retr_long_odd_pieces", "RETR 1\r\n", "+OK\r\n" + kLongMessage, 777},
        ReplyCase{"retr_dot_stuffed", "RETR 1\r\n",
                  "+OK\r\nSubject: dots\r\n\r\n..leading dot\r\n..\r\n.. \r\nend\r\n.\r\n", 2},
        ReplyCase{"retr_lower_case", "retr 1\r\n", "+OK\r\n" + messageOfSize(200), 0},
        ReplyCase{"retr_error", "RETR 9\r\n", "-ERR no such message\r\n", 0},
        ReplyCase{"retr_without_number", "RETR\r\n", "-ERR syntax\r\n", 0},
        ReplyCase{"retr_status_line_longer_than_the_head", "RETR 1\r\n",
                  "+OK " + std::string(6'000, 'x') + "\r\n" + messageOfSize(100), 0},
        // Lines longer than a piece are known by their start.
        ReplyCase{"retr_with_leading_zeros", "RETR " + std::string(100, '0') + "1\r\n",
                  "+OK\r\n" + messageOfSize(300), 0},
        ReplyCase{"top_with_leading_zeros", "TOP " + std::string(300, '0') + "1 0\r\n",
                  "+OK\r\nSubject: hi\r\n\r\n.\r\n", 0},
        ReplyCase{"list_one_with_leading_zeros", "LIST " + std::string(250, '0') + "1\r\n",
                  "+OK 1 120\r\n", 0},
        ReplyCase{"list_with_trailing_blanks", "LIST" + std::string(150, ' ') + "\r\n",
                  "+OK\r\n1 120\r\n.\r\n", 0},
        // Words are found wherever they stand, beyond the command buffer too.
        ReplyCase{"list_one_behind_296_blanks", "LIST" + std::string(296, ' ') + "1\r\n",
                  "+OK 1 120\r\n", 0},
        ReplyCase{"uidl_one_behind_1000_blanks_and_tabs",
                  "UIDL" + std::string(500, ' ') + std::string(500, '\t') + "2\r\n",
                  "+OK 2 def\r\n", 0},
        ReplyCase{"retr_behind_300_blanks", std::string(300, ' ') + "RETR 1\r\n",
                  "+OK\r\n" + messageOfSize(300), 0},
        ReplyCase{"list_with_1000_trailing_blanks", "LIST" + std::string(1'000, ' ') + "\r\n",
                  "+OK\r\n1 120\r\n.\r\n", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionRelay, CapaReplyLosesOnlyItsPipeliningLine) {
    // The seven-byte writes split "PIPELINING\r\n" across writes, so the line is dropped even
    // though it never arrives in one piece.
    pop3.on("CAPA\r\n",
            FakePop3Server::Reply{
                "+OK Capability list follows\r\nUSER\r\nPIPELINING\r\nUIDL\r\n.\r\n", 7});
    begin();
    ASSERT_TRUE(client.send("CAPA\r\n"));
    EXPECT_EQ(client.readMultiLine(), "+OK Capability list follows\r\nUSER\r\nUIDL\r\n.\r\n");
    quit();
}

struct CapabilityCase {
    const char *name;
    std::string command;
    /// The lines behind the status line, each with its line end, and which of them go.
    std::vector<std::pair<std::string, bool>> lines;
    std::size_t pieceSize;
    friend void PrintTo(const CapabilityCase &c, std::ostream *os) { *os << c.name; }
};

/// `count` capability lines of `width` bytes with their CR LF, none of them held back.
std::vector<std::pair<std::string, bool>> fillerLines(int count, std::size_t width,
                                                      const char *prefix) {
    std::vector<std::pair<std::string, bool>> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = prefix + std::to_string(i) + " ";
        line.resize(width - 2, 'x');
        lines.push_back({line + "\r\n", false});
    }
    return lines;
}

/// A reply of 5,925 bytes with PIPELINING and STLS beyond its first 4,900.
std::vector<std::pair<std::string, bool>> longCapabilities() {
    // 99 lines of 50 bytes follow the 29-byte status line, so PIPELINING begins at byte 4,979 and
    // lies past the first 4,900 bytes.
    auto lines = fillerLines(99, 50, "X-VENDOR-EXTENSION-");
    lines.push_back({"PIPELINING\r\n", true});
    lines.push_back({"TOP\r\n", false});
    lines.push_back({"STLS\r\n", true});
    for (auto &line : fillerLines(17, 50, "X-MORE-"))
        lines.push_back(line);
    lines.push_back({"SASL PLAIN\r\n", false});
    // The last line is 58 bytes: 29 + 4,950 + 12 + 5 + 6 + 850 + 12 + 58 + 3 for the dot line
    // gives the 5,925 bytes stated above.
    lines.push_back(fillerLines(1, 58, "X-LAST-")[0]);
    return lines;
}

/// 200 mechanisms in a reply of 6,782 bytes, the held-back lines beyond its first 5,000.
std::vector<std::pair<std::string, bool>> manyMechanisms() {
    auto lines = fillerLines(198, 34, "X-MECHANISM-");
    // Inserted before the 151st filler, PIPELINING follows 29 + 150 × 34 = 5,129 bytes of the
    // reply.
    lines.insert(lines.begin() + 150, {"PIPELINING\r\n", true});
    // This index counts the PIPELINING line already inserted, so STLS follows 189 fillers and
    // PIPELINING, 6,467 bytes into the reply.
    lines.insert(lines.begin() + 190, {"STLS\r\n", true});
    return lines;
}

// Matching ignores case and accepts a bare LF, but only a whole line holding just the word counts:
// a trailing blank, an argument, a prefix or a suffix keeps the line.
const std::vector<std::pair<std::string, bool>> kNearMisses = {
    {"USER\r\n", false},
    {"pipelining\r\n", true},
    {"Stls\r\n", true},
    {"PIPELINING \r\n", false},
    {"XPIPELINING\r\n", false},
    {"PIPELININGS\r\n", false},
    {"STLS PLAIN\r\n", false},
    {"STLS\n", true},
    {"PIPELINING-AND-MORE\r\n", false},
    {"\r\n", false},
    {"UIDL\r\n", false},
};

class CapabilityLines : public SessionRelay,
                        public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(CapabilityLines, LoseTheHeldBackLinesWhereverTheyStand) {
    const CapabilityCase &c = GetParam();
    // reply and expected start from the same status line and differ only by the held-back lines,
    // which expected leaves out.
    std::string reply = "+OK Capability list follows\r\n";
    std::string expected = reply;
    for (const auto &[line, held] : c.lines) {
        reply += line;
        if (!held) expected += line;
    }
    reply += ".\r\n";
    expected += ".\r\n";
    pop3.on(c.command, FakePop3Server::Reply{reply, c.pieceSize});
    pop3.on("STAT\r\n", "+OK 2 320\r\n");
    begin();
    ASSERT_TRUE(client.send(c.command));
    const auto got = client.readMultiLine();
    // readMultiLine returns something that tests false when no complete reply came, so it is
    // checked before it is dereferenced.
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == expected) << *got;
    ASSERT_TRUE(client.send("STAT\r\n"));
    // A relay that lost count of the filtered reply would answer STAT with leftover capability
    // lines instead of this line.
    EXPECT_EQ(client.readLine(), "+OK 2 320\r\n");
    EXPECT_EQ(client.leftover(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Relay, CapabilityLines,
    ::testing::Values(CapabilityCase{"long_capa_whole", "CAPA\r\n", longCapabilities(), 0},
                      CapabilityCase{"long_capa_in_odd_pieces", "CAPA\r\n", longCapabilities(), 7},
                      CapabilityCase{"long_capa_bytewise", "CAPA\r\n", longCapabilities(), 1},
                      CapabilityCase{"many_mechanisms", "AUTH\r\n", manyMechanisms(), 1'000},
                      CapabilityCase{"near_misses_whole", "CAPA\r\n", kNearMisses, 0},
                      CapabilityCase{"near_misses_bytewise", "CAPA\r\n", kNearMisses, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionRelay, BareAuthListsItsMechanismsAsAMultiLineReply) {
    // A mechanism list longer than a piece: relayed as single-line, its rest would answer STAT.
    std::string mechanisms = "+OK\r\n";
    for (const char *m : {"PLAIN", "LOGIN", "CRAM-MD5", "DIGEST-MD5", "SCRAM-SHA-1",
                          "SCRAM-SHA-256", "NTLM", "GSSAPI", "OTP", "ANONYMOUS", "EXTERNAL"})
        mechanisms += std::string(m) + "\r\n";
    mechanisms += ".\r\n";
    // This guards the test's premise: if the mechanism list shrank below this size, the 30-byte
    // pieces would no longer split it.
    ASSERT_GT(mechanisms.size(), 100u);
    pop3.on("AUTH\r\n", FakePop3Server::Reply{mechanisms, 30});
    pop3.on("AUTH PLAIN\r\n", "+ \r\n");
    pop3.on("STAT\r\n", "+OK 2 320\r\n");
    begin();
    ASSERT_TRUE(client.send("AUTH\r\n"));
    EXPECT_EQ(client.readMultiLine(), mechanisms);
    ASSERT_TRUE(client.send("STAT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK 2 320\r\n");
    // With a mechanism the reply is the server's single-line challenge.
    ASSERT_TRUE(client.send("AUTH PLAIN\r\n"));
    EXPECT_EQ(client.readLine(), "+ \r\n");
    EXPECT_EQ(client.leftover(), "");
}

TEST_F(SessionRelay, StlsIsRefusedByVexloAndTheSessionGoesOnInPlainText) {
    // Both spellings of STLS are listed, and both are dropped from the relayed reply; the other
    // lines pass in order.
    pop3.on("CAPA\r\n",
            FakePop3Server::Reply{"+OK\r\nUSER\r\nSTLS\r\nSASL PLAIN\r\nstls\r\nUIDL\r\n.\r\n", 9});
    pop3.on("USER alice\r\n", "+OK user\r\n");
    begin();
    ASSERT_TRUE(client.send("CAPA\r\n"));
    EXPECT_EQ(client.readMultiLine(), "+OK\r\nUSER\r\nSASL PLAIN\r\nUIDL\r\n.\r\n");
    // The refusal comes from the relay itself: neither spelling is forwarded, so the server's
    // command list below lacks them.
    for (const char *stls : {"STLS\r\n", "stls\r\n"}) {
        SCOPED_TRACE(stls);
        ASSERT_TRUE(client.send(stls));
        EXPECT_EQ(client.readLine(), "-ERR TLS is not available through Vexlo\r\n");
    }
    ASSERT_TRUE(client.send("USER alice\r\n"));
    EXPECT_EQ(client.readLine(), "+OK user\r\n");
    quit();
    EXPECT_EQ(pop3.commands(), (std::vector<std::string>{"CAPA\r\n", "USER alice\r\n", "QUIT\r\n"}))
        << "the server never saw STLS";
}

class ServerGoneBeforeItsGreeting : public SessionRelay,
                                    public ::testing::WithParamInterface<bool> {};

TEST_P(ServerGoneBeforeItsGreeting, EndsTheSessionAtOnce) {
    // A wait longer than any of the test's: the session must not need it to end.
    serverTimings.selectTimeout = 3 * waitLimit();
    // With the last field 0, the server closes or resets before it writes a single byte, so the
    // greeting text is never sent.
    FakePop3Server::Reply nothing{"+OK never sent\r\n", 0, 0ms, 0};
    // The parameter picks how the server goes away: true resets the connection, false closes it.
    nothing.reset = GetParam();
    pop3.greet(nothing);
    startServerAndConnect();
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(client.leftover(), "");
    // A session that waited its limit out would also have shown "Timed Out!".
    expectServerGoneLogged();
}

INSTANTIATE_TEST_SUITE_P(Relay, ServerGoneBeforeItsGreeting, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "resets" : "closes"; });

struct ClosingCase {
    const char *name;
    std::string greeting;
    /// Commands the client sends and waits for before it falls silent.
    std::vector<std::pair<std::string, std::string>> exchanges;
    /// What the server sends unasked behind its last reply before it closes, and the size of
    /// the pieces that reply and goodbye go out in (0: in one write).
    std::string goodbye = "";
    // 0 sends the whole reply and goodbye in one write; otherwise the pieces go out 10 ms apart.
    std::size_t pieceSize = 0;
    /// The server resets the connection instead of closing it.
    bool reset = false;
    friend void PrintTo(const ClosingCase &c, std::ostream *os) { *os << c.name; }
};

const std::string kIdleGoodbye = "-ERR Disconnected for inactivity.\r\n";

/// A goodbye of 100 KB: more than the relay holds of what a peer sends unasked.
std::string longGoodbye() {
    std::string goodbye;
    for (int line = 0; goodbye.size() < 100'000; ++line)
        goodbye += "-ERR shutting down, note " + std::to_string(line) + " of a long farewell\r\n";
    return goodbye;
}

const std::string kLongGoodbye = longGoodbye();

class ServerClosesWhileTheClientIsSilent : public SessionRelay,
                                           public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ServerClosesWhileTheClientIsSilent, EndsTheSessionAtOnceAndLogsIt) {
    const ClosingCase &c = GetParam();
    // A wait longer than any of the test's: the session must not need it to end.
    serverTimings.selectTimeout = 3 * waitLimit();
    // The last thing the server sends is the greeting when there are no exchanges, otherwise the
    // reply to the last command, followed by the goodbye. For example,
    // "goodbye_after_the_greeting" sends "+OK ready\r\n" and then the inactivity line.
    const std::string last =
        (c.exchanges.empty() ? c.greeting : c.exchanges.back().second) + c.goodbye;
    // The last field is the reply's full length, so the server closes or resets only after every
    // byte is written.
    FakePop3Server::Reply closing{last, c.pieceSize, c.pieceSize ? 10ms : 0ms, last.size()};
    closing.reset = c.reset;
    // Without exchanges the greeting itself carries the close; otherwise the greeting is plain and
    // the close rides on the last reply.
    if (c.exchanges.empty())
        pop3.greet(closing);
    else
        pop3.greet(c.greeting);
    for (std::size_t i = 0; i < c.exchanges.size(); ++i) {
        const auto &[command, reply] = c.exchanges[i];
        // Only the last exchange gets the closing reply; the earlier ones are answered normally.
        pop3.on(command, i + 1 == c.exchanges.size() ? closing : FakePop3Server::Reply{reply});
    }
    startServerAndConnect();
    EXPECT_EQ(client.readLine(), c.greeting);
    for (const auto &[command, reply] : c.exchanges) {
        ASSERT_TRUE(client.send(command));
        EXPECT_EQ(client.readLine(), reply);
    }
    EXPECT_TRUE(client.waitClosed()) << "the client waits for a session that is over";
    // Only the goodbye may be left unread after the scripted replies, and it must arrive in full,
    // even at 100 KB or cut off mid-line.
    EXPECT_TRUE(client.leftover() == c.goodbye)
        << "the server's last words reach the client: " << client.leftover().size() << " of "
        << c.goodbye.size() << " bytes came: " << client.leftover().substr(0, 200);
    expectServerGoneLogged();
    // The server saw exactly the scripted commands: the relay sent nothing of its own, not even a
    // QUIT, after the server went away.
    EXPECT_EQ(pop3.commands().size(), c.exchanges.size());
}

// The reset cases test that a goodbye written before a reset still reaches the client, whether it
// came in one write or in pieces.
INSTANTIATE_TEST_SUITE_P(
    Relay, ServerClosesWhileTheClientIsSilent,
    ::testing::Values(
        ClosingCase{"refusing_greeting", "-ERR go away\r\n", {}},
        ClosingCase{"greeting", "+OK ready\r\n", {}},
        ClosingCase{
            "after_a_reply",
            "+OK ready\r\n",
            {{"USER alice\r\n", "+OK\r\n"}, {"PASS secret\r\n", "-ERR [AUTH] bad password\r\n"}}},
        ClosingCase{"goodbye_after_the_greeting", "+OK ready\r\n", {}, kIdleGoodbye},
        ClosingCase{"goodbye_after_a_reply",
                    "+OK ready\r\n",
                    {{"USER alice\r\n", "+OK\r\n"}, {"STAT\r\n", "+OK 2 320\r\n"}},
                    kIdleGoodbye},
        ClosingCase{"goodbye_in_several_writes",
                    "+OK ready\r\n",
                    {{"STAT\r\n", "+OK 2 320\r\n"}},
                    kIdleGoodbye,
                    4},
        ClosingCase{"goodbye_of_two_lines",
                    "+OK ready\r\n",
                    {{"NOOP\r\n", "+OK\r\n"}},
                    "-ERR Server shutting down.\r\n-ERR Bye\r\n",
                    9},
        ClosingCase{"goodbye_cut_short", "+OK ready\r\n", {}, "-ERR Disconn", 5},
        ClosingCase{"reset_after_the_greeting", "+OK ready\r\n", {}, "", 0, true},
        ClosingCase{
            "reset_after_a_reply", "+OK ready\r\n", {{"USER alice\r\n", "+OK\r\n"}}, "", 0, true},
        ClosingCase{
            "goodbye_then_reset_after_the_greeting", "+OK ready\r\n", {}, kIdleGoodbye, 0, true},
        ClosingCase{"goodbye_then_reset_after_a_reply",
                    "+OK ready\r\n",
                    {{"USER alice\r\n", "+OK\r\n"}, {"STAT\r\n", "+OK 2 320\r\n"}},
                    kIdleGoodbye,
                    0,
                    true},
        ClosingCase{"goodbye_in_several_writes_then_reset",
                    "+OK ready\r\n",
                    {{"STAT\r\n", "+OK 2 320\r\n"}},
                    kIdleGoodbye,
                    4,
                    true},
        ClosingCase{"goodbye_cut_short_then_reset", "+OK ready\r\n", {}, "-ERR Disconn", 5, true},
        ClosingCase{"goodbye_of_100_kb", "+OK ready\r\n", {{"NOOP\r\n", "+OK\r\n"}}, kLongGoodbye},
        ClosingCase{"goodbye_of_100_kb_in_pieces",
                    "+OK ready\r\n",
                    {{"NOOP\r\n", "+OK\r\n"}},
                    kLongGoodbye,
                    7'000},
        ClosingCase{"goodbye_of_100_kb_after_the_greeting_then_reset",
                    "+OK ready\r\n",
                    {},
                    kLongGoodbye,
                    0,
                    true}),
    [](const auto &info) { return std::string(info.param.name); });

struct CrossingCase {
    const char *name;
    /// The command the client sends as the server says goodbye.
    std::string command;
    std::string goodbye;
    friend void PrintTo(const CrossingCase &c, std::ostream *os) { *os << c.name; }
};

class GoodbyeCrossedByACommand : public SessionRelay,
                                 public ::testing::WithParamInterface<CrossingCase> {};

TEST_P(GoodbyeCrossedByACommand, ReachesTheClientAndTheResetEndsTheSessionAsTheServersClose) {
    const CrossingCase &c = GetParam();
    serverTimings.selectTimeout = 3 * waitLimit();
    FakePop3Server::Reply noop{"+OK\r\n"};
    // The fake server sends this goodbye in place of a reply to the next command it reads, then
    // closes.
    noop.goodbyeOverCommand = c.goodbye;
    pop3.on("NOOP\r\n", noop);
    begin();
    ASSERT_TRUE(client.send("NOOP\r\n"));
    ASSERT_EQ(client.readLine(), "+OK\r\n");
    // The server waits until this command has come, says goodbye and closes with it unread.
    ASSERT_TRUE(client.send(c.command));
    EXPECT_TRUE(client.waitClosed()) << "the client waits for a session that is over";
    EXPECT_EQ(client.leftover(), c.goodbye);
    expectServerGoneLogged();
    // The crossing command is never recorded as a server command, even though it was sent to it.
    EXPECT_EQ(pop3.commands(), std::vector<std::string>{"NOOP\r\n"});
}

INSTANTIATE_TEST_SUITE_P(
    Relay, GoodbyeCrossedByACommand,
    ::testing::Values(CrossingCase{"stat", "STAT\r\n", kIdleGoodbye},
                      CrossingCase{"retr", "RETR 1\r\n", kIdleGoodbye},
                      CrossingCase{"list", "LIST\r\n", "-ERR Server shutting down.\r\n"},
                      // Far longer than a server takes in: its refusal crosses the line's rest.
                      CrossingCase{"line_too_long", "NOOP " + std::string(70'000, 'a') + "\r\n",
                                   "-ERR Input line too long.\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionRelay, CommandThatMeetsTheResetIsNotSentAndTheGoodbyeBeforeItArrives) {
    serverTimings.selectTimeout = 3 * waitLimit();
    // This turns on the block-list check, so rating a retrieved message issues a DNS query that
    // the test can hold.
    dnsClient->setSwitches(STATE_DNSBL1);
    const std::string message =
        "Received: from h (h [10.0.0.1]) by mx\r\nSubject: hi\r\n\r\nbody\r\n.\r\n";
    // Behind its answer to the RETR the server says goodbye and resets while the message is
    // still being rated (its block-list query is held): the command the client sent with the
    // RETR meets a connection that is gone.
    FakePop3Server::Reply retr{"+OK\r\n" + message + kIdleGoodbye};
    retr.closeAfter = retr.bytes.size();
    retr.reset = true;
    pop3.on("RETR 1\r\n", retr);
    dns.hold();
    begin();
    // Both commands go in one write, so STAT is already waiting in the relay when the RETR reply
    // comes.
    ASSERT_TRUE(client.send("RETR 1\r\nSTAT\r\n"));
    // The order matters: the relay must be held in its block-list query, and the server must have
    // written and reset, before rating is allowed to finish.
    ASSERT_TRUE(dns.waitForQueries(1));
    ASSERT_TRUE(pop3.waitForIdle());
    dns.release();
    EXPECT_EQ(client.readMultiLine(), "+OK\r\n" + message);
    EXPECT_TRUE(client.waitClosed()) << "the client waits for a session that is over";
    EXPECT_EQ(client.leftover(), kIdleGoodbye);
    expectServerGoneLogged();
    // The STAT was never forwarded, because the connection was already gone when the relay reached
    // it.
    EXPECT_EQ(pop3.commands(), std::vector<std::string>{"RETR 1\r\n"});
}

TEST_F(SessionRelay, ServerThatClosesInsteadOfAReplyEndsTheSessionAtOnce) {
    // Beyond the client's wait for the end, however far the test limits are stretched.
    serverTimings.selectTimeout = 3 * waitLimit();
    // The last field makes the server close after four bytes, which is why the client is left with
    // "+OK ".
    pop3.on("STAT\r\n", FakePop3Server::Reply{"+OK 1 2", 0, 0ms, 4});
    begin();
    ASSERT_TRUE(client.send("STAT\r\n"));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_EQ(client.leftover(), "+OK ") << "what the server sent is passed on";
    EXPECT_TRUE(ui.timedBoxes().empty());
}

TEST_F(SessionRelay, RetrievedMessagesAreStoredShownAndCounted) {
    const std::string message = messageOfSize(400, "quarterly report");
    pop3.on("RETR 1\r\n", "+OK\r\n" + message);
    pop3.on("RETR 2\r\n", "-ERR gone\r\n");
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    // Retrieval passes the message through unchanged, while a copy is kept for the store and the
    // list.
    EXPECT_EQ(client.readMultiLine(), "+OK\r\n" + message);
    ASSERT_TRUE(client.send("RETR 2\r\n"));
    EXPECT_EQ(client.readLine(), "-ERR gone\r\n");
    quit();
    EXPECT_TRUE(newMailArrived);
    // An -ERR reply to RETR stores nothing, so of the two retrievals only the first is counted.
    ASSERT_EQ(storedNewEmails(), 1);
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].subject, "quarterly report");
    EXPECT_EQ(rows[0].from, "someone@example.com");
    EXPECT_EQ(rows[0].dateTime, "2 Jan 2006, 09:05");
    EXPECT_EQ(ui.folderCountUpdates(), 1);
    EmailSlot stored;
    // The row's index is a decimal string that names the stored slot in the "newA" folder.
    ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored));
    EXPECT_EQ(stored.text, message);
    EXPECT_EQ(stored.textLength, static_cast<std::int32_t>(message.size()));
    // The row's delTime is the stored receive time written as a decimal number.
    EXPECT_EQ(std::to_string(stored.receiveTime), rows[0].delTime);
}

TEST_F(SessionRelay, RetrWithLeadingZerosIsRatedStoredAndFlagged) {
    // The single rule matches the word "cheap" in the subject, so this message is rated and
    // flagged.
    blackList->setRules({rule("cheap", 1)});
    blackList->save();
    const std::string message = messageOfSize(400, "cheap pills");
    const std::string retr = "RETR " + std::string(100, '0') + "1\r\n";
    pop3.on(retr, "+OK 412 octets\r\n" + message);
    pop3.on("STAT\r\n", "+OK 1 412\r\n");
    begin();
    ASSERT_TRUE(client.send(retr));
    std::string flagged = "+OK 412 octets\r\n" + message;
    // The marker goes right after the 9 bytes of "Subject: ", in front of the original subject
    // text.
    flagged.insert(flagged.find("Subject: ") + 9, "*VEXLOED!*");
    EXPECT_EQ(client.readMultiLine(), flagged);
    ASSERT_TRUE(client.send("STAT\r\n"));
    EXPECT_EQ(client.readLine(), "+OK 1 412\r\n") << "nothing of the message was left behind";
    quit();
    EXPECT_EQ(pop3.commands(), (std::vector<std::string>{retr, "STAT\r\n", "QUIT\r\n"}));
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].subject, "cheap pills");
    EmailSlot stored;
    ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored));
    // The store keeps the message as the server sent it; only the copy relayed to the client
    // carries the marker.
    EXPECT_EQ(stored.text, message);
}

TEST_F(SessionRelay, LongMessageKeepsOnlyItsHeadInTheStore) {
    pop3.on("RETR 1\r\n", FakePop3Server::Reply{"+OK\r\n" + kLongMessage, 1'000});
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    EXPECT_EQ(client.readMultiLine(), "+OK\r\n" + kLongMessage);
    quit();
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 1u);
    EmailSlot stored;
    ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored));
    // The head stops at the end of the piece that reached 4,900 bytes, so the text behind the
    // 5-byte status line holds 4,895 to 4,994 bytes, whatever the pieces were.
    EXPECT_GE(stored.textLength, 4'895);
    EXPECT_LE(stored.textLength, 4'994);
    EXPECT_EQ(stored.text, kLongMessage.substr(0, static_cast<std::size_t>(stored.textLength)));
}

TEST_F(SessionRelay, EmptyMessageIsStoredAsItsDotLine) {
    pop3.on("RETR 1\r\n", "+OK 0 octets\r\n.\r\n");
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    EXPECT_EQ(client.readMultiLine(), "+OK 0 octets\r\n.\r\n");
    quit();
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 1u);
    EmailSlot stored;
    ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored));
    EXPECT_EQ(stored.text, ".\r\n");
}

TEST_F(SessionRelay, ListShowingAnotherFolderGetsNoRowButTheCounts) {
    // With the list showing folder 2, the new mail is stored and counted, but no row is added to
    // the view.
    ui.setFolderNumber(2);
    pop3.on("RETR 1\r\n", "+OK\r\n" + messageOfSize(200));
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    EXPECT_TRUE(client.readMultiLine());
    quit();
    EXPECT_EQ(storedNewEmails(), 1);
    EXPECT_TRUE(ui.rows().empty());
    EXPECT_EQ(ui.folderCountUpdates(), 1);
}

TEST_F(SessionRelay, FromThe91stRetrievalOnMessagesAreFlaggedButNotStored) {
    theDatabase->setTarnwickState(0);
    blackList->setRules({rule("bulk", 1)});
    // Each message gets its own numbered subject, so each reply can be checked for its own flagged
    // Subject line.
    for (int i = 1; i <= 92; ++i)
        pop3.on("RETR " + std::to_string(i) + "\r\n",
                "+OK\r\n" + messageOfSize(150, "bulk " + std::to_string(i)));
    begin();
    for (int i = 1; i <= 92; ++i) {
        ASSERT_TRUE(client.send("RETR " + std::to_string(i) + "\r\n"));
        const auto reply = client.readMultiLine();
        ASSERT_TRUE(reply) << i;
        // Flagging continues past the limit: all 92 replies carry the marker.
        EXPECT_NE(reply->find("Subject: *VEXLOED!*bulk " + std::to_string(i) + "\r\n"),
                  std::string::npos)
            << i;
    }
    quit();
    // Only the first 90 retrievals are stored, listed and counted.
    EXPECT_EQ(storedNewEmails(), 90);
    EXPECT_EQ(ui.rows().size(), 90u);
    EXPECT_EQ(ui.folderCountUpdates(), 90);
}

TEST_F(SessionRelay, SilentClientTimesOutWithTheBoxAndIsClosed) {
    // A short idle limit, so the silent session times out quickly within the test.
    serverTimings.selectTimeout = 150ms;
    begin();
    EXPECT_TRUE(client.waitClosed());
    // After the greeting the client sends nothing; the session ends with a single "Timed Out!" box
    // and one server refresh.
    EXPECT_EQ(ui.timedBoxes(), std::vector<std::string>{"Timed Out!"});
    EXPECT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.serverRefreshes().size() == 1; }));
}

TEST_F(SessionRelay, ClientThatClosesWithoutQuitEndsTheSessionWithTheBox) {
    begin();
    client.close();
    EXPECT_TRUE(ui.waitFor([](const RecordingUi &u) { return !u.timedBoxes().empty(); }));
    // A client that closes without QUIT ends the session the same way a silent one does, with a
    // "Timed Out!" box.
    EXPECT_EQ(ui.timedBoxes(), std::vector<std::string>{"Timed Out!"});
    EXPECT_TRUE(pop3.waitForIdle());
    // The relay sends no QUIT or any other command to the server on the client's behalf.
    EXPECT_TRUE(pop3.commands().empty());
}

class ServerGoneMidMessage : public SessionRelay, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerGoneMidMessage, EndsOnlyThatSession) {
    const bool reset = GetParam();
    const std::string reply = "+OK\r\n" + kLongMessage;
    // The reply goes out in 100-byte writes, and the server closes or resets after 250 bytes, in
    // the middle of the message.
    FakePop3Server::Reply cut{reply, 100, 0ms, 250};
    cut.reset = reset;
    pop3.on("RETR 1\r\n", cut);
    // A box stays up until the client has seen the end: the session ends before it shows.
    std::atomic<bool> clientSawTheEnd{false};
    std::atomic<bool> boxSawTheEnd{false};
    // The box callback blocks until the client has seen the close, so a session that showed its
    // box before closing the client would fail boxSawTheEnd.
    ui.onTimedBox([&](const std::string &) {
        boxSawTheEnd = waitUntil([&] { return clientSawTheEnd.load(); });
    });
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    // What the server sent reaches the client as it came; then the session ends at once,
    // without waiting for a command the client has no reason to send.
    EXPECT_TRUE(client.waitClosed());
    // Setting this only after waitClosed releases the box callback waiting above.
    clientSawTheEnd = true;
    EXPECT_EQ(client.leftover(), reply.substr(0, 250));
    // A message cut short is not stored.
    EXPECT_EQ(storedNewEmails(), 0);
    if (reset) {
        // A reply cut short by a reset is a failure of the connection, shown as such.
        ASSERT_TRUE(ui.waitFor([](const RecordingUi &u) { return !u.timedBoxes().empty(); }));
        ASSERT_EQ(ui.timedBoxes().size(), 1u);
        EXPECT_TRUE(waitUntil([&] { return boxSawTheEnd.load(); }));
        // The box names the failing call and the Winsock error for the reset.
        EXPECT_NE(ui.timedBoxes()[0].find("recv() in getBytes()"), std::string::npos);
        EXPECT_NE(ui.timedBoxes()[0].find("WSAECONNRESET, [10054]"), std::string::npos)
            << ui.timedBoxes()[0];
    } else {
        EXPECT_TRUE(ui.timedBoxes().empty());
        EXPECT_NE(errorLog().find("The POP3 server closed the connection"), std::string::npos);
    }
    // The server goes on listening: the next client is served.
    FakeMailClient next;
    // The same listening port must accept and greet a new client, so one broken session does not
    // stop the listener.
    ASSERT_TRUE(next.connect(localPort));
    EXPECT_EQ(next.readLine(), "+OK fake POP3 ready\r\n");
}

INSTANTIATE_TEST_SUITE_P(Relay, ServerGoneMidMessage, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "resets" : "closes"; });

TEST_F(SessionRelay, ClientsThatConnectTogetherAreServedInTurn) {
    startServerAndConnect();
    // All 12 connect while the first session is still open, so they queue behind it.
    std::vector<FakeMailClient> waiting(12);
    for (FakeMailClient &c : waiting)
        ASSERT_TRUE(c.connect(localPort));
    // One session at a time, in the order they came: each is greeted once the one before it
    // has quit.
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    quit();
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        SCOPED_TRACE(i);
        FakeMailClient &c = waiting[i];
        // Each waiting client is greeted only once the session before it has quit, in connection
        // order.
        ASSERT_EQ(c.readLine(), "+OK fake POP3 ready\r\n");
        ASSERT_TRUE(c.send("QUIT\r\n"));
        EXPECT_EQ(c.readLine(), "+OK bye\r\n");
        EXPECT_TRUE(c.waitClosed());
    }
}

struct CutCase {
    const char *name;
    std::uint64_t size;
    friend void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }
};

class CutStore : public SessionRelay, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutStore, DeliversAndStoresMailAgain) {
    // The store is torn down before its index file is cut to the case's size, and rebuilt
    // afterwards from the shortened file.
    theDatabase.destroy();
    storefile::resizeFile("TWIndex.twd", GetParam().size);
    theDatabase.construct();
    // The settings are written again, so the session can still reach the fake server with the
    // shortened store.
    storeSettings();
    const std::string message = messageOfSize(600);
    pop3.on("RETR 1\r\n", "+OK\r\n" + message);
    begin();
    ASSERT_TRUE(client.send("RETR 1\r\n"));
    EXPECT_EQ(client.readMultiLine(), "+OK\r\n" + message);
    quit();
    EXPECT_EQ(storedNewEmails(), 1);
    // gtest builds the streamed message only when the check fails, so timedBoxes()[0] is read only
    // when a box exists.
    EXPECT_TRUE(ui.timedBoxes().empty()) << ui.timedBoxes()[0];
    // A shortened index file is only logged; delivery and storing go on.
    EXPECT_NE(errorLog().find("shorter than its layout"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Relay, CutStore,
    ::testing::Values(CutCase{"empty", 0}, CutCase{"settings_only", 94},
                      CutCase{"inside_the_first_table", storefile::indexOffset(0) + 1'000},
                      CutCase{"inside_a_new_folder_record", storefile::recordOffset(0, 3) + 10},
                      CutCase{"in_the_trash", storefile::indexOffset(5) + 50'000},
                      CutCase{"one_byte_short", storefile::fileSize - 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionRelay, UnreachableServerEndsTheSessionWithItsWinsockError) {
    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    // The port is held but has no listener, so connecting to it is refused.
    const ReservedPort refused; // nobody listens there: the connection is refused
    settings.pop3Port = refused.number();
    theDatabase->setPOP3Settings(settings);
    startServerAndConnect();
    EXPECT_TRUE(client.waitClosed());
    ASSERT_TRUE(ui.waitFor([](const RecordingUi &u) { return !u.timedBoxes().empty(); }));
    // The refusal surfaces both as a box carrying the Winsock code and as a full line in the error
    // log.
    EXPECT_NE(ui.timedBoxes()[0].find("10061"), std::string::npos) << ui.timedBoxes()[0];
    EXPECT_NE(errorLog().find("WSAECONNREFUSED, [10061] Connection refused"), std::string::npos);
}

TEST_F(SessionRelay, ServerGivenByNameIsLookedUpAtEverySession) {
    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    settings.useName = true;
    settings.serverName = "localhost";
    // The stored IP has no listener, so a session that used it instead of looking up the name
    // would be refused.
    settings.serverIp = {127, 0, 0, 3}; // nobody listens there: used, it would refuse
    theDatabase->setPOP3Settings(settings);
    begin();
    quit();
}

TEST_F(SessionRelay, ClientThatConnectsDuringAMoveIsServedAfterIt) {
    movingEmails = true;
    startServerAndConnect();
    // While a move is in progress, the connection is accepted but not greeted, and no download
    // session starts.
    EXPECT_FALSE(client.readLine(100ms));
    EXPECT_FALSE(downloadSession);
    movingEmails = false;
    // Clearing the flag lets the waiting client be greeted without reconnecting.
    EXPECT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    EXPECT_TRUE(downloadSession);
    quit();
}

TEST_F(SessionRelay, UnansweredRefreshDelaysTheNextPassByTheRefreshWaitOnly) {
    serverTimings.refreshWait = 200ms;
    // The callback does nothing, so the refresh stays unanswered and the server has to wait out
    // refreshWait.
    ui.onServerRefresh([](int) {});
    begin();
    const auto quitAt = std::chrono::steady_clock::now();
    quit();
    ASSERT_TRUE(ui.waitFor([](const RecordingUi &u) { return u.serverRefreshes().size() == 1; }));
    // Both flags must be cleared before the next pass, and that takes at least the 200 ms refresh
    // wait after the quit.
    EXPECT_TRUE(waitUntil([] { return !waitingForRefresh && !downloadSession; }));
    EXPECT_GE(std::chrono::steady_clock::now() - quitAt, 200ms);
}

} // namespace
