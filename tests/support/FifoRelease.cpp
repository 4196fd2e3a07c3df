#include "tests/support/FifoRelease.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool makeFifo(const std::string &name) {
    return ::mkfifo(name.c_str(), 0600) == 0;
}

bool NoRegularFile::make(const std::string &path) const {
    if (fifo) return makeFifo(path);
    std::error_code error;
    std::filesystem::create_symlink("/dev/zero", path, error);
    return !error;
}

const NoRegularFile kNoRegularFiles[2] = {{"fifo", "a FIFO", true},
                                          {"link_to_dev_zero", "a character device", false}};

FifoRelease::FifoRelease(std::vector<std::string> fifos, std::chrono::milliseconds limit)
    : m_fifos(std::move(fifos)), m_thread([this, limit] { watch(limit); }) {
}

FifoRelease::~FifoRelease() {
    finish();
}

bool FifoRelease::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return !m_released;
}

void FifoRelease::watch(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (m_changed.wait_for(lock, limit, [this] { return m_finished; })) return;
    m_released = true;
    // Held to the end: a writer freed by a read end that closes meanwhile would die of SIGPIPE.
    std::vector<int> readEnds;
    for (const std::string &fifo : m_fifos) {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) readEnds.push_back(fd);
    }
    // A reader opens again after each release (a store opens its file once per operation):
    // every open that waits is freed until the test is over.
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_finished; })) {
        for (const std::string &fifo : m_fifos) {
            // Without a reader waiting, this frees nobody; the write end closes at once, so
            // that a freed reader reads to an end.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    for (const int fd : readEnds)
        ::close(fd);
}
