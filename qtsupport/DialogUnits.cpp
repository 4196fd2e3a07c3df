/*
 * Turns template rectangles in dialog units into pixels from the font's base units, rounding each
 * coordinate with mulDiv, then places controls or fixes a dialog's size with them.
 */
#include "qtsupport/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

DialogBaseUnits dialogBaseUnits(const QFont &font) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    // The 52 letters divided by 26 give the width of two average letters, and (pair + 1) / 2
    // rounds half up: 338 px gives 13, then (13 + 1) / 2 = 7.
    return {(metrics.horizontalAdvance(kLetters) / 26 + 1) / 2, metrics.height()};
}

int mulDiv(int number, int numerator, int denominator) {
    const long long product = static_cast<long long>(number) * numerator;
    // Half the denominator is added away from zero before the division truncates: mulDiv(5, 7, 4)
    // = (35 + 2) / 4 = 9, mulDiv(-5, 7, 4) = (-35 - 2) / 4 = -9.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

QRect dialogUnitsRect(const QWidget *fontSource, int x, int y, int width, int height) {
    const DialogBaseUnits base = dialogBaseUnits(fontSource->font());
    return {mulDiv(x, base.width, 4), mulDiv(y, base.height, 8), mulDiv(width, base.width, 4),
            mulDiv(height, base.height, 8)};
}

void placeInDialogUnits(QWidget *control, int x, int y, int width, int height) {
    control->setGeometry(dialogUnitsRect(control->window(), x, y, width, height));
}

void sizeInDialogUnits(QWidget *dialog, int width, int height) {
    dialog->setFixedSize(dialogUnitsRect(dialog, 0, 0, width, height).size());
}
