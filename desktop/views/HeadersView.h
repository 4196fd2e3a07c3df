#pragma once
// The message list: one row per email of the folder on show, newest on top, with the Bayes
// verdict of the rows the user clicked. It also runs the 5-second monitor timer, which
// animates the tray icon after new mail and starts a stopped server thread again.
//
// Threads: the rows belong to the interface thread; only it reads or writes them. Rows from
// other threads and the folder test's verdicts are handed over in queues that the interface
// thread takes in turns, one model change and one repaint a frame at most, so that no other
// thread ever waits for it. The folder test's thread holds `listLock` for its whole run; the
// interface thread meanwhile only tries the lock and never waits for it: while the test runs,
// no folder is loaded (the load waits until the test has ended), a row that the proxy adds
// waits in line and goes in after the test, and the commands do nothing. A command that asks
// a question holds the rows in the same way until it has acted on them. addHeaderRow and
// getFolderNumber may be called from any thread.

#include "desktop/support/GuiThread.h"
#include "desktop/views/HeaderRowsModel.h"
#include "store/Error.h"
#include "store/UiPorts.h"

#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CDragPicture;
class QMenu;
class QTimer;
class QTreeView;
struct FolderRows;

/// Guards the rows of the message list. Re-entrant: a holder may take it again.
extern std::recursive_mutex listLock;

/// The interface thread's hold on the rows: `listLock` tried, never waited for (the folder
/// test's thread may hold it). Test the result before touching the rows.
std::unique_lock<std::recursive_mutex> tryListLock();

/// The email number of a row's Index text, read as "%ld" reads it; -1 when there is none.
int emailNumber(const QString &index);

/// The score text of a rating: six decimals, whatever the locale.
QString scoreText(double score);

/// Shows a store failure (already in the error log) in a box with the program's caption.
void showStoreFailure(QWidget *parent, const char *text);

/// The store folder name of a `ViewFolder` number ("newA", "badA", "goodA", "trashA",
/// "goodB", "badB" for 0..5); "" for any other number.
std::string viewFolderName(int viewFolder);

class CHeadersView final : public QWidget, public HeadersViewPort {
    Q_OBJECT
public:
    enum Column {
        COL_FROM,
        COL_SUBJECT,
        COL_DATE,
        COL_TO,
        COL_SPAM,
        COL_RATING,
        COL_INDEX,
        COL_DELTIME
    };

    struct ColumnSortState {
        int column = COL_DATE;
        bool ascending = true;
    };

    /// The folder test's verdict for the email of one row, as its thread hands it over. A
    /// verdict for a folder loaded since the test began is dropped.
    struct TestVerdict {
        unsigned load = 0; ///< the list's load number when the test began
        int row = 0;       ///< the row's place then
        int number = -1;   ///< its email number
        QString verdict;
        QString score;
    };
    using VerdictQueue = HandOverQueue<TestVerdict>;
    /// How many verdicts a turn takes between two looks at the clock.
    static constexpr std::size_t kVerdictBatch = 32;

    /// Builds the list, becomes `theHeadersView` and loads "MapProb.bin" into the Bayes filter.
    explicit CHeadersView(QWidget *parent = nullptr);
    ~CHeadersView() override;

    /// The one message list, or nullptr.
    static CHeadersView *instance();

    /// Columns, first cleaning of the store, the new folder, the monitor timer. Store errors
    /// pass to the caller.
    void OnInitialUpdate();

    /// Adds one row at the top. On the interface thread the row is in when this returns, unless
    /// the rows are busy; from any other thread it returns at once, waiting neither for
    /// `listLock` nor for the interface thread, and the row goes in at the next turn, in the
    /// order the rows came. A row that comes while another folder is on show by then is not
    /// shown (the store holds it), nor one whose email a load has brought meanwhile.
    void addHeaderRow(const HeaderRow &row) override;
    /// Returns the `ViewFolder` on show. Any thread.
    int getFolderNumber() override;
    /// Sets the folder on show and the frame's folder pane; loads nothing.
    void setFolderNumber(int n);
    /// Returns the store folder name of the folder on show ("" outside 0..5).
    std::string getFolderName() const;

    /// Empties the list, fills it with the named store folder and clears both preview panes.
    /// A store failure is logged and ends the process.
    void setActiveFolder(std::string folder);
    /// Keeps "newA" and "trashA" at 600 emails and reloads the one on show when it changed.
    /// Takes every row and count handed over before it too, with the reload when there is one.
    void refreshAfterDownload();
    /// Puts in now what other threads have handed over: the folder test's verdicts, the rows
    /// (unless the rows are busy: they then wait) and the folder counts asked for.
    void drainHandOvers();
    /// Any thread: asks the interface thread for a turn at what was handed over.
    void requestTurn();

    /// Sorts by `column` (0..5) with the shown folder's direction, flipped first when
    /// `switchDirection`.
    void sortColumn(int column, bool switchDirection);
    ColumnSortState sortState(int viewFolder) const;

    /// The row click: previews the email of the row and writes its Bayes verdict.
    void OnClick(int row);
    /// A header click with the left button on `column`.
    void OnHeaderItemClick(int column);

    // The monitor timer and the tray animation.
    void monitorTimerProc();
    void startTrayAnimation();
    void stopTrayAnimation();
    void animateTrayTimerProc();
    bool trayAnimationRunning() const;
    /// The tray frame the animation showed last (0 before any).
    int animationFrame() const { return m_animationFrame; }

    /// Timer intervals (5 s and 250 ms in the product); set before OnInitialUpdate.
    void setTimerIntervals(std::chrono::milliseconds monitor, std::chrono::milliseconds animation);

