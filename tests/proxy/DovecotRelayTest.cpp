// The whole road against a real POP3 server: curl fetches every message of a throwaway
// Dovecot through the running proxy; each arrives as stored (spam with the flag word in its
// subject) and the store's new folder holds the copies. A client that sends a whole session in
// one write gets the replies the server gives one command at a time, RETR and TOP rated alike.

#include "tests/proxy/ProxyFixture.h"
#include "tests/support/Pop3Dovecot.h"

namespace {

struct StoredMessage {
    const char *name;
    std::string bytes;
    bool spam;
};

std::string longBody() {
    std::string body;
    for (int i = 0; body.size() < 20'000; ++i)
        body += "paragraph " + std::to_string(i) + " of a long newsletter about gardening\r\n";
    return body;
}

const StoredMessage kMessages[] = {
    {"plain",
     "From: ann@example.org\r\nTo: me@example.com\r\nSubject: Lunch\r\n"
     "Date: Tue, 03 Jan 2006 12:30:00 +0000\r\n\r\nSee you at noon.\r\n",
     false},
    {"spam",
     "From: winner@lottery.example\r\nTo: me@example.com\r\nSubject: WIN MONEY now\r\n"
     "\r\nClaim your prize.\r\n",
     true},
    {"dot_lines",
     "From: bob@example.org\r\nSubject: dots\r\n\r\n.leading dot\r\n..two\r\n.\r\n"
     "after a lone dot\r\n",
     false},
    {"long", "From: news@example.org\r\nSubject: Newsletter\r\n\r\n" + longBody(), false},
    {"spam_without_subject", "From: winner@lottery.example\r\nTo: me@example.com\r\n\r\nPrize!\r\n",
     true},
    {"spam_encoded_subject",
     "From: winner@lottery.example\r\nSubject: =?UTF-8?B?R2V3aW5u?=\r\n"
     "\r\nGewinn.\r\n",
     true},
};

/// The message as the client must get it: flagged like the proxy flags spam.
std::string expectedAtClient(const StoredMessage &m) {
    std::string text = m.bytes;
    if (!m.spam) return text;
    const auto subject = text.find("Subject: ");
    if (subject == std::string::npos) return "Subject: *VEXLOED!*\r\n" + text;
    const bool encoded = text.compare(subject + 9, 2, "=?") == 0;
    return text.insert(subject + 9, encoded ? "*VEXLOED!* " : "*VEXLOED!*");
}

/// The reply text as the server sends it: every line starting with "." doubled, then ".".
std::string onTheWire(const std::string &message) {
    std::string wire;
    std::size_t start = 0;
    while (start < message.size()) {
        const auto end = message.find("\r\n", start);
        const std::string line = message.substr(start, end + 2 - start);
        wire += (line.starts_with(".") ? "." : "") + line;
        start = end + 2;
    }
    return wire + ".\r\n";
}

/// A reply of the server as the client must get it: with the flag word when it is spam.
std::string flaggedReply(std::string reply, bool spam) {
    if (!spam) return reply;
    const auto textStart = reply.find("\r\n") + 2;
    const auto headEnd = reply.find("\r\n\r\n", textStart);
    const auto subject = reply.find("\r\nSubject: ", textStart - 2);
    if (subject == std::string::npos || subject > headEnd)
        return reply.insert(textStart, "Subject: *VEXLOED!*\r\n");
    const auto value = subject + 11;
    return reply.insert(value, reply.compare(value, 2, "=?") == 0 ? "*VEXLOED!* " : "*VEXLOED!*");
}

class Dovecot : public ProxyFixture {
protected:
    void useDovecot(const Pop3Dovecot &dovecot) {
        POP3Settings settings;
        theDatabase->getPOP3Settings(settings);
        settings.pop3Port = dovecot.port();
        theDatabase->setPOP3Settings(settings);
    }
    /// Reads the greeting of `c` and logs in as the tester.
    static void logIn(FakeMailClient &c) {
        ASSERT_TRUE(c.readLine());
        for (const char *command : {"USER tester\r\n", "PASS pw-4711\r\n"}) {
            SCOPED_TRACE(command);
            ASSERT_TRUE(c.send(command));
            const auto line = c.readLine();
            ASSERT_TRUE(line && line->starts_with("+OK")) << line.value_or("nothing");
        }
    }
};

TEST_F(Dovecot, CurlFetchesEveryMessageThroughTheProxyIntact) {
    if (const auto missing = Pop3Dovecot::missingTools()) GTEST_SKIP() << *missing;
    Pop3Dovecot dovecot("tester", "pw-4711");
    for (const auto &m : kMessages)
        dovecot.addMessage(m.bytes);
    ASSERT_TRUE(dovecot.start()) << dovecot.log();

    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    settings.pop3Port = dovecot.port();
    theDatabase->setPOP3Settings(settings);
    blackList->setRules({rule("winner@lottery", 0)});
    blackList->save();
    startServerThread();
    ASSERT_TRUE(waitUntil([] { return !TempWorkDir::readFile("testData.txt").empty(); }));

    const std::string base = "pop3://tester:pw-4711@127.0.0.1:" + std::to_string(localPort) + "/";
    ASSERT_EQ(runCurl({base}, "list.out"), 0) << TempWorkDir::readFile("list.out.err");
    EXPECT_EQ(TempWorkDir::readFile("list.out").substr(0, 2), "1 ");
    for (std::size_t i = 0; i < std::size(kMessages); ++i) {
        const StoredMessage &m = kMessages[i];
        SCOPED_TRACE(m.name);
        const std::string out = "message" + std::to_string(i + 1) + ".out";
        ASSERT_EQ(runCurl({base + std::to_string(i + 1)}, out), 0)
            << TempWorkDir::readFile(out + ".err") << dovecot.log();
        EXPECT_EQ(TempWorkDir::readFile(out), expectedAtClient(m));
    }
    EXPECT_TRUE(ui.timedBoxes().empty());

    // The new folder holds each message's beginning as the server sent it.
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), std::size(kMessages));
    int count = 0;
    theDatabase->countEmails(folderNames[FOLDER_NEWA], count);
    EXPECT_EQ(count, static_cast<int>(std::size(kMessages)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(kMessages[i].name);
        EmailSlot stored;
        ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[i].index), "newA", stored));
        const std::string wire = onTheWire(kMessages[i].bytes);
        EXPECT_EQ(stored.text, wire.substr(0, stored.text.size()));
        if (wire.size() < 4'895) {
            EXPECT_EQ(stored.text, wire);
        }
    }
    stopServer();
    dovecot.stop();
}

