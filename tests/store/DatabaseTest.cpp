/*
 * Exercises CDatabase, which names folders by text, takes email numbers from the file's counter,
 * keeps only sound records and hands rows to the message list through theHeadersView. In these
 * tests a record is sound when its number is at least zero and below the counter and its text
 * length is between 1 and 5,020. Tests fill folders either through the store or by planting
 * records straight into the file. They then check the folder lists, the rows and warning boxes
 * that RecordingUi captured, the file bytes, the store's read and open counts, and that
 * databaseLock is free after each call, including calls that throw.
 */
#include "store/Database.h"

#include "store/Error.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

using namespace storefile;

namespace {

constexpr const char *twdName = "TWIndex.twd";

class DatabaseTest : public ::testing::Test {
protected:
    /// Stores a sound email through the store with a number from its counter.
    int store(std::string_view folder, std::string_view tag) {
        // The number is reserved from the counter before the write and returned, so later checks
        // can refer to it.
        const int number = db.getNewEmailNumber();
        db.setEmailHeader(number, folder, sampleEmail(tag));
        return number;
    }
    /// Stores a record straight into the file, past the store's checks.
    void plant(std::string_view folder, int number, const EmailSlot &email) {
        // getFolderNumber maps any unknown name to FOLDER_NEWA, so a misspelt folder name plants
        // the record there.
        putEmail(db, CDatabaseFile::getFolderNumber(folder), number, email);
    }
    std::vector<int> numbersOf(std::string_view folder) {
        std::vector<int> numbers;
        int slot = 0;
        int number = 0;
        // getNthEntry ranks by number, so the list comes out in ascending order. The loop ends at
        // the first n it refuses.
        for (int n = 0; db.getNthEntry(CDatabaseFile::getFolderNumber(folder), n, slot, number);
             ++n)
            numbers.push_back(number);
        return numbers;
    }
    static bool lockIsFreeForOthers() {
        bool free = false;
        // The probe runs on a new thread, so a lock held by the calling thread shows as taken
        // instead of being locked again by its own owner.
        std::thread([&] {
            free = databaseLock.try_lock();
            if (free) databaseLock.unlock();
        }).join();
        return free;
    }

