/*
 * Counts a widget's paint events by filtering its events, which are passed on unchanged.
 */
#include "tests/desktop/support/WindowProbes.h"

#include <QEvent>
#include <QWidget>

PaintCounter::PaintCounter(QWidget *widget) {
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Paint) ++m_paints;
    // Returning false lets the widget still handle each event, so counting never suppresses a
    // repaint.
    return false;
}
