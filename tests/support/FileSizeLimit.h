#pragma once
// A file system that refuses writes beyond an offset, for the life of a scope: the process's
// file-size limit. A write at or past the limit fails (EFBIG) for every user, root included,
// while the file's lower part stays writable; reads are not limited. SIGXFSZ, which such a
// write also raises, is ignored meanwhile.

#include <csignal>
#include <cstdint>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit reduced = m_previous;
        reduced.rlim_cur = static_cast<rlim_t>(limit);
        ::setrlimit(RLIMIT_FSIZE, &reduced);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
};
