#pragma once
// The automatic filter builder: trains the Bayes filter from the training folders "goodA"
// and "badA", feeding them step by step from the store folders "goodB" and "badB" with the
// examples the filter judges worst, and measures the accuracy of the final filter, which
// the schedule keeps in "timeData.bin". It runs on the worker thread of the progress dialog
// and reports in the dialog's progress bar, status text and pass text.

#include "platform/ProcessObject.h"
#include "rating/ProgressControl.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

/// Set by the progress dialog when the user asks to stop; the build ends at its next check
/// point (never inside a filter build or a folder test). Cleared when the dialog opens.
extern std::atomic<bool> stopBuild;
/// A build is in progress: set when the progress dialog opens, cleared by its worker when
/// the build has ended.
extern std::atomic<bool> buildRunning;

class CFilterBuilder {
public:
    /// "goodA" + "goodB" and "badA" + "badB" must each hold at least this many emails.
    static constexpr int kMinimumExamples = 10;
    /// Up to three passes that move examples, then the final pass.
    static constexpr int kMovingPasses = 3, kPasses = kMovingPasses + 1;
    /// A training folder at this count ends the build; moves and copies never pass it.
    static constexpr int kFolderLimit = 600;
    /// Emails moved from each store folder per pass, copied within each training folder.
    static constexpr int kMovesPerStoreFolder = 5, kCopiesPerTrainingFolder = 2;
    /// The last pass tests a training folder only when it holds this many emails.
    static constexpr int kLowestTested = 51, kHighestTested = 594;
    /// The bands of a candidate: the single-precision 0.4 and 0.9, compared as doubles.
    static constexpr double kGoodCandidateAbove = static_cast<double>(0.4f);
    static constexpr double kBadCandidateBelow = static_cast<double>(0.9f);

    /// A tested email: its score rounded to single precision and its email number.
    using Candidate = std::pair<float, std::int32_t>;

    /// The whole build. Too few examples store accuracy 0 and count -1 and change no text;
    /// a stop or a training folder at 600 ends it early (the last built model stays), and so
    /// does a final filter that cannot be saved (logged; the schedule keeps its accuracy); a
    /// complete build stores its accuracy and shows "Build Complete". The Bayes switch is
    /// what it was after every filter build. Store failures pass out as CError.
    void build(ProgressControl &progress, TextControl &status, TextControl &pass);
    /// Rates every email of "goodB", "badB", "goodA" or "badA" with the filter forced on,
    /// advancing `counter` per email. Appends the chosen emails to goodMoves (good folders)
    /// or badMoves (bad folders). Returns the number of misjudged emails.
    int testFolder(std::string_view folder, ProgressControl &progress, int &counter);
    /// Tests "goodB" and "badB" for the moving step, on one progress range.
    void testReserve(ProgressControl &progress);
    /// Code 4 moves goodMoves from "goodB" to "goodA", code 5 badMoves from "badB" to
    /// "badA"; then the folder list's counts are refreshed.
    void moveToTraining(int code);
    /// Copies each email of the folder's list ("goodA": goodMoves, "badA": badMoves) within
    /// the folder under a new email number.
    void duplicateInFolder(std::string_view folder);
    /// Measures the accuracy over the four folders and stores it in the schedule, unless a
    /// stop comes first or the folders are empty.
    void evaluate(ProgressControl &progress);
    /// The order of the candidates: true when a's score is greater than b's.
    static bool compareByProbability(const Candidate &a, const Candidate &b);

private:
    /// buildFilter with the Bayes switch put back afterwards, also when the store throws.
    /// Returns buildFilter's result.
    int buildKeepingSwitch(ProgressControl &progress);
    void countTrainingFolders();

    std::vector<std::int32_t> goodMoves;
    std::vector<std::int32_t> badMoves;
    std::int32_t goodACount = 0;
    std::int32_t badACount = 0;
};

extern ProcessObject<CFilterBuilder> filterBuilder;
