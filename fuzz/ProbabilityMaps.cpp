// A probability map "MapProb.bin" as the message list loads it at start, a few heads rated
// with it, and the map saved and loaded again.

#include "fuzz/support/FuzzTarget.h"
#include "rating/BayesFilter.h"
#include "tests/support/TempWorkDir.h"

namespace {

constexpr const char *kFile = "MapProb.bin";

const std::string_view kHeads[] = {
    "From: \"Alice Example\" <alice@example.com>\r\nTo: bob@example.org\r\nSubject: Re: minutes "
    "of Monday\r\n\r\nHi Bob, the minutes of the meeting are attached; please read them before "
    "Friday and send me your changes. Thanks, Alice\r\n",
    "From: deals@cheap-pills.example\r\nSubject: FREE offer, click here now!!!\r\n\r\nCheap "
    "meds, no prescription. Act now: limited time offer. Click here to unsubscribe from this "
    "list. Make money fast, work from home, 100% free!\r\n",
    "Subject: a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5 6 7 8 9 0\r\n",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Static, so one filter serves every input; reset() below clears what the previous input
    // loaded before this file is read.
    static CBayesFilter filter;
    enterFuzzWorkDir();
    TempWorkDir::writeFile(kFile, asText(std::span(data, size)));

    filter.reset();
    CProbabilityMap &map = filter.probabilityMap();
    map.load();
    // Brings the filter's loaded flag up to date with the map just read, which the check below
    // compares against the entry count.
    filter.updateModelLoaded();
    // Counts the entries the file could fully hold: a file shorter than the header holds none, and
    // one with a header, two entries and a partial third counts two.
    const std::size_t whole =
        size < CProbabilityMap::kHeaderSize
            ? 0
            : (size - CProbabilityMap::kHeaderSize) / CProbabilityMap::kEntrySize;
    fuzzCheck(map.size() <= whole, "only the whole entries of the file are loaded");
    fuzzCheck(filter.isModelLoaded() == (map.size() > 0), "a model is loaded with its entries");

    for (const std::string_view head : kHeads) {
        const double score = filter.rateForced(head).score;
        fuzzCheck(score >= 0.0 && score <= 1.0, "a score lies in 0..1");
    }

    // What the map saves, it loads again in full.
    const std::size_t entries = map.size();
    // With no entries there is nothing to save, so the round trip is skipped.
    if (map.entryCount == 0) return 0;
    map.save();
    // Reads the same file name, so it loads exactly what save() wrote.
    CProbabilityMap again(kFeatureModulus, kFeatureMultiplier, kFile);
    again.load();
    fuzzCheck(again.size() == entries, "a saved map loads all its entries");
    return 0;
}