TEST_F(Dovecot, BareAuthListsEveryMechanismAndTheSessionStaysInStep) {
    if (const auto missing = Pop3Dovecot::missingTools()) GTEST_SKIP() << *missing;
    Pop3Dovecot dovecot("tester", "pw-4711");
    dovecot.setAuthMechanisms("plain login cram-md5 digest-md5 scram-sha-1 scram-sha-256 anonymous "
                              "external oauthbearer xoauth2");
    dovecot.addMessage(kMessages[0].bytes);
    ASSERT_TRUE(dovecot.start()) << dovecot.log();
    FakeMailClient direct;
    ASSERT_TRUE(direct.connect(dovecot.port()));
    ASSERT_TRUE(direct.readLine());
    ASSERT_TRUE(direct.send("AUTH\r\n"));
    const auto mechanisms = direct.readMultiLine();
    ASSERT_TRUE(mechanisms);
    ASSERT_GT(mechanisms->size(), 100u) << *mechanisms;

    POP3Settings settings;
    theDatabase->getPOP3Settings(settings);
    settings.pop3Port = dovecot.port();
    theDatabase->setPOP3Settings(settings);
    startServerAndConnect();
    ASSERT_TRUE(client.readLine());
    ASSERT_TRUE(client.send("AUTH\r\n"));
    EXPECT_EQ(client.readMultiLine(), mechanisms);
    // Each command gets its own answer: none is the rest of the mechanism list.
    const std::pair<const char *, const char *> transcript[] = {
        {"USER tester\r\n", "+OK"}, {"PASS pw-4711\r\n", "+OK"}, {"STAT\r\n", "+OK 1 "}};
    for (const auto &[command, start] : transcript) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.send(command));
        const auto line = client.readLine();
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->starts_with(start)) << *line;
    }
    ASSERT_TRUE(client.send("QUIT\r\n"));
    EXPECT_TRUE(client.readLine());
    EXPECT_TRUE(client.waitClosed());
    dovecot.stop();
}

