// Clients that send before the reply has come: several commands in one write, or a command cut
// across writes. The relay takes one command line per turn, so every RETR and TOP reply is
// rated and flagged as if the client had waited, and the server sees one command at a time.

#include "tests/proxy/ProxyFixture.h"

#include <map>
#include <ostream>

namespace {

const std::string kHam = messageOfSize(300, "minutes of the meeting");
const std::string kSpam = messageOfSize(300, "cheap pills");
const std::string kLongSpam = messageOfSize(20'000, "cheap watches");
/// Leading zeros that make a command line longer than a piece.
const std::string kZeros(100, '0');

/// The head of a message with its empty line, as TOP n 0 gives it.
std::string headOf(const std::string &message) {
    return message.substr(0, message.find("\r\n\r\n") + 4);
}

/// The reply with the flag word where its subject begins.
std::string flagged(std::string reply) {
    return reply.insert(reply.find("Subject: ") + 9, "*VEXLOED!*");
}

struct Scripted {
    std::string reply;
    std::string atClient;
};

/// What the scripted server answers and what the client must get for it.
const std::map<std::string, Scripted> kScript = {
    {"USER alice\r\n", {"+OK alice\r\n", "+OK alice\r\n"}},
    {"PASS secret\r\n", {"+OK logged in\r\n", "+OK logged in\r\n"}},
    {"STAT\r\n", {"+OK 3 20900\r\n", "+OK 3 20900\r\n"}},
    {"LIST\r\n", {"+OK\r\n1 300\r\n2 300\r\n3 20300\r\n.\r\n", ""}},
    {"LIST 2\r\n", {"+OK 2 300\r\n", ""}},
    {"UIDL\r\n", {"+OK\r\n1 a1\r\n2 b2\r\n3 c3\r\n.\r\n", ""}},
    {"RETR 1\r\n", {"+OK\r\n" + kHam, ""}},
    {"RETR 2\r\n", {"+OK\r\n" + kSpam, flagged("+OK\r\n" + kSpam)}},
    {"RETR 3\r\n", {"+OK\r\n" + kLongSpam, flagged("+OK\r\n" + kLongSpam)}},
    {"TOP 1 0\r\n", {"+OK\r\n" + headOf(kHam) + ".\r\n", ""}},
    {"TOP 2 0\r\n",
     {"+OK\r\n" + headOf(kSpam) + ".\r\n", flagged("+OK\r\n" + headOf(kSpam) + ".\r\n")}},
    {"TOP 3 99999999\r\n", {"+OK\r\n" + kLongSpam, flagged("+OK\r\n" + kLongSpam)}},
    {"RETR " + kZeros + "2\r\n", {"+OK\r\n" + kSpam, flagged("+OK\r\n" + kSpam)}},
    {"TOP " + kZeros + "3 0\r\n",
     {"+OK\r\n" + headOf(kLongSpam) + ".\r\n", flagged("+OK\r\n" + headOf(kLongSpam) + ".\r\n")}},
    {"QUIT\r\n", {"+OK bye\r\n", ""}},
};

/// What the client must get for a command: the scripted reply unless it is flagged.
const std::string &atClient(const std::string &command) {
    const Scripted &s = kScript.at(command);
    return s.atClient.empty() ? s.reply : s.atClient;
}

/// The command lines of a client's bytes, with their CR LF.
std::vector<std::string> linesOf(const std::string &bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto end = bytes.find("\r\n", at) + 2;
        lines.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return lines;
}

class TurnTaking : public ProxyFixture {
protected:
    TurnTaking() {
        blackList->setRules({rule("cheap", 1)});
        blackList->save();
        for (const auto &[command, scripted] : kScript)
            pop3.on(command, scripted.reply);
    }
    void begin() {
        startServerAndConnect();
        ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    }
    /// Reads the reply to `command` as a client that knows its form would (the single-line
    /// replies of the script have more than "+OK" in their status line).
    std::optional<std::string> readReply(const std::string &command) {
        const std::string &expected = atClient(command);
        return expected.starts_with("+OK\r\n") ? client.readMultiLine() : client.readLine();
    }
    int storedNewEmails() {
        int count = 0;
        theDatabase->countEmails(folderNames[FOLDER_NEWA], count);
        return count;
    }
};

struct WriteCase {
    const char *name;
    /// What the client writes, write after write, without waiting for a reply.
    std::vector<std::string> writes;
    friend void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }
};

class CommandsSentTogether : public TurnTaking, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CommandsSentTogether, EachGetsItsOwnTurnAndEveryRetrAndTopIsRated) {
    begin();
    std::string sent;
    for (const std::string &write : GetParam().writes) {
        ASSERT_TRUE(client.send(write));
        sent += write;
    }
    const std::vector<std::string> commands = linesOf(sent);
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        const auto reply = readReply(command);
        ASSERT_TRUE(reply) << "no reply in turn";
        EXPECT_TRUE(*reply == atClient(command)) << *reply;
    }
    if (commands.back() == "QUIT\r\n") {
        EXPECT_TRUE(client.waitClosed());
    }
    EXPECT_EQ(client.leftover(), "");
    EXPECT_EQ(pop3.commands(), commands);
    EXPECT_EQ(pop3.commandsSentAhead(), 0) << "the server got a command before its turn";
    const auto retrs = std::count_if(commands.begin(), commands.end(),
                                     [](const std::string &c) { return c.starts_with("RETR"); });
    EXPECT_EQ(storedNewEmails(), retrs) << "only a RETR is stored";
}