    QTreeView *listControl() const { return m_list; }
    /// The rows; read them under `listLock` on the interface thread.
    HeaderRowsModel *rows() const { return m_rows; }

    // Moving and deleting the selected emails: the keys F4, F2, F3 and Del, the context
    // menu and the drop on the folder list.
    void OnMoveToNew();
    void moveToStoreGood();
    void moveToStoreBad();
    /// Moves to the trash, or deletes for good while the trash is on show.
    void OnMoveToTrash();

    // The drag of the selected emails onto a folder row and the context menu. Points are in
    // the list's viewport coordinates, screen points in global ones.
    void OnLButtonDown(QPoint point);
    /// The list reports that the user starts dragging `item` (-1: no row, no drag).
    void OnBeginDrag(int item);
    void OnMouseMove(QPoint point);
    void OnLButtonUp(QPoint point);
    /// A right button press: cancels a running drag.
    void OnRButtonDown(QPoint point);
    /// Opens menu 134 at the screen point, unless it follows a cancelling right click.
    void OnContextMenu(QPoint screenPoint);
    bool dragging() const { return m_bDragging; }
    /// The folder-list row highlighted as the drop target; -1 when none.
    int dropTarget() const { return m_nDropTarget; }
    /// The picture that follows the cursor while a drag runs; null otherwise.
    const CDragPicture *dragImage() const { return m_pDragImage.get(); }
    /// The popup "&Options" of menu 134.
    QMenu *contextMenu() const { return m_contextMenu; }

    // The folder test and the block-list test (the main frame's commands 156 and 164).
    /// Starts the folder test, or offers to stop the one that runs.
    void autoTestFolder();
    /// Looks the "Received:" addresses of the top selected email up in the block lists.
    void testDNSBL();
    /// True while the folder test runs or still holds the rows, and while a command of this
    /// thread holds them across a question. Interface thread.
    bool rowsBusy() const;
    /// Reloads the folder on show, once the folder test has ended.
    void reloadFolderOnShow();
    /// Runs at once what waited for the folder test (verdicts, rows of the proxy, a refresh, a
    /// reload).
    void afterTest();
    /// Counts the loads of a folder into the list.
    unsigned loadNumber() const { return m_loadNumber; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Move { ToNew, ToStoreGood, ToStoreBad, ToTrash };
    enum Deferred : unsigned { DEFER_REFRESH = 1, DEFER_RELOAD = 2 };
    class RowsHold;

    void moveSelected(Move move);
    /// The command's steps from its limits to the folder counts, with the rows held. Returns
    /// the store's failure, already logged, for the caller to show.
    std::optional<CError> moveRows(Move move);
    /// The rows selected, top to bottom.
    std::vector<int> selectedRows() const;
    int rowNumber(int row) const;
    /// Removes the rows of these email numbers; with `keptBy` given, only those whose email
    /// that folder no longer holds.
    void removeRowsOf(const std::vector<int> &numbers, const std::string &keptBy = {});
    /// One turn at what was handed over: verdicts first (a share of a frame, unless `all`),
    /// then, once they are all written and the rows are free, the rows.
    bool handOverTurn(bool all);
    bool writeVerdicts(bool all);
    void insertHandedRows();
    void showSortIndicator();
    void clearPreviews();
    void onSectionResized(int section, int oldSize, int newSize);
    void createContextMenu();
    void endDragPicture();
    void clearDropHilite();
    /// Runs what waited for the rows (rows of the proxy, a refresh, a reload) once the folder
    /// test or this thread's command has let go of them; looks again shortly while not.
    void deferUntilRowsFree(unsigned what);
    void runDeferred();
    /// Shows the folder as the store found it, taking the row of each email that has not
    /// changed since the last load from that load. Returns false when one is missing there.
    bool showFolderRows(const std::string &folder, const FolderRows &found);

    QTreeView *m_list;
    HeaderRowsModel *m_rows;
    std::atomic<int> m_nFolder{0};
    std::array<ColumnSortState, 6> m_sortState{};
    // The header's sort indicator: the column the shown rows are sorted by (-1: none).
    int m_sortIndicator = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    QTimer *m_monitorTimer;
    QTimer *m_animationTimer;
    std::chrono::milliseconds m_monitorInterval{5000};
    std::chrono::milliseconds m_animationInterval{250};
    int m_animationFrame = 0;
    int m_animationStep = 1;
    int m_quietTicks = 0;

    // The drag.
    bool m_bDragging = false;
    QPoint m_ptButtonDown;
    std::unique_ptr<CDragPicture> m_pDragImage;
    int m_nDragItem = -1;
    int m_nDropTarget = -1;
    QMenu *m_contextMenu = nullptr;

    /// The last load of a folder: the store's change count then, and the rows it showed, by
    /// (email number, slot) in ascending order; a reload of the same folder reads only the
    /// emails changed since.
    struct LoadedFolder {
        std::string folder;
        std::uint64_t asOf = 0;
        std::vector<std::pair<std::pair<int, int>, HeaderRowsModel::Row>> rows;
    };
    LoadedFolder m_loaded;

    unsigned m_loadNumber = 0;
    unsigned m_deferred = 0;
    QTimer *m_deferredTimer;
    // What other threads hand over, and the interface thread's turns at it.
    HandOverQueue<HeaderRowsModel::Row> m_handedRows;
    std::shared_ptr<VerdictQueue> m_verdicts = std::make_shared<VerdictQueue>();
    FrameTurns m_turns;
    int m_ownHolds = 0; ///< this thread's commands that hold the rows across a question
};
