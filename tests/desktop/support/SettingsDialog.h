#pragma once
// The server settings dialog as its tests meet it: a handler looks its window over once, so
// that another window or a missing control fails the test instead of crashing it.

#include "tests/qtsupport/ModalScript.h"

class QWidget;

/// Whether the window is the server settings dialog with every control its tests use. When it
/// is not, fails the test saying what came instead and closes it (see windowAs, controlOf).
bool isSettingsDialog(QWidget *window);

/// A handler that runs `inside` on the window once isSettingsDialog() holds for it.
ModalScript::Handler onSettingsDialog(ModalScript::Handler inside);

/// The control of the settings dialog with that id. Null, the test failed, when it has none.
template <class Control> Control *settingsControl(QWidget *dialog, const char *id) {
    return controlOf<Control>(dialog, QString::fromLatin1(id));
}
