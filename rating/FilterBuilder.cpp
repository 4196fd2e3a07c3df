/*
 * Trains the Bayes filter in passes and measures the result. Each moving pass builds the filter,
 * rates the store folders "goodB" and "badB", and moves the emails judged worst into the training
 * folders "goodA" and "badA". The final pass rebuilds, rates the training folders to duplicate
 * their worst-judged emails, builds the kept filter, and rates all four folders to store its
 * accuracy in the schedule. goodMoves and badMoves carry the chosen email numbers from testFolder
 * to the move or copy step. goodACount and badACount are refreshed after each build and cap how
 * many emails may be added.
 */
#include "rating/FilterBuilder.h"

#include "rating/BayesFilter.h"
#include "rating/FilterSchedule.h"
#include "store/Database.h"
#include "store/UiPorts.h"

#include <algorithm>
#include <string>

std::atomic<bool> stopBuild{false};
std::atomic<bool> buildRunning{false};
ProcessObject<CFilterBuilder> filterBuilder;

namespace {

constexpr std::string_view kGoodStore = "goodB", kBadStore = "badB", kGoodTraining = "goodA",
                           kBadTraining = "badA";

// The count starts at 0, which is what is returned if countEmails leaves it unchanged.
int countOf(std::string_view folder) {
    int count = 0;
    theDatabase->countEmails(folder, count);
    return count;
}

std::string passText(int pass) {
    return "Pass " + std::to_string(pass) + " of " + std::to_string(CFilterBuilder::kPasses);
}

// Both ends are inclusive: 51 and 594 are tested, 50 and 595 are not.
bool testedInLastPass(int count) {
    return count >= CFilterBuilder::kLowestTested && count <= CFilterBuilder::kHighestTested;
}

} // namespace

// The switch is read before buildFilter turns the filter off, and the destructor restores it even
// when the store throws.
int CFilterBuilder::buildKeepingSwitch(ProgressControl &progress) {
    // The build leaves the filter off; the user's switch comes back on every way out.
    const struct Restore {
        bool on;
        ~Restore() { bayesFilter->setEnabled(on, false); }
    } restore{bayesFilter->isEnabled()};
    return bayesFilter->buildFilter(progress);
}

void CFilterBuilder::countTrainingFolders() {
    goodACount = countOf(kGoodTraining);
    badACount = countOf(kBadTraining);
}

void CFilterBuilder::build(ProgressControl &progress, TextControl &status, TextControl &pass) {
    const int goodA = countOf(kGoodTraining), badA = countOf(kBadTraining);
    const int goodB = countOf(kGoodStore), badB = countOf(kBadStore);
    // One class short of examples ends here (for example 4 in "goodA" plus 5 in "goodB" is 9,
    // below 10), before any progress text changes.
    if (goodA + goodB < kMinimumExamples || badA + badB < kMinimumExamples) {
        filterSchedule->accuracy = 0.0f;
        filterSchedule->emailCount = -1;
        filterSchedule->save();
        return;
    }

    for (int i = 1; i <= kMovingPasses; ++i) {
        pass.setWindowText(passText(i));
        status.setWindowText("Building Filter");
        buildKeepingSwitch(progress);
        // The fresh counts cap the next test's moves and end the build once a training folder
        // reaches 600.
        countTrainingFolders();
        if (stopBuild || goodACount >= kFolderLimit || badACount >= kFolderLimit) return;
        status.setWindowText("Testing Emails");
        testReserve(progress);
        if (stopBuild) return;
        progress.setPos(0);
        // With no candidate in either store folder, another moving pass would change nothing, so
        // the build goes on to the final pass.
        if (goodMoves.empty() && badMoves.empty()) break;
        status.setWindowText("Moving Emails");
        moveToTraining(4);
        moveToTraining(5);
        if (stopBuild) return;
    }

    pass.setWindowText(passText(kPasses));
    status.setWindowText("Building Filter");
    buildKeepingSwitch(progress);
    countTrainingFolders();
    if (stopBuild) return;

    const struct {
        std::string_view folder;
        const char *text;
        const std::int32_t &count;
        std::vector<std::int32_t> &moves;
    } tested[] = {{kGoodTraining, "Testing Good Folder", goodACount, goodMoves},
                  {kBadTraining, "Testing Bad Folder", badACount, badMoves}};
    for (const auto &t : tested) {
        if (testedInLastPass(t.count)) {
            status.setWindowText(t.text);
            progress.setRange32(1, t.count);
            int counter = 0;
            // Clearing first leaves only this folder's picks for duplicateInFolder, not those left
            // from the last moving pass.
            t.moves.clear();
            testFolder(t.folder, progress, counter);
            duplicateInFolder(t.folder);
        }
        if (stopBuild) return;
    }

    status.setWindowText("Final Filter Build");
    // A final filter that is not on disk is no complete build: the accuracy stored would
    // describe a model that the next start does not load.
    if (buildKeepingSwitch(progress) == CBayesFilter::kNotSaved) return;
    status.setWindowText("Evaluating Filter's Accuracy");
    evaluate(progress);
    // A stop inside the measurement stores nothing and is no complete build.
    if (stopBuild) return;
    status.setWindowText("Build Complete");
}