    TempWorkDir dir;
    RecordingUi ui;
    // Members are built in declaration order, so dir and ui exist before the store opens its file,
    // and they are destroyed after it.
    CDatabase db;
};

TEST_F(DatabaseTest, EmailRoundTripsWithAllFields) {
    EmailSlot email = sampleEmail("round");
    email.flag = 9;
    email.receiveTime = 77;
    db.setEmailHeader(db.getNewEmailNumber(), "goodB", email);
    EmailSlot read;
    // The counter of a new file starts at 0, so the stored email is number 0.
    ASSERT_TRUE(db.getEmailHeader(0, "goodB", read));
    EXPECT_EQ(read.from, email.from);
    EXPECT_EQ(read.to, email.to);
    EXPECT_EQ(read.subject, email.subject);
    EXPECT_EQ(std::tie(read.day, read.month, read.year, read.hour, read.minute),
              std::tie(email.day, email.month, email.year, email.hour, email.minute));
    EXPECT_EQ(read.headerSize, email.headerSize);
    EXPECT_EQ(read.textLength, email.textLength);
    EXPECT_EQ(read.receiveTime, 77);
    EXPECT_EQ(read.flag, 9);
    EXPECT_EQ(read.text, email.text);
    // A lookup needs both the number and the folder that holds it.
    EXPECT_FALSE(db.getEmailHeader(0, "goodA", read)) << "other folder";
    EXPECT_FALSE(db.getEmailHeader(1, "goodB", read)) << "unknown number";
}

TEST_F(DatabaseTest, SettingsAndStateRoundTrip) {
    db.setPOP3Settings({true, "pop.mail.test", {127, 0, 0, 1}, 110, 1071});
    POP3Settings settings;
    db.getPOP3Settings(settings);
    EXPECT_TRUE(settings.useName);
    EXPECT_EQ(settings.serverName, "pop.mail.test");
    EXPECT_EQ(settings.localPort, 1071);
    // 0x80 is not a named flag, and the state byte is stored whole.
    db.setTarnwickState(STATE_DNSBL1 | 0x80);
    std::uint8_t state = 0;
    db.getTarnwickState(state);
    EXPECT_EQ(state, STATE_DNSBL1 | 0x80) << "other bits are kept";
}

TEST_F(DatabaseTest, CleaningKeepsSoundRecordsOnly) {
    struct Case {
        const char *name;
        int number; // relative to a counter of 100
        std::int32_t textLength;
        bool kept;
    };
    const Case cases[] = {
        {"text_length_1", 10, 1, true},          {"text_length_5020", 11, 5'020, true},
        {"text_length_5021", 12, 5'021, false},  {"text_length_0", 13, 0, false},
        {"text_length_negative", 14, -1, false}, {"last_number", 99, 10, true},
        {"number_at_counter", 100, 10, false},   {"number_above_counter", 150, 10, false},
        {"negative_number", -7, 10, false},
    };
    // With the counter at 100, only numbers 0 to 99 count as sound.
    patchBytes(twdName, 0, le32(100));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is alone in the folder. It is added, cleaned and then deleted, so the next
        // case starts from an empty folder.
        const int slot = db.addToFolder(FOLDER_BADB, c.number);
        EmailSlot email = sampleEmail(c.name);
        email.textLength = c.textLength;
        // The text is sized to the stored length, clamped to 0 to 6,000 because a negative size is
        // impossible and a record holds at most 6,000 text bytes.
        email.text.resize(static_cast<std::size_t>(std::clamp(c.textLength, 0, 6'000)), 'z');
        ASSERT_TRUE(db.writeRecord(FOLDER_BADB, slot, email));
        // cleanEmailHeaders returns how many records it deleted: 0 when the record is kept, 1 when
        // it is dropped.
        ASSERT_EQ(db.cleanEmailHeaders("badB"), c.kept ? 0 : 1);
        EXPECT_EQ(db.findSlot(FOLDER_BADB, c.number) != -1, c.kept);
        db.deleteEmailHeader(c.number, "badB");
    }
}

TEST_F(DatabaseTest, CleanAllFoldersWarnsOnceByCount) {
    struct Case {
        const char *name;
        std::vector<std::string_view> unsoundIn;
        std::vector<std::string> boxes;
    };
    // cleanAllFolders shows one box per call, however many folders had unsound records. The
    // wording is singular for one deletion and plural for more.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {"trashA"}, {"WARNING: Had to delete a corrupted email!"}},
        {"two_in_two_folders", {"newA", "badB"}, {"WARNING: Had to delete corrupted emails!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir fresh;
        RecordingUi recorder;
        CDatabase store;
        EmailSlot broken = sampleEmail("broken");
        broken.textLength = 0;
        int number = 0;
        for (const std::string_view folder : c.unsoundIn)
            putEmail(store, CDatabaseFile::getFolderNumber(folder), number++, broken);
        putEmail(store, FOLDER_GOODA, number++, sampleEmail("sound"));
        store.cleanAllFolders();
        EXPECT_EQ(recorder.timedBoxes(), c.boxes);
        int count = 0;
        store.countEmails("goodA", count);
        EXPECT_EQ(count, 1);
        for (const std::string_view folder : c.unsoundIn)
            EXPECT_EQ(store.countEmails(folder, count), "0");
    }
}

TEST_F(DatabaseTest, LoadHandsOverRowsInNumberOrder) {
    // With the counter at 20, numbers 3, 7 and 12 are all sound.
    patchBytes(twdName, 0, le32(20));
    plant("goodA", 7, sampleEmail("seven"));
    plant("goodA", 3, sampleEmail("three"));
    plant("goodA", 12, sampleEmail("twelve"));
    ASSERT_TRUE(db.loadEmailHeaders("goodA"));
    const auto rows = ui.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].index, "3");
    EXPECT_EQ(rows[1].index, "7");
    EXPECT_EQ(rows[2].index, "12");
    EXPECT_EQ(rows[0].from, "from three");
    EXPECT_EQ(rows[0].subject, "subject three");
    // The date text comes from sampleEmail's day 3, month 1, year 2006 and time 9:05.
    EXPECT_EQ(rows[0].dateTime, "3 Jan 2006, 9:05");
    EXPECT_EQ(rows[0].to, "to three");
    // delTime is the record's receiveTime written in decimal.
    EXPECT_EQ(rows[0].delTime, "1136279100");
    EXPECT_EQ(ui.folderCountUpdates(), 1);
    EXPECT_TRUE(ui.timedBoxes().empty());
}

TEST_F(DatabaseTest, LoadDropsUnsoundRecordsAndWarnsAfterTheRows) {
    patchBytes(twdName, 0, le32(10));
    EmailSlot broken = sampleEmail("broken");
    // 5,021 is one above the 5,020 limit on text length.
    broken.textLength = 5'021;
    plant("newA", 1, sampleEmail("one"));
    plant("newA", 2, broken);
    plant("newA", 3, sampleEmail("three"));
    db.loadEmailHeaders("newA");
    ASSERT_EQ(ui.rows().size(), 2u);
    EXPECT_EQ(ui.rows()[1].index, "3");
    EXPECT_EQ(ui.timedBoxes(),
              std::vector<std::string>{"WARNING: Had to delete a corrupted email!"});
    // The unsound record is removed from the slot table, not only left out of the rows.
    EXPECT_EQ(numbersOf("newA"), (std::vector<int>{1, 3}));
}

// What the message list asks of a folder that it showed before: every email, and the rows of
// those changed since, by any way a slot changes.
TEST_F(DatabaseTest, FolderRowsBringOnlyWhatChangedSince) {
    // Returns the last FolderRows that the store hands to the callback.
    const auto load = [](CDatabase &store, std::uint64_t since) {
        FolderRows found;
        store.loadFolderRows("newA", since, [&](const FolderRows &rows) { found = rows; });
        return found;
    };
    const auto numbers = [](const FolderRows &found, bool changedOnly) {
        std::vector<int> list;
        for (const FolderRows::Entry &entry : found.entries)
            if (entry.changed || !changedOnly) list.push_back(entry.number);
        return list;
    };
    for (int i = 0; i < 5; ++i)
        store("newA", std::to_string(i));
    // Asking since 0 marks every entry as changed and gives a row for each.
    const FolderRows first = load(db, 0);
    EXPECT_EQ(numbers(first, true), (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(first.rows.size(), 5u);
    EXPECT_EQ(first.rows[4].subject, "subject 4");
    EXPECT_EQ(ui.folderCountUpdates(), 1);

    // Asking since the previous asOf still lists all five entries, but none is marked changed and
    // no rows come back.
    const FolderRows unchanged = load(db, first.asOf);
    EXPECT_EQ(numbers(unchanged, false), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(numbers(unchanged, true), std::vector<int>{});
    EXPECT_TRUE(unchanged.rows.empty());

    const int added = store("newA", "added");
    const int gone[] = {0};
    const int back[] = {1};
    // Number 0 leaves newA for good. Number 1 leaves and comes back, 3 is rewritten in place, and
    // 4 is overwritten with an unsound record.
    db.moveEmails("newA", "goodA", gone);
    db.moveEmails("newA", "trashA", back);
    db.moveEmails("trashA", "newA", back);
    db.writeRecord(FOLDER_NEWA, db.findSlot(FOLDER_NEWA, 3), sampleEmail("rewritten"));
    EmailSlot broken = sampleEmail("broken");
    broken.textLength = 0;
    db.writeRecord(FOLDER_NEWA, db.findSlot(FOLDER_NEWA, 4), broken);
    const FolderRows changed = load(db, unchanged.asOf);
    // 0 and the unsound 4 are gone, and 2 is listed unchanged. Number 1 counts as changed even
    // though it ended where it started.
    EXPECT_EQ(numbers(changed, false), (std::vector<int>{1, 2, 3, added}));
    EXPECT_EQ(numbers(changed, true), (std::vector<int>{1, 3, added}));
    ASSERT_EQ(changed.rows.size(), 3u);
    EXPECT_EQ(changed.rows[0].index, "1");
    EXPECT_EQ(changed.rows[1].subject, "subject rewritten");
    EXPECT_EQ(changed.rows[2].subject, "subject added");
    EXPECT_EQ(db.findSlot(FOLDER_NEWA, 4), -1) << "an unsound record is deleted as by loading";
    EXPECT_EQ(ui.timedBoxes(),
              std::vector<std::string>{"WARNING: Had to delete a corrupted email!"});

    // A store built since knows nothing that another one learnt.
    CDatabase reopened;
    // An asOf taken from another store means nothing to this one, so every entry comes back as
    // changed.
    EXPECT_EQ(numbers(load(reopened, changed.asOf), true), (std::vector<int>{1, 2, 3, added}));
}

// A session that adds three emails to a full new folder: the refresh of the main frame
// (cleaning, the two cuts, the reload of the folder on show) reads what changed, not the 600.
TEST_F(DatabaseTest, RefreshAfterASessionReadsOnlyWhatTheSessionChanged) {
    // Counter 2,000 keeps numbers 0 to 1,199 below it, and the three new emails get 2,000 to
    // 2,002.
    patchBytes(twdName, 0, le32(2'000));
    EmailSlot email = sampleEmail("kept");
    for (int i = 0; i < 600; ++i) {
        db.setEmailHeader(i, "trashA", email);
        db.setEmailHeader(600 + i, "newA", email);
    }
    std::uint64_t shownAsOf = 0;
    {
        // The store is built after the 1,200 writes, so its first clean must read every record to
        // learn their lengths.
        CDatabase started; // as at a start: nothing known of the records yet
        started.cleanAllFolders();
        started.loadFolderRows("newA", 0, [&](const FolderRows &found) { shownAsOf = found.asOf; });
        for (int i = 0; i < 3; ++i)
            started.setEmailHeader(started.getNewEmailNumber(), "newA", sampleEmail("new"));

        const StoreIoCount before = started.ioCount();
        // newA now holds 603. limitFolder moves the oldest three (600 to 602) to the trash, and
        // limitTrash then deletes the trash's three oldest (0 to 2) to bring it back to 600.
        started.cleanAllFolders();
        EXPECT_TRUE(started.limitFolder("newA"));
        EXPECT_TRUE(started.limitTrash());
        FolderRows shown;
        started.loadFolderRows("newA", shownAsOf, [&](const FolderRows &found) { shown = found; });
        const StoreIoCount after = started.ioCount();

        EXPECT_EQ(shown.entries.size(), 600u);
        ASSERT_EQ(shown.rows.size(), 3u);
        // The first changed row is 2000, the first number that the three new emails took.
        EXPECT_EQ(shown.rows[0].index, "2000");
        // The counter of each sweep, and the three moved to the trash (head and text each).
        EXPECT_LE(after.reads - before.reads, 6u + 1 + 3 + 3 * 2) << "the 600 are not read again";
        EXPECT_LE(after.opens - before.opens, 4u) << "one open per store operation";
        EXPECT_TRUE(ui.timedBoxes().empty());
    }
}

// Cleaning reads a record only when the store does not know its text length: once after a
// start, and again after a write; the number is checked against the counter every time.
TEST_F(DatabaseTest, CleaningReadsOnlyRecordsItDoesNotKnow) {
    for (int i = 0; i < 3; ++i)
        store("badB", std::to_string(i));
    // This second store opens after the three writes, so it knows none of their text lengths.
    CDatabase started;
    const auto readsOfAClean = [&](int deleted) {
        const std::uint64_t before = started.ioCount().reads;
        EXPECT_EQ(started.cleanEmailHeaders("badB"), deleted);
        return started.ioCount().reads - before;
    };
    EXPECT_EQ(readsOfAClean(0), 1u + 3) << "the counter and the three records";
    EXPECT_EQ(readsOfAClean(0), 1u) << "the counter only";

    EmailSlot broken = sampleEmail("broken");
    broken.textLength = 0;
    // The store itself writes the unsound length of 0, so it knows the length without reading the
    // record back.
    started.writeRecord(FOLDER_BADB, started.findSlot(FOLDER_BADB, 1), broken);
    EXPECT_EQ(readsOfAClean(1), 1u) << "what the store wrote it knows";
    EXPECT_EQ(started.findSlot(FOLDER_BADB, 1), -1);

    // Counter 2 puts number 2 at the counter and makes it unsound. That is found from the counter
    // read alone, and number 0 stays in slot 0.
    patchBytes(twdName, 0, le32(2));
    EXPECT_EQ(readsOfAClean(1), 1u) << "number 2 is no longer below the counter";
    EXPECT_EQ(started.findSlot(FOLDER_BADB, 0), 0);
}

TEST_F(DatabaseTest, DateTimeText) {
    struct Case {
        const char *name;
        int day, month, year, hour, minute;
        const char *text;
    };
    // A month outside 1 to 12 is shown as Jan. Minutes are padded to two digits, hours are not.
    const Case cases[] = {
        {"minute_padded", 3, 1, 2006, 9, 5, "3 Jan 2006, 9:05"},
        {"two_digit_minute", 3, 1, 2006, 9, 10, "3 Jan 2006, 9:10"},
        {"midnight", 31, 12, 1999, 0, 0, "31 Dec 1999, 0:00"},
        {"month_13_is_jan", 3, 13, 2006, 9, 10, "3 Jan 2006, 9:10"},
        {"month_0_is_jan", 1, 0, 2020, 23, 59, "1 Jan 2020, 23:59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, UI and store, so the single recorded row belongs to
        // this case.
        TempWorkDir fresh;
        RecordingUi recorder;
        CDatabase store;
        EmailSlot email = sampleEmail(c.name);
        email.day = static_cast<std::uint8_t>(c.day);
        email.month = static_cast<std::uint8_t>(c.month);
        email.year = c.year;
        email.hour = static_cast<std::uint8_t>(c.hour);
        email.minute = static_cast<std::uint8_t>(c.minute);
        store.setEmailHeader(store.getNewEmailNumber(), "badA", email);
        store.loadEmailHeaders("badA");
        ASSERT_EQ(recorder.rows().size(), 1u);
        EXPECT_EQ(recorder.rows()[0].dateTime, c.text);
    }
}

/// A message list that checks, for each row, that the store's lock is free.
class LockProbeView final : public HeadersViewPort {
public:
    // For each row, a separate thread tries databaseLock. The row counts as free only if that
    // thread could take the lock and release it.
    void addHeaderRow(const HeaderRow &) override {
        std::thread([this] {
            if (databaseLock.try_lock()) {
                databaseLock.unlock();
                ++freeCalls;
            }
        }).join();
        ++calls;
    }
    int getFolderNumber() override { return 0; }
    int calls = 0;
    int freeCalls = 0;
};

TEST_F(DatabaseTest, RowsAreHandedOverWithTheLockReleased) {
    store("newA", "a");
    store("newA", "b");
    LockProbeView probe;
    // The global view is pointed back at ui afterwards, so it never refers to the probe once the
    // probe is gone.
    theHeadersView = &probe;
    db.loadEmailHeaders("newA");
    theHeadersView = &ui;
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(probe.freeCalls, 2);
}

TEST_F(DatabaseTest, LimitFolderMovesTheOldestToTheTrash) {
    // This stores numbers 0 to 600, one more than the 600 that newA keeps.
    for (int i = 0; i < 601; ++i)
        store("newA", "n");
    ASSERT_TRUE(db.limitFolder("newA"));
    // The oldest email is the lowest number, 0, and it goes to the trash rather than being
    // deleted.
    EXPECT_EQ(numbersOf("trashA"), std::vector<int>{0});
    int count = 0;
    db.countEmails("newA", count);
    EXPECT_EQ(count, 600);
    EXPECT_EQ(db.findSlot(FOLDER_NEWA, 0), -1);
    EmailSlot moved;
    ASSERT_TRUE(db.getEmailHeader(0, "trashA", moved));
    EXPECT_EQ(moved.text, "text n");

    const std::string before = readBytes(twdName, 0, fileSize);
    // With exactly 600 in the folder nothing moves, limitFolder returns false, and the file bytes
    // stay the same.
    EXPECT_FALSE(db.limitFolder("newA")) << "600 are kept";
    EXPECT_TRUE(readBytes(twdName, 0, fileSize) == before) << "nothing changed";
}

TEST_F(DatabaseTest, LimitTrashDeletesTheOldest) {
    for (int i = 0; i < 650; ++i)
        store("trashA", "t");
    ASSERT_TRUE(db.limitTrash());
    const auto kept = numbersOf("trashA");
    ASSERT_EQ(kept.size(), 600u);
    // The 50 oldest, numbers 0 to 49, are deleted, leaving 50 to 649.
    EXPECT_EQ(kept.front(), 50);
    EXPECT_EQ(kept.back(), 649);
    for (const std::string_view other : {"newA", "goodA", "badA", "goodB", "badB"})
        EXPECT_TRUE(numbersOf(other).empty());
    EXPECT_FALSE(db.limitTrash());
}

TEST_F(DatabaseTest, MoveCarriesSoundEmailsAndDropsUnsoundOnes) {
    EmailSlot flagged = sampleEmail("flagged");
    flagged.flag = 1;
    flagged.receiveTime = 555;
    const int sound = db.getNewEmailNumber();
    db.setEmailHeader(sound, "newA", flagged);
    const int empty = db.getNewEmailNumber();
    EmailSlot broken = sampleEmail("broken");
    broken.textLength = 0;
    db.setEmailHeader(empty, "newA", broken);
    const int elsewhere = store("badA", "elsewhere");

    // The list holds an unsound email (text length 0), an unknown number 99, a sound email, and a
    // number that lives in badA rather than the source folder.
    const int numbers[] = {empty, 99, sound, elsewhere};
    ASSERT_TRUE(db.moveEmails("newA", "goodB", numbers));
    // The unsound email also leaves newA without reaching goodB. The unknown 99 and the badA
    // number are passed over.
    EXPECT_TRUE(numbersOf("newA").empty());
    EXPECT_EQ(numbersOf("goodB"), std::vector<int>{sound});
    EXPECT_EQ(numbersOf("badA"), std::vector<int>{elsewhere}) << "not in the source";
    EmailSlot moved;
    ASSERT_TRUE(db.getEmailHeader(sound, "goodB", moved));
    // The flag and receiveTime travel with the email.
    EXPECT_EQ(moved.flag, 1);
    EXPECT_EQ(moved.receiveTime, 555);
    EXPECT_EQ(moved.text, "text flagged");
}

TEST_F(DatabaseTest, MoveIntoAFullFolderStopsWithAnError) {
    // goodA is filled with numbers 0 to 699. Deleting 0 below leaves exactly one free slot.
    for (int i = 0; i < 700; ++i)
        store("goodA", "full");
    const int first = store("newA", "first");
    const int second = store("newA", "second");
    ASSERT_TRUE(db.deleteEmailHeader(0, "goodA"));
    const int numbers[] = {first, second};
    try {
        db.moveEmails("newA", "goodA", numbers);
        FAIL() << "no error";
    } catch (const CError &error) {
        EXPECT_NE(
            std::string(error.what()).find("Can't Open Database in CDatabase::setEmailHeader"),
            std::string::npos);
    }
    // The first email takes the freed slot and stays in goodA. An earlier move is not undone when
    // a later one fails.
    EXPECT_NE(db.findSlot(FOLDER_GOODA, first), -1) << "the first stays moved";
    EXPECT_EQ(numbersOf("newA"), std::vector<int>{second});
    // The lock must be released even though moveEmails ended with an exception.
    EXPECT_TRUE(lockIsFreeForOthers());
}

TEST_F(DatabaseTest, MoveWhoseSourceRefusesTheDeleteLeavesNoCopyBehind) {
    // The trash's slot table lies past the limit, the new folder's records below it: the
    // copy is written, the source will not let the email go.
    const int kept = store("trashA", "kept");
    const int other = store("trashA", "other");
    const int numbers[] = {kept, other};
    std::optional<std::string> failure;
    {
        // FileSizeLimit makes writes past the trash's table offset fail. newA's records lie before
        // that offset, so only the trash's table cannot be written.
        const FileSizeLimit limit(indexOffset(FOLDER_TRASHA));
        try {
            db.moveEmails("trashA", "newA", numbers);
        } catch (const CError &error) {
            failure = error.what();
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Can't Open Database in CDatabase::deleteEmailHeader"),
              std::string::npos)
        << *failure;
    // Both emails stay in the trash, and neither copy remains in newA.
    EXPECT_EQ(numbersOf("trashA"), (std::vector<int>{kept, other}));
    EXPECT_TRUE(numbersOf("newA").empty());
    // The file says the same once read again.
    CDatabase reopened;
    // A store that reads the file again finds the same counts as the store's memory.
    EXPECT_EQ(reopened.countUsedSlots(FOLDER_NEWA), 0);
    EXPECT_EQ(reopened.countUsedSlots(FOLDER_TRASHA), 2);
    EXPECT_TRUE(lockIsFreeForOthers());
}

TEST_F(DatabaseTest, DuplicateTakesTheCounterAndTheCurrentTime) {
    EmailSlot email = sampleEmail("dup");
    email.flag = 3;
    db.setEmailHeader(db.getNewEmailNumber(), "goodA", email);
    int newNumber = -1;
    int stamp = -1;
    const auto before = std::time(nullptr);
    // Email 0 is copied. The copy takes the counter's next number, 1, and the counter moves on to
    // 2.
    ASSERT_TRUE(db.duplicateEmail("goodA", 0, newNumber, stamp));
    const auto after = std::time(nullptr);
    EXPECT_EQ(newNumber, 1);
    EXPECT_EQ(db.readEmailCounter(), 2);
    // The stamp falls between two time() calls taken around the copy.
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EmailSlot copy;
    ASSERT_TRUE(db.getEmailHeader(1, "goodA", copy));
    EXPECT_EQ(copy.receiveTime, stamp);
    EXPECT_EQ(copy.flag, 3);
    EXPECT_EQ(copy.subject, email.subject);
    EXPECT_EQ(copy.text, email.text);
    // Number 5 does not exist, so the call fails before reserving a number.
    EXPECT_FALSE(db.duplicateEmail("goodA", 5, newNumber, stamp));
    EXPECT_EQ(db.readEmailCounter(), 2) << "no number reserved for a missing email";
}

TEST_F(DatabaseTest, NextEmailTextWalksInNumberOrder) {
    patchBytes(twdName, 0, le32(10));
    EmailSlot longest = sampleEmail("long");
    longest.text = std::string(5'020, 'L');
    longest.textLength = 5'020;
    plant("goodA", 9, sampleEmail("nine"));
    plant("goodA", 2, longest);
    plant("goodA", 5, sampleEmail("five"));
    int position = 0;
    std::string text;
    std::vector<std::string> texts;
    while (db.getNextEmailText(position, "goodA", text))
        texts.push_back(text);
    // The 5,020-character text comes back whole, not cut to the 4,999 that readRecord keeps.
    EXPECT_EQ(texts, (std::vector<std::string>{longest.text, "text five", "text nine"}));
    // Position counts the emails walked, here 3.
    EXPECT_EQ(position, 3);
}

TEST_F(DatabaseTest, CountOfAnEmptyFolderIsZero) {
    int count = -1;
    EXPECT_EQ(db.countEmails("goodB", count), "0");
    EXPECT_EQ(count, 0);
    store("goodB", "x");
    EXPECT_EQ(db.countEmails("goodB", count), "1");
}

TEST_F(DatabaseTest, DeleteFromTrashPassesOverUnknownNumbers) {
    const int a = store("trashA", "a");
    const int b = store("trashA", "b");
    const int inNew = store("newA", "c");
    // 1000 is unknown and inNew is in another folder. Both are passed over and the call still
    // succeeds.
    const int numbers[] = {b, 1000, inNew};
    EXPECT_TRUE(db.deleteFromTrash(numbers));
    EXPECT_EQ(numbersOf("trashA"), std::vector<int>{a});
    EXPECT_EQ(numbersOf("newA"), std::vector<int>{inNew});
}

TEST_F(DatabaseTest, FullFolderRaisesAndChangesNothing) {
    for (int i = 0; i < 700; ++i)
        store("badB", "full");
    const std::string before = readBytes(twdName, 0, fileSize);
    try {
        // The folder already uses all 700 slots, so there is no room for number 700.
        db.setEmailHeader(700, "badB", sampleEmail("extra"));
        FAIL() << "no error";
    } catch (const CError &error) {
        const std::string what = error.what();
        // The message starts with "Error: ", the reason, " in " and the function name, followed by
        // "\n line ".
        EXPECT_EQ(what.rfind("Error: Can't Open Database in CDatabase::setEmailHeader\n line ", 0),
                  0u)
            << what;
        EXPECT_NE(what.find(" of file Database.cpp"), std::string::npos) << what;
        EXPECT_NE(TempWorkDir::readFile("ErrorLog.txt").find("CDatabase::setEmailHeader"),
                  std::string::npos);
    }
    // The file is unchanged byte for byte after the refused write.
    EXPECT_TRUE(readBytes(twdName, 0, fileSize) == before);
    EXPECT_EQ(db.countUsedSlots(FOLDER_BADB), 700);
}

TEST_F(DatabaseTest, EveryOperationFailsWithItsPlaceWhenTheFileIsGone) {
    struct Case {
        const char *name;
        std::function<void(CDatabase &)> call;
        const char *message;
    };
    // Each case pairs a call with its expected reason. Only the two POP3 settings calls report
    // "Can't Open Database File".
    const Case cases[] = {
        {"CDatabase::getPOP3Settings",
         [](CDatabase &d) {
             POP3Settings s;
             d.getPOP3Settings(s);
         },
         "Can't Open Database File"},
        {"CDatabase::setPOP3Settings", [](CDatabase &d) { d.setPOP3Settings({}); },
         "Can't Open Database File"},
        {"CDatabase::getTarnwickState",
         [](CDatabase &d) {
             std::uint8_t s;
             d.getTarnwickState(s);
         },
         "Can't Open Database"},
        {"CDatabase::setTarnwickState", [](CDatabase &d) { d.setTarnwickState(1); },
         "Can't Open Database"},
        {"CDatabase::getNewEmailNumber", [](CDatabase &d) { d.getNewEmailNumber(); },
         "Can't Open Database"},
        {"CDatabase::getEmailHeader",
         [](CDatabase &d) {
             EmailSlot e;
             d.getEmailHeader(0, "newA", e);
         },
         "Can't Open Database"},
        {"CDatabase::setEmailHeader",
         [](CDatabase &d) { d.setEmailHeader(1, "newA", sampleEmail("x")); },
         "Can't Open Database"},
        {"CDatabase::deleteEmailHeader", [](CDatabase &d) { d.deleteEmailHeader(0, "newA"); },
         "Can't Open Database"},
        {"CDatabase::getNextEmailText",
         [](CDatabase &d) {
             int p = 0;
             std::string t;
             d.getNextEmailText(p, "newA", t);
         },
         "Can't Open Database"},
        {"CDatabase::cleanEmailHeaders", [](CDatabase &d) { d.cleanEmailHeaders("newA"); },
         "Can't Open Database"},
        {"CDatabase::loadEmailHeaders", [](CDatabase &d) { d.loadEmailHeaders("newA"); },
         "Can't Open Database"},
    };
    store("newA", "present");
    // The file is removed after the store has recorded number 0 in its memory.
    std::filesystem::remove(twdName);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call(db);
            ADD_FAILURE() << "no error";
        } catch (const CError &error) {
            const std::string first =
                "Error: " + std::string(c.message) + " in " + c.name + "\n line ";
            EXPECT_EQ(std::string(error.what()).rfind(first, 0), 0u) << error.what();
        }
        // The lock is free after every failing call.
        EXPECT_TRUE(lockIsFreeForOthers());
    }
    EXPECT_EQ(numbersOf("newA"), std::vector<int>{0}) << "memory unchanged";
    EXPECT_TRUE(ui.rows().empty());

    const int numbers[] = {0};
    // moveEmails reports failure by returning false rather than by throwing.
    EXPECT_FALSE(db.moveEmails("newA", "goodA", numbers));
    EXPECT_EQ(numbersOf("newA"), std::vector<int>{0});
}

TEST_F(DatabaseTest, ReadOnlyFileFailsEveryWriteAndKeepsReading) {
    // Root is not bound by permission bits, so these checks would not hold for it.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const int kept = store("goodA", "kept");
    // With read permission only for the owner, every write must fail while reads still work.
    std::filesystem::permissions(twdName, std::filesystem::perms::owner_read);
    EXPECT_THROW(db.setEmailHeader(kept + 1, "goodA", sampleEmail("new")), CError);
    EXPECT_THROW(db.deleteEmailHeader(kept, "goodA"), CError);
    EXPECT_THROW(db.getNewEmailNumber(), CError);
    EXPECT_THROW(db.setPOP3Settings({}), CError);
    EXPECT_EQ(numbersOf("goodA"), std::vector<int>{kept}) << "memory unchanged";
    EmailSlot email;
    ASSERT_TRUE(db.getEmailHeader(kept, "goodA", email));
    EXPECT_EQ(email.text, "text kept");
    // Cleaning a sound folder only reads, so it still succeeds on a read-only file.
    EXPECT_EQ(db.cleanEmailHeaders("goodA"), 0);
    std::filesystem::permissions(twdName, std::filesystem::perms::owner_all);
}

TEST_F(DatabaseTest, NoFileAtAllLeavesEveryFolderEmpty) {
    TempWorkDir unwritable;
    std::filesystem::create_directory(twdName); // can be neither opened nor created as a file
    CDatabase store;
    // Nothing could be loaded, so every folder is empty.
    for (int folder = 0; folder < folderCount; ++folder)
        EXPECT_EQ(store.countUsedSlots(folder), 0);
    EXPECT_THROW(store.getNewEmailNumber(), CError);
    EXPECT_THROW(store.setEmailHeader(0, "newA", sampleEmail("x")), CError);
}

TEST_F(DatabaseTest, TwoThreadsStoringGetDistinctNumbers) {
    constexpr int perThread = 100;
    auto writer = [&] {
        for (int i = 0; i < perThread; ++i) {
            const int number = db.getNewEmailNumber();
            db.setEmailHeader(number, "newA", sampleEmail(std::to_string(number)));
        }
    };
    std::thread first(writer);
    std::thread second(writer);
    first.join();
    second.join();
    const auto numbers = numbersOf("newA");
    // Two threads of 100 each give 200 entries, and every number from 0 to 199 appears exactly
    // once.
    ASSERT_EQ(numbers.size(), 2u * perThread);
    for (int i = 0; i < 2 * perThread; ++i) {
        EXPECT_EQ(numbers[i], i);
        EmailSlot email;
        ASSERT_TRUE(db.getEmailHeader(i, "newA", email));
        // Each text carries its own number, so no email was stored under another email's number.
        EXPECT_EQ(email.text, "text " + std::to_string(i));
    }
}

} // namespace
