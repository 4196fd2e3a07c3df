#pragma once
// The program's one exception type. Building a CError with a message is itself the logging
// step: the record goes to "ErrorLog.txt" before the constructor returns. A default CError
// (`traceLog`) serves the POP3 server as its step tracer into "testData.txt".

#include "platform/Files.h"
#include "platform/ProcessObject.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

class CError : public std::exception {
public:
    /// Empty message, date and time; writes nothing.
    CError();
    /// Composes "Error: " message " in " where "\n line " line " of file " file, stamps the
    /// local date and time and appends the record to "ErrorLog.txt".
    CError(std::string_view message, std::string_view where, int line, std::string_view file);
    /// As above with a network code between place and line: "Error: " message " in " where
    /// "\n " label code " -- " codeText "\n line " line " of file " file.
    CError(std::string_view message, std::string_view where, std::string_view label, long code,
           std::string_view codeText, int line, std::string_view file);
    /// Copies the texts; writes nothing.
    CError(const CError &) = default;
    CError &operator=(const CError &) = default;
    ~CError() override;

    /// Returns the composed message.
    const char *what() const noexcept override;
    /// Returns the local date of the stamp, "mm/dd/yy" ("" when not stamped).
    const std::string &date() const { return m_date; }
    /// Returns the local time of the stamp, "hh:mm:ss" ("" when not stamped).
    const std::string &time() const { return m_time; }

    /// Appends this error's record to "ErrorLog.txt", emptying a log larger than 1,048,576
    /// bytes first. A log that cannot be opened gets nothing, silently.
    void writeErrorLog();
    /// Appends this object's record to the named text file, then clears the message, the
    /// date and the time (also when the file could not be opened).
    void writeLog(const std::string &fileName);
    /// Empties the named file, creating it empty when it is missing.
    static void clearLog(const std::string &fileName);
    /// clearLog, then keeps the file open for this object's records to it until closeKeptLog,
    /// so that a run of records costs one open. The records to it are gathered and written
    /// by flushKeptLog (and closeKeptLog), in one write; the bytes written are the same.
    void clearAndKeepLog(const std::string &fileName);
    /// Writes the records gathered for the kept log. A thread that keeps a log calls it
    /// before it waits, so that the file holds every step it took before the wait.
    void flushKeptLog();
    void closeKeptLog();
    /// One step of the server's trace: stamps, composes "Error: " step " in " where "\n line "
    /// line " of file " file and writes it to `traceFile` with writeLog.
    void trace(std::string_view step, std::string_view where, int line, std::string_view file,
               const std::string &traceFile);

private:
    void stamp();
    /// Appends the record as it is written, its line breaks still as "\n".
    void appendRecord(std::string &out) const;

    std::string m_message;
    std::string m_time;
    std::string m_date;
    /// The log kept open by clearAndKeepLog; shared by copies, which never write to it.
    std::shared_ptr<AppendFile> m_keptLog;
    /// The records for the kept log not yet written.
    std::string m_pending;
    /// The second last stamped and its texts: a run of trace steps within one second needs
    /// the local time only once.
    std::int64_t m_stampedSecond = -1;
    std::string m_stampedTime;
    std::string m_stampedDate;
};

/// The error log's name and the size above which it is emptied before the next record.
inline constexpr const char *errorLogName = "ErrorLog.txt";
inline constexpr std::uint32_t errorLogLimit = 1'048'576;

/// Returns the size of the named file (low 32 bits) as a file search finds it, 0 when there
/// is no such file.
std::uint32_t getFileSize(const std::string &fileName);

/// Returns the last component of a source path, for the file name a CError names
/// (`sourceFileName(__FILE__)` gives "Database.cpp").
constexpr std::string_view sourceFileName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/// The file and line of a call, taken where the call is written when it is a default argument
/// (`CallSite at = CallSite::current()`), as std::source_location would; clang 14 with
/// libstdc++ 12 has no std::source_location.
struct CallSite {
    static constexpr CallSite current(const char *file = __builtin_FILE(),
                                      int line = __builtin_LINE()) noexcept {
        return CallSite{file, line};
    }
    const char *file;
    int line;
};

/// For a catch-all: the CError that stands for the exception being handled. A CError comes back
/// as it is (it has logged itself already); a plain text, a standard exception (its what()) or
/// anything else ("unknown error") becomes a new CError, which logs itself with `where` and the
/// place of the call. Call it only while an exception is being handled.
CError caughtError(std::string_view where, CallSite at = CallSite::current());

/// The top of one of the program's threads: runs `body` and lets nothing leave it. What the
/// body throws becomes caughtError(where) and goes to `ended`, which ends the thread the way a
/// CError ends it there. Returns true when the body ended by an exception. Should the report
/// itself throw (memory exhausted), that is dropped: the thread still ends in order.
template <typename Body, typename Ended>
bool runCatchingAll(std::string_view where, Body &&body, Ended &&ended,
                    CallSite at = CallSite::current()) noexcept {
    try {
        body();
        return false;
    } catch (...) {
        try {
            ended(caughtError(where, at));
        } catch (...) {
        }
        return true;
    }
}

/// The POP3 server's step tracer.
extern ProcessObject<CError> traceLog;
