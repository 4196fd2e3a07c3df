#pragma once
// Two generations of copies of "TWIndex.twd" in the "backup" sub-folder, made by the
// "Backup Database" command: "backup/TWIndex1.twd" (newest) and "backup/TWIndex2.twd".

#include "platform/ProcessObject.h"

#include <string>
#include <vector>

/// Returns the name of a generation's file, "backup/TWIndex<n>.twd".
std::string backupFileName(int generation);
/// Returns true when the backup of generation `generation` (1 or 2) exists.
bool backupExists(int generation);
/// Copies the database beside generation 1 (a consistent image, taken under the database
/// lock), then deletes generation 2, renames generation 1 to 2 and puts the copy in as
/// generation 1. A failed copy changes neither generation. Returns whether the copy is in
/// place.
bool backupDatabase();

/// The files of the store that are saved whole through a temporary file beside them:
/// generation 1 (the database itself is written in place).
std::vector<std::string> storeSavedFiles();

/// The archive of backups holds no state of its own; it is one of the process-wide objects
/// of the start-up order.
class CArchiveFiles {};
extern ProcessObject<CArchiveFiles> archiveFiles;
