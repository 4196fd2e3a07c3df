#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>

namespace {

/// What the program creates is the user's alone: the store and the logs hold mail.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

/// An open file descriptor, closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    /// Closes now and reports whether the close succeeded (a write may fail only here).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<FoundFile> findFile(const std::string &name) {
    struct stat info {};
    if (name.empty() || ::stat(name.c_str(), &info) != 0) return std::nullopt;
    const bool folder = S_ISDIR(info.st_mode);
    return FoundFile{folder ? 0 : static_cast<std::uint64_t>(info.st_size), folder};
}

bool fileExists(const std::string &name) {
    return findFile(name).has_value();
}

bool isDirectory(const std::string &name) {
    const auto found = findFile(name);
    return found && found->isDirectory;
}

bool renameFile(const std::string &from, const std::string &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
}

bool linkFile(const std::string &existing, const std::string &name) {
    return ::link(existing.c_str(), name.c_str()) == 0;
}

bool replaceFile(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool deleteFile(const std::string &name) {
    return ::unlink(name.c_str()) == 0;
}

bool createDirectory(const std::string &name) {
    if (::mkdir(name.c_str(), kFolderMode) != 0) return false;
    // The umask narrows what mkdir makes; a folder without the owner's bits takes no files.
    // A file system without modes refuses this, and the folder stays as it was made.
    ::chmod(name.c_str(), kFolderMode);
    return true;
}

bool createDirectories(const std::string &name) {
    if (name.empty() || isDirectory(name)) return !name.empty();
    const std::string parent = std::filesystem::path(name).parent_path();
    if (!parent.empty() && parent != name && !createDirectories(parent)) return false;
    // Another process may make it meanwhile: what counts is a folder there.
    return createDirectory(name) || isDirectory(name);
}

namespace {

/// Reads from `fd` until the end or until `limit` bytes are held.
std::optional<std::vector<std::uint8_t>> readUpTo(int fd, std::size_t limit, std::size_t expected) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::min(limit, expected));
    // Read to the end rather than to the size seen: a file may still grow or shrink meanwhile.
    std::uint8_t chunk[64 * 1024];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

/// A sibling name that no other save of this process uses at the same time.
std::string temporarySibling(const std::string &name) {
    static std::atomic<std::uint32_t> serial{0};
    return name + '.' + std::to_string(::getpid()) + '-' + std::to_string(++serial) + ".tmp";
}

/// The file that a save of `name` replaces: `name`, or the end of its chain of symbolic links.
/// Nothing unless every link of the chain is the user's own and the chain ends at a regular
/// file or at a free name: a link that another user planted is not followed (the kernel's
/// protection of links in shared folders does not see links read here), and a FIFO, a device
/// or a folder is not replaced by a file. Nothing either for a chain that loops.
std::optional<std::string> saveTarget(std::string name) {
    // As many links as the system itself follows in one path.
    constexpr int kMaxLinks = 40;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0)
            return errno == ENOENT ? std::optional(name) : std::nullopt;
        if (S_ISREG(info.st_mode)) return name;
        if (!S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) return std::nullopt;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
        // A relative target is read from the folder that holds the link.
        const std::filesystem::path next(std::string(target, static_cast<std::size_t>(length)));
        const auto folder = std::filesystem::path(name).parent_path();
        name = next.is_absolute() || folder.empty() ? next.string() : (folder / next).string();
    }
    return std::nullopt;
}

/// Flushes the folder that holds `name`, so that a rename into it survives a power cut.
void syncFolderOf(const std::string &name) {
    const auto folder = std::filesystem::path(name).parent_path();
    Descriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

} // namespace

namespace {

std::string_view kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "of an unknown kind";
}

/// True for a regular file; otherwise fills `other`, when given, with what `info` shows.
bool isRegular(const struct stat &info, std::optional<NotRegularFile> *other) {
    if (S_ISREG(info.st_mode)) return true;
    if (other)
        *other = NotRegularFile{kindOf(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
    return false;
}

/// Fails an open of what `info` shows, which is no regular file. Returns -1.
int refuse(const struct stat &info) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return -1;
}

} // namespace

