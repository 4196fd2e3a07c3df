#pragma once
// The folder list: the six folders of the store with their numbers of emails. A click shows
// the folder in the message list.

#include "store/UiPorts.h"

#include <QPoint>
#include <QWidget>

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
    /// Rewrites the six counts. Any thread; returns when they are written. The caller must
    /// not hold a lock the interface thread may wait for.
    void updateFolderCounts() override;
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

private:
    QTreeWidget *m_list;
};
