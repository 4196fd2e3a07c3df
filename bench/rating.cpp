// Figures of the mail analysis: rating, filter building, header parsing and phrase matching,
// over the labelled corpus (600 spam, 600 wanted messages).

#include "rating/BayesFilter.h"
#include "rating/EmailParser.h"
#include "rating/PhraseList.h"
#include "store/Database.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include "bench/BenchCorpus.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Holds the full texts of the labelled corpus, spam and ham apart, uncut; the helpers below cut or
// convert them as each benchmark needs.
struct Corpus {
    std::vector<std::string> spam, ham;
};

// Reads each file that corpusFiles yields for `kind`, whole and in the order it gives them.
std::vector<std::string> readFolder(std::string_view kind) {
    std::vector<std::string> texts;
    for (const auto &file : bench::corpusFiles(kind))
        texts.push_back(bench::readWhole(file));
    return texts;
}

// The function-local static is loaded on the first call and then shared by every benchmark in the
// process. That first load happens in a benchmark's setup, outside its timed loop.
const Corpus &corpus() {
    static const Corpus loaded{readFolder("spam"), readFolder("ham")};
    return loaded;
}

/// The message as it comes over POP3: CR LF line ends, no mbox separator line.
std::string asRetrieved(std::string_view text) {
    // If there is no newline, find returns npos, and npos + 1 wraps to 0, so nothing is removed.
    // For example, "From x\nA" has its newline at 6, so 7 bytes go and "A" is left.
    if (text.starts_with("From ")) text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
    std::string out;
    // The extra size / 30 is room for about one inserted CR per 30 bytes; the string still grows
    // if there are more line ends than that.
    out.reserve(text.size() + text.size() / 30);
    for (const char c : text) {
        // A CR is inserted before each LF, so "a\nb" becomes "a\r\nb".
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

/// What the store keeps of a message: its first 5,020 bytes.
std::string asStored(std::string_view text) {
    // A text of 8,000 bytes keeps 5,020; one of 3,000 bytes is kept whole.
    return std::string(text.substr(0, std::min<std::size_t>(text.size(), 5020)));
}

/// A filter trained on the whole corpus, switched on.
void trainFromCorpus() {
    // The filter is trained on the same cut texts that the store would hold. Probabilities are
    // computed only after all training, then the work tables are dropped, and last the model is
    // marked loaded and the filter switched on.
    bayesFilter->createTables();
    for (const auto &text : corpus().spam)
        bayesFilter->trainText(asStored(text), true);
    for (const auto &text : corpus().ham)
        bayesFilter->trainText(asStored(text), false);
    bench::NullProgress progress;
    int counter = 0;
    // The progress object and counter only satisfy the call; nothing here reads them afterwards.
    bayesFilter->computeProbabilities(progress, counter, 0.0f);
    bayesFilter->deleteTables();
    bayesFilter->updateModelLoaded();
    bayesFilter->setEnabled(true, false);
}

// Fills the store with every spam text in badA and every ham text in goodA, cut as stored. The
// loop then times whole filter builds from those folders, three of them, since each is a full
// pass.
void BM_BuildFilter(benchmark::State &state) {
    TempWorkDir dir;
    ScopedProcessObject<CDatabase> database(theDatabase);
    ScopedProcessObject<CBayesFilter> filter(bayesFilter);
    // Each pair links a folder name to a pointer to its texts, so one loop fills both folders.
    for (const auto &[folder, texts] :
         {std::pair{"badA", &corpus().spam}, {"goodA", &corpus().ham}})
        for (const auto &text : *texts) {
            EmailSlot email = storefile::sampleEmail("bench");
            email.text = asStored(text);
            // The length is kept in step with the cut text.
            email.textLength = static_cast<std::int32_t>(email.text.size());
            theDatabase->setEmailHeader(theDatabase->getNewEmailNumber(), folder, email);
        }
    bench::NullProgress progress;
    const long before = bench::peakResidentKb();
    // The value stays -1 only if the loop never runs.
    int result = -1;
    for (auto _ : state)
        result = bayesFilter->buildFilter(progress);
    state.counters["result"] = result;
    // Counts the features in the probability map left by the last build.
    state.counters["features_kept"] = static_cast<double>(bayesFilter->probabilityMap().size());
    state.counters["peak_rss_kb"] = static_cast<double>(bench::peakResidentKb());
    // Run first, so that the growth of the peak is the build's own.
    state.counters["peak_rss_growth_kb"] = static_cast<double>(bench::peakResidentKb() - before);
}
BENCHMARK(BM_BuildFilter)->Unit(benchmark::kMillisecond)->Iterations(3);

// Rates whole, uncut messages of 2,000 to 5,000 bytes from both folders with the filter trained on
// the full corpus, taking them in turn. Throughput is reported in messages and bytes.
void BM_IsSpam(benchmark::State &state) {
    TempWorkDir dir;
    ScopedProcessObject<CBayesFilter> filter(bayesFilter);
    trainFromCorpus();
    std::vector<std::string> messages;
    for (const auto *folder : {&corpus().spam, &corpus().ham})
        for (const auto &text : *folder)
            if (text.size() >= 2000 && text.size() <= 5000) messages.push_back(text);
    std::size_t bytes = 0, spam = 0, i = 0;
    for (auto _ : state) {
        // The index wraps with the modulo, so iterations beyond the message count start again from
        // the first message.
        const std::string &text = messages[i++ % messages.size()];
        // isSpam's result is added up so the call cannot be dropped as unused work.
        spam += bayesFilter->isSpam(text);
        bytes += text.size();
    }
    benchmark::DoNotOptimize(spam);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["messages"] = static_cast<double>(messages.size());
}
BENCHMARK(BM_IsSpam);

// Each message is prepared as the relay would collect it: the mbox line is removed, CR LF line
// ends are used, and it is cut to 4,999 bytes. This is done once, before timing.
void BM_Parse(benchmark::State &state) {
    ScopedProcessObject<CEmailParser> parser(emailParser);
    ScopedProcessObject<std::vector<std::string>> headers(receivedHeaders);
    ScopedProcessObject<std::vector<std::string>> ips(receivedIPs);
    std::vector<std::string> messages;
    for (const auto *folder : {&corpus().spam, &corpus().ham})
        for (const auto &text : *folder)
            messages.push_back(asRetrieved(text).substr(0, 4999)); // what the relay collects
    std::size_t bytes = 0, i = 0;
    for (auto _ : state) {
        const std::string &text = messages[i++ % messages.size()];
        auto use = emailParser->use();
        use.parse(text);
        // Reading the subject offset and copying the header keep the parse from being optimised
        // away.
        benchmark::DoNotOptimize(use.firstSubjectOffset());
        // Only the header size is added, so the reported bytes per second count header bytes, not
        // whole messages.
        bytes += static_cast<std::size_t>(use.copyEmailHeader().headerSize);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Parse);

// Parses every ham message once, outside the timed loop, and keeps its header strings. Each
// iteration then matches one message's From, To and Subject against the 200 rules.
void BM_MatchTwoHundredRules(benchmark::State &state) {
    ScopedProcessObject<CEmailParser> parser(emailParser);
    ScopedProcessObject<std::vector<std::string>> headers(receivedHeaders);
    ScopedProcessObject<std::vector<std::string>> ips(receivedIPs);
    std::vector<HeaderStrings> heads;
    for (const auto &text : corpus().ham) {
        auto use = emailParser->use();
        use.parse(asRetrieved(text));
        heads.push_back(use.copyHeaderStrings());
    }
    // Rules that no wanted message matches, so every rule is tried: the common case.
    CPhraseList list("blist.bin");
    std::vector<PhraseRule> rules;
    // The two small fields cycle through 0 to 2 and 0 to 1, so rules vary in them; for example,
    // rule 5 is "zq-rule-5" with 2 and 1.
    for (int i = 0; i < 200; ++i)
        rules.push_back({"zq-rule-" + std::to_string(i), static_cast<std::uint8_t>(i % 3),
                         static_cast<std::uint8_t>(i % 2)});
    list.setRules(std::move(rules));
    std::size_t matched = 0, i = 0;
    for (auto _ : state) {
        const HeaderStrings &h = heads[i++ % heads.size()];
        matched +=
            list.match(h[HeaderStrings::From], h[HeaderStrings::To], h[HeaderStrings::Subject]);
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // This figure shows whether any rule matched after all, which would mean not every rule was
    // tried.
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_MatchTwoHundredRules);

} // namespace

BENCHMARK_MAIN();
