#include "store/Backup.h"

#include "platform/Files.h"
#include "store/Database.h"

#include <mutex>

ProcessObject<CArchiveFiles> archiveFiles;

namespace {

constexpr const char *databaseName = "TWIndex.twd";
constexpr const char *partialCopyName = "backup/TWIndex1.twd.part";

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
    // copy. The copy goes to a temporary name first, so a failed copy never leaves a partial
    // generation 1 behind.
    std::lock_guard lock(databaseLock);
    if (!copyFile(databaseName, partialCopyName, false)) {
        deleteFile(partialCopyName);
        return false;
    }
    if (!replaceFile(partialCopyName, backupFileName(1))) {
        deleteFile(partialCopyName);
        return false;
    }
    return true;
}