int CFilterBuilder::testFolder(std::string_view folder, ProgressControl &progress, int &counter) {
    const bool good = folder == kGoodStore || folder == kGoodTraining;
    const bool store = folder == kGoodStore || folder == kBadStore;
    // Worked limit: with 597 emails in "goodA", a store folder's 5 moves shrink to 600 - 597 = 3.
    int limit = store ? kMovesPerStoreFolder : kCopiesPerTrainingFolder;
    // The receiving training folder never passes the folder limit.
    const int receiving = good ? goodACount : badACount;
    if (receiving + limit > kFolderLimit) limit = kFolderLimit - receiving;

    const int folderNumber = CDatabaseFile::getFolderNumber(folder);
    std::vector<Candidate> candidates;
    int errors = 0;
    EmailSlot email;
    int slot = 0, number = 0;
    // counter keeps running across calls, so one progress range can span several folders.
    for (int n = 0; theDatabase->getNthEntry(folderNumber, n, slot, number); ++n) {
        email.text.clear();
        theDatabase->getEmailHeader(number, folder, email);
        // The score of this rating itself: another thread may rate in between.
        const BayesRating rating = bayesFilter->rateForced(email.text);
        // Misjudged means a wanted email rated spam or a spam not rated spam; evaluate sums these
        // into the accuracy.
        const bool misjudged = good ? rating.spam : !rating.spam;
        if (misjudged) ++errors;
        const bool candidate =
            good ? rating.score > kGoodCandidateAbove : rating.score < kBadCandidateBelow;
        // The bands overlap the verdict, so correctly judged emails near the boundary can also be
        // picked.
        if (candidate) candidates.emplace_back(static_cast<float>(rating.score), number);
        progress.setPos(++counter);
    }

    // Sorted by descending score, the first k wanted emails are the most spam-like and the last k
    // spams are the least.
    std::sort(candidates.begin(), candidates.end(), compareByProbability);
    // For example, 12 candidates and a limit of 5 give k = 5; a limit of 0 or less adds nothing.
    const int k = std::min(static_cast<int>(candidates.size()), limit);
    if (k <= 0) return errors;
    if (good) {
        // The most spam-like wanted emails.
        for (int i = 0; i < k; ++i)
            goodMoves.push_back(candidates[static_cast<std::size_t>(i)].second);
    } else {
        // The least spam-like spam, from the last one backwards.
        for (int i = 0; i < k; ++i)
            badMoves.push_back(
                candidates[candidates.size() - 1 - static_cast<std::size_t>(i)].second);
    }
    return errors;
}

void CFilterBuilder::testReserve(ProgressControl &progress) {
    goodMoves.clear();
    badMoves.clear();
    // Both store folders share one range because testFolder continues the same counter.
    progress.setRange32(1, countOf(kGoodStore) + countOf(kBadStore));
    progress.setPos(0);
    int counter = 0;
    testFolder(kGoodStore, progress, counter);
    testFolder(kBadStore, progress, counter);
}

void CFilterBuilder::moveToTraining(int code) {
    // Any other code moves nothing and skips the count refresh.
    if (code == 4)
        theDatabase->moveEmails(kGoodStore, kGoodTraining, goodMoves);
    else if (code == 5)
        theDatabase->moveEmails(kBadStore, kBadTraining, badMoves);
    else
        return;
    theFoldersView->updateFolderCounts();
}

void CFilterBuilder::duplicateInFolder(std::string_view folder) {
    // Any folder other than "goodA" reads badMoves.
    const std::vector<std::int32_t> &moves = folder == kGoodTraining ? goodMoves : badMoves;
    for (const std::int32_t number : moves) {
        int newNumber = 0, stamp = 0;
        // The new number and stamp are not used here.
        theDatabase->duplicateEmail(folder, number, newNumber, stamp);
    }
}

void CFilterBuilder::evaluate(ProgressControl &progress) {
    // testFolder appends picks while measuring, so the lists are cleared to hold only this run's.
    goodMoves.clear();
    badMoves.clear();
    const std::string_view folders[] = {kGoodTraining, kBadTraining, kGoodStore, kBadStore};
    int total = 0;
    for (const std::string_view folder : folders)
        total += countOf(folder);
    progress.setRange32(1, total);
    progress.setPos(0);
    int counter = 0, errors = 0;
    for (const std::string_view folder : folders) {
        errors += testFolder(folder, progress, counter);
        if (stopBuild) return;
    }
    // An empty store skips the division; otherwise, for example, 37 errors over 1000 emails store
    // 0.963.
    if (total == 0) return;
    filterSchedule->emailCount = total;
    filterSchedule->accuracy =
        static_cast<float>(1.0 - static_cast<double>(errors) / static_cast<double>(total));
    filterSchedule->save();
}

bool CFilterBuilder::compareByProbability(const Candidate &a, const Candidate &b) {
    // Strictly greater gives descending order; std::sort leaves equal scores in no fixed order.
    return a.first > b.first;
}
