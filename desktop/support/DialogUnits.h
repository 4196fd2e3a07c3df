#pragma once
// Dialogs are laid out at their template's positions, given in dialog units: a horizontal
// unit is a quarter of the font's average character width, a vertical one an eighth of its
// height.

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

/// Returns the rectangle in pixels of a template rectangle in dialog units, for the font of
/// `dialog`.
inline QRect dialogUnitsRect(const QWidget *dialog, int x, int y, int width, int height) {
    const QFontMetrics metrics(dialog->font());
    // The average width of the Latin letters, as the dialog manager measures it.
    const double unitX = metrics.horizontalAdvance(QStringLiteral(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                         52.0 / 4.0;
    const double unitY = metrics.height() / 8.0;
    return QRect(qRound(x * unitX), qRound(y * unitY), qRound(width * unitX),
                 qRound(height * unitY));
}

/// Places `control` at a template rectangle of its dialog.
inline void placeInDialogUnits(QWidget *control, int x, int y, int width, int height) {
    control->setGeometry(dialogUnitsRect(control->window(), x, y, width, height));
}

/// Sizes `dialog` to a template's client size in dialog units.
inline void sizeInDialogUnits(QWidget *dialog, int width, int height) {
    dialog->setFixedSize(dialogUnitsRect(dialog, 0, 0, width, height).size());
}
