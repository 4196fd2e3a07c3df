#pragma once
// The process's umask set for a test's while, and the mode bits of what it made: a file or
// folder the program creates must be the user's alone whatever the umask.

#include <filesystem>
#include <sys/stat.h>

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

/// The permission bits of a file or folder (of a link's target); 0 when there is none.
inline unsigned permissionsOf(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}