std::string notRegularText(std::string_view name, const NotRegularFile &found) {
    return std::string(name) + " is not a regular file: " + std::string(found.kind) + ", " +
           std::to_string(found.size) + " bytes long";
}

int openRegularFile(const std::string &name, int flags, std::optional<NotRegularFile> *other) {
    if (other) other->reset();
    struct stat info {};
    // A FIFO or a device is not even opened: opening one may wait for its other end, or act.
    if (::stat(name.c_str(), &info) == 0 && !isRegular(info, other)) return refuse(info);
    // What stood there may be swapped meanwhile: O_NONBLOCK keeps the open of a FIFO from
    // waiting (it does nothing to a regular file), and the descriptor is looked at again.
    const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, kFileMode);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) == 0 && isRegular(info, other)) return fd;
    ::close(fd);
    return refuse(info);
}

namespace {

/// Opens the named regular file with `flags`, creating it when it is missing. Only a file that
/// this call made gets the private mode, whatever the umask: one that exists keeps its own.
int openCreating(const std::string &name, int flags) {
    int fd = openRegularFile(name, flags | O_CREAT | O_EXCL);
    if (fd >= 0 || errno != EEXIST) {
        // A file system without modes refuses this; the file stays as private as it was made.
        if (fd >= 0) ::fchmod(fd, kFileMode);
        return fd;
    }
    fd = openRegularFile(name, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // A link that leads nowhere (or a file removed meanwhile): its end is made.
    fd = openRegularFile(name, flags | O_CREAT);
    if (fd >= 0) ::fchmod(fd, kFileMode);
    return fd;
}

} // namespace

bool createFileIfMissing(const std::string &name) {
    Descriptor file(openCreating(name, O_WRONLY | O_CLOEXEC));
    return file && file.close();
}

std::optional<std::vector<std::uint8_t>> readFileHead(const std::string &name, std::size_t limit,
                                                      std::optional<NotRegularFile> *other) {
    Descriptor file(openRegularFile(name, O_RDONLY, other));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) return std::nullopt;
    return readUpTo(file.get(), limit, static_cast<std::size_t>(info.st_size));
}

ReplacementFile::ReplacementFile(std::string destination) : m_destination(std::move(destination)) {
    // What the rename replaces is the name itself: a link there passes on no mode or group.
    struct stat old {};
    const bool replacing = ::lstat(m_destination.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A leftover of a crashed process, or of another process that had this number, may hold
    // a name: the next serial is tried, a bounded number of times.
    constexpr int kNameTries = 100;
    for (int tries = 0; tries < kNameTries && m_fd < 0; ++tries) {
        m_temporary = temporarySibling(m_destination);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0) {
        m_temporary.clear();
        fail(errno);
        return;
    }
    // The group goes first: a change of group drops the set-group-ID bit that the mode then
    // gives back. The user may not be in the old group; the file then has the user's own.
    if (replacing) ::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);
    // A file system without modes refuses this; the file then stays as private as it was made.
    ::fchmod(m_fd, replacing ? old.st_mode & 07777 : kFileMode);
}

ReplacementFile::~ReplacementFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_temporary.empty()) deleteFile(m_temporary);
}

bool ReplacementFile::fail(int error) {
    // A write that wrote nothing leaves no error number of its own.
    if (!m_failed) m_error = error != 0 ? error : EIO;
    m_failed = true;
    return false;
}

bool ReplacementFile::write(std::span<const std::uint8_t> bytes) {
    if (m_failed) return false;
    if (m_fd < 0) return fail(EBADF);
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return writeAll(m_fd, text) || fail(errno);
}

