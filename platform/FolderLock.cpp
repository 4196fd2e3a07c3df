/*
 * Takes an exclusive flock on a descriptor of the folder itself; open must succeed first, and the
 * destructor's close drops any lock still held.
 */
#include "platform/FolderLock.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool FolderLock::open(const std::string &folder) {
    if (m_fd >= 0) return false;
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_fd >= 0;
}

int FolderLock::acquire(std::chrono::milliseconds limit) {
    // flock has no time-out: try, and try again in short steps until the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return 1;
        // EINTR counts as busy and is tried again; any other error, such as EBADF before open,
        // gives -1 at once.
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool FolderLock::release() {
    return m_fd >= 0 && ::flock(m_fd, LOCK_UN) == 0;
}
