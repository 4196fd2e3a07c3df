// Figures of the automatic filter builder: a whole build over the labelled corpus (600 spam,
// 600 wanted messages) in the store, with its seconds, its peak memory and what it reached.
// The argument is the number of each kind in the training folders; the rest of each kind
// waits in the store folders for the passes to move.

#include "rating/BayesFilter.h"
#include "rating/FilterBuilder.h"
#include "rating/FilterSchedule.h"
#include "store/Database.h"
#include "tests/support/TempWorkDir.h"

#include "bench/BenchCorpus.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

namespace {

void BM_WholeBuild(benchmark::State &state) {
    const auto training = static_cast<std::size_t>(state.range(0));
    bench::NullProgress progress;
    bench::RecordingText status, pass;
    bench::storedCorpus(); // read first, so that the growth of the peak is the build's own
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
        bench::storeSortedCorpus(training);
        status = bench::RecordingText{};
        pass = bench::RecordingText{};
        state.ResumeTiming();

        filterBuilder->build(progress, status, pass);

        state.PauseTiming();
        accuracy = filterSchedule->accuracy;
        emails = filterSchedule->emailCount;
        state.ResumeTiming();
    }
    state.counters["passes"] = pass.count;
    state.counters["complete"] = status.last == "Build Complete";
    state.counters["accuracy"] = accuracy;
    state.counters["emails"] = emails;
    state.counters["peak_rss_kb"] = static_cast<double>(bench::peakResidentKb());
    state.counters["peak_rss_growth_kb"] = static_cast<double>(bench::peakResidentKb() - before);
}
BENCHMARK(BM_WholeBuild)->Arg(500)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
