#pragma once
// Dialogs are laid out at their template's positions, given in dialog units: a horizontal unit
// is a quarter of the font's average character width, a vertical one an eighth of its height.

#include <QRect>

class QWidget;

/// Returns the rectangle in pixels of a template rectangle in dialog units, for the font of
/// `fontSource` (the dialog, or the form that holds the controls).
QRect dialogUnitsRect(const QWidget *fontSource, int x, int y, int width, int height);

/// Places `control` at a template rectangle of its window.
void placeInDialogUnits(QWidget *control, int x, int y, int width, int height);

/// Sizes `dialog` to a template's client size in dialog units.
void sizeInDialogUnits(QWidget *dialog, int width, int height);
