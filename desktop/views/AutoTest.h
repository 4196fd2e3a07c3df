#pragma once
// The folder test: a thread of its own rates the listed emails with the Bayes filter and hands
// each verdict and score to the message list, row by row, while it holds the list's rows.

#include "desktop/views/HeadersView.h"
#include "platform/ProcessObject.h"
#include "platform/Thread.h"
#include "rating/BayesFilter.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The parameter block of the folder test, filled by CHeadersView::autoTestFolder on the
/// interface thread; the thread works on its own copy.
struct AutoTestArgs {
    /// One row to rate: its place in the list and the email number of its Index column.
    struct Row {
        int row = 0;
        int number = -1;
    };

    CHeadersView *listWindow = nullptr; ///< the message list; used on the interface thread only
    std::string folderName;             ///< the store name of the folder on show at the start
    std::vector<Row> rows;              ///< the rows to rate, top to bottom
    unsigned load = 0;                  ///< the list's load number at the start
    /// Where the verdicts go; the interface thread takes them in turns.
    std::shared_ptr<CHeadersView::VerdictQueue> verdicts;
};

/// The one parameter block of the process.
extern ProcessObject<AutoTestArgs> autoTestArgs;
/// The last folder-test thread started; an empty handle while none was.
extern ProcessObject<ThreadHandle> autoTestThread;

/// How the folder test rates one text: with the Bayes filter. Tests put a failing rating here.
extern BayesRating (*autoTestRate)(std::string_view text);

/// The folder test's thread: takes `listLock` for its whole run, rates each row and hands
/// the verdict to the interface thread without waiting for it, stops after the row in
/// progress once `autoTestRunning` is cleared, then clears it. A failure ends the run as a
/// stop does, and the list shows it. Returns 0.
unsigned autoTestThreadProc(AutoTestArgs *args);
