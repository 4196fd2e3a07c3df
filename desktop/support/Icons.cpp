/*
 * Every icon is painted in code with QPainter rather than loaded from images. Each painting
 * function draws on a 32 by 32 canvas, and drawnIcon renders it once for each offered size by
 * scaling the painter. trayIcon and commandIcon map numeric ids to a painting through switches,
 * falling back to the normal envelope or to an empty icon. dragPicture paints at the logical drag
 * size multiplied by the device pixel ratio: a pale frame holding one envelope or a fan of three,
 * and a label.
 */
#include "desktop/support/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

using Painting = std::function<void(QPainter &)>;

/// Draws on a 32 by 32 canvas, scaled to each size the icon offers.
QIcon drawnIcon(const Painting &paint,
                std::initializer_list<int> sizes = {16, 22, 24, 32, 48, 64}) {
    QIcon icon;
    for (const int size : sizes) {
        QPixmap pixmap(size, size);
        // The pixmap is cleared to transparent first so that only the painted shapes show and the
        // corners stay see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The same 32-unit coordinates fit every size: at 16 pixels the scale is 0.5, so the
        // envelope's rectangle from x 2 to 26 lands between pixels 1 and 13.
        painter.scale(size / 32.0, size / 32.0);
        paint(painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

/// An envelope with a red ring and bar across its corner: mail with the spam stopped.
/// `glow` (0 to 2) lights the envelope up for the frames of the new-mail animation;
/// `dimmed` greys it.
void paintTray(QPainter &p, int glow, bool dimmed) {
    // The saturation grows with glow at hue 50: 0 gives white paper, 1 gives saturation 70 and 2
    // gives 140, a deeper yellow for the brighter animation frame.
    const QColor paper = dimmed ? QColor(0xB0, 0xB0, 0xB0) : QColor::fromHsv(50, glow * 70, 255);
    const QColor ink = dimmed ? QColor(0x60, 0x60, 0x60) : QColor(0x1D, 0x3B, 0x6E);
    p.setPen(QPen(ink, 2));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(2, 7, 24, 17), 2, 2);
    // The flap runs from just inside the top corners down to the point (14, 17).
    p.drawPolyline(QPolygonF{{QPointF(3, 8), QPointF(14, 17), QPointF(25, 8)}});
    const QColor stop = dimmed ? QColor(0x80, 0x80, 0x80) : QColor(0xD3, 0x2F, 0x2F);
    p.setPen(QPen(stop, 3));
    p.setBrush(Qt::white);
    // The ring spans 17 to 30 with its centre at (23.5, 21.5); the bar's two ends are symmetric
    // about that centre, so it crosses the ring through the middle.
    p.drawEllipse(QRectF(17, 15, 13, 13));
    p.drawLine(QPointF(19.5, 25.5), QPointF(27.5, 17.5));
}

void paintGear(QPainter &p) {
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    p.setBrush(QColor(0x9E, 0xA7, 0xB3));
    QPainterPath gear;
    for (int tooth = 0; tooth < 8; ++tooth) {
        // save and restore undo each translate and rotate, so every tooth is turned by its own
        // multiple of 45 degrees about (16, 16) rather than by a running total.
        p.save();
        p.translate(16, 16);
        p.rotate(tooth * 45.0);
        p.drawRect(QRectF(-3, -15, 6, 8));
        p.restore();
    }
    // The body, of radius 11, covers the inner ends of the teeth, which reach from radius 7 to 15,
    // so only their outer parts show.
    p.drawEllipse(QRectF(5, 5, 22, 22));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(11, 11, 10, 10));
}

void paintRestart(QPainter &p) {
    p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree: the arc starts at 60 degrees and spans 290,
    // leaving a 70-degree gap near the top where the arrowhead is drawn.
    p.drawArc(QRectF(5, 5, 22, 22), 60 * 16, 290 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x7D, 0x32));
    p.drawPolygon(QPolygonF{{QPointF(17, 0), QPointF(27, 7), QPointF(16, 12)}});
}

void paintBlockList(QPainter &p) {
    p.setPen(QPen(QColor(0x15, 0x65, 0xC0), 2));
    p.setBrush(QColor(0xBB, 0xDE, 0xFB));
    // A globe: the outline, one meridian as a narrow ellipse and the equator, then a red slash
    // across it.
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.drawEllipse(QRectF(10, 3, 12, 26));
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    p.setPen(QPen(QColor(0xD3, 0x2F, 0x2F), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 25), QPointF(25, 7));
}

