#pragma once
// File services in place of the Win32 file search, copy, rename and delete, and the text
// mode of the C runtime: every file is opened in binary, and text writers put CR LF at each
// line break themselves. What these functions create is the user's alone, whatever the umask:
// folders 0700, files 0600 (the store holds the user's mail); what exists keeps its mode.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// What a file search finds of one name.
struct FoundFile {
    std::uint64_t size = 0; ///< bytes; 0 for a folder
    bool isDirectory = false;
};

/// Looks the name up as a file search does. Returns what it found, nothing when there is no
/// file or folder of that name.
std::optional<FoundFile> findFile(const std::string &name);
/// Returns true when a file or folder of that name exists.
bool fileExists(const std::string &name);
/// Returns true when the name is an existing folder.
bool isDirectory(const std::string &name);
/// Renames a file; an existing target makes it fail, as the Win32 rename does. Returns true
/// on success.
bool renameFile(const std::string &from, const std::string &to);
/// Gives the file `existing` (a symbolic link itself, not its target) a second name; an
/// existing name makes it fail. Returns true on success.
bool linkFile(const std::string &existing, const std::string &name);
/// Renames a file over an existing target in one step. Returns true on success.
bool replaceFile(const std::string &from, const std::string &to);
/// Deletes a file (not a folder). Returns true on success.
bool deleteFile(const std::string &name);
/// Creates one folder (0700). Returns true when it was created.
bool createDirectory(const std::string &name);
/// Creates the folder and each missing folder above it (0700 each). Returns true when the
/// folder is there afterwards.
bool createDirectories(const std::string &name);
/// Creates the file empty (0600) when it is missing; an existing one is left as it is.
/// Returns false when it neither exists nor could be created, and when it is no regular file.
bool createFileIfMissing(const std::string &name);

/// What stands at a name where a data file should be but no regular file is: a FIFO, a device,
/// a socket or a folder. It is never read as data: an open or a read of it may wait forever
/// (a FIFO) or never end (/dev/zero).
struct NotRegularFile {
    std::string_view kind;  ///< "a FIFO", "a character device", "a folder", ...
    std::uint64_t size = 0; ///< the size the system gives it
};

/// "<name> is not a regular file: <kind>, <size> bytes long", for a note of what was found.
std::string notRegularText(std::string_view name, const NotRegularFile &found);

/// Opens the named file, through its links, with `flags` (O_RDONLY, O_WRONLY or O_RDWR, with
/// O_CREAT, O_EXCL, O_APPEND and O_TRUNC allowed; a created file is 0600) when it is a regular
/// file, and never waits: a FIFO or a device is not opened. Returns the descriptor, -1 when the
/// name cannot be opened or holds no regular file; in the latter case errno is EISDIR for a
/// folder and EINVAL for the rest, and `other`, when given, says what it holds.
int openRegularFile(const std::string &name, int flags,
                    std::optional<NotRegularFile> *other = nullptr);

/// Returns at most the first `limit` bytes of the named regular file, nothing when it cannot be
/// opened or read or holds no regular file (which `other`, when given, then describes): for
/// files of a small fixed layout, whatever size the file has grown to.
std::optional<std::vector<std::uint8_t>>
readFileHead(const std::string &name, std::size_t limit,
             std::optional<NotRegularFile> *other = nullptr);
/// Replaces the named file by one that holds `bytes`, or leaves it as it was (a
/// ReplacementFile). A symbolic link stays a link: the file at the end of its chain is
/// replaced (created when the link dangles), provided that every link of the chain is the
/// user's own and the chain ends at a regular file or a free name. Returns false, with the old
/// file untouched and no temporary file left, when any step fails, and for a link of another
/// user's or anything but a regular file at the end (a FIFO, a device, a folder).
bool writeWholeFile(const std::string &name, std::span<const std::uint8_t> bytes);
/// Replaces `to` by a copy of the regular file `from` in the same way as writeWholeFile: the
/// copy is whole or `to` stays as it was. Returns true when the copy is in place.
bool copyWholeFile(const std::string &from, const std::string &to);

/// A file written whole in place of another: the bytes go to a temporary file beside the
/// destination, "<destination>.<pid>-<serial>.tmp", with the mode of the regular file it
/// replaces and its group where the user may give it (0600 and the user's group for a new
/// one); commit() renames it over the destination. Until then the destination is untouched,
/// and a temporary file that is not committed is removed.
class ReplacementFile {
public:
    /// Creates the temporary file; a name that is taken moves on to the next serial.
    explicit ReplacementFile(std::string destination);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    /// Appends bytes. Returns false, now and at every later step, when a write failed.
    bool write(std::span<const std::uint8_t> bytes);
    /// Appends the content of the regular file `source`. Returns false when it could not, at
    /// once when `source` is no regular file (EISDIR for a folder, EINVAL for the rest).
    bool copyFrom(const std::string &source);
    /// Flushes the file to the disk and closes it. Returns false when any step so far failed.
    bool finish();
    /// Renames the finished file over the destination. Returns true when it is in place.
    bool commit();
    /// The error number of the first step that failed (ENOSPC for a full disk); 0 while none
    /// has.
    int error() const { return m_error; }

private:
    /// Notes the failure of a step; the first one's error number stays. Returns false.
    bool fail(int error);

    std::string m_destination;
    std::string m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    int m_error = 0;
    bool m_finished = false;
    bool m_committed = false;
};

/// Deletes the temporary files that saves of the named files (paths such as "wlist.bin" or
/// "backup/TWIndex1.twd") left behind when their process ended before the rename: regular
/// files beside each, named exactly "<name>.<digits>-<digits>.tmp", whose process (the first
/// digits) no longer runs, or is this one. Call it before this process saves anything, while
/// no other process of the program writes in those folders. Returns how many were deleted.
std::size_t removeSaveLeftovers(std::span<const std::string> files);
/// Writes all of `bytes` to an open file descriptor, again after an interruption. Returns
/// false when a write fails.
bool writeAll(int fd, std::string_view bytes);

/// Returns `text` with every "\n" written as "\r\n", as a text-mode stream writes it.
std::string toCrLf(std::string_view text);
/// Appends `text` to the named file in text mode (line breaks as CR LF), creating the file
/// when it is missing. Returns false when it could not be opened or written, and at once when
/// the name holds no regular file (a FIFO would hold the write until a reader comes).
bool appendTextFile(const std::string &name, std::string_view text);
/// Empties the named regular file, creating it empty when it is missing. Returns true on
/// success.
bool truncateFile(const std::string &name);

/// A text file kept open for appending, for a run of records that would otherwise open it once
/// each. Each append writes what appendTextFile writes (line breaks as CR LF) at the end.
class AppendFile {
public:
    /// Opens the named regular file, creating it when it is missing; with `empty`, empties it.
    AppendFile(std::string name, bool empty);
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;

    const std::string &name() const { return m_name; }
    /// Returns false when the file could not be opened (or holds no regular file) or written.
    bool appendText(std::string_view text);

private:
    std::string m_name;
    int m_fd;
};
