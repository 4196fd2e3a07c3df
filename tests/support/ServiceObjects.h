#pragma once
// A fresh working folder and the logic's process-wide objects that a server thread uses, for
// the life of a test: a new store, empty phrase lists, an untrained filter, and a DNS client
// that asks a scripted responder on loopback with a short wait. Header only: the tests that
// use it link the proxy.

#include "proxy/FlowWatchdog.h"
#include "rating/BayesFilter.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "rating/FilterBuilder.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "store/Error.h"
#include "tests/support/FakeDnsResponder.h"
#include "tests/support/TempWorkDir.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

/// Stores POP3 settings in `theDatabase` that lead to a POP3 server on 127.0.0.1 at `pop3Port`
/// (by address) and let the proxy listen at `localPort`.
inline void storeLoopbackSettings(std::uint16_t pop3Port, std::uint16_t localPort) {
    POP3Settings settings;
    settings.useName = false;
    settings.serverIp = {127, 0, 0, 1};
    settings.pop3Port = pop3Port;
    settings.localPort = localPort;
    theDatabase->setPOP3Settings(settings);
}

struct ServiceObjects {
    TempWorkDir dir;
    ScopedProcessObject<CError> trace{traceLog};
    ScopedProcessObject<CDatabase> database{theDatabase};
    ScopedProcessObject<CEmailParser> parser{emailParser};
    ScopedProcessObject<std::vector<std::string>> headers{receivedHeaders};
    ScopedProcessObject<std::vector<std::string>> ips{receivedIPs};
    ScopedProcessObject<CPhraseList> white{whiteList, std::string("wlist.bin")};
    ScopedProcessObject<CPhraseList> black{blackList, std::string("blist.bin")};
    ScopedProcessObject<CFilterBuilder> builder{filterBuilder};
    ScopedProcessObject<CBayesFilter> bayes{bayesFilter};
    FakeDnsResponder dns{"127.0.0.1"};
    ScopedProcessObject<CDNSClient> dnsHolder{dnsClient, dns.port(),
                                              std::chrono::milliseconds(300)};
    ScopedProcessObject<CFilterSchedule> schedule{filterSchedule};
    ScopedProcessObject<CFlowWatchdog> watchdog{flowWatchdog};

    /// As the free storeLoopbackSettings, for the fixtures built on these objects.
    void storeLoopbackSettings(std::uint16_t pop3Port, std::uint16_t localPort) {
        ::storeLoopbackSettings(pop3Port, localPort);
    }
};
