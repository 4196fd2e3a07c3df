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
    // The copy is made before the generations move: a copy that fails (a full disk) leaves
    // both of them as they were. Generation 1 is a name here, not a link to follow.
    ReplacementFile copy(backupFileName(1));
    {
        // A download may be writing into the store: the lock keeps every record whole.
        std::lock_guard lock(databaseLock);
        if (!copy.copyFrom(databaseName)) return false;
    }
    if (!copy.finish()) return false;
    if (backupExists(2)) deleteFile(backupFileName(2));
    if (backupExists(1)) renameFile(backupFileName(1), backupFileName(2));
    return copy.commit();
}

std::vector<std::string> storeSavedFiles() {
    return {backupFileName(1)};
}
