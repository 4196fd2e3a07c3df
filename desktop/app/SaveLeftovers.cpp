/*
 * Collects the saved-file names each part declares and hands them to removeSaveLeftovers, only in
 * the process holding the folder's lock.
 */
#include "desktop/app/SaveLeftovers.h"

#include "desktop/app/InstanceLock.h"
#include "desktop/support/Int32File.h"

#include "platform/Files.h"
#include "proxy/SpamFlagWord.h"
#include "rating/SavedFiles.h"
#include "store/Backup.h"

std::vector<std::string> savedDataFiles() {
    std::vector<std::string> files;
    for (auto part : {storeSavedFiles, ratingSavedFiles, proxySavedFiles, desktopSavedFiles}) {
        const auto owned = part();
        files.insert(files.end(), owned.begin(), owned.end());
    }
    return files;
}

void removeLeftoversOfSaves() {
    // A lock not yet constructed, or one of this process alone (empty name), skips the cleanup.
    if (instanceLock && instanceLock->holdsFolder()) removeSaveLeftovers(savedDataFiles());
}
