// Rating, storing and flagging of retrieved messages: the flag word in the subject, and the
// order of the white list, the black list, the block lists and the Bayes filter.

#include "tests/proxy/ProxyFixture.h"

#include <ostream>

#include <cstring>

using namespace std::chrono_literals;

namespace {

struct FlagCase {
    const char *name;
    std::string text;
    std::string flagged;
    friend void PrintTo(const FlagCase &c, std::ostream *os) { *os << c.name; }
};

const FlagCase kFlagCases[] = {
    {"no_subject_gets_a_new_first_line", "From: a@b.c\r\nTo: d@e.f\r\n\r\nbody\r\n.\r\n",
     "Subject: *VEXLOED!*\r\nFrom: a@b.c\r\nTo: d@e.f\r\n\r\nbody\r\n.\r\n"},
    {"one_subject", "From: a@b.c\r\nSubject: Hello\r\n\r\nbody\r\n.\r\n",
     "From: a@b.c\r\nSubject: *VEXLOED!*Hello\r\n\r\nbody\r\n.\r\n"},
    {"subject_as_first_line", "Subject: Hi\r\nFrom: a@b.c\r\n\r\nx\r\n.\r\n",
     "Subject: *VEXLOED!*Hi\r\nFrom: a@b.c\r\n\r\nx\r\n.\r\n"},
    {"two_subjects_both", "Subject: one\r\nFrom: a@b.c\r\nSubject: two\r\n\r\nx\r\n.\r\n",
     "Subject: *VEXLOED!*one\r\nFrom: a@b.c\r\nSubject: *VEXLOED!*two\r\n\r\nx\r\n.\r\n"},
    {"three_subjects_first_and_last",
     "Subject: one\r\nSubject: two\r\nSubject: three\r\n\r\nx\r\n.\r\n",
     "Subject: *VEXLOED!*one\r\nSubject: two\r\nSubject: *VEXLOED!*three\r\n\r\nx\r\n.\r\n"},
    {"encoded_word_stays_apart", "Subject: =?UTF-8?B?SGVsbG8=?=\r\n\r\nx\r\n.\r\n",
     "Subject: *VEXLOED!* =?UTF-8?B?SGVsbG8=?=\r\n\r\nx\r\n.\r\n"},
    {"encoded_word_later_keeps_the_plain_form", "Subject: Re: =?UTF-8?B?SGk=?=\r\n\r\nx\r\n.\r\n",
     "Subject: *VEXLOED!*Re: =?UTF-8?B?SGk=?=\r\n\r\nx\r\n.\r\n"},
};

class Flagging : public ProxyFixture, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flagging, PutsTheFlagWordWhereTheSubjectBegins) {
    const FlagCase &c = GetParam();
    CMidPointServer server;
    std::array<char, CMidPointServer::kHeadBufferSize> buffer{};
    std::memcpy(buffer.data(), c.text.data(), c.text.size());
    const int length = static_cast<int>(c.text.size());
    server.rateEmail(buffer.data(), length);
    const int flaggedLength = server.addSpamToSubject(buffer.data(), length, "*VEXLOED!*");
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(flaggedLength)), c.flagged);
}

