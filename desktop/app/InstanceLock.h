#pragma once
// At most one Vexlo per working folder. The lock is named after the creation time of the
// folder's "backup" sub-folder and held as an exclusive flock on that folder, so each
// installation (each "backup" folder) has its own lock, and the system drops it when the
// process ends, even by a crash.

#include "platform/FolderLock.h"
#include "platform/ProcessObject.h"

#include <chrono>
#include <string>

/// Makes the lock name "%ld+%ld" from the two signed 32-bit halves (high first) of the
/// "backup" folder's creation time as a FILETIME (100 ns units since 1601-01-01 UTC).
/// Returns true and the name when "backup" is a folder; false and an empty name otherwise,
/// after "Can't find \"backup\" sub-directory." when nothing of that name exists.
bool getBackupFolderStamp(std::string &name);

/// The name for a creation time given in seconds and nanoseconds since 1970 (the Unix epoch).
std::string backupStampName(long long seconds, unsigned nanoseconds);

class CInstanceLock {
public:
    /// Obtains the name with getBackupFolderStamp and creates the lock with it.
    CInstanceLock();
    /// A lock made from a given name, without looking at the folder (tests).
    explicit CInstanceLock(const std::string &name);
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock &) = delete;
    CInstanceLock &operator=(const CInstanceLock &) = delete;

    /// Creates the lock once. An empty name gives a lock of this process alone, which every
    /// wait obtains. Returns false when creation failed or a lock exists already.
    bool create(const std::string &name);
    /// Waits at most `limit` (1000 ms in the product) for the lock. Returns false only when
    /// the time ran out; without a lock (creation failed) it returns true at once.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
    /// Whether this process holds the lock of the "backup" folder: no other Vexlo writes in
    /// the working folder then. False for the lock of this process alone.
    bool holdsFolder() const;
    /// Gives the lock back. Returns false when there is no lock or it is not held.
    bool release();

    const std::string &name() const { return m_name; }

private:
    /// The "backup" folder that carries the lock; not open for the lock of this process
    /// alone (empty name) or when creation failed.
    FolderLock m_hSemaphore;
    bool m_created = false;
    bool m_held = false;
    std::string m_name;
};

extern ProcessObject<CInstanceLock> instanceLock;
