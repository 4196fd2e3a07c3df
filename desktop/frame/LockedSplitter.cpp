/*
 * Once m_bLocked is set, holds row 1 at lockedRowHeight by recomputing all three sizes after every
 * drag, resize and layout request. Row 0 keeps its height as far as there is room, and row 2 takes
 * the rest. setFirstRowHeight moves row 0 and then applies the lock again.
 */
#include "desktop/frame/LockedSplitter.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

CLockedSplitter::CLockedSplitter(QWidget *parent) : QSplitter(Qt::Vertical, parent) {
    setChildrenCollapsible(false);
    // Whatever the user drags, the header row returns to its height.
    connect(this, &QSplitter::splitterMoved, this, [this] { RecalcLayout(); });
}

void CLockedSplitter::setFirstRowHeight(int height) {
    auto rows = sizes();
    // Before all three panes exist there is nothing to size.
    if (rows.size() != 3) return;
    const int total = rows[0] + rows[1] + rows[2];
    rows[0] = height;
    rows[2] = std::max(0, total - rows[0] - rows[1]);
    setSizes(rows);
    RecalcLayout();
}

int CLockedSplitter::lockedRowHeight() const {
    const QWidget *pane = count() > 1 ? widget(1) : nullptr;
    return std::max(m_nRowHeight, pane ? pane->minimumSizeHint().height() : 0);
}

void CLockedSplitter::RecalcLayout() {
    if (!m_bLocked || count() != 3) return;
    const auto before = sizes();
    auto rows = before;
    // Two handles sit between three rows: height 600 with 5-pixel handles leaves 590, so row 1 at
    // 65 and row 0 at 300 leave 225 for row 2.
    const int total = std::max(0, height() - 2 * handleWidth());
    rows[1] = lockedRowHeight();
    rows[0] = std::clamp(rows[0], 0, std::max(0, total - rows[1]));
    rows[2] = std::max(0, total - rows[0] - rows[1]);
    // Sizes that already hold are not set again.
    if (rows != before) setSizes(rows);
}

void CLockedSplitter::resizeEvent(QResizeEvent *event) {
    QSplitter::resizeEvent(event);
    RecalcLayout();
}

bool CLockedSplitter::event(QEvent *event) {
    const bool handled = QSplitter::event(event);
    // A pane's needs changed (its font, the screen's scale): the rows follow.
    if (event->type() == QEvent::LayoutRequest) RecalcLayout();
    return handled;
}
