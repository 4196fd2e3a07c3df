#pragma once
// Dialogs are laid out at their template's positions, given in dialog units: a horizontal unit
// is a quarter of the font's average character width, a vertical one an eighth of its height,
// each position rounded to a whole pixel as the dialog manager rounds.

#include <QRect>

class QFont;
class QWidget;

/// The font's dialog base units in pixels: the average character width (the width of the 52
/// Latin letters, halved per pair and rounded to a whole pixel) and the font's height.
struct DialogBaseUnits {
    int width = 0;
    int height = 0;
};
DialogBaseUnits dialogBaseUnits(const QFont &font);

/// number * numerator / denominator, rounded half away from zero.
int mulDiv(int number, int numerator, int denominator);

/// Returns the rectangle in pixels of a template rectangle in dialog units, for the font of
/// `fontSource` (the dialog, or the form that holds the controls).
QRect dialogUnitsRect(const QWidget *fontSource, int x, int y, int width, int height);

/// Places `control` at a template rectangle of its window.
void placeInDialogUnits(QWidget *control, int x, int y, int width, int height);

/// Gives `dialog` a template's fixed client size in dialog units.
void sizeInDialogUnits(QWidget *dialog, int width, int height);
