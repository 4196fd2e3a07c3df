/*
 * Tests CError, which builds an error message, appends it as a CR LF record with date and time to
 * ErrorLog.txt, and can instead trace records to a named file, either written at once or kept in
 * memory until flushed. The tests also check the 1 MiB limit on the error log, logs that are
 * FIFOs, writes from two threads, and runCatchingAll and caughtError, which turn any escaping
 * exception into one logged CError. fits() matches records whose date, time and line numbers vary.
 * Every ErrorTest holds a TempWorkDir, and all files are named by relative paths.
 */
#include "store/Error.h"

#include "tests/support/FifoRelease.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

/// Returns true when `text` fits `pattern` whole: '#' stands for one digit, '+' for a run of
/// digits, '?' for any one character; every other character stands for itself.
bool fits(std::string_view text, std::string_view pattern) {
    // t is the read position in text; each pattern character consumes one or more characters from
    // it.
    std::size_t t = 0;
    for (const char p : pattern) {
        // The bound is checked before indexing, so a pattern longer than the text fails instead of
        // reading past the end.
        const auto digit = [&] { return t < text.size() && text[t] >= '0' && text[t] <= '9'; };
        // '+' is greedy with no backtracking: "+x" fits "10054x" (t moves from 0 to 5, then 'x'
        // matches), but "+5" never fits "12345", because '+' also eats the 5.
        if (p == '#' || p == '+') {
            if (!digit()) return false;
            ++t;
            while (p == '+' && digit())
                ++t;
        } else if (p == '?' ? t >= text.size() : t >= text.size() || text[t] != p) {
            return false;
        } else {
            ++t;
        }
    }
    // Unmatched text left over fails, so the whole string must fit.
    return t == text.size();
}

// One leading blank, and two blanks between date and time, as in the record line.
constexpr std::string_view stampPattern = " Date: ##/##/##  Time: ##:##:##";

class ErrorTest : public ::testing::Test {
protected:
    static std::string errorLog() { return TempWorkDir::readFile("ErrorLog.txt"); }
    /// The record of `error` as it must be on disk, its message given with CR LF breaks.
    static std::string recordBytes(const CError &error, std::string_view crLfMessage) {
        // Each record opens with one CR LF and closes with two, so consecutive records show three
        // CR LFs between them.
        return "\r\n" + std::string(crLfMessage) + "\r\n Date: " + error.date() +
               "  Time: " + error.time() + "\r\n\r\n";
    }
    TempWorkDir dir;
};

TEST_F(ErrorTest, StoreFailureRecordIsWrittenWithCrLf) {
    const CError error("Can't Open Database", "CDatabase::getEmailHeader", 42, "Database.cpp");
    // what() keeps LF breaks; only the bytes on disk use CR LF.
    EXPECT_STREQ(error.what(), "Error: Can't Open Database in CDatabase::getEmailHeader\n"
                               " line 42 of file Database.cpp");
    // Date and time come from the clock, so only their shape is checked.
    ASSERT_TRUE(fits(error.date(), "##/##/##")) << error.date();
    ASSERT_TRUE(fits(error.time(), "##:##:##")) << error.time();
    EXPECT_EQ(errorLog(), recordBytes(error, "Error: Can't Open Database in "
                                             "CDatabase::getEmailHeader\r\n"
                                             " line 42 of file Database.cpp"));
}

TEST_F(ErrorTest, WinsockFormHasTheCodeLineBetweenPlaceAndLine) {
    // Message, place, code prefix, code number, code text, line and file, in that order.
    const CError error(" In catch all ", "Midpoint::server()", "Winsock Error: ", 10054,
                       "Connection reset by peer", 7, "MidpointServer");
    // The message's own leading blank gives two blanks after the colon.
    EXPECT_STREQ(error.what(), "Error:  In catch all  in Midpoint::server()\n"
                               " Winsock Error: 10054 -- Connection reset by peer\n"
                               " line 7 of file MidpointServer");
}

TEST_F(ErrorTest, RecordsAreAppended) {
    CError("first", "a", 1, "f");
    CError("second", "b", 2, "g");
    const std::string log = errorLog();
    // Offset 0 shows that nothing is written before the first record when the log is new.
    EXPECT_EQ(log.find("\r\nError: first in a\r\n"), 0u);
    // The first record's closing pair plus the second's opening CR LF.
    EXPECT_NE(log.find("\r\n\r\n\r\nError: second in b\r\n line 2 of file g\r\n"),
              std::string::npos);
}

