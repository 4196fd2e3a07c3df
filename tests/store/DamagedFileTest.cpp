// "TWIndex.twd" as it may be found after a crash, a bad copy or a hostile edit: shorter than
// its layout, or with slot tables that repeat numbers or hold numbers out of range. A short
// file is extended at open to the full layout with free slots; one cut while open fails every
// read and write that cannot get its bytes as an unopened file does, and nothing is appended
// to it then; no sound record is lost.

#include "store/Database.h"

#include "store/Error.h"
#include "tests/support/FifoRelease.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace storefile;

namespace {

constexpr const char *twdName = "TWIndex.twd";

class DamagedFileTest : public ::testing::Test {
protected:
    /// A file with three sound emails (numbers 0, 1, 2) in folders 0, 2 and 4.
    static void writeThreeEmails() {
        CDatabase db;
        db.setEmailHeader(db.getNewEmailNumber(), "newA", sampleEmail("zero"));
        db.setEmailHeader(db.getNewEmailNumber(), "badA", sampleEmail("one"));
        db.setEmailHeader(db.getNewEmailNumber(), "badB", sampleEmail("two"));
    }

    TempWorkDir dir;
    RecordingUi ui;
};

TEST_F(DamagedFileTest, ShortFileIsExtendedOnceKeepingItsBytes) {
    struct Case {
        const char *name;
        std::uint64_t size;
        int foldersKept; // folders whose slot 0 entry lies inside the cut file
    };
    const Case cases[] = {
        {"empty", 0, 0},
        {"counter_only", 4, 0},
        {"settings_cut", 93, 0},
        {"first_table_cut", 5'094 + 2'799, 1},
        {"in_folder_four_table", indexOffset(4) + 100, 5},
        {"record_cut", recordOffset(4, 0) + 298, 5},
    };
    const std::string freeTable(2'800, '\xFF');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir fresh;
        writeThreeEmails();
        const std::string original = readBytes(twdName, 0, static_cast<std::size_t>(c.size));
        resizeFile(twdName, c.size);
        {
            CDatabase db;
            EXPECT_EQ(std::filesystem::file_size(twdName), fileSize);
            EXPECT_EQ(readBytes(twdName, 0, static_cast<std::size_t>(c.size)), original);
            // What was missing is what a new file holds: free slots, default settings.
            for (int folder = 0; folder < folderCount; ++folder) {
                const std::uint64_t table = indexOffset(folder);
                if (c.size <= table) {
                    EXPECT_EQ(readBytes(twdName, table, 2'800), freeTable) << folder;
                } else if (c.size < table + 2'800) {
                    const auto missing = static_cast<std::size_t>(table + 2'800 - c.size);
                    EXPECT_EQ(readBytes(twdName, c.size, missing), std::string(missing, '\xFF'));
                }
            }
            if (c.size < 94) {
                EXPECT_EQ(readBytes(twdName, 90, 4), le16(110) + le16(1070));
                EXPECT_EQ(readBytes(twdName, 5, 1), "\x01");
            }
            const int expectedCounts[] = {1, 0, 1, 0, 1, 0};
            for (int folder = 0; folder < folderCount; ++folder)
                EXPECT_EQ(db.countUsedSlots(folder),
                          folder < c.foldersKept ? expectedCounts[folder] : 0)
                    << "folder " << folder;
            // The store takes new mail again.
            const int number = db.getNewEmailNumber();
            db.setEmailHeader(number, "newA", sampleEmail("after the repair"));
            EmailSlot email;
            ASSERT_TRUE(db.getEmailHeader(number, "newA", email));
            EXPECT_EQ(email.text, sampleEmail("after the repair").text);
        }
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        const auto first = log.find("shorter than its layout");
        EXPECT_NE(first, std::string::npos);
        { CDatabase again; }
        EXPECT_EQ(TempWorkDir::readFile("ErrorLog.txt"), log) << "logged once";
    }
}

TEST_F(DamagedFileTest, WritesPastTheEndFailAndChangeNothing) {
    writeThreeEmails();
    CDatabase db;
    // Cut while the store is open (another program): folder 3's table whole, its records gone.
    resizeFile(twdName, indexOffset(3) + 2'800 + 10);
    const std::string before = readBytes(twdName, 0, fileSize);
    EXPECT_THROW(db.setEmailHeader(7, "goodB", sampleEmail("lost")), CError);
    EXPECT_EQ(db.countUsedSlots(FOLDER_GOODB), 0) << "the slot taken for it is given back";
    EXPECT_EQ(readBytes(twdName, 0, fileSize), before);
    EXPECT_EQ(db.addToFolder(FOLDER_TRASHA, 1), -1) << "table beyond the end";
    EXPECT_EQ(db.countUsedSlots(FOLDER_TRASHA), 0);
    EXPECT_FALSE(db.writeRecord(FOLDER_BADB, 0, sampleEmail("x")));
    EXPECT_EQ(std::filesystem::file_size(twdName), indexOffset(3) + 2'800 + 10)
        << "nothing appended";
}

TEST_F(DamagedFileTest, UnreadableRecordIsReportedNotDeleted) {
    writeThreeEmails();
    CDatabase db;
    resizeFile(twdName, recordOffset(4, 0) + 100);
    ASSERT_EQ(db.countUsedSlots(FOLDER_BADB), 1);
    EXPECT_THROW(db.cleanEmailHeaders("badB"), CError);
    EXPECT_THROW(db.loadEmailHeaders("badB"), CError);
    EXPECT_EQ(db.countUsedSlots(FOLDER_BADB), 1) << "kept for a repaired file";
    EXPECT_EQ(readBytes(twdName, indexOffset(4), 4), le32(2));
    EXPECT_TRUE(ui.rows().empty());
    EXPECT_EQ(db.cleanEmailHeaders("newA"), 0) << "other folders work on";
}

TEST_F(DamagedFileTest, HostileSlotTablesLoseNoSoundRecord) {
    { CDatabase db; }
    patchBytes(twdName, 0, le32(10));
    // Folder 1: slot 0 and 3 both claim number 4, slot 1 a negative number, slot 2 a number
    // beyond the counter, slot 4 the largest number there is, slot 5 a sound 6.
    patchBytes(twdName, indexOffset(1),
               le32(4) + le32(-9) + le32(10) + le32(4) + le32(0x7FFFFFFF) + le32(6));
    for (int slot = 0; slot < 6; ++slot)
        patchBytes(twdName, recordOffset(1, slot) + 290, le32(5));
    patchBytes(twdName, recordOffset(1, 0) + 299, "slot0");
    patchBytes(twdName, recordOffset(1, 3) + 299, "slot3");
    patchBytes(twdName, recordOffset(1, 5) + 299, "six!!");

    CDatabase db;
    EXPECT_EQ(db.countUsedSlots(FOLDER_GOODA), 6);
    db.loadEmailHeaders("goodA");
    ASSERT_EQ(ui.rows().size(), 3u);
    EXPECT_EQ(ui.rows()[0].index, "4");
    EXPECT_EQ(ui.rows()[1].index, "4");
    EXPECT_EQ(ui.rows()[2].index, "6");
    EXPECT_EQ(ui.timedBoxes(),
              std::vector<std::string>{"WARNING: Had to delete corrupted emails!"});
    EXPECT_EQ(readBytes(twdName, indexOffset(1), 24),
              le32(4) + le32(-1) + le32(-1) + le32(4) + le32(-1) + le32(6));

    // The two copies of number 4 are reached one after the other, the lower slot first.
    int position = 0;
    std::string text;
    std::vector<std::string> texts;
    while (db.getNextEmailText(position, "goodA", text))
        texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"slot0", "slot3", "six!!"}));
    const int four[] = {4};
    ASSERT_TRUE(db.moveEmails("goodA", "goodB", four));
    EmailSlot moved;
    ASSERT_TRUE(db.getEmailHeader(4, "goodB", moved));
    EXPECT_EQ(moved.text, "slot0");
    ASSERT_TRUE(db.moveEmails("goodA", "goodB", four));
    EXPECT_EQ(db.countUsedSlots(FOLDER_GOODB), 2);
    EXPECT_EQ(db.countUsedSlots(FOLDER_GOODA), 1);
}

TEST_F(DamagedFileTest, UnreadableFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    {
        CDatabase db;
        db.setEmailHeader(db.getNewEmailNumber(), "goodA", sampleEmail("kept"));
    }
    std::filesystem::permissions(twdName, std::filesystem::perms::none);
    {
        CDatabase db;
        EXPECT_EQ(db.countUsedSlots(FOLDER_GOODA), 0);
        EXPECT_THROW(db.getNewEmailNumber(), CError);
    }
    std::filesystem::permissions(twdName, std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::file_size(twdName), fileSize);
    const CDatabase db;
    EXPECT_EQ(db.countUsedSlots(FOLDER_GOODA), 1);
}

// A store that is no regular file is neither opened (a FIFO would block the start in its open)
// nor replaced: the folders stay empty, every operation fails as for an unopened file, and the
// log says once what stands there and its size.
TEST_F(DamagedFileTest, NoRegularFileIsNotOpenedNorReplaced) {
    for (const NoRegularFile &c : kNoRegularFiles) {
        SCOPED_TRACE(c.name);
        TempWorkDir fresh;
        ASSERT_TRUE(c.make(twdName));
        {
            FifoRelease release({twdName});
            {
                CDatabase db;
                for (int folder = 0; folder < folderCount; ++folder)
                    EXPECT_EQ(db.countUsedSlots(folder), 0);
                EXPECT_THROW(db.getNewEmailNumber(), CError);
                EXPECT_THROW(db.setEmailHeader(0, "newA", sampleEmail("zero")), CError);
            }
            EXPECT_TRUE(release.finish()) << "the store waited for a writer of the FIFO";
        }
        EXPECT_EQ(c.fifo, std::filesystem::is_fifo(twdName));
        EXPECT_EQ(!c.fifo, std::filesystem::is_symlink(twdName));
        const std::string log = TempWorkDir::readFile("ErrorLog.txt");
        const std::string note = std::string("Error: TWIndex.twd is not a regular file: ") +
                                 c.found +
                                 ", 0 bytes long; not used, every folder stays empty in "
                                 "CDatabaseFile::createFile\r\n";
        EXPECT_EQ(log.find("\r\n" + note), 0u) << log;
        EXPECT_EQ(log.find(note), log.rfind(note)) << "noted once";
    }
}

TEST_F(DamagedFileTest, OutOfRangeFolderAndSlotArgumentsAreRefused) {
    CDatabaseFile file;
    EmailSlot email;
    std::string text;
    int length = 0;
    int slot = 0;
    int number = 0;
    for (const int folder : {-1, 6}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(file.addToFolder(folder, 1), -1);
        EXPECT_FALSE(file.readRecord(folder, 0, email));
        EXPECT_FALSE(file.getNthEntry(folder, 0, slot, number));
        EXPECT_EQ(file.countUsedSlots(folder), 0);
        EXPECT_FALSE(file.loadFolderIndex(folder, true));
    }
    for (const int badSlot : {-1, 700}) {
        SCOPED_TRACE(badSlot);
        EXPECT_FALSE(file.readHeader(0, badSlot, email));
        EXPECT_FALSE(file.readText(0, badSlot, text, length));
        EXPECT_FALSE(file.writeRecord(0, badSlot, email));
        EXPECT_FALSE(file.freeSlot(0, badSlot));
    }
    EXPECT_EQ(std::filesystem::file_size(twdName), fileSize);
}

} // namespace
