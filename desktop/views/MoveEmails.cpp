// The four move commands of the message list, for the selected rows: to the new folder, to
// Store Good, to Store Bad, and to the trash (a deletion while the trash is on show).

#include "desktop/views/HeadersView.h"

#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/StoreTurn.h"
#include "desktop/views/HeaderRowsModel.h"
#include "proxy/SharedState.h"
#include "store/Database.h"
#include "store/Error.h"

#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {

constexpr int kMoveLimit = 50;   ///< emails one command moves at most
constexpr int kFolderRoom = 600; ///< emails a target folder may hold

bool ask(QWidget *parent, const char *question) {
    return afxMessageBox(QString::fromLatin1(question), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No, parent) == QMessageBox::Yes;
}

void tell(QWidget *parent, const QString &text) {
    afxMessageBox(text, QMessageBox::NoIcon, QMessageBox::Ok, parent);
}

int countOf(std::string_view folder) {
    int count = 0;
    theDatabase->countEmails(folder, count);
    return count;
}

bool holds(std::string_view folder, int number) {
    const std::lock_guard lock(databaseLock);
    return theDatabase->findSlot(CDatabaseFile::getFolderNumber(folder), number) != -1;
}

/// `movingEmails` from the interlock to the end of the command, on every way out.
struct MovingEmails {
    MovingEmails() { movingEmails = true; }
    ~MovingEmails() { movingEmails = false; }
    MovingEmails(const MovingEmails &) = delete;
    MovingEmails &operator=(const MovingEmails &) = delete;
};

} // namespace

/// A command's hold on the rows across its questions: the rows count as busy, so that nothing
/// that waits for free rows (a row handed over, a refresh, a reload) goes in while a question's
/// event loop runs on this thread, which holds `listLock` already.
class CHeadersView::RowsHold {
public:
    explicit RowsHold(CHeadersView &view) : m_view(&view) { ++view.m_ownHolds; }
    ~RowsHold() { release(); }
    RowsHold(const RowsHold &) = delete;
    RowsHold &operator=(const RowsHold &) = delete;

    /// Lets go; what waited goes in at once.
    void release() {
        if (!m_view) return;
        if (--m_view->m_ownHolds == 0) m_view->m_deferredTimer->start(0);
        m_view = nullptr;
    }

private:
    CHeadersView *m_view;
};

void CHeadersView::OnMoveToNew() {
    moveSelected(Move::ToNew);
}

void CHeadersView::moveToStoreGood() {
    moveSelected(Move::ToStoreGood);
}

void CHeadersView::moveToStoreBad() {
    moveSelected(Move::ToStoreBad);
}

void CHeadersView::OnMoveToTrash() {
    moveSelected(Move::ToTrash);
}

std::vector<int> CHeadersView::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CHeadersView::rowNumber(int row) const {
    return emailNumber(m_rows->text(row, COL_INDEX));
}

void CHeadersView::removeRowsOf(const std::vector<int> &numbers, const std::string &keptBy) {
    // From the bottom up, so that the rows above keep their places.
    for (int row = m_rows->rowCount() - 1; row >= 0; --row) {
        const int number = rowNumber(row);
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) continue;
        if (keptBy.empty() || !holds(keptBy, number)) m_rows->removeRow(row);
    }
}

void CHeadersView::moveSelected(Move move) {
    if (autoTestRunning) return;
    std::optional<CError> failure;
    {
        const StoreTurn turn;
        if (!turn) return;
        std::unique_lock<std::recursive_mutex> rowsHeld;
        std::optional<MovingEmails> moving;
        {
            // A session that is starting holds the lock for a moment: a download as well.
            const std::unique_lock session(sessionLock, std::try_to_lock);
            if (!session || downloadSession || waitingForRefresh) {
                // Shown before the lock is left, so that no session starts meanwhile.
                tell(this, QStringLiteral(
                               "Downloading.  Must wait for download to complete to move emails"));
                return;
            }
            moving.emplace();
        }
        rowsHeld = tryListLock();
        if (!rowsHeld) return;
        failure = moveRows(move);
    }
    // Shown once the flag, the rows and the store are free again.
    if (failure) showStoreFailure(this, failure->what());
}

std::optional<CError> CHeadersView::moveRows(Move move) {
    // The emails are the ones chosen now, named by their numbers; until they are acted on no
    // row goes in or out, whatever the questions' event loops carry out meanwhile.
    RowsHold hold(*this);
    std::vector<int> numbers;
    for (const int row : selectedRows())
        numbers.push_back(rowNumber(row));
    const int count = static_cast<int>(numbers.size());
    if (count > kMoveLimit) {
        tell(this, QString::fromLatin1(move == Move::ToTrash
                                           ? "Can't delete or move to trash more than %1 emails "
                                             "at once."
                                           : "Can't move more than %1 emails at once.")
                       .arg(kMoveLimit));
        return {};
    }
    const std::string source = getFolderName();
    if (count == 0 || source.empty()) return {};

    int n = count;
    bool deletion = false;
    std::string target;
    switch (move) {
    case Move::ToNew:
        target = "newA";
        if (source == target) return {};
        if (countOf(target) + count > kFolderRoom &&
            !ask(this, "The \"new\" Folder's size limit of 600 emails will be exceeded.\nYour "
                       "moved email(s) could be deleted.  Move anyway?"))
            return {};
        break;
    case Move::ToStoreGood:
    case Move::ToStoreBad: {
        target = move == Move::ToStoreGood ? "goodB" : "badB";
        if (source == target) return {};
        const int held = countOf(target);
        const int room = kFolderRoom - held;
        if (held + count > kFolderRoom) {
            if (room <= 0) {
                tell(this, QStringLiteral("Folder is full.  Must move some emails out of it to "
                                          "make room for more."));
                return {};
            }
            if (!ask(this, "Folder's size limit, 600 emails, will only allow some emails.\n"
                           "        Move some out to make room for more.\n"
                           "                 Continue with move?"))
                return {};
            n = room; // the first `room` selected rows
        }
        break;
    }
    case Move::ToTrash:
        target = "trashA";
        if (source == target) {
            if (!ask(this, count == 1 ? "Do you want to DELETE this email?"
                                      : "Do you want to DELETE these emails?"))
                return {};
            deletion = true;
        } else if (countOf(target) + count > kFolderRoom &&
                   !ask(this, "The \"trash\" Folder's size limit of 600 emails will be "
                              "exceeded.\nYour moved email(s) could be deleted.  Move anyway?")) {
            return {};
        }
        break;
    }

    numbers.resize(static_cast<std::size_t>(n)); // the first n selected rows, top to bottom
    std::optional<CError> failure;
    try {
        if (deletion)
            theDatabase->deleteFromTrash(numbers);
        else
            theDatabase->moveEmails(source, target, numbers);
    } catch (const CError &error) {
        failure = error;
    }
    // The rows of the emails acted on go; after a failure only those whose email has left the
    // folder on show.
    removeRowsOf(numbers, failure ? source : std::string());
    hold.release();

    if (!failure) {
        try {
            if (move == Move::ToTrash && !deletion) theDatabase->limitTrash();
            if (move == Move::ToNew || move == Move::ToTrash) refreshAfterDownload();
        } catch (const CError &error) {
            failure = error;
        }
    }
    theFoldersView->updateFolderCounts();
    return failure;
}
