#include "store/Backup.h"

#include "platform/Files.h"
#include "store/Database.h"

#include <cerrno>
#include <mutex>
#include <optional>

ProcessObject<CArchiveFiles> archiveFiles;

namespace {

constexpr const char *databaseName = "TWIndex.twd";

/// Copies the database into `copy` and flushes it to the disk.
bool copyDatabase(ReplacementFile &copy) {
    {
        // A download may be writing into the store: the lock keeps every record whole.
        std::lock_guard lock(databaseLock);
        if (!copy.copyFrom(databaseName)) return false;
    }
    return copy.finish();
}

bool outOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

} // namespace

std::string backupFileName(int generation) {
    return "backup/TWIndex" + std::to_string(generation) + ".twd";
}

bool backupExists(int generation) {
    const auto found = findFile(backupFileName(generation));
    return found && !found->isDirectory;
}

bool backupDatabase(int &error, const std::function<void()> &afterStep) {
    const auto step = [&afterStep] {
        if (afterStep) afterStep();
    };
    const std::string newest = backupFileName(1);
    const std::string older = backupFileName(2);
    // The copy is made before the generations move: a copy that fails leaves generation 1 as
    // it was. Generation 1 is a name here, not a link to follow.
    std::optional<ReplacementFile> copy(std::in_place, newest);
    bool copied = copyDatabase(*copy);
    step();
    if (!copied && outOfRoom(copy->error()) && backupExists(2)) {
        // Room for one copy beside generation 1: generation 2 makes way for it.
        copy.reset();
        deleteFile(older);
        step();
        copy.emplace(newest);
        copied = copyDatabase(*copy);
        step();
    }
    error = copy->error();
    if (!copied) return false;
    if (backupExists(2)) deleteFile(older);
    step();
    // Generation 1 keeps its name until the copy replaces it: a crash before that loses only
    // the copy's temporary file, which the next start removes. A file system without hard
    // links moves it instead.
    if (backupExists(1) && !linkFile(newest, older)) renameFile(newest, older);
    step();
    const bool committed = copy->commit();
    error = copy->error();
    step();
    return committed;
}

bool backupDatabase() {
    int error = 0;
    return backupDatabase(error);
}

std::vector<std::string> storeSavedFiles() {
    return {backupFileName(1)};
}
