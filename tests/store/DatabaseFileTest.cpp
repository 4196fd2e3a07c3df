/*
 * Checks CDatabaseFile against the byte layout of TWIndex.twd. The file is a 5,094-byte header
 * (counter, state, POP3 settings, name server, reserved space) followed by six folders. Each
 * folder is a 2,800-byte table of 700 four-byte slot numbers and then 700 records of 6,299 bytes.
 * Tests either patch raw bytes with the storefile helpers and read them back through a file
 * object, or write through the object and inspect the raw bytes, which pins down each field's
 * offset, width and bound. Each test runs in its own TempWorkDir, so every CDatabaseFile built in
 * it creates or reuses that directory's file.
 */
#include "store/DatabaseFile.h"

#include "tests/support/ScopedUmask.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace storefile;
using namespace std::string_literals;

namespace {

constexpr const char *twdName = "TWIndex.twd";

class DatabaseFileTest : public ::testing::Test {
protected:
    // Reads raw bytes at an absolute file offset while the file object stays alive, so a test can
    // check right after a write that the bytes reached the file.
    static std::string bytesAt(std::uint64_t offset, std::size_t n) {
        return readBytes(twdName, offset, n);
    }
    TempWorkDir dir;
};

TEST_F(DatabaseFileTest, NewFileHasTheFixedLayoutAndDefaults) {
    const CDatabaseFile file;
    // The size is 5,094 header bytes plus 6 folders of 4,412,100 bytes each. A folder is 2,800
    // table bytes plus 700 records of 6,299 bytes (700 × 6,299 = 4,409,300).
    ASSERT_EQ(std::filesystem::file_size(twdName), 26'477'694u);
    const std::string all = readBytes(twdName, 0, fileSize);

    EXPECT_EQ(all.substr(0, 4), std::string(4, '\0')) << "counter";
    EXPECT_EQ(all[4], '\0') << "state";
    EXPECT_EQ(all[5], '\1') << "useName";
    const std::string name = all.substr(6, 80);
    EXPECT_EQ(name.substr(0, name.find('\0')), "pop.example.com");
    EXPECT_EQ(name.find_first_not_of('\0', name.find('\0')), std::string::npos) << "zero-filled";
    EXPECT_EQ(all.substr(86, 4), std::string(4, '\0')) << "server address";
    // The ports are little-endian 16-bit values, low byte first.
    EXPECT_EQ(all.substr(90, 2), std::string("\x6E\x00", 2)) << "POP3 port 110";
    EXPECT_EQ(all.substr(92, 2), std::string("\x2E\x04", 2)) << "local port 1070";
    // Bytes 94 to 5,093 (the name server, then reserved space) are all zero, which puts the first
    // folder table at offset 5,094.
    EXPECT_EQ(all.substr(94, 5'000), std::string(5'000, '\0')) << "name server and reserved";
    for (int folder = 0; folder < 6; ++folder) {
        SCOPED_TRACE(folder);
        // Every table byte is 0xFF, so each four-byte slot reads as -1, the free mark.
        EXPECT_EQ(all.substr(5'094 + folder * 4'412'100, 2'800), std::string(2'800, '\xFF'));
        // Searching past this folder's table for a non-zero byte must land exactly on the next
        // folder's table, whose first byte is 0xFF. For folder 5 nothing non-zero follows, so
        // every record in the file is zero.
        EXPECT_EQ(all.find_first_not_of('\0', 5'094 + folder * 4'412'100 + 2'800),
                  folder == 5 ? std::string::npos : std::size_t(5'094 + (folder + 1) * 4'412'100))
            << "every record zero";
    }
    for (int folder = 0; folder < 6; ++folder)
        EXPECT_EQ(file.countUsedSlots(folder), 0);
    // Its space is reserved at once, so a disk that fills later cannot fail a store write.
    struct stat info {};
    ASSERT_EQ(::stat(twdName, &info), 0);
    // st_blocks counts 512-byte units, so allocated bytes at least equal to the size show that the
    // file was not left sparse.
    EXPECT_GE(static_cast<std::uint64_t>(info.st_blocks) * 512, fileSize);
}

TEST_F(DatabaseFileTest, NewFileIsTheUsersAloneAndAnOldOneKeepsItsMode) {
    // 0277 leaves the owner only the right to read: the store must still take writes.
    for (const mode_t mask : {0277, 022}) {
        SCOPED_TRACE(mask);
        // The file is removed so that each mask sees a newly created file rather than the one left
        // by the previous pass.
        std::filesystem::remove(twdName);
        const ScopedUmask umask(mask);
        { const CDatabaseFile file; }
        // The mode is 0600 under both masks: 0277 would otherwise strip the owner's write bit, and
        // 022 would leave group and others able to read.
        EXPECT_EQ(permissionsOf(twdName), 0600u) << "the copies of the user's mail";
    }
    // This is an older file with mode 0640, cut to 1,000 bytes. Opening it must extend it to full
    // size without changing its mode.
    std::filesystem::permissions(twdName, std::filesystem::perms(0640));
    std::filesystem::resize_file(twdName, 1000);
    { const CDatabaseFile extended; }
    EXPECT_EQ(std::filesystem::file_size(twdName), fileSize);
    EXPECT_EQ(permissionsOf(twdName), 0640u);
}

TEST_F(DatabaseFileTest, ExistingFileIsUsedAsItIs) {
    {
        CDatabaseFile first;
        // State is written by one object and read by a second one opened later, so an existing
        // file is reused rather than recreated.
        ASSERT_TRUE(first.writeState(STATE_BAYES | STATE_DNSBL2));
    }
    const CDatabaseFile second;
    std::uint8_t state = 0;
    ASSERT_TRUE(second.readState(state));
    EXPECT_EQ(state, STATE_BAYES | STATE_DNSBL2);
}

TEST_F(DatabaseFileTest, NumbersComeFromTheCounter) {
    CDatabaseFile file;
    // On a new file the counter is 0. nextEmailNumber hands out the value it read and stores that
    // value plus one.
    EXPECT_EQ(file.nextEmailNumber(), 0);
    EXPECT_EQ(bytesAt(0, 4), le32(1));
    // The counter is patched behind the object's back, so the next read shows that it comes from
    // the file each time and is not cached.
    patchBytes(twdName, 0, le32(0x12345678));
    EXPECT_EQ(file.readEmailCounter(), 0x12345678);
    EXPECT_EQ(file.nextEmailNumber(), 0x12345678);
    EXPECT_EQ(bytesAt(0, 4), le32(0x12345679));
}

TEST_F(DatabaseFileTest, DamagedCounterGivesNoNumber) {
    CDatabaseFile file;
    // -5 is negative and 0x7FFFFFFF has no successor in 32 bits. Both give -1 and leave the stored
    // counter as it was.
    for (const std::int32_t counter : {-5, 0x7FFFFFFF}) {
        SCOPED_TRACE(counter);
        patchBytes(twdName, 0, le32(counter));
        EXPECT_EQ(file.nextEmailNumber(), -1);
        EXPECT_EQ(bytesAt(0, 4), le32(counter)) << "unchanged";
    }
}

TEST_F(DatabaseFileTest, SettingsAreStoredFieldByField) {
    CDatabaseFile file;
    ASSERT_TRUE(
        file.writePOP3Settings({false, std::string(100, 'n'), {192, 168, 1, 20}, 995, 0xABCD}));
    EXPECT_EQ(bytesAt(5, 1), std::string(1, '\0')) << "useName false";
    // The name field is 80 bytes, so a 100-character name keeps 79 characters plus a terminating
    // zero.
    EXPECT_EQ(bytesAt(6, 80), std::string(79, 'n') + '\0') << "cut to 79";
    EXPECT_EQ(bytesAt(86, 4), "\xC0\xA8\x01\x14");
    EXPECT_EQ(bytesAt(90, 4), le16(995) + le16(0xABCD));

    patchBytes(twdName, 5, "\x02"); // only a stored 1 means true
    // Reading the name stops at the first zero, so the "junk" after it never becomes part of it.
    patchBytes(twdName, 6, std::string("mail.host\0junk", 14));
    POP3Settings read;
    ASSERT_TRUE(file.readPOP3Settings(read));
    EXPECT_FALSE(read.useName);
    EXPECT_EQ(read.serverName, "mail.host");
    EXPECT_EQ(read.serverIp, (std::array<std::uint8_t, 4>{192, 168, 1, 20}));
    EXPECT_EQ(read.pop3Port, 995);
    // 0xABCD is 43,981, which is above the signed 16-bit range, so a correct value shows that the
    // port is read as unsigned.
    EXPECT_EQ(read.localPort, 0xABCD) << "unsigned 16 bits";
}

TEST_F(DatabaseFileTest, NameServerLivesAtOffset94) {
    CDatabaseFile file;
    ASSERT_TRUE(file.writeNameServerIP({10, 0, 0, 53}));
    // The four address bytes are stored in order at offset 94, right after the local port.
    EXPECT_EQ(bytesAt(94, 4), "\x0A\x00\x00\x35"s);
    patchBytes(twdName, 94, "\x01\x02\x03\x04");
    std::array<std::uint8_t, 4> address{};
    ASSERT_TRUE(file.readNameServerIP(address));
    EXPECT_EQ(address, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST_F(DatabaseFileTest, RecordIsReadFromItsBytes) {
    CDatabaseFile file;
    // This builds the 299-byte head by hand. From is at 0, to at 80 and subject at 160. Day and
    // month sit at 280 and 281, a little-endian 16-bit year at 282, hour and minute at 284 and
    // 285. headerSize, textLength and receiveTime are 32-bit at 286, 290 and 294, the flag is at
    // 298, and the text starts at 299.
    std::string head(299, '\0');
    head.replace(0, 5, "alice");
    head.replace(80, 3, "bob");
    head.replace(160, 6, "hello!");
    head[280] = 31;
    head[281] = 12;
    head.replace(282, 2, le16(2006));
    head[284] = 23;
    head[285] = 59;
    head.replace(286, 4, "\x34\x12\x00\x00"s);
    head.replace(290, 4, "\x05\x00\x00\x00"s);
    head.replace(294, 4, "\x78\x56\x34\x12"s);
    head[298] = '\x07';
    // The stored text length is 5, so only "abcde" of the eight text bytes is read.
    patchBytes(twdName, recordOffset(2, 9), head + "abcdeXYZ");

    EmailSlot email;
    ASSERT_TRUE(file.readRecord(2, 9, email));
    EXPECT_EQ(email.from, "alice");
    EXPECT_EQ(email.to, "bob");
    EXPECT_EQ(email.subject, "hello!");
    EXPECT_EQ(email.day, 31);
    EXPECT_EQ(email.month, 12);
    EXPECT_EQ(email.year, 2006);
    EXPECT_EQ(email.hour, 23);
    EXPECT_EQ(email.minute, 59);
    EXPECT_EQ(email.headerSize, 0x1234);
    EXPECT_EQ(email.textLength, 5);
    EXPECT_EQ(email.receiveTime, 0x12345678);
    EXPECT_EQ(email.flag, 7);
    EXPECT_EQ(email.text, "abcde");
}

TEST_F(DatabaseFileTest, FullWidthTextsStopAtTheirWidth) {
    CDatabaseFile file;
    // All three fields are filled to full width with no zero byte. Each read must stop at its
    // field's width instead of running into the next field.
    patchBytes(twdName, recordOffset(0, 0),
               std::string(80, 'f') + std::string(80, 't') + std::string(120, 's'));
    EmailSlot email;
    ASSERT_TRUE(file.readHeader(0, 0, email));
    EXPECT_EQ(email.from, std::string(80, 'f'));
    EXPECT_EQ(email.to, std::string(80, 't'));
    EXPECT_EQ(email.subject, std::string(120, 's'));
}

TEST_F(DatabaseFileTest, RecordIsWrittenFieldByField) {
    CDatabaseFile file;
    EmailSlot email = sampleEmail("x");
    email.from = std::string(90, 'F');
    email.subject = std::string(130, 'S');
    // The low 16 bits of 0x107D6 are 0x07D6, which is 2006, stored as D6 07.
    email.year = 0x107D6; // only the low 16 bits are stored
    email.text = "12345678";
    // Only 4 of the eight text characters are meant to be written.
    email.textLength = 4;
    email.flag = 1;
    // Slot 699 of folder 5 is the last record in the file, so this write reaches the very end.
    ASSERT_TRUE(file.writeRecord(5, 699, email));

    const std::string rec = bytesAt(recordOffset(5, 699), 299 + 5);
    EXPECT_EQ(rec.substr(0, 80), std::string(79, 'F') + '\0');
    EXPECT_EQ(rec.substr(80, 80), "to x" + std::string(76, '\0'));
    EXPECT_EQ(rec.substr(160, 120), std::string(119, 'S') + '\0');
    // Bytes 280 to 285 hold day 3, month 1, year 2006 little-endian, hour 9 and minute 5, the date
    // that sampleEmail gives.
    EXPECT_EQ(rec.substr(280, 6), "\x03\x01\xD6\x07\x09\x05"s);
    EXPECT_EQ(rec.substr(286, 4), le32(120));
    EXPECT_EQ(rec.substr(290, 4), le32(4));
    EXPECT_EQ(rec.substr(294, 4), le32(1'136'279'100));
    EXPECT_EQ(rec.substr(298, 1), "\x01");
    // The fifth text byte is still zero: bytes past textLength keep what the new file held.
    EXPECT_EQ(rec.substr(299), "1234"s + '\0') << "only textLength bytes are written";
    // Each record is 6,299 bytes, so the end of slot 699 is the file size.
    EXPECT_EQ(recordOffset(5, 699) + 6'299, fileSize) << "the last record ends the file";
}

TEST_F(DatabaseFileTest, TextLengthIsBoundedDifferentlyByRecordAndText) {
    struct Case {
        const char *name;
        std::int32_t stored;
        int recordLength;
        int textLength;
    };
    // readRecord keeps the length between 0 and 4,999 and cuts the text to match. readText allows
    // up to 5,020. readHeader returns the stored value unbounded.
    const Case cases[] = {
        {"negative", -3, 0, 0},
        {"zero", 0, 0, 0},
        {"below_record_cut", 4'999, 4'999, 4'999},
        {"at_record_cut", 5'000, 4'999, 5'000},
        {"between", 5'010, 4'999, 5'010},
        {"text_limit", 5'020, 4'999, 5'020},
        {"above_text_limit", 9'999, 4'999, 5'020},
    };
    CDatabaseFile file;
    // The letters cycle a to z, so a wrong cut length shows up as a different substring, not just
    // a different count of one letter.
    std::string text(6'000, 'q');
    for (int i = 0; i < 6'000; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    // The text is written once. Each case then patches only the length field at offset 290 of the
    // record.
    patchBytes(twdName, recordOffset(1, 4) + 299, text);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        patchBytes(twdName, recordOffset(1, 4) + 290, le32(c.stored));
        EmailSlot email;
        ASSERT_TRUE(file.readRecord(1, 4, email));
        EXPECT_EQ(email.textLength, c.recordLength);
        EXPECT_EQ(email.text, text.substr(0, c.recordLength));
        std::string read;
        int length = -1;
        ASSERT_TRUE(file.readText(1, 4, read, length));
        EXPECT_EQ(length, c.textLength);
        EXPECT_EQ(read, text.substr(0, c.textLength));
        EmailSlot header;
        ASSERT_TRUE(file.readHeader(1, 4, header));
        EXPECT_EQ(header.textLength, c.stored) << "the stored header is not bounded";
    }
}

TEST_F(DatabaseFileTest, AddingTakesTheFirstFreeSlotAndWritesTheTable) {
    CDatabaseFile file;
    // Slots 0, 1 and 2 are taken in order on an empty table.
    EXPECT_EQ(file.addToFolder(3, 40), 0);
    EXPECT_EQ(file.addToFolder(3, 10), 1);
    EXPECT_EQ(file.addToFolder(3, 30), 2);
    ASSERT_TRUE(file.freeSlot(3, 1));
    // Freed slot 1 is now the lowest free slot, so it is taken before slot 3.
    EXPECT_EQ(file.addToFolder(3, 20), 1);
    // The table holds 40, 20 and 30, and slot 3 still holds -1.
    EXPECT_EQ(bytesAt(indexOffset(3), 16), le32(40) + le32(20) + le32(30) + le32(-1));
    EXPECT_EQ(file.countUsedSlots(3), 3);

    // Number order, whatever the slots.
    const std::pair<int, int> expected[] = {{1, 20}, {2, 30}, {0, 40}};
    for (int n = 0; n < 3; ++n) {
        int slot = -1;
        int number = -1;
        ASSERT_TRUE(file.getNthEntry(3, n, slot, number));
        EXPECT_EQ(std::make_pair(slot, number), expected[n]);
    }
    int slot = 0;
    int number = 0;
    // Only n from 0 to count minus one finds an entry.
    EXPECT_FALSE(file.getNthEntry(3, 3, slot, number));
    EXPECT_FALSE(file.getNthEntry(3, -1, slot, number));
}

TEST_F(DatabaseFileTest, FreeingKeepsTheRecordBytes) {
    CDatabaseFile file;
    const int slot = putEmail(file, 0, 5, sampleEmail("kept"));
    // 6,299 bytes covers the whole record, head and text.
    const std::string before = bytesAt(recordOffset(0, slot), 6'299);
    ASSERT_TRUE(file.freeSlot(0, slot));
    // Only the table entry becomes -1. The record bytes stay as they were.
    EXPECT_EQ(bytesAt(indexOffset(0, slot), 4), le32(-1));
    EXPECT_EQ(bytesAt(recordOffset(0, slot), 6'299), before);
    EXPECT_EQ(file.findSlot(0, 5), -1);
    EXPECT_EQ(file.countUsedSlots(0), 0);
}

TEST_F(DatabaseFileTest, FullFolderRefusesAndChangesNothing) {
    CDatabaseFile file;
    // Each add takes the next free slot, so on an empty folder the slot equals the number.
    for (int number = 0; number < 700; ++number)
        ASSERT_EQ(file.addToFolder(4, number), number);
    const std::string table = bytesAt(indexOffset(4), 2'800);
    // The 701st add is refused, and the table bytes stay exactly as they were.
    EXPECT_EQ(file.addToFolder(4, 700), -1);
    EXPECT_EQ(bytesAt(indexOffset(4), 2'800), table);
    EXPECT_EQ(file.countUsedSlots(4), 700);
    EXPECT_EQ(file.findSlot(4, 700), -1);
}

TEST_F(DatabaseFileTest, FindSlotSearchesByNumber) {
    CDatabaseFile file;
    file.addToFolder(2, 8);
    file.addToFolder(2, 2);
    file.addToFolder(2, 12);
    EXPECT_EQ(file.findSlot(2, 2), 1);
    EXPECT_EQ(file.findSlot(2, 8), 0);
    EXPECT_EQ(file.findSlot(2, 12), 2);
    EXPECT_EQ(file.findSlot(2, 5), -1) << "between two numbers";
    EXPECT_EQ(file.findSlot(2, 13), -1);
    // -1 is the free mark, yet searching for it finds nothing even though the folder has free
    // slots.
    EXPECT_EQ(file.findSlot(2, -1), -1);
    EXPECT_EQ(file.findSlot(1, 8), -1) << "other folder";
}

TEST_F(DatabaseFileTest, TablesAreLoadedFromTheFile) {
    { CDatabaseFile file; }
    // Slot 1 holds -1, leaving a free gap between two used slots.
    patchBytes(twdName, indexOffset(1, 0), le32(7) + le32(-1) + le32(3));
    patchBytes(twdName, indexOffset(1, 699), le32(12));
    const CDatabaseFile file;
    EXPECT_EQ(file.countUsedSlots(1), 3);
    // In number order, 3, 7 and 12 sit in slots 2, 0 and 699.
    const std::pair<int, int> expected[] = {{2, 3}, {0, 7}, {699, 12}};
    for (int n = 0; n < 3; ++n) {
        int slot = -1;
        int number = -1;
        ASSERT_TRUE(file.getNthEntry(1, n, slot, number));
        EXPECT_EQ(std::make_pair(slot, number), expected[n]);
    }
}

TEST(FolderNumber, NamesCompareExactly) {
    struct Case {
        const char *name;
        FolderIndex folder;
    };
    // Only the six exact names map to their folders. Other case, an empty string, a trailing space
    // or any other name all fall back to FOLDER_NEWA.
    const Case cases[] = {
        {"newA", FOLDER_NEWA},    {"goodA", FOLDER_GOODA},    {"badA", FOLDER_BADA},
        {"goodB", FOLDER_GOODB},  {"badB", FOLDER_BADB},      {"trashA", FOLDER_TRASHA},
        {"TrashA", FOLDER_NEWA},  {"trasha", FOLDER_NEWA},    {"", FOLDER_NEWA},
        {"trashA ", FOLDER_NEWA}, {"Trash Bin", FOLDER_NEWA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDatabaseFile::getFolderNumber(c.name), c.folder);
    }
}

} // namespace
