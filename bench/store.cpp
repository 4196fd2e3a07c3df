// Figures of the email store on a real folder: texts from the benchmark corpus, 600 emails a
// folder as the program keeps them.

#include "store/Database.h"

#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include "bench/BenchCorpus.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

/// The first `count` spam messages, cut to what the store keeps of a message.
std::vector<std::string> corpusTexts(std::size_t count) {
    // Reads spam files in corpus order until `count` texts are collected. Each text is cut to
    // 4,999 bytes, and empty files are skipped.
    std::vector<std::string> texts;
    for (const auto &file : bench::corpusFiles("spam")) {
        if (texts.size() == count) break;
        std::string text = bench::readWhole(file);
        text.resize(std::min<std::size_t>(text.size(), 4'999));
        if (!text.empty()) texts.push_back(std::move(text));
    }
    while (!texts.empty() && texts.size() < count)
        texts.push_back(texts[texts.size() % 600]);
    return texts;
}

// Builds a sample email with the given text, its length kept in step.
EmailSlot emailOf(const std::string &text) {
    EmailSlot email = storefile::sampleEmail("bench");
    email.text = text;
    email.textLength = static_cast<std::int32_t>(text.size());
    return email;
}

/// A fresh working folder with a store whose folder `folder` holds 600 corpus emails.
struct FilledStore {
    // Members are built in declaration order, so `dir` exists before `db` is constructed, and `db`
    // is destroyed before `dir`. The constructor body then fills the folder.
    explicit FilledStore(std::string_view folder) {
        for (const std::string &text : corpusTexts(600))
            db.setEmailHeader(db.getNewEmailNumber(), folder, emailOf(text));
    }
    TempWorkDir dir;
    CDatabase db;
};

void BM_LoadEmailHeaders(benchmark::State &state) {
    FilledStore store("goodA"); // the null message list takes the rows
    for (auto _ : state)
        benchmark::DoNotOptimize(store.db.loadEmailHeaders("goodA"));
    // Each load reads all 600 rows.
    state.SetItemsProcessed(state.iterations() * 600);
}
BENCHMARK(BM_LoadEmailHeaders)->Unit(benchmark::kMillisecond);

// Times adding one email to newA per iteration. When the folder's slots are all used, they are
// freed with the timer paused, so only the adds and the slot count are measured.
void BM_SetEmailHeader(benchmark::State &state) {
    TempWorkDir dir;
    CDatabase db;
    const auto texts = corpusTexts(600);
    std::size_t i = 0;
    for (auto _ : state) {
        db.setEmailHeader(db.getNewEmailNumber(), "newA", emailOf(texts[i++ % texts.size()]));
        if (db.countUsedSlots(FOLDER_NEWA) == slotsPerFolder) {
            state.PauseTiming();
            for (int slot = 0; slot < slotsPerFolder; ++slot)
                db.freeSlot(FOLDER_NEWA, slot);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetEmailHeader)->Unit(benchmark::kMicrosecond);

// Takes the numbers of the first 50 entries in newA; fewer are kept if getNthEntry fails sooner.
// Each iteration moves them between newA and goodB, swapping direction every time, so the same
// numbers are always in the source folder.
void BM_MoveEmails50(benchmark::State &state) {
    FilledStore store("newA");
    std::vector<int> numbers;
    int slot = 0;
    int number = 0;
    for (int n = 0; n < 50 && store.db.getNthEntry(FOLDER_NEWA, n, slot, number); ++n)
        numbers.push_back(number);
    bool there = false;
    for (auto _ : state) {
        store.db.moveEmails(there ? "goodB" : "newA", there ? "newA" : "goodB", numbers);
        there = !there;
    }
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_MoveEmails50)->Unit(benchmark::kMillisecond);

void BM_GetNextEmailText600(benchmark::State &state) {
    FilledStore store("badA");
    std::string text;
    std::size_t bytes = 0;
    for (auto _ : state) {
        int position = 0;
        // `position` starts at 0 for each pass and is advanced by the call, which yields false
        // once the folder's texts are done. `bytes` sums over all passes.
        while (store.db.getNextEmailText(position, "badA", text))
            bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * 600);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_GetNextEmailText600)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
