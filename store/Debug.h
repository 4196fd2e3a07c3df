#pragma once
// The debug log "TestThis.txt": emptied at every start and never written to. Being able to
// create it is a condition of starting at all.

#include "platform/ProcessObject.h"

#include <fstream>
#include <ios>
#include <string>

class CDebugLog {
public:
    /// Opens the named file for output with `mode` when it is (or is made) a regular file, then
    /// openLogFile().
    CDebugLog(const std::string &fileName, std::ios::openmode mode);
    /// Closes the stream.
    ~CDebugLog();
    CDebugLog(const CDebugLog &) = delete;
    CDebugLog &operator=(const CDebugLog &) = delete;
    /// Ends the process at once with exit code 0 when the stream did not open, after saying
    /// so on the standard output.
    void openLogFile();

private:
    std::ofstream m_stream;
};

/// The name and mode the process-wide debug log is constructed with.
inline constexpr const char *debugLogName = "TestThis.txt";
inline constexpr std::ios::openmode debugLogMode = std::ios::out | std::ios::trunc;

extern ProcessObject<CDebugLog> debugLog;
