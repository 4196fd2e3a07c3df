#pragma once
// The world of the proxy for one test: a fresh working folder with the store and every service
// object the server thread uses, the recording interface, a scripted POP3 server on loopback,
// short time limits, and the server thread itself once a test starts it.

#include "proxy/FlowWatchdog.h"
#include "proxy/MidpointServer.h"
#include "rating/BayesFilter.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "store/Error.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/FakeMailClient.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ServiceObjects.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

/// Time limits that let a test run in milliseconds.
ServerTimings fastTimings();

/// A message of about `size` bytes with CR LF line ends, ending in the reply's "." line; with
/// `dotLines`, every 50th body line begins with a doubled dot, as a server sends it.
std::string messageOfSize(std::size_t size, const std::string &subject = "hello",
                          bool dotLines = false);

/// A phrase rule: field 0 From, 1 Subject, 2 To.
PhraseRule rule(std::string phrase, std::uint8_t field, bool caseSensitive = false);

class ProxyFixture : public ::testing::Test, protected ServiceObjects {
protected:
    ProxyFixture();
    ~ProxyFixture() override;

    /// Points the stored POP3 settings at `pop3` and the local port at `localPort`.
    void storeSettings();
    /// Starts the server thread and connects `client` to it.
    void startServerAndConnect();
    /// Stops the server thread (shutFlag) and waits for it.
    void stopServer();
    /// Sets the state byte in the store.
    void setState(std::uint8_t state);
    /// The whole error log.
    static std::string errorLog() { return TempWorkDir::readFile("ErrorLog.txt"); }

    RecordingUi ui;
    FakePop3Server pop3{"127.0.0.1"};
    FakeMailClient client;
    ReservedPort localReservation;
    std::uint16_t localPort = localReservation.number();
};

/// The fixture of tests that watch the server thread itself.
class ServerThread : public ProxyFixture {
protected:
    /// Waits for the server thread to end.
    bool threadEnds() { return serverThread.waitFor(waitLimit()); }
    int storedLocalPort() {
        POP3Settings settings;
        theDatabase->getPOP3Settings(settings);
        return settings.localPort;
    }
};
