#pragma once
// Places controls at positions given in dialog units: horizontal units are a quarter of the
// font's average character width, vertical units an eighth of its height.

#include <QRect>

class QWidget;

/// Returns the pixel rectangle of a (x, y, width, height) rectangle in dialog units of the
/// widget's font.
QRect dialogUnitsRect(const QWidget &widget, int x, int y, int width, int height);
