#pragma once
// An exclusive lock on a folder, held as a flock on it: one holder per folder across
// processes, following the folder's identity (a folder made anew under the same name is
// another lock), and dropped by the system when the holder ends, even by a crash.

#include <chrono>
#include <string>

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    /// Opens the folder. Returns false when it cannot be opened (or is open already).
    bool open(const std::string &folder);
    bool isOpen() const { return m_fd >= 0; }

    /// Tries for the lock until `limit` has passed. Returns 1 when it is held now, 0 when
    /// the time ran out (another holder), -1 when the lock failed for another reason.
    int acquire(std::chrono::milliseconds limit);
    /// Gives the lock back. Returns false when that failed.
    bool release();

private:
    int m_fd = -1;
};
