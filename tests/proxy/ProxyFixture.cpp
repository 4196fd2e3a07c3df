#include "tests/proxy/ProxyFixture.h"

#include <arpa/inet.h>

using namespace std::chrono_literals;

ServerTimings fastTimings() {
    ServerTimings t;
    // Tests of the relay's time-out set their own; a slow machine must time out no other.
    t.selectTimeout = waitLimit();
    t.connectTimeout = 1s;
    t.pollInterval = 10ms;
    t.interlockSleep = 5ms;
    t.refreshWait = 1s;
    t.semaphoreWait = 50ms;
    return t;
}

std::string messageOfSize(std::size_t size, const std::string &subject, bool dotLines) {
    std::string m = "From: someone@example.com\r\nTo: me@example.com\r\nSubject: " + subject +
                    "\r\nDate: Mon, 02 Jan 2006 09:05:30 +0100\r\n\r\n";
    m.reserve(size + 128);
    for (int line = 0; m.size() < size; ++line)
        m += (dotLines && line % 50 == 7 ? ".." : "") + std::string("line ") +
             std::to_string(line) + " of the body, with some words in it\r\n";
    return m + ".\r\n";
}

PhraseRule rule(std::string phrase, std::uint8_t field, bool caseSensitive) {
    return PhraseRule{std::move(phrase), field, static_cast<std::uint8_t>(caseSensitive ? 1 : 0)};
}

ProxyFixture::ProxyFixture() {
    serverTimings = fastTimings();
    ui.onServerRefresh([](int) { refreshEvent.set(); });
    ui.setFolderNumber(0);
    theDatabase->writeNameServerIP({127, 0, 0, 1});
    // Addresses without an entry are not listed (name error), so no query waits.
    dns.fallback([](std::span<const std::uint8_t> query) {
        std::vector<std::uint8_t> out(query.begin(), query.end());
        out[2] = 0x81;
        out[3] = 0x83;
        return std::vector<FakeDnsResponder::Datagram>{{out, false}};
    });
    // Every query is answered: a late answer on a busy machine must still count.
    dnsClient.construct(dns.port(), waitLimit());
    storeSettings();
}

ProxyFixture::~ProxyFixture() {
    stopServer();
    for (auto *flag : {&shutFlag, &restartHold, &downloadSession, &movingEmails, &waitingForRefresh,
                       &newMailArrived, &autoTestRunning, &autoTestRating, &scheduledBuildDone})
        *flag = false;
    dnsblZone1On = false;
    dnsblZone2On = false;
    refreshEvent.reset();
    serverTimings = ServerTimings{};
}

void ProxyFixture::storeSettings() {
    storeLoopbackSettings(pop3.port(), localPort);
}

void ProxyFixture::startServerAndConnect() {
    shutFlag = false;
    startServerThread();
    ASSERT_TRUE(client.connect(localPort)) << "the proxy does not listen";
}

void ProxyFixture::stopServer() {
    // A session waiting for the client's next command ends at once when the client is gone.
    client.close();
    shutFlag = true;
    serverThread.join();
}

void ProxyFixture::setState(std::uint8_t state) {
    theDatabase->setTarnwickState(state);
}
