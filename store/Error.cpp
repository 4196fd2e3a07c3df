/*
 * Builds CError records and writes them to text logs. Each message constructor stamps the local
 * date and time, composes the message and appends one record to the error log under a mutex,
 * emptying that log first when it has grown past errorLogLimit. Trace steps go instead through
 * writeLog. There, records for a log kept open by clearAndKeepLog are gathered in m_pending until
 * a flush. Any other file is opened and appended to once per record. writeLog then clears the
 * texts for the next step. stamp caches the texts of the last second it saw. caughtError rethrows
 * the active exception so that any thrown value becomes a CError.
 */
#include "store/Error.h"

#include "platform/Files.h"
#include "platform/LocalTime.h"

#include <cstdio>
#include <mutex>

ProcessObject<CError> traceLog;

namespace {

/// Keeps the size check and the append of one record together, so records of two threads
/// never interleave and the log is never emptied under another thread's record.
std::mutex errorLogMutex;

/// The most that a kept log gathers before it is written.
constexpr std::size_t kKeptLogBuffer = 64 * 1024;

// Formats three numbers as zero-padded two-digit fields joined by `separator`: (3, '/', 7, 9)
// gives "03/07/09" and (14, ':', 5, 0) gives "14:05:00".
std::string twoDigits(int a, char separator, int b, int c) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a, separator, b, separator, c);
    return text;
}

} // namespace

CError::CError() = default;
CError::~CError() = default;

CError::CError(std::string_view message, std::string_view where, int line, std::string_view file) {
    stamp();
    m_message.append("Error: ").append(message).append(" in ").append(where);
    m_message.append("\n line ").append(std::to_string(line)).append(" of file ").append(file);
    writeErrorLog();
}

CError::CError(std::string_view message, std::string_view where, std::string_view label, long code,
               std::string_view codeText, int line, std::string_view file) {
    stamp();
    m_message.append("Error: ").append(message).append(" in ").append(where);
    m_message.append("\n ").append(label).append(std::to_string(code)).append(" -- ");
    m_message.append(codeText);
    m_message.append("\n line ").append(std::to_string(line)).append(" of file ").append(file);
    writeErrorLog();
}

// The bare rethrow lets the catch clauses sort the active exception by type. A CError comes back
// as a copy, with no second write to the log. Every other kind builds a new CError, whose
// constructor logs it with `where` and the call's file and line.
CError caughtError(std::string_view where, CallSite at) {
    const int line = at.line;
    const std::string_view file = sourceFileName(at.file);
    try {
        throw;
    } catch (const CError &error) {
        return error;
    } catch (const char *text) {
        return CError(text, where, line, file);
    } catch (const std::exception &error) {
        return CError(error.what(), where, line, file);
    } catch (...) {
        return CError("unknown error", where, line, file);
    }
}

const char *CError::what() const noexcept {
    return m_message.c_str();
}

// localTime is called only when the second differs from the last one stamped. m_stampedSecond
// starts at -1, so the first stamp always formats. m_date and m_time get copies of the cached
// texts, so writeLog can clear them after each trace record while the cache stays.
void CError::stamp() {
    const std::time_t second = currentTime();
    if (second != m_stampedSecond) {
        const LocalTime now = localTime(second);
        // year % 100 keeps the last two digits of the year, so the date stays in the mm/dd/yy
        // form.
        m_stampedDate = twoDigits(now.month, '/', now.day, now.year % 100);
        m_stampedTime = twoDigits(now.hour, ':', now.minute, now.second);
        m_stampedSecond = second;
    }
    m_date = m_stampedDate;
    m_time = m_stampedTime;
}

// Each record starts with a line break and ends with two, so consecutive records in a log are
// parted by empty lines.
void CError::appendRecord(std::string &out) const {
    out.append("\n").append(m_message).append("\n Date: ").append(m_date);
    out.append("  Time: ").append(m_time).append("\n\n");
}

void CError::writeErrorLog() {
    std::lock_guard lock(errorLogMutex);
    // The size is checked before the append, so the log can grow past errorLogLimit by one record;
    // it is emptied only on the next call.
    if (getFileSize(errorLogName) > errorLogLimit) clearLog(errorLogName);
    std::string record;
    appendRecord(record);
    appendTextFile(errorLogName, record); // a log that cannot be written loses the record
}

void CError::writeLog(const std::string &fileName) {
    // Only a name equal to the kept log's goes to the buffer. A record for any other file is
    // written at once, even while a log is kept.
    if (m_keptLog && m_keptLog->name() == fileName) {
        appendRecord(m_pending);
        // A long run without a wait is written in parts.
        if (m_pending.size() >= kKeptLogBuffer) flushKeptLog();
    } else {
        std::string record;
        appendRecord(record);
        appendTextFile(fileName, record);
    }
    m_message.clear();
    m_time.clear();
    m_date.clear();
}

void CError::clearLog(const std::string &fileName) {
    truncateFile(fileName);
}

// closeKeptLog first writes the records still gathered for any earlier kept log, so switching to
// another file loses none of them.
void CError::clearAndKeepLog(const std::string &fileName) {
    closeKeptLog();
    m_keptLog = std::make_shared<AppendFile>(fileName, true);
}

// m_pending is cleared after the write even when no kept log is held, so gathered text is never
// written twice.
void CError::flushKeptLog() {
    if (m_pending.empty()) return;
    if (m_keptLog) m_keptLog->appendText(m_pending);
    m_pending.clear();
}

void CError::closeKeptLog() {
    flushKeptLog();
    m_keptLog.reset();
}

// assign, unlike the constructors' append, replaces any message left over. The record then goes
// through writeLog, which may only buffer it.
void CError::trace(std::string_view step, std::string_view where, int line, std::string_view file,
                   const std::string &traceFile) {
    stamp();
    m_message.assign("Error: ").append(step).append(" in ").append(where);
    m_message.append("\n line ").append(std::to_string(line)).append(" of file ").append(file);
    writeLog(traceFile);
}

// The size found is narrowed to 32 bits: a file of 2^32 + 10 bytes reports 10.
std::uint32_t getFileSize(const std::string &fileName) {
    const auto found = findFile(fileName);
    return found ? static_cast<std::uint32_t>(found->size) : 0;
}
