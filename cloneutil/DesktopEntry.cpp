/*
 * Turns a launcher's four values into the text of a desktop entry and writes it to disk.
 * desktopEntryText quotes the program path with quoteExecArgument, then passes it and the other
 * values through escapeDesktopValue, which checks each multi-byte character with
 * utf8SequenceLength. If any one value fails, the whole text fails. writeLauncherFile then creates
 * or truncates the file, writes the text and sets the file's mode.
 */
#include "cloneutil/DesktopEntry.h"

#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Length of the UTF-8 sequence at the front of `text`, 0 when it is no well-formed one.
std::size_t utf8SequenceLength(std::string_view text) {
    // Reads the first byte unchecked, so callers pass a non-empty view; escapeDesktopValue does,
    // since i is below the size.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // Overlong forms, values past U+10FFFF and surrogates are rejected. Example: C3 A9 gives 0x03
    // << 6 | 0x29 = 0xE9, which is at least 0x80, so the length is 2. E0 80 80 gives 0, which is
    // below 0x800, so the result is 0.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::optional<std::string> escapeDesktopValue(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        // A space is escaped only as the first or last byte, and one in the middle is copied as it
        // is: "a b " becomes "a b\s".
        const bool atEnd = i == 0 || i + 1 == value.size();
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == ' ' && atEnd) {
            // Readers strip the blanks around a value.
            out += "\\s";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::nullopt;
        } else {
            // Bytes from 0x80 up are copied one whole checked sequence at a time, and i moves past
            // it, skipping the ++i below.
            const std::size_t length = utf8SequenceLength(value.substr(i));
            if (length == 0) return std::nullopt;
            out.append(value.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return out;
}

std::string quoteExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::optional<std::string> desktopEntryText(const LauncherEntry &entry) {
    const auto name = escapeDesktopValue(entry.name);
    const auto comment = escapeDesktopValue(entry.comment);
    // Quoting comes before escaping, so each backslash the quoting adds is doubled again: a '$' in
    // the path reaches the file as two backslashes and the '$'.
    const auto exec = escapeDesktopValue(quoteExecArgument(entry.program));
    const auto path = escapeDesktopValue(entry.workingFolder);
    if (!name || !comment || !exec || !path) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           *name + "\nComment=" + *comment + "\nIcon=vexlo\nExec=" + *exec + "\nPath=" + *path +
           "\nTerminal=false\n";
}

bool writeLauncherFile(const std::string &path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    const bool created = fd >= 0;
    // If the file already exists, it is opened again and truncated instead of failing; any other
    // error of the first open ends the write.
    if (!created && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool written = writeAll(fd, text) && ::fstat(fd, &info) == 0;
    // A new launcher is the user's alone, and executable: desktops start only executable
    // launchers from the desktop folder. One that was there keeps its mode, executable
    // wherever it is readable.
    const mode_t mode = info.st_mode & 07777;
    // Example: an existing 0644 file becomes 0644 | 0111 = 0755, and 0600 becomes 0700.
    written = written && ::fchmod(fd, created ? 0700 : mode | (mode & 0444) >> 2) == 0;
    // close runs even after an earlier step failed, so the descriptor is always released; a failed
    // close also counts as a failed write.
    written = ::close(fd) == 0 && written;
    if (!written) ::unlink(path.c_str());
    return written;
}