void paintBayes(QPainter &p) {
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    const QColor colours[] = {QColor(0x43, 0xA0, 0x47), QColor(0xFB, 0xC0, 0x2D),
                              QColor(0xE5, 0x39, 0x35)};
    const double heights[] = {12, 20, 27};
    for (int bar = 0; bar < 3; ++bar) {
        p.setBrush(colours[bar]);
        // The bars stand on y 30, each top at 30 minus its height, so the heights 12, 20 and 27
        // rise from left to right at x 3, 12.5 and 22.
        p.drawRect(QRectF(3 + bar * 9.5, 30 - heights[bar], 7, heights[bar]));
    }
}

void paintPage(QPainter &p, const QColor &paper, const QColor &lines) {
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
    p.setBrush(paper);
    p.drawRect(QRectF(4, 2, 20, 27));
    p.setPen(QPen(lines, 2));
    // Four text lines at y 8, 13, 18 and 23.
    for (int line = 0; line < 4; ++line)
        p.drawLine(QPointF(8, 8 + line * 5), QPointF(20, 8 + line * 5));
}

void paintWhiteList(QPainter &p) {
    paintPage(p, Qt::white, QColor(0x90, 0x90, 0x90));
    p.setPen(QPen(QColor(0x2E, 0x7D, 0x32), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The tick runs past the page's right edge at x 24, out to x 30.
    p.drawPolyline(QPolygonF{{QPointF(14, 22), QPointF(19, 28), QPointF(30, 14)}});
}

void paintBlackList(QPainter &p) {
    paintPage(p, QColor(0x30, 0x30, 0x30), QColor(0xA0, 0xA0, 0xA0));
    p.setPen(QPen(QColor(0xE5, 0x39, 0x35), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 16), QPointF(29, 29));
    p.drawLine(QPointF(29, 16), QPointF(16, 29));
}

void paintHelp(QPainter &p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x15, 0x65, 0xC0));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QFont font;
    font.setBold(true);
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

} // namespace

QIcon trayIcon(int iconId) {
    switch (iconId) {
    // Ids 149 and 150 give glow 1 and 2, 148 the greyed envelope; every other id, 139 included,
    // falls to the default.
    case 149:
        return drawnIcon([](QPainter &p) { paintTray(p, 1, false); });
    case 150:
        return drawnIcon([](QPainter &p) { paintTray(p, 2, false); });
    case 148:
        return drawnIcon([](QPainter &p) { paintTray(p, 0, true); });
    default:
        return drawnIcon([](QPainter &p) { paintTray(p, 0, false); });
    }
}

QIcon appIcon() {
    return trayIcon(139);
}

QIcon commandIcon(int commandId) {
    switch (commandId) {
    case 2:
        return drawnIcon(paintGear);
    case 8:
        return drawnIcon(paintRestart);
    case 3:
        return drawnIcon(paintBlockList);
    case 168:
        return drawnIcon(paintBayes);
    case 4:
        return drawnIcon(paintWhiteList);
    case 5:
        return drawnIcon(paintBlackList);
    case 7:
        return drawnIcon(paintHelp);
    default:
        return {};
    }
}

namespace {

/// A small envelope, its top left corner at `at`.
void paintSmallEnvelope(QPainter &p, QPointF at, QSizeF size) {
    const QRectF body(at, size);
    p.setPen(QPen(QColor(0x1D, 0x3B, 0x6E), 1));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRect(body);
    p.drawPolyline(QPolygonF{{body.topLeft(), body.center() + QPointF(0, 1), body.topRight()}});
}

} // namespace

QPixmap dragPicture(bool several, qreal devicePixelRatio) {
    // At a ratio of 2 the pixmap holds 176 by 32 device pixels, and the ratio set on it lets the
    // painting below keep using the logical 88 by 16 coordinates.
    QPixmap pixmap(dragPictureSize * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts the one-pixel pen on pixel centres so the frame stays sharp, and
    // the width and height less one keep it inside the picture.
    const QRectF frame(0.5, 0.5, dragPictureSize.width() - 1, dragPictureSize.height() - 1);
    p.setPen(QPen(QColor(0x1D, 0x3B, 0x6E), 1));
    p.setBrush(QColor(0xFF, 0xF8, 0xD0));
    p.drawRect(frame);
    if (several) {
        // A fan of three, the front one last.
        for (const QPointF at : {QPointF(10.5, 1.5), QPointF(6.5, 4.5), QPointF(2.5, 7.5)})
            paintSmallEnvelope(p, at, QSizeF(11, 7));
    } else {
        paintSmallEnvelope(p, QPointF(4.5, 3.5), QSizeF(14, 9));
    }
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x1D, 0x3B, 0x6E));
    // The label starts at x 26, right of the envelopes, and stops two pixels short of the right
    // edge.
    p.drawText(QRectF(26, 0, dragPictureSize.width() - 28, dragPictureSize.height()),
               Qt::AlignVCenter | Qt::AlignLeft,
               several ? QStringLiteral("Emails") : QStringLiteral("Email"));
    return pixmap;
}
