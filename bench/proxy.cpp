// The cost of the proxy: one session fetches 200 messages of 2 to 50 KB from a scripted POP3
// server on loopback, once straight from the server and once through the running proxy
// (relay, parse, store, rating). Reports both times and their ratio.

#include "proxy/MidpointServer.h"
#include "tests/support/FakeMailClient.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ServiceObjects.h"

#include "bench/BenchCorpus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr int kMessages = 200;

/// A corpus file as a POP3 server sends it: CR LF line ends, dot-stuffed, with the end line.
std::string asRetrReply(std::string raw) {
    if (raw.starts_with("From "))
        raw.erase(0, raw.find('\n') + 1); // the mbox separator is not part of the message
    std::string wire = "+OK message follows\r\n";
    std::size_t start = 0;
    while (start < raw.size()) {
        auto end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        std::string_view line(raw.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(".")) wire += '.';
        wire.append(line);
        wire += "\r\n";
        start = end + 1;
    }
    return wire + ".\r\n";
}

/// 200 replies of corpus messages of 2 to 50 KB, spam and ham alternating.
std::vector<std::string> loadReplies() {
    std::vector<std::filesystem::path> files;
    for (const char *kind : {"spam", "ham"})
        for (const auto &file : bench::corpusFiles(kind))
            if (const auto size = std::filesystem::file_size(file);
                size >= 2'048 && size <= 50 * 1'024)
                files.push_back(file);
    if (files.empty()) throw std::runtime_error("no corpus messages of 2 to 50 KB");
    std::sort(files.begin(), files.end());
    std::vector<std::string> replies;
    for (std::size_t i = 0; replies.size() < kMessages; ++i) {
        replies.push_back(asRetrReply(bench::readWhole(files[(i * 7) % files.size()])));
    }
    return replies;
}

/// Fetches every message in one session. Returns the seconds it took.
double fetchAll(std::uint16_t port, const std::vector<std::string> &replies) {
    const auto start = std::chrono::steady_clock::now();
    FakeMailClient client;
    if (!client.connect(port) || !client.readLine()) throw std::runtime_error("no greeting");
    for (int i = 0; i < kMessages; ++i) {
        client.send("RETR " + std::to_string(i + 1) + "\r\n");
        const auto reply = client.readMultiLine(std::chrono::seconds(10));
        if (!reply || reply->size() + 64 < replies[static_cast<std::size_t>(i)].size())
            throw std::runtime_error("message " + std::to_string(i + 1) + " lost");
    }
    client.send("QUIT\r\n");
    client.readLine();
    client.waitClosed();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Fetch200Messages(benchmark::State &state) {
    const std::vector<std::string> replies = loadReplies();
    ServiceObjects services;
    RecordingUi ui;
    ui.onServerRefresh([](int) { refreshEvent.set(); });
    FakePop3Server pop3;
    for (int i = 0; i < kMessages; ++i)
        pop3.on("RETR " + std::to_string(i + 1) + "\r\n", replies[static_cast<std::size_t>(i)]);

    const std::uint16_t localPort = freeLoopbackPort();
    POP3Settings settings;
    settings.useName = false;
    settings.serverIp = {127, 0, 0, 1};
    settings.pop3Port = pop3.port();
    settings.localPort = localPort;
    theDatabase->setPOP3Settings(settings);
    shutFlag = false;
    startServerThread();

    double direct = 0, proxied = 0;
    for (auto _ : state) {
        direct += fetchAll(pop3.port(), replies);
        const double through = fetchAll(localPort, replies);
        proxied += through;
        state.SetIterationTime(through);
    }
    shutFlag = true;
    serverThread.join();

    const auto n = static_cast<double>(state.iterations());
    state.counters["direct_ms"] = 1'000 * direct / n;
    state.counters["proxy_ms"] = 1'000 * proxied / n;
    state.counters["ratio"] = proxied / direct;
    std::size_t bytes = 0;
    for (const auto &r : replies)
        bytes += r.size();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_Fetch200Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
