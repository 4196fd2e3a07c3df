#include "desktop/support/ViewsDialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace {

// The average width of the 52 letters, rounded, as dialog units are defined.
int averageCharWidth(const QFontMetrics &metrics) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

} // namespace

QRect dialogUnitsRect(const QWidget &widget, int x, int y, int width, int height) {
    const QFontMetrics metrics(widget.font());
    const int baseX = averageCharWidth(metrics), baseY = metrics.height();
    return {x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8};
}