TEST_F(Dovecot, RetrWithLeadingZerosIsRatedAndStoredAndTheSessionStaysInStep) {
    if (const auto missing = Pop3Dovecot::missingTools()) GTEST_SKIP() << *missing;
    Pop3Dovecot dovecot("tester", "pw-4711");
    for (const auto &m : kMessages)
        dovecot.addMessage(m.bytes);
    ASSERT_TRUE(dovecot.start()) << dovecot.log();
    const std::pair<const char *, const char *> login[] = {{"USER tester\r\n", "+OK"},
                                                           {"PASS pw-4711\r\n", "+OK"}};
    const std::string retr = "RETR " + std::string(100, '0') + "2\r\n";

    FakeMailClient direct;
    ASSERT_TRUE(direct.connect(dovecot.port()));
    ASSERT_TRUE(direct.readLine());
    for (const auto &[command, start] : login) {
        ASSERT_TRUE(direct.send(command));
        ASSERT_TRUE(direct.readLine());
    }
    ASSERT_TRUE(direct.send(retr));
    const auto reply = direct.readMultiLine();
    ASSERT_TRUE(reply && reply->starts_with("+OK")) << "the server takes the zeros";
    direct.send("QUIT\r\n");

    useDovecot(dovecot);
    blackList->setRules({rule("winner@lottery", 0)});
    blackList->save();
    startServerAndConnect();
    ASSERT_TRUE(client.readLine());
    for (const auto &[command, start] : login) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(client.send(command));
        const auto line = client.readLine();
        ASSERT_TRUE(line && line->starts_with(start));
    }
    ASSERT_TRUE(client.send(retr));
    EXPECT_EQ(client.readMultiLine(), flaggedReply(*reply, true));
    ASSERT_TRUE(client.send("STAT\r\n"));
    const auto stat = client.readLine();
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->starts_with("+OK 6 ")) << *stat;
    ASSERT_TRUE(client.send("QUIT\r\n"));
    EXPECT_TRUE(client.readLine());
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(ui.timedBoxes().empty());
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 1u);
    EmailSlot stored;
    ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored));
    EXPECT_EQ(stored.text, onTheWire(kMessages[1].bytes));
    dovecot.stop();
}

TEST_F(Dovecot, SessionSentInOneWriteGetsTheRepliesOfOneCommandAtATimeWithRetrAndTopRated) {
    if (const auto missing = Pop3Dovecot::missingTools()) GTEST_SKIP() << *missing;
    Pop3Dovecot dovecot("tester", "pw-4711");
    for (const auto &m : kMessages)
        dovecot.addMessage(m.bytes);
    ASSERT_TRUE(dovecot.start()) << dovecot.log();

    // Each message by RETR, by its head alone and by TOP with a line count beyond its end.
    std::vector<std::pair<std::string, bool>> commands = {{"USER tester\r\n", false},
                                                          {"PASS pw-4711\r\n", false},
                                                          {"STAT\r\n", false},
                                                          {"LIST\r\n", false},
                                                          {"UIDL\r\n", false}};
    for (std::size_t i = 1; i <= std::size(kMessages); ++i) {
        const bool spam = kMessages[i - 1].spam;
        for (const char *form : {"RETR %zu\r\n", "TOP %zu 0\r\n", "TOP %zu 99999999\r\n"}) {
            char command[32];
            std::snprintf(command, sizeof command, form, i);
            commands.push_back({command, spam});
        }
    }
    const auto multiLine = [](const std::string &command) {
        return command.starts_with("RETR") || command.starts_with("TOP") || command == "LIST\r\n" ||
               command == "UIDL\r\n";
    };

    // The same commands straight to the server, one at a time: the replies as they are.
    FakeMailClient direct;
    ASSERT_TRUE(direct.connect(dovecot.port()));
    ASSERT_TRUE(direct.readLine());
    std::vector<std::string> replies;
    for (const auto &[command, spam] : commands) {
        ASSERT_TRUE(direct.send(command));
        const auto reply = multiLine(command) ? direct.readMultiLine() : direct.readLine();
        ASSERT_TRUE(reply) << command;
        replies.push_back(*reply);
    }
    direct.send("QUIT\r\n");

    useDovecot(dovecot);
    blackList->setRules({rule("winner@lottery", 0)});
    blackList->save();
    startServerAndConnect();
    ASSERT_TRUE(client.readLine());
    std::string session;
    for (const auto &[command, spam] : commands)
        session += command;
    ASSERT_TRUE(client.send(session + "QUIT\r\n"));
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto &[command, spam] = commands[i];
        SCOPED_TRACE(command);
        const auto reply = multiLine(command) ? client.readMultiLine() : client.readLine();
        ASSERT_TRUE(reply);
        const bool rated = command.starts_with("RETR") || command.starts_with("TOP");
        EXPECT_EQ(*reply, flaggedReply(replies[i], rated && spam));
    }
    ASSERT_TRUE(client.readLine());
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(ui.timedBoxes().empty());
    // Only the RETRs are stored.
    EXPECT_EQ(ui.rows().size(), std::size(kMessages));
    dovecot.stop();
}

