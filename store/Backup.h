#pragma once
// Two generations of copies of "TWIndex.twd" in the "backup" sub-folder, made by the
// "Backup Database" command: "backup/TWIndex1.twd" (newest) and "backup/TWIndex2.twd".

#include "platform/ProcessObject.h"

#include <functional>
#include <string>
#include <vector>

/// Returns the name of a generation's file, "backup/TWIndex<n>.twd".
std::string backupFileName(int generation);
/// Returns true when the backup of generation `generation` (1 or 2) exists.
bool backupExists(int generation);
/// Copies the database beside generation 1 (a consistent image, taken under the database
/// lock); when the disk has no room for it and generation 2 exists, generation 2 makes way
/// and the copy is tried once more. Once the copy is whole, generation 2 goes, generation 1
/// becomes generation 2 (a second name for it, where the file system has them) and the copy
/// is put in as generation 1, so that at every instant "backup/TWIndex1.twd" holds a whole
/// copy once one was made. A failed copy leaves generation 1 as it was. Returns whether the
/// copy is in place; `error` is then 0, otherwise the error number of the step that failed
/// (ENOSPC for a full disk). `afterStep` runs after each step that may change the "backup"
/// folder: at each instant that a crash could end the backup.
bool backupDatabase(int &error, const std::function<void()> &afterStep = {});
/// The same, for a caller that needs only whether the copy is in place.
bool backupDatabase();

/// The files of the store that are saved whole through a temporary file beside them:
/// generation 1 (the database itself is written in place).
std::vector<std::string> storeSavedFiles();

/// The archive of backups holds no state of its own; it is one of the process-wide objects
/// of the start-up order.
class CArchiveFiles {};
extern ProcessObject<CArchiveFiles> archiveFiles;
