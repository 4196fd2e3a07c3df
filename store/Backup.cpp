#include "store/Backup.h"

#include "platform/Files.h"
#include "store/Database.h"

#include <mutex>

ProcessObject<CArchiveFiles> archiveFiles;

namespace {

constexpr const char *databaseName = "TWIndex.twd";

} // namespace

std::string backupFileName(int generation) {
    return "backup/TWIndex" + std::to_string(generation) + ".twd";
}

bool backupExists(int generation) {
    const auto found = findFile(backupFileName(generation));
    return found && !found->isDirectory;
}

bool backupDatabase() {
    if (backupExists(2)) deleteFile(backupFileName(2));
    if (backupExists(1)) renameFile(backupFileName(1), backupFileName(2));
    // A download may be writing into the store: the lock keeps every record whole in the
    // copy, and a failed copy leaves no partial generation 1 behind.
    std::lock_guard lock(databaseLock);
    return copyWholeFile(databaseName, backupFileName(1));
}
