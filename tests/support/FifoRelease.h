#pragma once
// For tests of readers and writers that must not block on a FIFO: should a reader wait for a
// writer all the same, the release opens the FIFOs' write ends after a limit, again and again,
// so that the reader's open returns and its read ends; should a writer wait for a reader, it
// opens and holds their read ends, so that the writer's open returns and its write (a short
// one) goes into the pipe. The test then fails instead of hanging.

#include "tests/support/WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// Makes a FIFO (0600) of that name; returns false when it could not.
bool makeFifo(const std::string &name);

/// A kind of thing that may stand at a data file's name and is no regular file.
struct NoRegularFile {
    const char *name;  ///< of the test case
    const char *found; ///< what the notes call it: "a FIFO", "a character device"
    bool fifo;         ///< a FIFO, else a link to /dev/zero
    /// Puts one at `path`; returns false when it could not.
    bool make(const std::string &path) const;
};

/// A FIFO, and a link to /dev/zero.
extern const NoRegularFile kNoRegularFiles[2];

class FifoRelease {
public:
    /// Watches the named FIFOs (names as the reader or writer opens them) from now on.
    explicit FifoRelease(std::vector<std::string> fifos,
                         std::chrono::milliseconds limit = waitLimit());
    /// finish().
    ~FifoRelease();
    FifoRelease(const FifoRelease &) = delete;
    FifoRelease &operator=(const FifoRelease &) = delete;

    /// The reads and writes are over: stops watching and closes the read ends it held. Returns
    /// true when nobody had to be freed, that is when no reader or writer was still busy at the
    /// limit.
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
