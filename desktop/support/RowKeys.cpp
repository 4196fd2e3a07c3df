/*
 * Only a key release counts, and only for the six keys that move the current row; any other event
 * gives false.
 */
#include "desktop/support/RowKeys.h"

#include <QKeyEvent>

bool choosesRowByKey(const QEvent *event) {
    if (event->type() != QEvent::KeyRelease) return false;
    switch (static_cast<const QKeyEvent *>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}