TEST_F(Dovecot, ArgumentsFarBehindTheirCommandWordGetOneLineAndTheSessionStaysInStep) {
    if (const auto missing = Pop3Dovecot::missingTools()) GTEST_SKIP() << *missing;
    Pop3Dovecot dovecot("tester", "pw-4711");
    dovecot.addMessage(kMessages[0].bytes);
    ASSERT_TRUE(dovecot.start()) << dovecot.log();
    const std::string commands[] = {"LIST" + std::string(296, ' ') + "1\r\n",
                                    "UIDL" + std::string(400, ' ') + "1\r\n"};

    FakeMailClient direct;
    ASSERT_TRUE(direct.connect(dovecot.port()));
    ASSERT_NO_FATAL_FAILURE(logIn(direct));
    std::vector<std::string> replies;
    for (const std::string &command : commands) {
        ASSERT_TRUE(direct.send(command));
        const auto reply = direct.readLine();
        ASSERT_TRUE(reply && reply->starts_with("+OK 1 ")) << "the server takes the blanks";
        replies.push_back(*reply);
    }
    direct.send("QUIT\r\n");

    useDovecot(dovecot);
    startServerAndConnect();
    ASSERT_NO_FATAL_FAILURE(logIn(client));
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(client.send(commands[i]));
        EXPECT_EQ(client.readLine(), replies[i]);
    }
    ASSERT_TRUE(client.send("STAT\r\n"));
    const auto stat = client.readLine();
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->starts_with("+OK 1 ")) << *stat;
    ASSERT_TRUE(client.send("QUIT\r\n"));
    EXPECT_TRUE(client.readLine());
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(ui.timedBoxes().empty());
    dovecot.stop();
}

TEST_F(Dovecot, RefusalOfAnOverlongLineReachesTheClientAndEndsTheSession) {
    if (const auto missing = Pop3Dovecot::missingTools()) GTEST_SKIP() << *missing;
    Pop3Dovecot dovecot("tester", "pw-4711");
    dovecot.addMessage(kMessages[0].bytes);
    ASSERT_TRUE(dovecot.start()) << dovecot.log();
    // Far more than the server takes in: it refuses the line and closes with the rest unread.
    const std::string overlong = "NOOP " + std::string(70'000, 'a') + "\r\n";
    const std::string refusal = "-ERR Input line too long.\r\n";

    FakeMailClient direct;
    ASSERT_TRUE(direct.connect(dovecot.port()));
    ASSERT_NO_FATAL_FAILURE(logIn(direct));
    ASSERT_TRUE(direct.send(overlong));
    ASSERT_EQ(direct.readLine(), refusal);
    ASSERT_TRUE(direct.waitClosed());

    useDovecot(dovecot);
    serverTimings.selectTimeout = 3 * waitLimit();
    startServerAndConnect();
    ASSERT_NO_FATAL_FAILURE(logIn(client));
    ASSERT_TRUE(client.send(overlong));
    EXPECT_EQ(client.readLine(), refusal);
    EXPECT_TRUE(client.waitClosed()) << "the client waits for a session that is over";
    EXPECT_EQ(client.leftover(), "");
    EXPECT_TRUE(ui.timedBoxes().empty());
    EXPECT_NE(errorLog().find("The POP3 server closed the connection"), std::string::npos);
    dovecot.stop();
}

} // namespace
