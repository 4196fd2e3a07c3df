#pragma once
// The lists show a row chosen with the keys as a click on it shows it: the release of a key
// that moves the current row is that choice.

class QEvent;

/// Whether `event` releases Up, Down, Page Up, Page Down, Home or End.
bool choosesRowByKey(const QEvent *event);
