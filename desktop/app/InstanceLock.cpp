#include "desktop/app/InstanceLock.h"

#include "desktop/dialogs/MessageBox.h"

#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

ProcessObject<CInstanceLock> instanceLock;

namespace {

constexpr char kBackupFolder[] = "backup";

/// The birth time of the folder, or its change time where the file system keeps no birth.
bool folderCreationTime(const char *path, long long &seconds, unsigned &nanoseconds) {
    struct statx info {};
    if (statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_TYPE, &info) != 0) return false;
    const auto &time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    seconds = time.tv_sec;
    nanoseconds = time.tv_nsec;
    return true;
}

} // namespace

std::string backupStampName(long long seconds, unsigned nanoseconds) {
    // FILETIME counts 100 ns units from 1601; 11644473600 s lie between 1601 and 1970.
    constexpr long long kEpochDifference = 11'644'473'600LL;
    const auto fileTime =
        static_cast<std::uint64_t>((seconds + kEpochDifference) * 10'000'000LL + nanoseconds / 100);
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(fileTime >> 32));
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(fileTime));
    char text[32];
    std::snprintf(text, sizeof text, "%ld+%ld", static_cast<long>(high), static_cast<long>(low));
    return text;
}

bool getBackupFolderStamp(std::string &name) {
    name.clear();
    struct stat entry {};
    if (lstat(kBackupFolder, &entry) != 0) {
        afxMessageBox(QStringLiteral("Can't find \"backup\" sub-directory."));
        return false;
    }
    long long seconds = 0;
    unsigned nanoseconds = 0;
    if (!S_ISDIR(entry.st_mode) || !folderCreationTime(kBackupFolder, seconds, nanoseconds))
        return false;
    name = backupStampName(seconds, nanoseconds);
    return true;
}

CInstanceLock::CInstanceLock() {
    std::string name;
    getBackupFolderStamp(name);
    create(name);
}

CInstanceLock::CInstanceLock(const std::string &name) {
    create(name);
}

CInstanceLock::~CInstanceLock() = default;

bool CInstanceLock::create(const std::string &name) {
    if (m_created) return false;
    m_created = true;
    m_name = name;
    // An empty name gives a lock of this process alone.
    return name.empty() || m_hSemaphore.open(kBackupFolder);
}

bool CInstanceLock::wait(std::chrono::milliseconds limit) {
    if (m_held) return false; // a count-1 semaphore taken already: the second wait times out
    if (!m_hSemaphore.isOpen()) {
        // No lock to take (creation failed, or a lock of this process alone).
        if (m_created && m_name.empty()) m_held = true;
        return true;
    }
    const int got = m_hSemaphore.acquire(limit);
    if (got == 0) return false;
    // A failure that is no time-out lets the instance run.
    m_held = got == 1;
    return true;
}

bool CInstanceLock::holdsFolder() const {
    return m_held && m_hSemaphore.isOpen();
}

bool CInstanceLock::release() {
    if (!m_held) return false;
    if (m_hSemaphore.isOpen() && !m_hSemaphore.release()) return false;
    m_held = false;
    return true;
}