INSTANTIATE_TEST_SUITE_P(
    Pipelined, CommandsSentTogether,
    ::testing::Values(
        WriteCase{"whole_session_in_one_write",
                  {"USER alice\r\nPASS secret\r\nSTAT\r\nLIST\r\nUIDL\r\nRETR 1\r\nRETR 2\r\n"
                   "TOP 2 0\r\nRETR 3\r\nQUIT\r\n"}},
        WriteCase{"two_retrs", {"RETR 1\r\nRETR 2\r\n"}},
        WriteCase{"long_spam_then_more", {"RETR 3\r\nRETR 2\r\nLIST 2\r\n"}},
        WriteCase{"top_forms_list_and_quit",
                  {"TOP 2 0\r\nLIST 2\r\nTOP 3 99999999\r\nTOP 1 0\r\nLIST\r\nQUIT\r\n"}},
        WriteCase{"lines_cut_across_writes", {"RETR 1\r\nRE", "TR 2\r\nTO", "P 2 0\r\nQUIT\r\n"}},
        WriteCase{"long_lines", {"RETR " + kZeros + "2\r\nTOP " + kZeros + "3 0\r\nLIST 2\r\n"}},
        WriteCase{"one_byte_per_write",
                  {"R", "E", "T", "R", " ", "2", "\r", "\n", "S", "T", "A", "T", "\r", "\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TurnTaking, RetrCutAcrossPiecesIsStillARetr) {
    begin();
    ASSERT_TRUE(client.send("RET"));
    ASSERT_TRUE(client.send("R 1\r\nRE"));
    // The relay has read the piece that ends the first line: the start of the next waits.
    ASSERT_TRUE(pop3.waitForCommands(1));
    EXPECT_EQ(client.readMultiLine(), atClient("RETR 1\r\n"));
    ASSERT_TRUE(client.send("TR 2\r\n"));
    EXPECT_EQ(client.readMultiLine(), atClient("RETR 2\r\n")) << "the spam arrives flagged";
    EXPECT_EQ(pop3.commands(), (std::vector<std::string>{"RETR 1\r\n", "RETR 2\r\n"}));
    EXPECT_EQ(storedNewEmails(), 2);
}

TEST_F(TurnTaking, TopRepliesAreRatedAndFlaggedButNeitherStoredNorCounted) {
    pop3.on("TOP 9 0\r\n", "-ERR no such message\r\n");
    begin();
    for (const std::string command : {"TOP 2 0\r\n", "TOP 1 0\r\n", "TOP 3 99999999\r\n"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.send(command));
        EXPECT_EQ(client.readMultiLine(), atClient(command));
    }
    ASSERT_TRUE(client.send("TOP 9 0\r\n"));
    EXPECT_EQ(client.readLine(), "-ERR no such message\r\n");
    EXPECT_EQ(storedNewEmails(), 0);
    EXPECT_TRUE(ui.rows().empty());
    EXPECT_EQ(ui.folderCountUpdates(), 0);
    EXPECT_FALSE(newMailArrived) << "a TOP is no retrieval";
}

TEST_F(TurnTaking, StatusLineThatFillsTheHeadIsNeverFlagged) {
    // Every message is spam; a head of status line alone has no subject to flag.
    blackList->setRules({rule("", 0)});
    blackList->save();
    const std::string reply = "+OK " + std::string(6'000, 'x') + "\r\n" + kHam;
    pop3.on("TOP 1 99999999\r\n", reply);
    begin();
    ASSERT_TRUE(client.send("TOP 1 99999999\r\n"));
    EXPECT_TRUE(client.readMultiLine() == reply);
}

TEST_F(TurnTaking, NinetyTopsLeaveTheStoredNinetyToTheRetrs) {
    std::string session;
    for (int i = 0; i < 90; ++i)
        session += "TOP 1 0\r\n";
    session += "RETR 2\r\nQUIT\r\n";
    begin();
    ASSERT_TRUE(client.send(session));
    for (int i = 0; i < 90; ++i)
        ASSERT_EQ(client.readMultiLine(), atClient("TOP 1 0\r\n")) << i;
    EXPECT_EQ(client.readMultiLine(), atClient("RETR 2\r\n"));
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
    EXPECT_EQ(storedNewEmails(), 1);
    EXPECT_EQ(ui.rows().size(), 1u);
}

} // namespace
