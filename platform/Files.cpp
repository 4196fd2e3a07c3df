#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace {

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

bool replaceFile(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool deleteFile(const std::string &name) {
    return ::unlink(name.c_str()) == 0;
}

bool createDirectory(const std::string &name) {
    return ::mkdir(name.c_str(), 0777) == 0;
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

/// Flushes the folder that holds `name`, so that a rename into it survives a power cut.
void syncFolderOf(const std::string &name) {
    const auto folder = std::filesystem::path(name).parent_path();
    Descriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

} // namespace

std::optional<std::vector<std::uint8_t>> readFileHead(const std::string &name, std::size_t limit) {
    Descriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    return readUpTo(file.get(), limit, static_cast<std::size_t>(info.st_size));
}

namespace {

/// Puts a file filled by `fill` (given the open descriptor) in place of `name` in one rename,
/// after flushing it; on any failure the temporary file goes and `name` stays as it was.
template <typename Fill> bool replaceWhole(const std::string &name, Fill fill) {
    const std::string temporary = temporarySibling(name);
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) return false;
    const bool written = fill(file.get()) && ::fsync(file.get()) == 0;
    if (!file.close() || !written || !replaceFile(temporary, name)) {
        deleteFile(temporary);
        return false;
    }
    // The new file is in place; a folder that cannot be flushed only risks it on a power cut.
    syncFolderOf(name);
    return true;
}

} // namespace

bool writeWholeFile(const std::string &name, std::span<const std::uint8_t> bytes) {
    return replaceWhole(name, [bytes](int fd) {
        return writeAll(
            fd, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    });
}

bool copyWholeFile(const std::string &from, const std::string &to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return replaceWhole(to, [&source](int fd) {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(source.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n == 0;
            if (!writeAll(fd, std::string_view(chunk, static_cast<std::size_t>(n)))) return false;
        }
    });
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
    Descriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!file) return false;
    // One write call per record: O_APPEND then places it whole at the end.
    const bool written = writeAll(file.get(), toCrLf(text));
    return file.close() && written;
}

bool truncateFile(const std::string &name) {
    Descriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return file && file.close();
}

AppendFile::AppendFile(std::string name, bool empty)
    : m_name(std::move(name)),
      m_fd(::open(m_name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0),
                  0666)) {
}

AppendFile::~AppendFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool AppendFile::appendText(std::string_view text) {
    return m_fd >= 0 && writeAll(m_fd, toCrLf(text));
}
