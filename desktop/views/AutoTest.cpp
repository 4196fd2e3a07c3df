// The folder test and the block-list test of the message list.

#include "desktop/views/AutoTest.h"

#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/BusyWork.h"
#include "desktop/support/GuiThread.h"
#include "desktop/support/StoreTurn.h"
#include "desktop/views/HeaderRowsModel.h"
#include "desktop/views/HeadersView.h"
#include "proxy/SharedState.h"
#include "rating/BayesFilter.h"
#include "rating/DNSClient.h"
#include "rating/EmailParser.h"
#include "store/Database.h"
#include "store/Error.h"

#include <QCoreApplication>

#include <numeric>

ProcessObject<AutoTestArgs> autoTestArgs;
ProcessObject<ThreadHandle> autoTestThread;
BayesRating (*autoTestRate)(std::string_view text) = [](std::string_view text) {
    return bayesFilter->rate(text);
};

namespace {

void tell(QWidget *parent, const char *text) {
    afxMessageBox(QString::fromLatin1(text), QMessageBox::NoIcon, QMessageBox::Ok, parent);
}

/// A failed look-up is no result: "not listed" only when every address was answered; a
/// block list that refused the name server looked nothing up.
const char *outcomeText(DNSBLOutcome outcome) {
    switch (outcome) {
    case DNSBLOutcome::Listed:
        return "Black Listed IP";
    case DNSBLOutcome::NotListed:
        return "Not On Black List";
    case DNSBLOutcome::Refused:
        return "Block List Refused The Name Server";
    case DNSBLOutcome::Unanswered:
        break;
    }
    // Silence, a query not sent and an error answer alike.
    return "No Usable Answer From The Name Server";
}

/// Runs `f` with the message list on the interface thread, later, if that list still stands:
/// the test thread never waits for the interface thread.
template <typename F> void handToList(CHeadersView *list, F f) {
    queueToGuiThread(QCoreApplication::instance(), [list, f = std::move(f)] {
        if (CHeadersView *shown = CHeadersView::instance(); shown && shown == list) f(*shown);
    });
}

} // namespace

unsigned autoTestThreadProc(AutoTestArgs *args) {
    std::optional<CError> failure;
    runCatchingAll(
        "autoTestThreadProc()",
        [args] {
            const AutoTestArgs test = *args;
            // Held for the whole run: no folder is loaded, no row of the proxy goes in and no
            // command runs until the test has ended.
            const std::lock_guard lock(listLock);
            for (const AutoTestArgs::Row &row : test.rows) {
                // An email the folder no longer holds is rated as the empty text.
                EmailSlot email;
                const std::string text =
                    theDatabase->getEmailHeader(row.number, test.folderName, email) ? email.text
                                                                                    : std::string();
                const BayesRating rating = autoTestRate(text);
                const QString verdict = QString::fromLatin1(
                    rating.spam ? "Yes" : (bayesFilter->isEnabled() ? "No" : "Off"));
                // One call for the verdicts that pile up until the list takes them.
                if (test.verdicts->push(
                        {test.load, row.row, row.number, verdict, scoreText(rating.score)}))
                    handToList(test.listWindow, [](CHeadersView &list) { list.requestTurn(); });
                if (!autoTestRunning) break;
            }
        },
        // In the error log by now; the rows rated so far keep their verdicts.
        [&failure](const CError &error) { failure = error; });
    autoTestRunning = false;
    autoTestRating = false;
    handToList(args->listWindow, [failure](CHeadersView &list) {
        list.afterTest();
        if (failure) showStoreFailure(&list, failure->what());
    });
    return 0;
}

void CHeadersView::autoTestFolder() {
    const StoreTurn turn;
    if (!turn) return;
    if (autoTestRunning) {
        if (afxMessageBox(
                QStringLiteral("Auto Test Folder is running.\nDo you want to stop Auto Test?"),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                this) == QMessageBox::Yes)
            autoTestRunning = false; // the test stops after the row it is rating
        return;
    }
    // A test that was told to stop may still be rating its last row.
    auto rowsHeld = tryListLock();
    if (!rowsHeld || autoTestThread->running()) return;
    if (!bayesFilter->isEnabled()) {
        tell(this, "Bayes Filter Is Off");
        return;
    }
    const std::string folder = getFolderName();
    if (folder.empty()) return;

    // The rows to rate are read here, for the thread: only this thread touches the rows.
    std::vector<int> chosen = selectedRows();
    if (chosen.size() < 2) {
        chosen.resize(static_cast<std::size_t>(m_rows->rowCount()));
        std::iota(chosen.begin(), chosen.end(), 0);
    }
    AutoTestArgs &args = *autoTestArgs;
    args.listWindow = this;
    args.folderName = folder;
    args.load = m_loadNumber;
    args.verdicts = m_verdicts;
    args.rows.clear();
    for (const int row : chosen)
        args.rows.push_back({row, rowNumber(row)});
    rowsHeld.unlock();
    // Set before the thread starts, so that no command slips in before it holds the rows.
    autoTestRunning = true;
    autoTestRating = true;
    *autoTestThread = ThreadHandle([copy = args]() mutable { autoTestThreadProc(&copy); });
}

void CHeadersView::testDNSBL() {
    const std::vector<int> selected = selectedRows();
    if (!dnsblZone1On && !dnsblZone2On) {
        tell(this, "DNSBLs Not On!");
        return;
    }
    std::optional<CError> failure;
    {
        const StoreTurn turn;
        if (!turn || selected.empty()) return;
        const std::string folder = getFolderName();
        const int number = rowNumber(selected.front());
        try {
            // An email the folder no longer holds counts as the empty text.
            EmailSlot email;
            const std::string text =
                !folder.empty() && theDatabase->getEmailHeader(number, folder, email)
                    ? email.text
                    : std::string();
            // Each look-up may wait 5 seconds: off this thread, while the user waits.
            const DNSBLOutcome outcome =
                runWhileBusy(this, QStringLiteral("Looking up the DNS block lists..."), [&text] {
                    // The parse and its look-ups under the parser's lock, apart from the
                    // proxy's ratings.
                    auto parser = emailParser->use();
                    parser.parse(text);
                    return parser.lookUpDNSBL();
                });
            tell(this, outcomeText(outcome));
        } catch (const CError &error) {
            failure = error;
        }
    }
    if (failure) showStoreFailure(this, failure->what());
}
