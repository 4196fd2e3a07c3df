#pragma once
// The program's icons, drawn here: the tray icon's four frames and the toolbar buttons.

#include <QIcon>

/// The tray icon of that id (139 normal, 149 and 150 the animation, 148); the normal icon for
/// any other id.
QIcon trayIcon(int iconId);

/// The application's icon (the window, the about box): the normal tray icon.
QIcon appIcon();

/// The toolbar icon of a command (2, 8, 3, 168, 4, 5, 7); an empty icon for any other.
QIcon commandIcon(int commandId);
