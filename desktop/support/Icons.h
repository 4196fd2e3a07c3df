#pragma once
// The program's icons, drawn here: the tray icon's four frames, the toolbar buttons and the
// pictures that follow the cursor while emails are dragged.

#include <QIcon>
#include <QPixmap>

/// The tray icon of that id (139 normal, 149 and 150 the animation, 148); the normal icon for
/// any other id.
QIcon trayIcon(int iconId);

/// The application's icon (the window, the about box): the normal tray icon.
QIcon appIcon();

/// The toolbar icon of a command (2, 8, 3, 168, 4, 5, 7); an empty icon for any other.
QIcon commandIcon(int commandId);

/// The logical size of a drag picture (88 by 16).
inline constexpr QSize dragPictureSize{88, 16};

/// The picture of a drag of one email (bitmap 169) or of several (bitmap 170), drawn for the
/// given device pixel ratio.
QPixmap dragPicture(bool several, qreal devicePixelRatio);
