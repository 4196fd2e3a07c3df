#pragma once
// The splitter of the main window's three rows (folders and messages, header pane, text),
// which holds the header pane at a fixed height once locked, whatever the user drags.

#include <QSplitter>

class CLockedSplitter final : public QSplitter {
    Q_OBJECT
public:
    explicit CLockedSplitter(QWidget *parent = nullptr);

    /// Gives row 1 its locked height (row 0 keeps what it has, as far as there is room; row 2
    /// takes the rest) when locked; does nothing before.
    void RecalcLayout();
    /// m_nRowHeight pixels, or the height row 1's pane needs to show its rows whole when
    /// that is more (a larger font or scale).
    int lockedRowHeight() const;

    /// Sets the first row's height (SetRowInfo for row 0).
    void setFirstRowHeight(int height);

    int m_nRowHeight = 65;
    bool m_bLocked = false;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
};
