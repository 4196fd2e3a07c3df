/*
 * Splits text into three-word windows, counts four features per window into spam and good tables
 * during a build, turns the counts into a probability map and rates texts from the most telling
 * probabilities. buildFilter resets the model, trains "badA" then "goodA", fills the map under
 * bayesLock and saves it. A guard deletes the count tables on every exit from the build. A rating
 * looks its features up under bayesLock, keeps at most kKeptProbabilities of them and combines
 * them after releasing the lock. lastScore is shared by all threads.
 */
#include "rating/BayesFilter.h"

#include "store/Database.h"
#include "store/Error.h"
#include "store/UiPorts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

std::recursive_mutex bayesLock;
ProcessObject<CBayesFilter> bayesFilter;

namespace {

// A token may continue with any of these bytes, but forEachWindow opens one only on a letter.
constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890?!.,%&@+-_:;$*#";

/// w[n] = 4^(n-1) / 16 for a feature of n words, in single precision.
constexpr std::array<float, 6> kWeights = {0.0f, 0.0625f, 0.25f, 1.0f, 4.0f, 16.0f};

constexpr std::array<bool, 256> makeTokenTable() {
    std::array<bool, 256> table{};
    for (const char c : kAlphabet)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> kTokenChars = makeTokenTable();

// Sizes above 5 get the largest weight; a weight of 0 would make every probability exactly 0.5.
float weight(std::uint8_t words) {
    return kWeights[std::min<std::size_t>(words, 5)];
}

/// Calls f(text, size) for the four features of a window, in their fixed order.
template <typename F> void forEachFeature(const TokenWindow &window, F &&f) {
    // w0, w1 and w2 lie in one running string "w0 w1 w2"; only "w0 w2" must be built.
    const auto span = [&](std::string_view from, std::string_view to) {
        // Valid only because w0, w1 and w2 are views into one buffer, in order, one blank apart.
        return std::string_view(from.data(),
                                static_cast<std::size_t>(to.data() + to.size() - from.data()));
    };
    // Room for two words of the maximal length and the blank between them.
    std::array<char, 2 * CBayesFilter::kMaxTokenLength + 1> joined;
    std::copy(window.w0.begin(), window.w0.end(), joined.begin());
    joined[window.w0.size()] = ' ';
    std::copy(window.w2.begin(), window.w2.end(), joined.begin() + window.w0.size() + 1);
    const std::string_view firstAndThird(joined.data(), window.w0.size() + 1 + window.w2.size());

    // The four features are the word, the first pair, the pair that skips w1, and the triple.
    f(window.w0, std::uint8_t{1});
    f(span(window.w0, window.w1), std::uint8_t{2});
    f(firstAndThird, std::uint8_t{2});
    f(span(window.w0, window.w2), std::uint8_t{3});
}

/// Sorts the candidates by interest and keeps the kKeptProbabilities most telling ones.
void cutCandidates(std::vector<float> &candidates) {
    // Ascending distance from 0.5 puts the most telling values last, so the erase keeps the last
    // 15.
    std::sort(candidates.begin(), candidates.end(), CBayesFilter::compareByInterest);
    if (candidates.size() > CBayesFilter::kKeptProbabilities)
        candidates.erase(candidates.begin(), candidates.end() - CBayesFilter::kKeptProbabilities);
}

} // namespace

CBayesFilter::CBayesFilter() {
    std::lock_guard lock(bayesLock);
    m_probabilityMap = newMap();
    modelLoaded = m_probabilityMap->size() > 0;
}

CBayesFilter::~CBayesFilter() = default;

std::unique_ptr<CProbabilityMap> CBayesFilter::newMap() const {
    return std::make_unique<CProbabilityMap>(kFeatureModulus, kFeatureMultiplier, modelFileName);
}

void CBayesFilter::updateModelLoaded() {
    // The lock keeps a build on another thread from replacing the map while it is counted.
    std::lock_guard lock(bayesLock);
    modelLoaded = m_probabilityMap->size() > 0;
}

void CBayesFilter::setEnabled(bool on, bool showStatus) {
    enabled = on;
    if (showStatus) theMainFrame->setBayesStatus(on);
}

// The map is swapped under the lock, so a rating sees either the old model or the empty one.
void CBayesFilter::reset() {
    std::lock_guard lock(bayesLock);
    modelLoaded = false;
    enabled = false;
    m_probabilityMap = newMap();
}

bool CBayesFilter::isTokenChar(std::uint8_t c) {
    return kTokenChars[c];
}

void CBayesFilter::addWindowFeatures(const TokenWindow &window, bool spam) {
    CWordCountTable &table = spam ? *spamTable : *goodTable;
    forEachFeature(window,
                   [&](std::string_view text, std::uint8_t size) { table.add(text, size); });
}

void CBayesFilter::trainText(std::string_view text, bool spam) {
    CWordCountTable &table = spam ? *spamTable : *goodTable;
    // messageCount is the per-class text count that computeProbabilities divides by.
    ++table.messageCount;
    forEachWindow(text, [&](const TokenWindow &window) { addWindowFeatures(window, spam); });
}

bool CBayesFilter::trainFolder(std::string_view folder, bool spam, ProgressControl &progress,
                               int &counter, int step) {
    int position = 0;
    bool readAny = false;
    while (theDatabase->getNextEmailText(position, folder, textBuffer)) {
        readAny = true;
        // Each text advances the bar by step, so training with step 2 covers half of buildFilter's
        // range.
        counter += step;
        progress.setPos(counter);
        trainText(textBuffer, spam);
    }
    return readAny;
}

void CBayesFilter::createTables() {
    spamTable = std::make_unique<CWordCountTable>(kFeatureModulus, kFeatureMultiplier);
    goodTable = std::make_unique<CWordCountTable>(kFeatureModulus, kFeatureMultiplier);
}

void CBayesFilter::deleteTables() {
    spamTable.reset();
    goodTable.reset();
}

int CBayesFilter::buildFilter(ProgressControl &progress) {
    reset();
    int nBad = 0, nGood = 0;
    theDatabase->countEmails("badA", nBad);
    theDatabase->countEmails("goodA", nGood);
    // Example: 10 bad and 30 good texts give a range up to 160; training takes 80 in steps of 2,
    // the probability passes the other 80.
    const int full = 4 * (nBad + nGood);
    progress.setRange32(1, full);
    // reset has already run, so an empty folder leaves an empty model with the filter switched
    // off.
    if (nBad < 1 || nGood < 1) return 1;

    createTables();
    // The tables go with the build, also when the store throws.
    struct TablesGuard {
        CBayesFilter &filter;
        ~TablesGuard() { filter.deleteTables(); }
    } tablesGuard{*this};

    int counter = 0;
    const bool readBad = trainFolder("badA", true, progress, counter, 2);
    const bool readGood = trainFolder("goodA", false, progress, counter, 2);
    // Both folders had texts counted but none was read: the model stays the empty one from reset.
    if (!readBad && !readGood) {
        deleteTables();
        progress.setPos(full);
        return 2;
    }
    bool saved = false;
    {
        // The lock covers filling the map and updating modelLoaded, so no rating sees a
        // half-filled map.
        std::lock_guard lock(bayesLock);
        const std::size_t entries = spamTable->size() + goodTable->size();
        // entries equals the visits of both passes, so adding step per visit advances about 2 *
        // (nBad + nGood) in all.
        const float step =
            entries == 0 ? 0.0f
                         : static_cast<float>(2 * (nBad + nGood)) / static_cast<float>(entries);
        saved = computeProbabilities(progress, counter, step);
        modelLoaded = m_probabilityMap->size() > 0;
    }
    deleteTables();
    progress.setPos(full);
    return saved ? 0 : kNotSaved;
}

bool CBayesFilter::computeProbabilities(ProgressControl &progress, int &counter, float step) {
    // Clamped to 1 so the rates stay finite when a class has no texts.
    const double nSpam = std::max<std::uint32_t>(spamTable->messageCount, 1);
    const double nGoodTexts = std::max<std::uint32_t>(goodTable->messageCount, 1);
    float sum = 0.0f;
    int visits = 0;
    const auto visit = [&] {
        sum += step;
        // The bar moves every 21st visit, to the accumulated sum plus the training counter.
        if (++visits > 20) {
            progress.setPos(static_cast<int>(sum) + counter);
            visits = 0;
        }
    };

    std::uint32_t key = 0;
    FeatureCount spam, good;
    for (bool first = true; spamTable->getNext(first, key, spam); first = false) {
        visit();
        if (spam.count == 0) continue;
        goodTable->lookup(key, spam.check, good);
        // Features seen three times or fewer over both classes are not stored.
        if (spam.count + good.count <= 3) continue;
        const double rS = spam.count / nSpam;
        const double rG = good.count / nGoodTexts;
        // Single words (w 0.0625) stay within 0.46875 to 0.53125 and pairs (w 0.25) within 0.375
        // to 0.625, so only triples pass the test below; a triple in 60 of 100 spam and 10 of 100
        // good texts gives 0.6 / 0.7 = 0.857.
        const double p = static_cast<double>(weight(spam.size)) * (rS / (rS + rG) - 0.5) + 0.5;
        // The good side is tested after rounding to float, so a p that rounds to 0.2f is dropped.
        if (!(p >= kSpamThreshold || static_cast<double>(static_cast<float>(p)) <= kGoodThreshold))
            continue;
        // Stored values stay within 0.01 to 0.99.
        const float kept = std::clamp(static_cast<float>(p), kMinProbability, kMaxProbability);
        m_probabilityMap->set(key, kept, spam.check);
    }

    for (bool first = true; goodTable->getNext(first, key, good); first = false) {
        visit();
        if (good.count == 0) continue;
        if (spamTable->lookup(key, good.check, spam) && spam.count != 0)
            continue; // judged in the first pass
        if (good.count <= 3) continue;
        // With no spam count the ratio is 0, so a word gets 0.46875, a pair 0.375 and a triple
        // 0.0; these are stored without the thresholds or the clamp.
        const double p = static_cast<double>(weight(good.size)) * (0.0 - 0.5) + 0.5;
        m_probabilityMap->set(key, static_cast<float>(p), good.check);
    }
    return saveMap();
}

bool CBayesFilter::saveMap() {
    if (m_probabilityMap->save()) return true;
    // The model stays in use for this run; the file keeps the one the next start loads.
    [[maybe_unused]] const CError logged("Can't Save Filter File \"MapProb.bin\"",
                                         "CBayesFilter::saveMap", __LINE__,
                                         sourceFileName(__FILE__));
    return false;
}

bool CBayesFilter::compareByInterest(float a, float b) {
    return std::fabs(a - 0.5f) < std::fabs(b - 0.5f);
}

BayesRating CBayesFilter::rate(std::string_view text, bool forceOn) {
    std::vector<float> candidates;
    {
        std::lock_guard lock(bayesLock);
        // Reset before the early return, so a rating that stops here leaves 0.5.
        lastScore = 0.5;
        // A text that starts with a zero byte counts as empty.
        if (!modelLoaded || !(enabled || forceOn) || text.empty() || text.front() == '\0')
            return {};
        // Room for kKeptProbabilities survivors plus four features for each of kCutWindows + 2
        // windows, more than one cut ever faces.
        candidates.reserve(4 * (kCutWindows + 2) + kKeptProbabilities);
        const CProbabilityMap &map = *m_probabilityMap;
        int windows = 0;
        forEachWindow(text, [&](const TokenWindow &window) {
            forEachFeature(window, [&](std::string_view feature, std::uint8_t) {
                candidates.push_back(map.lookup(feature));
            });
            // windows counts the windows since the last cut: the first cut comes with the 22nd
            // window, each later one after 21 more.
            if (windows > kCutWindows) {
                cutCandidates(candidates);
                windows = 0;
            }
            ++windows;
        });
        // windows is 1 only right after a cut or after a single window of four values, and neither
        // needs a cut.
        if (windows > 1) cutCandidates(candidates);
    }

    // p multiplies the probabilities and q their complements; 0.5 values are skipped as neutral.
    double p = 1.0, q = 1.0;
    for (const float candidate : candidates) {
        if (candidate == 0.5f) continue;
        p *= candidate;
        q *= 1.0 - static_cast<double>(candidate);
    }
    lastScore = 0.5;
    if (candidates.empty()) return {};
    // Example: 0.99 and 0.9 give p 0.891 and q 0.001, a score of 0.9989, spam.
    const double sum = p + q;
    // Both products can underflow to zero; the score then stays 0.5.
    const double score = sum == 0.0 ? 0.5 : p / sum;
    lastScore = score;
    return {score >= kSpamThreshold, score};
}

bool CBayesFilter::isSpam(std::string_view text) {
    return rate(text).spam;
}

bool CBayesFilter::isSpamForced(std::string_view text) {
    return rate(text, true).spam;
}

std::string CBayesFilter::getScoreText() const {
    char text[64];
    // Six decimal places: 0.5 prints as "0.500000".
    std::snprintf(text, sizeof text, "%f", getScore());
    return text;
}
