// The small switch files "laccpt.bin" and "Anim.bin", against bytes written here.

#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/frame/MainFrm.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/BytesRead.h"
#include "tests/support/FifoRelease.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempWorkDir.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A table row: `bytes` go into both switch files, and `acceptState` and `animate` are what the two
// readers must then return.
struct FileCase {
    const char *name;
    std::optional<std::string> bytes; // nothing: no file
    int acceptState;
    bool animate;
};

void PrintTo(const FileCase &c, std::ostream *os) {
    *os << c.name;
}

// The same bytes feed both readers, and their expectations differ. A one-byte file reads as accept
// 0 yet animate on. A file with its high byte set reads as the whole 32-bit accept value but
// animate off.
const FileCase kFileCases[] = {
    {"missing", std::nullopt, 0, false},
    {"empty", std::string(), 0, false},
    {"accepted", std::string("\x64\x00\x00\x00", 4), 100, false},
    {"declined", std::string("\xFF\xFF\xFF\xFF", 4), -1, false},
    {"one", std::string("\x01\x00\x00\x00", 4), 1, true},
    {"one_short", std::string("\x01", 1), 0, true},
    {"longer_file", std::string("\x01\x00\x00\x00\x09", 5), 1, true},
    {"high_byte_set", std::string("\x01\x00\x00\x01", 4), 0x01000001, false},
};

class SwitchFileCases : public ::testing::TestWithParam<FileCase> {
protected:
    // Each instance gets its own TempWorkDir, so the files written for one row never reach the
    // next.
    TempWorkDir dir;
};

TEST_P(SwitchFileCases, ReadAsTheirSwitches) {
    const FileCase &c = GetParam();
    // With no bytes no file is written, so the "missing" row checks what the readers return when
    // neither file exists.
    if (c.bytes) {
        TempWorkDir::writeFile("laccpt.bin", *c.bytes);
        TempWorkDir::writeFile("Anim.bin", *c.bytes);
    }
    EXPECT_EQ(getAcceptState(), c.acceptState);
    EXPECT_EQ(getAnimateState(), c.animate);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchFileCases, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SwitchFiles, AreWrittenWholeLittleEndian) {
    TempWorkDir dir;
    // The 15 leftover bytes show that a save replaces the whole file rather than overwriting only
    // its first four bytes.
    TempWorkDir::writeFile("laccpt.bin", "left over bytes");
    setAcceptState(100);
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\x64\x00\x00\x00", 4));
    setAcceptState(-1);
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_TRUE(setAnimateState(true));
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_TRUE(setAnimateState(false));
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string(4, '\0'));
}

TEST(SwitchFiles, UnwritableFileReportsFailure) {
    TempWorkDir dir;
    // A directory in each file's place makes every open for writing fail.
    std::filesystem::create_directory("Anim.bin");
    std::filesystem::create_directory("laccpt.bin");
    EXPECT_FALSE(setAnimateState(true));
    setAcceptState(100); // silently not recorded
    // Reading back gives 0, the missing-file value, because the directory stands where the file
    // would be.
    EXPECT_EQ(getAcceptState(), 0);
}

TEST(SwitchFiles, GrownFilesAreReadOnlyAsFarAsTheirSwitch) {
    TempWorkDir dir;
    for (const char *name : {"laccpt.bin", "Anim.bin"}) {
        TempWorkDir::writeFile(name, std::string("\x64\x00\x00\x00", 4));
        // Each file grows to 16 MiB beyond its four meaningful bytes.
        std::filesystem::resize_file(name, 16 << 20);
    }
    const std::uint64_t before = bytesReadByProcess();
    EXPECT_EQ(getAcceptState(), 100);
    EXPECT_FALSE(getAnimateState());
    // bytesReadByProcess() brackets the two reads. Less than 64 KiB read out of 32 MiB on disk
    // shows that neither file was read whole.
    EXPECT_LT(bytesReadByProcess() - before, 64u << 10) << "of two files of 16 MiB";
}

// A switch file that is no regular file reads as a missing one, without waiting for a writer
// of a FIFO (both are read on the interface thread at start), and the log says what it is.
TEST(SwitchFiles, NoRegularFileReadsAsMissingAndIsNoted) {
    const char *const names[] = {"laccpt.bin", "Anim.bin"};
    // Each kind of non-regular file gets its own folder and trace, so a failure names the kind.
    for (const NoRegularFile &kind : kNoRegularFiles) {
        SCOPED_TRACE(kind.name);
        TempWorkDir dir;
        for (const char *name : names)
            ASSERT_TRUE(kind.make(name));
        FifoRelease release({names[0], names[1]});
        EXPECT_EQ(getAcceptState(), 0);
        EXPECT_FALSE(getAnimateState());
        // A false result from release.finish() is taken to mean that a read waited for a writer of
        // a FIFO.
        EXPECT_TRUE(release.finish()) << "a read waited for a writer of the FIFO";
        // Each file must have its own line in ErrorLog.txt, with the kind's `found` text, a length
        // of 0 and a CRLF ending.
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        for (const char *name : names)
            EXPECT_NE(log.find(std::string("Error: ") + name +
                               " is not a regular file: " + kind.found +
                               ", 0 bytes long; not read, taken for a missing file in "
                               "readInt32File\r\n"),
                      std::string::npos)
                << log;
    }
}

TEST(SwitchFiles, SaveThatFailsPartWayKeepsTheOldValue) {
    TempWorkDir dir;
    // Known values are saved first, so after the failed saves the files can be compared against
    // them rather than against the missing-file default.
    setAcceptState(-1);
    ASSERT_TRUE(setAnimateState(true));
    {
        // The disk fills up 2 bytes into each new file.
        const FileSizeLimit limit(2);
        setAcceptState(100); // not recorded, silently
        EXPECT_FALSE(setAnimateState(false));
    }
    // After the limit's scope ends, both files still hold their earlier four bytes: a write cut
    // off after two bytes did not replace them.
    EXPECT_EQ(TempWorkDir::readFile("laccpt.bin"), std::string("\xFF\xFF\xFF\xFF", 4));
    EXPECT_EQ(TempWorkDir::readFile("Anim.bin"), std::string("\x01\x00\x00\x00", 4));
}

} // namespace
