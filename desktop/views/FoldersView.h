#pragma once
// The folder list: the six folders of the store with their numbers of emails. A click shows
// the folder in the message list.

#include "desktop/support/GuiThread.h"
#include "store/UiPorts.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <optional>

class QTreeWidget;

class CFoldersView final : public QWidget, public FoldersViewPort {
    Q_OBJECT
public:
    /// Builds the list and becomes `theFoldersView`.
    explicit CFoldersView(QWidget *parent = nullptr);
    ~CFoldersView() override;

    /// The one folder list, or nullptr.
    static CFoldersView *instance();

    /// Columns, the six rows, first counts.
    void OnInitialUpdate();
    /// Rewrites the six counts. On the interface thread they are written when this returns;
    /// from any other thread it returns at once, and the interface thread takes the counts and
    /// writes them at its next turn (a frame later at most, later while the store is busy).
    void updateFolderCounts() override;
    /// Interface thread: writes now the counts other threads have asked for.
    void writeAskedCounts();
    /// A click on row 0..5 shows that folder; any other row does nothing.
    void OnClick(int row);

    QTreeWidget *listControl() const { return m_list; }

    // The drop targets of a drag of emails.
    /// The row under a screen point, found at the left edge of that height so that every
    /// column of a row counts; -1 over the list below its rows; nothing outside the list.
    std::optional<int> dropRowAt(QPoint screenPoint) const;
    /// Shows a row as the drop target, or no longer.
    void setDropHilite(int row, bool on);
    bool isDropHilited(int row) const;
    /// Redraws the rows at once.
    void redrawRows();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Counts = std::array<QString, 6>;
    /// The six count texts, each under the store's lock.
    static Counts takeCounts();
    void writeCounts(const Counts &counts);
    /// The turn for the counts asked from other threads; with `all` false it never waits for
    /// the store's lock (a move or a build may hold it for long) and tries again next frame.
    bool countTurn(bool all);

    QTreeWidget *m_list;
    FrameTurns m_countTurns;
};
