// Figures of the automatic filter builder: a whole build over the labelled corpus (600 spam,
// 600 wanted messages) in the store, with its seconds, its peak memory and what it reached.
// The argument is the number of each kind in the training folders; the rest of each kind
// waits in the store folders for the passes to move.

#include "rating/BayesFilter.h"
#include "rating/FilterBuilder.h"
#include "rating/FilterSchedule.h"
#include "store/Database.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include "bench/BenchCorpus.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

/// The messages as the store keeps them: CR LF line ends, at most 4,999 bytes.
std::vector<std::string> storedTexts(std::string_view kind) {
    std::vector<std::string> texts;
    for (const auto &file : bench::corpusFiles(kind)) {
        std::string text;
        for (const char c : bench::readWhole(file)) {
            if (c == '\n') text.push_back('\r');
            text.push_back(c);
        }
        texts.push_back(text.substr(0, 4'999));
    }
    return texts;
}

class PassCount final : public TextControl {
public:
    void setWindowText(std::string_view text) override {
        ++passes;
        last = text;
    }
    int passes = 0;
    std::string last;
};

void BM_WholeBuild(benchmark::State &state) {
    static const std::vector<std::string> spam = storedTexts("spam"), wanted = storedTexts("ham");
    const auto training = static_cast<std::size_t>(state.range(0));
    bench::NullProgress progress;
    PassCount status, pass;
    const long before = bench::peakResidentKb();
    double accuracy = 0, emails = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<TempWorkDir> dir;
        dir.emplace();
        ScopedProcessObject<CDatabase> database(theDatabase);
        ScopedProcessObject<CBayesFilter> filter(bayesFilter);
        ScopedProcessObject<CFilterSchedule> schedule(filterSchedule);
        ScopedProcessObject<CFilterBuilder> builder(filterBuilder);
        for (std::size_t i = 0; i < spam.size(); ++i)
            storefile::storeTexts(*theDatabase, i < training ? "badA" : "badB", spam[i], 1);
        for (std::size_t i = 0; i < wanted.size(); ++i)
            storefile::storeTexts(*theDatabase, i < training ? "goodA" : "goodB", wanted[i], 1);
        status = PassCount{};
        pass = PassCount{};
        state.ResumeTiming();

        filterBuilder->build(progress, status, pass);

        state.PauseTiming();
        accuracy = filterSchedule->accuracy;
        emails = filterSchedule->emailCount;
        state.ResumeTiming();
    }
    state.counters["passes"] = pass.passes;
    state.counters["complete"] = status.last == "Build Complete";
    state.counters["accuracy"] = accuracy;
    state.counters["emails"] = emails;
    state.counters["peak_rss_kb"] = static_cast<double>(bench::peakResidentKb());
    state.counters["peak_rss_growth_kb"] = static_cast<double>(bench::peakResidentKb() - before);
}
BENCHMARK(BM_WholeBuild)->Arg(500)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
