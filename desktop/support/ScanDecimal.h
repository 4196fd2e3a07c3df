#pragma once
// Numbers typed into the dialogs' edits are read as "%d" reads them.

#include <QString>

#include <optional>

/// Reads a decimal integer as "%d" does: blanks, a sign, digits up to the first other
/// character. Returns nothing when the text does not begin with a number.
std::optional<int> scanDecimal(const QString &text);
