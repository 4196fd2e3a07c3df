#include "store/Debug.h"

#include "platform/Files.h"
#include "platform/ProcessExit.h"

#include <cstdio>

ProcessObject<CDebugLog> debugLog;

CDebugLog::CDebugLog(const std::string &fileName, std::ios::openmode mode) {
    // A stream creates its file under the umask: made first, the file is the user's alone. A
    // stream would also wait for ever on a FIFO of that name: only a regular file is opened.
    if (createFileIfMissing(fileName)) m_stream.open(fileName, mode);
    openLogFile();
}

// Out of line, so that holders of the log (ProcessObject) need not inline the stream.
CDebugLog::~CDebugLog() = default;

void CDebugLog::openLogFile() {
    if (m_stream.is_open()) return;
    std::fputs("*Error in debug, openLogFile(): \n--Can't Open File\n", stdout);
    std::fflush(stdout);
    // Before any window exists: the process ends without a word to the user.
    endProcess(0);
}
