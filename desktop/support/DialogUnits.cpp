#include "desktop/support/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace {

/// The dialog manager's average character width: the width of the 52 Latin letters, halved
/// per pair and rounded to a whole pixel.
int averageCharWidth(const QFontMetrics &metrics) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
}

/// value * base / divisor, rounded half away from zero as the dialog manager rounds.
int scaled(int value, int base, int divisor) {
    const long long product = static_cast<long long>(value) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

} // namespace

QRect dialogUnitsRect(const QWidget *fontSource, int x, int y, int width, int height) {
    const QFontMetrics metrics(fontSource->font());
    const int baseX = averageCharWidth(metrics);
    const int baseY = metrics.height();
    return {scaled(x, baseX, 4), scaled(y, baseY, 8), scaled(width, baseX, 4),
            scaled(height, baseY, 8)};
}

void placeInDialogUnits(QWidget *control, int x, int y, int width, int height) {
    control->setGeometry(dialogUnitsRect(control->window(), x, y, width, height));
}

void sizeInDialogUnits(QWidget *dialog, int width, int height) {
    dialog->setFixedSize(dialogUnitsRect(dialog, 0, 0, width, height).size());
}
