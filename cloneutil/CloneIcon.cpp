/*
 * Draws the program's icon in code as two overlapping envelopes on a 32-unit grid. Each of six
 * square sizes gets its own pixmap, scaled from that grid, and all six are collected in one QIcon.
 */
#include "cloneutil/CloneIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {

// The flap is a polyline from just inside the top corners down to the centre, 9 units below the
// top edge; the current pen outlines both the box and the flap.
void paintEnvelope(QPainter &p, const QRectF &box, const QColor &paper) {
    p.setBrush(paper);
    p.drawRoundedRect(box, 2, 2);
    p.drawPolyline(
        QPolygonF{{box.topLeft() + QPointF(1, 1), QPointF(box.center().x(), box.top() + 9),
                   box.topRight() + QPointF(-1, 1)}});
}

} // namespace

QIcon cloneIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling keeps the drawing in 32-unit coordinates; for example, at size 16 the factor is
        // 0.5, so the rectangle at (9, 4) of 21 by 15 covers 4.5 to 15 pixels across.
        painter.scale(size / 32.0, size / 32.0);
        painter.setPen(QPen(QColor(0x1D, 0x3B, 0x6E), 2));
        paintEnvelope(painter, QRectF(9, 4, 21, 15), QColor(0xC9, 0xD6, 0xEA));
        // This envelope is painted second, so it lies over the first one where the two overlap.
        paintEnvelope(painter, QRectF(2, 12, 21, 15), QColor(0xFF, 0xF3, 0xC4));
        icon.addPixmap(pixmap);
    }
    return icon;
}
