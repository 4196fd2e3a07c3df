// The cost of the proxy: one session fetches messages from a POP3 server on loopback, once
// straight from the server and once through the running proxy (relay, parse, store, rating),
// the two runs interleaved. Three loads: 200 corpus messages of 2 to 50 KB, 20 messages of
// 1 MiB, one message of 20 MiB; each from a scripted server that answers from memory (the
// proxy's own cost) and from a throwaway Dovecot, a real server reading a Maildir (what a user
// sees; skipped where Dovecot is not installed). Before each benchmark a scheduled build
// trains the Bayes filter from the corpus sorted into the store, and the proxy rates with it.
// Reports both times, their ratio, the CPU time the proxy adds per relayed MB and per message
// (the process's CPU time through the proxy less that of the direct fetch, whose client and
// server are the same), and the Bayes rating's share of it (the same texts rated with the
// same model on the benchmark's thread), each the median of the runs. A run whose proxy does
// not rate with the trained filter fails.

#include "proxy/MidpointServer.h"
#include "tests/support/FakePop3Server.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/Pop3Dovecot.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ServiceObjects.h"

#include "bench/BenchCorpus.h"
#include "bench/BenchSupport.h"
#include "bench/FetchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

using namespace bench;

/// 200 replies of corpus messages of 2 to 50 KB, spam and ham alternating.
std::vector<std::string> corpusReplies() {
    std::vector<std::filesystem::path> files;
    for (const char *kind : {"spam", "ham"})
        for (const auto &file : bench::corpusFiles(kind))
            if (const auto size = std::filesystem::file_size(file);
                size >= 2'048 && size <= 50 * 1'024)
                files.push_back(file);
    if (files.empty()) throw std::runtime_error("no corpus messages of 2 to 50 KB");
    std::sort(files.begin(), files.end());
    std::vector<std::string> replies;
    for (std::size_t i = 0; replies.size() < 200; ++i)
        replies.push_back(asRetrReply(bench::readWhole(files[(i * 7) % files.size()])));
    return replies;
}

/// `count` replies of a message of `size` bytes.
std::vector<std::string> largeReplies(int count, std::size_t size) {
    return std::vector<std::string>(static_cast<std::size_t>(count), largeReply(size));
}

/// Runs the interleaved direct and proxied fetches of `replies` from the server at
/// `serverPort` and reports the figures.
using FetchFn = std::function<Fetch(std::uint16_t port)>;

/// Fetches every message with curl in one run (one session: curl keeps the connection for
/// the URLs of one server), as a user's tool would. Its CPU time is not counted.
Fetch fetchWithCurl(std::uint16_t port, std::size_t count) {
    const std::string base = std::string("pop3://") + kUser + ":" + kPassword +
                             "@127.0.0.1:" + std::to_string(port) + "/";
    std::vector<std::string> arguments{base + "1"};
    for (std::size_t i = 2; i <= count; ++i)
        arguments.insert(arguments.end(), {"--output", "/dev/null", base + std::to_string(i)});
    const double cpuStart = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (runCurl(arguments, "/dev/null", std::chrono::seconds(120)) != 0)
        throw std::runtime_error("curl failed at port " + std::to_string(port));
    // The replies go to /dev/null: what came flagged is not known.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpuSeconds() - cpuStart, std::nullopt};
}

