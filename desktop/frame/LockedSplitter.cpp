#include "desktop/frame/LockedSplitter.h"

#include <QResizeEvent>

#include <algorithm>

CLockedSplitter::CLockedSplitter(QWidget *parent) : QSplitter(Qt::Vertical, parent) {
    setChildrenCollapsible(false);
    // Whatever the user drags, the header row returns to its height.
    connect(this, &QSplitter::splitterMoved, this, [this] { RecalcLayout(); });
}

void CLockedSplitter::setFirstRowHeight(int height) {
    auto rows = sizes();
    if (rows.size() != 3) return;
    const int total = rows[0] + rows[1] + rows[2];
    rows[0] = height;
    rows[2] = std::max(0, total - rows[0] - rows[1]);
    setSizes(rows);
    RecalcLayout();
}

void CLockedSplitter::RecalcLayout() {
    if (!m_bLocked || count() != 3) return;
    auto rows = sizes();
    const int total = std::max(0, height() - 2 * handleWidth());
    rows[1] = m_nRowHeight;
    rows[0] = std::clamp(rows[0], 0, std::max(0, total - m_nRowHeight));
    rows[2] = std::max(0, total - rows[0] - rows[1]);
    setSizes(rows);
}

void CLockedSplitter::resizeEvent(QResizeEvent *event) {
    QSplitter::resizeEvent(event);
    RecalcLayout();
}
