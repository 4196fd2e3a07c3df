#pragma once
// The start step that removes what saves ended by a crash left in the working folder: the
// temporary file beside a data file that the save had not yet renamed over it.

#include <string>
#include <vector>

/// Every file of the program that is saved whole through a temporary file beside it, as the
/// parts that own them list them.
std::vector<std::string> savedDataFiles();

/// Deletes the temporary files that crashed saves of savedDataFiles() left, and nothing else:
/// a file of the user's that happens to end in ".tmp" stays. Only the holder of the folder's
/// lock does this, before anything is saved: no other Vexlo writes in the folder then.
void removeLeftoversOfSaves();
