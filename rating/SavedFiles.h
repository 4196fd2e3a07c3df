#pragma once
// The rating's data files that are saved whole, through a temporary file beside each. A new
// file of the rating that is saved so belongs in this list: the start removes what saves
// ended by a crash left beside these files, and only beside these.

#include <string>
#include <vector>

/// The phrase lists, the model and the filter-build schedule.
std::vector<std::string> ratingSavedFiles();
