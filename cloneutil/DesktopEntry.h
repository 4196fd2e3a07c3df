#pragma once
// A clone's launchers are freedesktop desktop entries: a menu, desktop or autostart entry that
// starts one program in a working folder. The values come from folder names the user typed
// and from where the program lies, so they are escaped as the Desktop Entry rules read them
// back: nothing in a name may end a line, start a key or add an argument to the command.

#include <optional>
#include <string>
#include <string_view>

/// What one launcher says.
struct LauncherEntry {
    std::string name;          ///< shown under the launcher's icon
    std::string comment;       ///< its tool tip
    std::string program;       ///< absolute path of the program; it gets no arguments
    std::string workingFolder; ///< the folder the program starts in
};

/// Escapes a string value: a backslash, line feed, carriage return and tab as "\\", "\n", "\r"
/// and "\t", a space at either end as "\s". Returns nothing when the value is no UTF-8 or holds
/// another control character, which no escape can carry.
std::optional<std::string> escapeDesktopValue(std::string_view value);

/// Quotes one argument of an Exec line, before it is escaped as a value: in double quotes,
/// with '"', '`', '$' and '\' escaped by a backslash and '%' doubled (a field code otherwise).
std::string quoteExecArgument(std::string_view argument);

/// The text of the launcher file; nothing when one of its values cannot be written.
std::optional<std::string> desktopEntryText(const LauncherEntry &entry);

/// Writes a launcher file, replacing one of that name. A new one is 0700 (desktops start only
/// executable launchers from the desktop folder); one that was there keeps its mode, made
/// executable wherever it is readable. A file that cannot be written whole is removed again.
/// Returns true when it was written.
bool writeLauncherFile(const std::string &path, std::string_view text);