void measure(benchmark::State &state, ServiceObjects &services,
             const std::vector<std::string> &replies, std::uint16_t serverPort,
             const FetchFn &fetch) {
    trainAsScheduled();
    RecordingUi ui;
    // As the main frame does after a download: the new folder and the trash kept at 600.
    ui.onServerRefresh([](int) {
        theDatabase->limitFolder("newA");
        theDatabase->limitTrash();
        refreshEvent.set();
    });
    const ReservedPort localReservation;
    const std::uint16_t localPort = localReservation.number();
    services.storeLoopbackSettings(serverPort, localPort);
    shutFlag = false;
    startServerThread();

    const std::vector<std::string_view> texts = ratedTexts(replies);
    std::vector<double> direct, proxied, cpu, ratingCpu;
    std::size_t bytes = 0;
    for (const auto &r : replies)
        bytes += r.size();
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const auto messages = static_cast<double>(replies.size());
    Fetch through;
    Rating rating;
    for (auto _ : state) {
        const Fetch straight = fetch(serverPort);
        through = fetch(localPort);
        rating = rateTexts(texts);
        requireTrainedRating(through.flagged, rating);
        direct.push_back(straight.seconds);
        proxied.push_back(through.seconds);
        cpu.push_back(through.cpu - straight.cpu);
        ratingCpu.push_back(rating.cpu);
        state.SetIterationTime(through.seconds);
    }
    shutFlag = true;
    serverThread.join();

    // Medians: the machine is shared, and single runs stray far.
    state.counters["direct_ms"] = 1'000 * median(direct);
    state.counters["proxy_ms"] = 1'000 * median(proxied);
    state.counters["ratio"] = median(proxied) / median(direct);
    state.counters["proxy_cpu_ms_per_MB"] = 1'000 * median(cpu) / megabytes;
    state.counters["proxy_cpu_ms_per_message"] = 1'000 * median(cpu) / messages;
    state.counters["rating_cpu_ms_per_message"] = 1'000 * median(ratingCpu) / messages;
    state.counters["rating_share"] = median(ratingCpu) / median(cpu);
    state.counters["rated_spam"] = static_cast<double>(rating.spam);
    if (through.flagged) state.counters["flagged"] = static_cast<double>(*through.flagged);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void fromScriptedServer(benchmark::State &state, const std::vector<std::string> &replies) {
    ServiceObjects services;
    FakePop3Server pop3;
    for (std::size_t i = 0; i < replies.size(); ++i)
        pop3.on("RETR " + std::to_string(i + 1) + "\r\n", replies[i]);
    measure(state, services, replies, pop3.port(),
            [&](std::uint16_t port) { return fetchAll(port, replies, false); });
}

void fromDovecot(benchmark::State &state, const std::vector<std::string> &replies, bool curl) {
    if (const auto missing = Pop3Dovecot::missingTools()) {
        state.SkipWithError(missing->c_str());
        return;
    }
    ServiceObjects services;
    Pop3Dovecot dovecot(kUser, kPassword);
    for (const auto &reply : replies)
        dovecot.addMessage(messageOf(reply));
    if (!dovecot.start()) {
        state.SkipWithError(("dovecot did not start: " + dovecot.log()).c_str());
        return;
    }
    const FetchFn fetch = [&](std::uint16_t port) {
        return curl ? fetchWithCurl(port, replies.size()) : fetchAll(port, replies, true);
    };
    measure(state, services, replies, dovecot.port(), fetch);
}

void BM_Fetch200Messages(benchmark::State &state) {
    fromScriptedServer(state, corpusReplies());
}

void BM_Fetch20Messages1MiB(benchmark::State &state) {
    fromScriptedServer(state, largeReplies(20, 1 << 20));
}

void BM_Fetch1Message20MiB(benchmark::State &state) {
    fromScriptedServer(state, largeReplies(1, 20 << 20));
}

void BM_Dovecot200Messages(benchmark::State &state) {
    fromDovecot(state, corpusReplies(), false);
}

void BM_Dovecot20Messages1MiB(benchmark::State &state) {
    fromDovecot(state, largeReplies(20, 1 << 20), false);
}

void BM_Dovecot1Message20MiB(benchmark::State &state) {
    fromDovecot(state, largeReplies(1, 20 << 20), false);
}

void BM_DovecotCurl200Messages(benchmark::State &state) {
    fromDovecot(state, corpusReplies(), true);
}

BENCHMARK(BM_Fetch200Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Fetch20Messages1MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Fetch1Message20MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Dovecot200Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Dovecot20Messages1MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Dovecot1Message20MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_DovecotCurl200Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

BENCHMARK_MAIN();