TEST_F(ErrorTest, LogIsEmptiedOnlyAboveTheLimit) {
    struct Case {
        const char *name;
        std::size_t size;
        bool emptied;
    };
    // The limit is 1'048'576 bytes: a log of exactly that size is kept and the record appended,
    // and one byte more empties it before the write.
    const Case cases[] = {{"at_limit_kept", 1'048'576, false},
                          {"above_limit_emptied", 1'048'577, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir::writeFile("ErrorLog.txt", std::string(c.size, 'x'));
        const CError error("full", "here", 1, "f");
        const std::string record = recordBytes(error, "Error: full in here\r\n line 1 of file f");
        const std::string log = errorLog();
        if (c.emptied) {
            EXPECT_EQ(log, record);
        } else {
            // Asserted first so that substr(c.size) stays in range.
            ASSERT_EQ(log.size(), c.size + record.size());
            EXPECT_EQ(log.substr(c.size), record);
        }
    }
}

TEST_F(ErrorTest, UnwritableLogStillGivesACompleteError) {
    std::filesystem::create_directory("ErrorLog.txt"); // cannot be opened as a file
    const CError error("lost", "here", 3, "f");
    EXPECT_STREQ(error.what(), "Error: lost in here\n line 3 of file f");
    // The stamp is still set though the record could not be written.
    EXPECT_FALSE(error.date().empty());
}

// A log that is a FIFO would hold the thread that writes the record until a reader comes (the
// interface thread, for some errors): the record is lost at once instead, as for a log that
// cannot be written, and the FIFO stays.
TEST_F(ErrorTest, LogsThatAreFifosAreNotWaitedFor) {
    ASSERT_TRUE(makeFifo("ErrorLog.txt"));
    ASSERT_TRUE(makeFifo("testData.txt"));
    FifoRelease release({"ErrorLog.txt", "testData.txt"});
    const CError error("lost", "here", 3, "f");
    EXPECT_STREQ(error.what(), "Error: lost in here\n line 3 of file f");
    // Each later call takes a different write path: an immediate trace, clearing and keeping, a
    // kept trace, closing, and a plain clear, all on a FIFO.
    CError tracer;
    tracer.trace("1", "Midpoint::server()", 10, "MidpointServer", "testData.txt");
    tracer.clearAndKeepLog("testData.txt");
    tracer.trace("2", "Midpoint::server()", 11, "MidpointServer", "testData.txt");
    tracer.closeKeptLog();
    CError::clearLog("testData.txt");
    // If any writer blocked, the release frees it, and finish() reports that instead of the test
    // hanging.
    EXPECT_TRUE(release.finish()) << "a log writer waited for a reader of the FIFO";
    EXPECT_TRUE(std::filesystem::is_fifo("ErrorLog.txt"));
    EXPECT_TRUE(std::filesystem::is_fifo("testData.txt"));
}

TEST_F(ErrorTest, CatchingRethrowingAndCopyingAddNoRecord) {
    CError kept;
    try {
        try {
            // Only this construction writes; the rethrow, the catch, the copy and the assignment
            // below add nothing.
            throw CError("once", "here", 1, "f");
        } catch (const CError &) {
            throw;
        }
    } catch (const CError &caught) {
        // kept outlives the catch so that its date and time can build the expected record.
        kept = caught;
        const CError copy(caught);
        EXPECT_STREQ(copy.what(), caught.what());
        EXPECT_EQ(copy.date(), caught.date());
        EXPECT_EQ(copy.time(), caught.time());
    }
    // Equality with one record proves that nothing else was written.
    EXPECT_EQ(errorLog(), recordBytes(kept, "Error: once in here\r\n line 1 of file f"));
}

TEST_F(ErrorTest, TraceWritesOneStepAndClearsItself) {
    CError tracer;
    tracer.trace("1", "Midpoint::server()", 10, "MidpointServer", "testData.txt");
    // After trace the tracer holds no message, date or time, so it can be reused for the next
    // step.
    EXPECT_STREQ(tracer.what(), "");
    EXPECT_TRUE(tracer.date().empty());
    EXPECT_TRUE(tracer.time().empty());
    tracer.trace("Quit 3", "Midpoint::establishComm()", 20, "MidpointServer", "testData.txt");
    const std::string trace = TempWorkDir::readFile("testData.txt");
    const std::string twoRecords =
        "\r\nError: 1 in Midpoint::server()\r\n line 10 of file MidpointServer\r\n" +
        std::string(stampPattern) +
        "\r\n\r\n"
        "\r\nError: Quit 3 in Midpoint::establishComm()\r\n line 20 of file MidpointServer\r\n" +
        std::string(stampPattern) + "\r\n\r\n";
    EXPECT_TRUE(fits(trace, twoRecords)) << trace;
    // Trace records go only to the named file, never to the error log.
    EXPECT_FALSE(std::filesystem::exists("ErrorLog.txt"));
}

// A kept log gathers its records and writes them when told (before its thread waits), the
// same bytes as one write per record; the next clearAndKeepLog writes what was left first.
TEST_F(ErrorTest, KeptTraceIsWrittenAtEachFlushWithTheSameBytes) {
    TempWorkDir::writeFile("testData.txt", "last pass");
    CError tracer;
    tracer.clearAndKeepLog("testData.txt");
    tracer.trace("1", "Midpoint::server()", 10, "MidpointServer", "testData.txt");
    tracer.trace("Quit 3", "Midpoint::establishComm()", 20, "MidpointServer", "testData.txt");
    EXPECT_STREQ(tracer.what(), "");
    EXPECT_TRUE(tracer.date().empty());
    // clearAndKeepLog emptied the old "last pass" content, and the two records wait in memory
    // until the flush.
    EXPECT_EQ(TempWorkDir::readFile("testData.txt"), "") << "emptied, nothing written yet";
    tracer.flushKeptLog();
    const std::string first =
        "\r\nError: 1 in Midpoint::server()\r\n line 10 of file MidpointServer\r\n" +
        std::string(stampPattern) + "\r\n\r\n";
    const std::string second =
        "\r\nError: Quit 3 in Midpoint::establishComm()\r\n line 20 of file MidpointServer\r\n" +
        std::string(stampPattern) + "\r\n\r\n";
    EXPECT_TRUE(fits(TempWorkDir::readFile("testData.txt"), first + second))
        << TempWorkDir::readFile("testData.txt");
    tracer.trace("1", "Midpoint::server()", 10, "MidpointServer", "testData.txt");
    // closeKeptLog writes the pending record before it stops keeping.
    tracer.closeKeptLog();
    EXPECT_TRUE(fits(TempWorkDir::readFile("testData.txt"), first + second + first))
        << TempWorkDir::readFile("testData.txt");
    // Without a kept log each record is written at once.
    tracer.trace("1", "Midpoint::server()", 10, "MidpointServer", "testData.txt");
    EXPECT_TRUE(fits(TempWorkDir::readFile("testData.txt"), first + second + first + first));
}

TEST_F(ErrorTest, ClearLogEmptiesOrCreates) {
    TempWorkDir::writeFile("testData.txt", "old steps");
    CError::clearLog("testData.txt");
    // A missing file is created empty.
    CError::clearLog("fresh.txt");
    EXPECT_EQ(std::filesystem::file_size("testData.txt"), 0u);
    ASSERT_TRUE(std::filesystem::exists("fresh.txt"));
    EXPECT_EQ(std::filesystem::file_size("fresh.txt"), 0u);
}

TEST_F(ErrorTest, GetFileSizeOfMissingFileIsZero) {
    // A missing file reads as size 0, not as a failure.
    EXPECT_EQ(getFileSize("nothing.txt"), 0u);
    TempWorkDir::writeFile("five.txt", "12345");
    EXPECT_EQ(getFileSize("five.txt"), 5u);
}

TEST_F(ErrorTest, RecordsOfTwoThreadsNeverInterleave) {
    // 200 long records per thread give the writes many chances to overlap if they are not
    // serialised.
    constexpr int perThread = 200;
    const std::string longText(300, 'a');
    auto writer = [&](char tag) {
        for (int i = 0; i < perThread; ++i)
            CError(std::string(1, tag) + longText, "here", i, "f");
    };
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');
    first.join();
    second.join();
    const std::string record =
        "\r\nError: ?" + longText + " in here\r\n line + of file f\r\n" + std::string(stampPattern);
    const std::string log = errorLog();
    int records[2] = {0, 0};
    std::size_t start = 0;
    // Each piece runs from a record's opening CR LF to its closing pair; start moves past the 4
    // bytes of that pair.
    for (std::size_t end; (end = log.find("\r\n\r\n", start)) != std::string::npos;
         start = end + 4) {
        const std::string_view one(log.data() + start, end - start);
        ASSERT_TRUE(fits(one, record)) << "torn record at " << start;
        // Index 9 is the tag: 2 bytes of CR LF plus the 7 of "Error: ". records[0] counts A and
        // records[1] counts B.
        ++records[one[9] == 'B'];
    }
    // start reaching the end shows that no torn tail is left after the last record.
    EXPECT_EQ(start, log.size());
    EXPECT_EQ(records[0], perThread);
    EXPECT_EQ(records[1], perThread);
}

struct EscapeCase {
    const char *name;
    std::function<void()> body;
    /// The message the thread's end is handed, as a pattern of fits(); "" when none.
    const char *handedOn;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const EscapeCase &c, std::ostream *os) {
    *os << c.name;
}

class ThreadTop : public ErrorTest, public ::testing::WithParamInterface<EscapeCase> {};

// Whatever the body throws reaches the thread's end as one CError, and the log holds it once.
TEST_P(ThreadTop, HandsOnOneLoggedCError) {
    std::vector<std::string> ended;
    // Returns true when the body threw; the third argument receives the CError built from what
    // escaped.
    const bool failed =
        runCatchingAll("threadTop()", GetParam().body,
                       [&ended](const CError &error) { ended.emplace_back(error.what()); });
    const std::string_view handedOn = GetParam().handedOn;
    EXPECT_EQ(failed, !handedOn.empty());
    if (handedOn.empty()) {
        EXPECT_TRUE(ended.empty());
        EXPECT_EQ(errorLog(), "");
        return;
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(fits(ended[0], handedOn)) << ended[0];
    std::string record = ended[0];
    // The message has one LF, which becomes CR LF to match the bytes on disk.
    record.replace(record.find('\n'), 1, "\r\n");
    const std::string log = errorLog();
    EXPECT_NE(log.find(record), std::string::npos) << log;
    // The record was found above, so equal first and last positions mean exactly one record; for
    // the "cerror" case this shows the CError is not logged a second time.
    EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one record: " << log;
}

// Standard exceptions give their what() text, a thrown string literal its text, and anything else
// "unknown error"; the line is the one of the runCatchingAll call in this file, with the directory
// stripped from the file name.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ThreadTop,
    ::testing::Values(
        EscapeCase{"nothing", [] {}, ""},
        // Logged when it was built; handed on as it is.
        EscapeCase{"cerror", [] { throw CError("once", "here", 1, "f"); },
                   "Error: once in here\n line 1 of file f"},
        EscapeCase{"memory", [] { throw std::bad_alloc(); },
                   "Error: std::bad_alloc in threadTop()\n line + of file ErrorTest.cpp"},
        EscapeCase{"standard", [] { throw std::runtime_error("socket gone"); },
                   "Error: socket gone in threadTop()\n line + of file ErrorTest.cpp"},
        EscapeCase{"plain_text", [] { throw "Accept error"; },
                   "Error: Accept error in threadTop()\n line + of file ErrorTest.cpp"},
        EscapeCase{"anything_else", [] { throw 42; },
                   "Error: unknown error in threadTop()\n line + of file ErrorTest.cpp"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ErrorTest, ThreadTopSurvivesAReportThatFailsItself) {
    // An exception thrown by the report callback does not escape, and the body's error is still
    // logged.
    EXPECT_TRUE(runCatchingAll(
        "threadTop()", [] { throw std::bad_alloc(); },
        [](const CError &) { throw std::bad_alloc(); }));
    EXPECT_NE(errorLog().find("std::bad_alloc in threadTop()"), std::string::npos);
}

// The place in the record is the line of the call, not one inside the helpers.
TEST_F(ErrorTest, CaughtErrorNamesTheLineOfItsCall) {
    std::string caught;
    int line = 0;
    try {
        throw 42;
    } catch (...) {
        // The next line holds the caughtError call, so a match shows that the call site's line is
        // recorded.
        line = __LINE__ + 1;
        caught = caughtError("here").what();
    }
    EXPECT_EQ(caught, "Error: unknown error in here\n line " + std::to_string(line) +
                          " of file ErrorTest.cpp");

    std::string ended;
    // For a call spread over several lines, the expected line is the one with runCatchingAll's
    // name.
    line = __LINE__ + 1;
    runCatchingAll(
        "top", [] { throw 42; }, [&](const CError &error) { ended = error.what(); });
    EXPECT_EQ(ended, "Error: unknown error in top\n line " + std::to_string(line) +
                         " of file ErrorTest.cpp");
}

TEST(SourceFileName, KeepsTheLastComponent) {
    // Everything up to the last '/' is dropped, and a bare name is left as it is.
    EXPECT_EQ(sourceFileName("/work/main/store/Database.cpp"), "Database.cpp");
    EXPECT_EQ(sourceFileName("Database.cpp"), "Database.cpp");
}

} // namespace