bool ReplacementFile::copyFrom(const std::string &source) {
    Descriptor from(openRegularFile(source, O_RDONLY));
    if (!from) return fail(errno);
    char chunk[64 * 1024];
    while (!m_failed) {
        const ssize_t n = ::read(from.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        write({reinterpret_cast<const std::uint8_t *>(chunk), static_cast<std::size_t>(n)});
    }
    return !m_failed;
}

bool ReplacementFile::finish() {
    if (m_fd < 0) return !m_failed && m_finished;
    // A full disk may show only here, when the delayed blocks are allocated.
    if (!m_failed && ::fsync(m_fd) != 0) fail(errno);
    if (::close(m_fd) != 0) fail(errno);
    m_fd = -1;
    m_finished = !m_failed;
    return m_finished;
}

bool ReplacementFile::commit() {
    if (!m_finished || m_committed) return false;
    if (!replaceFile(m_temporary, m_destination)) return fail(errno);
    m_committed = true;
    // The new file is in place; a folder that cannot be flushed only risks it on a power cut.
    syncFolderOf(m_destination);
    return true;
}

bool writeWholeFile(const std::string &name, std::span<const std::uint8_t> bytes) {
    const auto target = saveTarget(name);
    if (!target) return false;
    ReplacementFile file(*target);
    return file.write(bytes) && file.finish() && file.commit();
}

bool copyWholeFile(const std::string &from, const std::string &to) {
    const auto target = saveTarget(to);
    if (!target) return false;
    ReplacementFile file(*target);
    return file.copyFrom(from) && file.finish() && file.commit();
}

namespace {

/// Whether `entry` is "<name>.<digits>-<digits>.tmp"; gives the first digits as `pid`.
bool isLeftoverOf(std::string_view entry, std::string_view name, std::string_view &pid) {
    constexpr std::string_view kEnd = ".tmp";
    if (entry.size() <= name.size() + 1 + kEnd.size() || !entry.starts_with(name) ||
        entry[name.size()] != '.' || !entry.ends_with(kEnd))
        return false;
    const std::string_view numbers =
        entry.substr(name.size() + 1, entry.size() - name.size() - 1 - kEnd.size());
    const auto dash = numbers.find('-');
    if (dash == std::string_view::npos) return false;
    pid = numbers.substr(0, dash);
    const std::string_view serial = numbers.substr(dash + 1);
    const auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(pid) && digits(serial);
}

/// Whether the process of that number (decimal digits) runs, other than this one.
bool otherProcessRuns(std::string_view digits) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // A number no process can have belongs to none.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return false;
    if (pid == ::getpid()) return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

/// Deletes in `folder` the leftovers of saves of the bare `names`.
std::size_t removeLeftoversIn(const std::string &folder, const std::vector<std::string> &names) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::size_t removed = 0;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        std::string_view pid;
        const bool ours = std::any_of(names.begin(), names.end(), [&](std::string_view name) {
            return isLeftoverOf(entry, name, pid);
        });
        // A save that still runs (a Vexlo that is ending) keeps its file.
        if (!ours || otherProcessRuns(pid)) continue;
        std::error_code notRegular;
        if (!entries->is_symlink(notRegular) && entries->is_regular_file(notRegular) &&
            deleteFile(entries->path().string()))
            ++removed;
    }
    return removed;
}

} // namespace

std::size_t removeSaveLeftovers(std::span<const std::string> files) {
    // Each folder is read once, for all the files it holds.
    std::map<std::string, std::vector<std::string>> namesByFolder;
    for (const std::string &file : files) {
        const std::filesystem::path path(file);
        const std::string folder = path.parent_path().string();
        namesByFolder[folder.empty() ? "." : folder].push_back(path.filename().string());
    }
    std::size_t removed = 0;
    for (const auto &[folder, names] : namesByFolder)
        removed += removeLeftoversIn(folder, names);
    return removed;
}

std::string toCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool appendTextFile(const std::string &name, std::string_view text) {
    Descriptor file(openCreating(name, O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!file) return false;
    // One write call per record: O_APPEND then places it whole at the end.
    const bool written = writeAll(file.get(), toCrLf(text));
    return file.close() && written;
}

bool truncateFile(const std::string &name) {
    Descriptor file(openCreating(name, O_WRONLY | O_TRUNC | O_CLOEXEC));
    return file && file.close();
}

AppendFile::AppendFile(std::string name, bool empty)
    : m_name(std::move(name)),
      m_fd(openCreating(m_name, O_WRONLY | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0))) {
}

AppendFile::~AppendFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool AppendFile::appendText(std::string_view text) {
    return m_fd >= 0 && writeAll(m_fd, toCrLf(text));
}
