#pragma once
// What the benchmarks share besides the corpus: the peak memory figure, a progress bar and
// text controls that show nothing, the corpus sorted into the store as a user sorts mail, and
// a Bayes filter that a scheduled build has trained from it.

#include "rating/BayesFilter.h"
#include "rating/FilterBuilder.h"
#include "rating/ProgressControl.h"
#include "store/Database.h"
#include "tests/support/StoreFile.h"

#include "bench/BenchCorpus.h"

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

/// The peak resident size of the process so far, in kB.
inline long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class NullProgress final : public ProgressControl {
public:
    void setRange32(int, int) override {}
    void setPos(int) override {}
};

/// A text control that keeps how often it was set and its last text.
class RecordingText final : public TextControl {
public:
    void setWindowText(std::string_view text) override {
        ++count;
        last = text;
    }
    int count = 0;
    std::string last;
};

/// Puts the corpus into `theDatabase` as a user's sorting leaves it: the first `training`
/// messages of each kind in the training folders ("badA", "goodA"), the rest in the store
/// folders ("badB", "goodB") from which a build takes what it needs.
inline void storeSortedCorpus(std::size_t training) {
    const StoredCorpus &corpus = storedCorpus();
    for (std::size_t i = 0; i < corpus.spam.size(); ++i)
        storefile::storeTexts(*theDatabase, i < training ? "badA" : "badB", corpus.spam[i], 1);
    for (std::size_t i = 0; i < corpus.wanted.size(); ++i)
        storefile::storeTexts(*theDatabase, i < training ? "goodA" : "goodB", corpus.wanted[i], 1);
}

/// The examples of each kind that a trained user's training folders hold.
inline constexpr std::size_t kTrainedExamples = 500;

/// Trains `bayesFilter` as a scheduled build does from the sorted corpus: the whole build,
/// which writes "MapProb.bin", then the Bayes switch on in the saved state, which the server
/// thread reads at its start. Throws when the build does not end complete with a model.
inline void trainAsScheduled() {
    storeSortedCorpus(kTrainedExamples);
    NullProgress progress;
    RecordingText status, pass;
    filterBuilder->build(progress, status, pass);
    if (status.last != "Build Complete" || !bayesFilter->isModelLoaded() ||
        !std::filesystem::exists("MapProb.bin"))
        throw std::runtime_error("the filter build left no model (its last status: \"" +
                                 status.last + "\")");
    std::uint8_t state = 0;
    theDatabase->getTarnwickState(state);
    theDatabase->setTarnwickState(static_cast<std::uint8_t>(state | STATE_BAYES));
}

} // namespace bench
