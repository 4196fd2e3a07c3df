#pragma once
// The Bayes filter: learns word, pair and triple features from the store's "badA" and "goodA"
// folders into a probability map ("MapProb.bin") and rates a text with it.

#include "platform/ProcessObject.h"
#include "rating/ProbabilityMap.h"
#include "rating/ProgressControl.h"
#include "rating/WordCountTable.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

/// The file of the model.
inline constexpr const char *modelFileName = "MapProb.bin";

/// Held by every rating and every replacement of the model.
extern std::recursive_mutex bayesLock;

/// A verdict with the score of the same rating.
struct BayesRating {
    bool spam = false;
    double score = 0.5;
};

/// One three-word window of the tokeniser: the words w0, w1, w2.
struct TokenWindow {
    std::string_view w0, w1, w2;
};

class CBayesFilter {
public:
    static constexpr std::size_t kMaxTokenLength = 40;
    /// The single-precision 0.8 as a double: the spam threshold of a score and of pass 1.
    static constexpr double kSpamThreshold = static_cast<double>(0.8f);
    /// The single-precision value just below 0.2: the good threshold of pass 1.
    static constexpr double kGoodThreshold = 0.19999998807907104;
    static constexpr float kMinProbability = 0.01f, kMaxProbability = 0.99f;
    /// At most this many probabilities survive a cut; a cut falls due after more windows
    /// than kCutWindows.
    static constexpr std::size_t kKeptProbabilities = 15;
    static constexpr int kCutWindows = 20;
    /// buildFilter's result for a model built but not saved.
    static constexpr int kNotSaved = 3;

    CBayesFilter();
    ~CBayesFilter();
    CBayesFilter(const CBayesFilter &) = delete;
    CBayesFilter &operator=(const CBayesFilter &) = delete;

    /// modelLoaded := the map holds at least one entry.
    void updateModelLoaded();
    /// Switches the filter; with showStatus shows "BAYES ON" or "BAYES OFF".
    void setEnabled(bool on, bool showStatus);
    bool isEnabled() const { return enabled; }
    bool isModelLoaded() const { return modelLoaded; }
    /// Drops the model for an empty one and switches the filter off; the file stays.
    void reset();

    /// Returns whether a byte belongs to the token alphabet.
    static bool isTokenChar(std::uint8_t c);
    /// Calls onWindow(TokenWindow) for every complete three-word window of `text` (up to its
    /// first NUL), in order.
    template <typename OnWindow>
    static void forEachWindow(std::string_view text, OnWindow &&onWindow);

    /// Counts the four features of a window into spamTable (spam) or goodTable.
    void addWindowFeatures(const TokenWindow &window, bool spam);
    /// Counts one text into spamTable (spam) or goodTable; both tables must exist.
    void trainText(std::string_view text, bool spam);
    /// Trains every text of a store folder, advancing `counter` by `step` per text. Returns
    /// whether at least one text was read. Store failures pass out as CError.
    bool trainFolder(std::string_view folder, bool spam, ProgressControl &progress, int &counter,
                     int step);
    /// Trains from "badA" and "goodA" and saves the model. Returns 0 built and saved, 1 a
    /// folder is empty, 2 no text could be read, kNotSaved built but "MapProb.bin" could not
    /// be written (logged; the file keeps the previous model). Leaves the filter switched off.
    int buildFilter(ProgressControl &progress);
    /// Fills the map from both count tables and saves it. Returns saveMap's result.
    bool computeProbabilities(ProgressControl &progress, int &counter, float step);
    /// Saves the map. Returns false, with a CError in the error log and the file as it was,
    /// when the file cannot be written.
    bool saveMap();

    /// Creates empty count tables (a build does this itself).
    void createTables();
    /// Empties and deletes the count tables.
    void deleteTables();
    CWordCountTable *getSpamTable() { return spamTable.get(); }
    CWordCountTable *getGoodTable() { return goodTable.get(); }

    /// Rates a text; true means spam. False with score 0.5 when untrained or switched off.
    bool isSpam(std::string_view text);
    /// isSpam as if the switch were on, for this one rating; the switch is not touched.
    bool isSpamForced(std::string_view text);
    /// The same ratings, returning each rating's own score with its verdict. With `forceOn`
    /// the rating ignores the switch, which no other thread's rating then sees changed.
    BayesRating rate(std::string_view text, bool forceOn = false);
    BayesRating rateForced(std::string_view text) { return rate(text, true); }
    /// Returns the score of the last rating of any thread.
    double getScore() const { return lastScore; }
    /// Returns getScore formatted with "%f".
    std::string getScoreText() const;
    /// Returns true when a's distance from 0.5 is strictly smaller than b's.
    static bool compareByInterest(float a, float b);

    /// The model; replaced only under bayesLock. Load it at start-up, then updateModelLoaded.
    CProbabilityMap &probabilityMap() { return *m_probabilityMap; }

private:
    std::unique_ptr<CProbabilityMap> newMap() const;

    std::atomic<double> lastScore{0.0};
    std::atomic<bool> modelLoaded{false};
    std::atomic<bool> enabled{false};
    std::string textBuffer;
    std::unique_ptr<CProbabilityMap> m_probabilityMap;
    std::unique_ptr<CWordCountTable> spamTable;
    std::unique_ptr<CWordCountTable> goodTable;
};

extern ProcessObject<CBayesFilter> bayesFilter;

template <typename OnWindow>
void CBayesFilter::forEachWindow(std::string_view text, OnWindow &&onWindow) {
    // The window is kept as one running string "w0 w1 w2"; the words are views into it.
    std::array<char, 3 * kMaxTokenLength + 2> window;
    std::array<std::size_t, 3> start{}, length{};
    std::size_t words = 0, used = 0;
    std::array<char, kMaxTokenLength> token;
    std::size_t tokenLength = 0;
    bool open = false;

    const auto closeToken = [&] {
        if (!open) return;
        open = false;
        if (words > 0) window[used++] = ' ';
        start[words] = used;
        length[words] = tokenLength;
        for (std::size_t i = 0; i < tokenLength; ++i)
            window[used++] = token[i];
        if (++words < 3) return;
        const std::string_view all(window.data(), used);
        onWindow(TokenWindow{all.substr(start[0], length[0]), all.substr(start[1], length[1]),
                             all.substr(start[2], length[2])});
        // Drop the first word and its blank: the window moves on by one word.
        const std::size_t cut = start[1];
        for (std::size_t i = cut; i < used; ++i)
            window[i - cut] = window[i];
        used -= cut;
        start = {0, start[2] - cut, 0};
        length = {length[1], length[2], 0};
        words = 2;
    };

    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == 0) break;
        if (isTokenChar(c) && !(open && tokenLength == kMaxTokenLength)) {
            if (open) {
                token[tokenLength++] = ch;
            } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
                open = true;
                token[0] = ch;
                tokenLength = 1;
            }
            continue;
        }
        closeToken();
    }
}
