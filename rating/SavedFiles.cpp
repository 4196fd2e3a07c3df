/*
 * Gathers the names of the rating's four whole-saved files into one list.
 */
#include "rating/SavedFiles.h"

#include "rating/BayesFilter.h"
#include "rating/FilterSchedule.h"
#include "rating/PhraseList.h"

std::vector<std::string> ratingSavedFiles() {
    return {whiteListFileName, blackListFileName, modelFileName, scheduleFileName};
}
