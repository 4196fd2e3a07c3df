#pragma once
// For tests of readers that must not block on a FIFO: should a reader wait for a writer all
// the same, the release opens the FIFOs' write ends after a limit, again and again, so that
// the reader's open returns and its read ends. The test then fails instead of hanging.

#include "tests/support/WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// Makes a FIFO (0600) of that name; returns false when it could not.
bool makeFifo(const std::string &name);

class FifoRelease {
public:
    /// Watches the named FIFOs (names as the reader opens them) from now on.
    explicit FifoRelease(std::vector<std::string> fifos,
                         std::chrono::milliseconds limit = waitLimit());
    /// finish().
    ~FifoRelease();
    FifoRelease(const FifoRelease &) = delete;
    FifoRelease &operator=(const FifoRelease &) = delete;

    /// The reads are over: stops watching. Returns true when no reader had to be freed, that
    /// is when no reader was still busy at the limit.
    bool finish();

private:
    void watch(std::chrono::milliseconds limit);

    std::vector<std::string> m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    bool m_released = false;
    std::thread m_thread;
};
