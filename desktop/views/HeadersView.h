#pragma once
// The message list: one row per email of the folder on show, newest on top, with the Bayes
// verdict of the rows the user clicked. It also runs the 5-second monitor timer, which
// animates the tray icon after new mail and starts a stopped server thread again.
//
// Threads: the rows belong to the interface thread. addHeaderRow and getFolderNumber may be
// called from any thread; a row from another thread is handed to the interface thread and
// inserted there, so only the interface thread ever holds `listLock` and it never waits for
// another thread that holds it.

#include "store/UiPorts.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

class QTimer;
class QTreeView;
class HeaderRowsModel;

/// Guards the rows of the message list. Re-entrant: a holder may take it again.
extern std::recursive_mutex listLock;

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

    /// Builds the list, becomes `theHeadersView` and loads "MapProb.bin" into the Bayes filter.
    explicit CHeadersView(QWidget *parent = nullptr);
    ~CHeadersView() override;

    /// The one message list, or nullptr.
    static CHeadersView *instance();

    /// Columns, first cleaning of the store, the new folder, the monitor timer. Store errors
    /// pass to the caller.
    void OnInitialUpdate();

    /// Adds one row at the top. Any thread; returns when the row is in.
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
    void refreshAfterDownload();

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void insertRow(const HeaderRow &row);
    void showSortIndicator();
    void clearPreviews();
    void onSectionResized(int section, int oldSize, int newSize);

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
};