INSTANTIATE_TEST_SUITE_P(Rating, Flagging, ::testing::ValuesIn(kFlagCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProxyFixture, FlaggingTheLongestHeadWithTheLongestWordFitsTheBuffer) {
    CMidPointServer server;
    const std::string word(20, 'W');
    std::string text = "Subject: =?a?b?c?=\r\nSubject: =?d?e?f?=\r\n\r\n";
    text.resize(4'999 - 5, 'x');
    std::array<char, CMidPointServer::kHeadBufferSize> buffer{};
    std::memcpy(buffer.data() + 5, text.data(), text.size());
    const int length = static_cast<int>(text.size());
    server.rateEmail(buffer.data() + 5, length);
    const int flagged = server.addSpamToSubject(buffer.data() + 5, length, word);
    EXPECT_EQ(flagged, length + 42);
    const std::string firstLine = "Subject: " + word + " =?a?b?c?=\r\n";
    EXPECT_EQ(std::string_view(buffer.data() + 5, firstLine.size()), firstLine);
}

TEST_F(ProxyFixture, TheFlagWordComesFromTheFileWhenTheServerStarts) {
    TempWorkDir::writeFile("sFlag.bin", std::string("\x05\x00\x00\x00SPAM\x00", 9));
    EXPECT_EQ(CMidPointServer().getSpamFlagWord(), "SPAM");
}

/// A DNS answer that lists the asked address as 127.0.0.2.
FakeDnsResponder::Reply listed() {
    return [](std::span<const std::uint8_t> query) {
        std::vector<std::uint8_t> out(query.begin(), query.end());
        out[2] = 0x81;
        out[3] = 0x80;
        out[7] = 1;
        const std::uint8_t record[] = {0xC0, 0x0C, 0, 1, 0,   1, 0, 0,
                                       0x0E, 0x10, 0, 4, 127, 0, 0, 2};
        out.insert(out.end(), std::begin(record), std::end(record));
        return std::vector<FakeDnsResponder::Datagram>{{out, false}};
    };
}

const std::string kSpamBody =
    "cheap pills online pharmacy discount cheap pills online pharmacy\r\n";
const std::string kHamBody = "project meeting agenda minutes review project meeting agenda\r\n";

std::string message(const std::string &from, const std::string &subject,
                    const std::string &body = "short note\r\n") {
    return "Received: from relay (relay [10.0.0.7]) by mx\r\nFrom: " + from +
           "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\n\r\n" + body + ".\r\n";
}

class NullProgress final : public ProgressControl {
public:
    void setRange32(int, int) override {}
    void setPos(int) override {}
};

struct DecisionCase {
    const char *name;
    std::vector<PhraseRule> white;
    std::vector<PhraseRule> black;
    bool blockListed;
    bool trainedBayes;
    std::string message;
    bool spam;
    bool asksBlockList;
    friend void PrintTo(const DecisionCase &c, std::ostream *os) { *os << c.name; }
};

const DecisionCase kDecisions[] = {
    {"nothing_decides", {}, {}, false, false, message("a@b.c", "hello"), false, true},
    {"black_list_subject",
     {},
     {rule("hello", 1)},
     false,
     false,
     message("a@b.c", "hello"),
     true,
     false},
    {"black_list_from_case_sensitive_miss",
     {},
     {rule("A@B", 0, true)},
     false,
     false,
     message("a@b.c", "hello"),
     false,
     true},
    {"white_list_beats_black_list",
     {rule("friend", 0)},
     {rule("hello", 1)},
     true,
     false,
     message("friend@b.c", "hello"),
     false,
     false},
    {"block_list_hit", {}, {}, true, false, message("a@b.c", "hello"), true, true},
    {"white_list_beats_block_list",
     {rule("me@example", 2)},
     {},
     true,
     false,
     message("a@b.c", "hello"),
     false,
     false},
    {"bayes_spam", {}, {}, false, true, message("a@b.c", "offer", kSpamBody), true, true},
    {"bayes_ham", {}, {}, false, true, message("a@b.c", "notes", kHamBody), false, true},
    {"white_list_beats_bayes",
     {rule("notes", 1)},
     {},
     false,
     true,
     message("a@b.c", "notes", kSpamBody),
     false,
     false},
};

class Decision : public ProxyFixture, public ::testing::WithParamInterface<DecisionCase> {
protected:
    void trainBayes() {
        bayesFilter->createTables();
        for (int i = 0; i < 6; ++i) {
            bayesFilter->trainText(kSpamBody, true);
            bayesFilter->trainText(kHamBody, false);
        }
        NullProgress progress;
        int counter = 0;
        bayesFilter->computeProbabilities(progress, counter, 1.0f);
        bayesFilter->deleteTables();
        bayesFilter->updateModelLoaded();
    }
    /// Sets up the case's lists, block list and filter, and returns the reply that the client
    /// gets for `command`, answered by the server with the case's message.
    std::optional<std::string> fetch(const std::string &command) {
        const DecisionCase &c = GetParam();
        whiteList->setRules(c.white);
        whiteList->save();
        blackList->setRules(c.black);
        blackList->save();
        if (c.blockListed) dns.on("7.0.0.10.sbl-xbl.spamhaus.org", listed());
        dnsClient->setSwitches(STATE_DNSBL1);
        if (c.trainedBayes) trainBayes();
        setState(STATE_DNSBL1 | (c.trainedBayes ? STATE_BAYES : 0));
        pop3.on(command, "+OK\r\n" + c.message);
        startServerAndConnect();
        if (client.readLine() != "+OK fake POP3 ready\r\n" || !client.send(command)) return {};
        return client.readMultiLine();
    }
    std::string expectedReply() const {
        const DecisionCase &c = GetParam();
        std::string expected = "+OK\r\n" + c.message;
        if (c.spam) expected.insert(5 + c.message.find("Subject: ") + 9, "*VEXLOED!*");
        return expected;
    }
};

TEST_P(Decision, FlagsOnlySpam) {
    const DecisionCase &c = GetParam();
    EXPECT_EQ(fetch("RETR 1\r\n"), expectedReply());
    // Lists that decide first keep the block lists from being asked.
    EXPECT_EQ(!dns.queries().empty(), c.asksBlockList);
    // Spam or not, the message is stored as it came.
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 1u);
    EmailSlot stored;
    ASSERT_TRUE(theDatabase->getEmailHeader(std::stoi(rows[0].index), "newA", stored));
    EXPECT_EQ(stored.text, c.message);
}

TEST_P(Decision, TopReplyGetsTheVerdictOfARetrButIsNotStored) {
    // A client that leaves its mail on the server reads the whole message this way.
    EXPECT_EQ(fetch("TOP 1 99999999\r\n"), expectedReply());
    EXPECT_EQ(!dns.queries().empty(), GetParam().asksBlockList);
    EXPECT_TRUE(ui.rows().empty());
    int stored = -1;
    theDatabase->countEmails(folderNames[FOLDER_NEWA], stored);
    EXPECT_EQ(stored, 0);
}

INSTANTIATE_TEST_SUITE_P(Rating, Decision, ::testing::ValuesIn(kDecisions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProxyFixture, SilentNameServerCostsEachMessageOneWait) {
    dns.fallback({});
    // Nothing is answered: a short wait, so that a message's one wait stays short.
    dnsClient.construct(dns.port(), 200ms);
    std::string mail;
    for (int i = 1; i <= 7; ++i)
        mail += "Received: from h (h [10.0.0." + std::to_string(i) + "]) by mx\r\n";
    mail += "Subject: hi\r\n\r\nbody\r\n.\r\n";
    pop3.on("RETR 1\r\n", "+OK\r\n" + mail);
    pop3.on("RETR 2\r\n", "+OK\r\n" + mail);
    dnsClient->setSwitches(STATE_DNSBL1 | STATE_DNSBL2);

    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    for (const char *retr : {"RETR 1\r\n", "RETR 2\r\n"}) {
        ASSERT_TRUE(client.send(retr));
        const auto reply = client.readMultiLine();
        ASSERT_TRUE(reply) << retr;
        EXPECT_EQ(*reply, "+OK\r\n" + mail) << "not listed: passed on unflagged";
    }
    // Unanswered, the second query may still be on its way into the name server's record.
    EXPECT_TRUE(dns.waitForQueries(2));
    const auto asked = dns.queries();
    ASSERT_EQ(asked.size(), 2u) << "one unanswered query per message, then no more";
    EXPECT_EQ(asked[0].name, "7.0.0.10" + std::string(DNSBL_ZONE1_SUFFIX));
    EXPECT_EQ(asked[1].name, asked[0].name) << "the next message asks again";
}

TEST_F(ProxyFixture, SilentNameServerIsNotedOncePerSession) {
    dns.fallback({});
    dnsClient.construct(dns.port(), 200ms);
    const std::string mail =
        "Received: from h (h [10.0.0.1]) by mx\r\nSubject: hi\r\n\r\nbody\r\n.\r\n";
    pop3.on("RETR 1\r\n", "+OK\r\n" + mail);
    pop3.on("RETR 2\r\n", "+OK\r\n" + mail);
    dnsClient->setSwitches(STATE_DNSBL1);
    const auto notes = [] {
        const std::string log = errorLog();
        const std::string note = "The name server 127.0.0.1 did not answer a block-list query";
        int count = 0;
        for (auto at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            ++count;
        return count;
    };
    // The note is written while the message is rated, before it goes on to the client.
    const auto retrieve = [&](const char *retr) {
        ASSERT_TRUE(client.send(retr));
        ASSERT_EQ(client.readMultiLine(), "+OK\r\n" + mail);
    };

    startServerAndConnect();
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    retrieve("RETR 1\r\n");
    EXPECT_EQ(notes(), 1);
    retrieve("RETR 2\r\n");
    EXPECT_EQ(notes(), 1) << "a second silent message of the session adds nothing";
    ASSERT_TRUE(client.send("QUIT\r\n"));
    ASSERT_EQ(client.readLine(), "+OK bye\r\n");
    ASSERT_TRUE(client.waitClosed());

    ASSERT_TRUE(client.connect(localPort));
    ASSERT_EQ(client.readLine(), "+OK fake POP3 ready\r\n");
    retrieve("RETR 1\r\n");
    EXPECT_EQ(notes(), 2) << "the next session notes it again";
    EXPECT_EQ(dns.queries().size(), 3u);
}

} // namespace
