/*
 * Tests backupDatabase, which copies the store TWIndex.twd into backup/TWIndex1.twd and leaves the
 * former generation 1 as backup/TWIndex2.twd, and backupExists, which tells whether a generation
 * is present. Each test builds a fresh work folder with TempWorkDir, then checks file contents,
 * modes, the error reported and that no temporary file stays in the backup folder. WatchedBackup
 * passes backupDatabase a callback that it runs at each instant a crash could stop it.
 * generation1AfterACrash then copies the backup folder aside, runs the start's cleanup,
 * removeSaveLeftovers, on that copy and records what generation 1 would be. The crash tests
 * require each recorded state to be the old generation 1 or the new copy.
 */
#include "store/Backup.h"

#include "platform/Files.h"
#include "platform/Thread.h"
#include "store/Database.h"
#include "tests/support/FifoRelease.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Generation 1 is the newest copy of TWIndex.twd, and generation 2 is the one before it.
constexpr const char *gen1 = "backup/TWIndex1.twd";
constexpr const char *gen2 = "backup/TWIndex2.twd";

TEST(Backup, GenerationsRotate) {
    struct Case {
        const char *name;
        bool had1;
        bool had2;
    };
    const Case cases[] = {
        {"none", false, false},
        {"both", true, true},
        {"only_generation_2", false, true},
        {"only_generation_1", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        // Under umask 022 a plain new file would get 0644, so the 0600 expected below is set by
        // the backup itself.
        const ScopedUmask umask(022);
        TempWorkDir::writeFile("TWIndex.twd", "the database now");
        if (c.had1) TempWorkDir::writeFile(gen1, "generation one");
        if (c.had1) std::filesystem::permissions(gen1, std::filesystem::perms(0640));
        if (c.had2) TempWorkDir::writeFile(gen2, "generation two");
        EXPECT_EQ(backupExists(1), c.had1);
        EXPECT_EQ(backupExists(2), c.had2);

        ASSERT_TRUE(backupDatabase());
        EXPECT_EQ(TempWorkDir::readFile(gen1), "the database now");
        // A first copy of the user's mail is the user's alone; a later one keeps the mode
        // that the generation it follows had.
        EXPECT_EQ(permissionsOf(gen1), c.had1 ? 0640u : 0600u);
        // Generation 2 exists afterward only if generation 1 did before, so an old generation 2
        // with no generation 1 is gone.
        EXPECT_EQ(backupExists(2), c.had1);
        if (c.had1) {
            EXPECT_EQ(TempWorkDir::readFile(gen2), "generation one");
        }
        // There is one file per generation: 2 after a rotation, otherwise 1.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("backup"),
                                std::filesystem::directory_iterator{}),
                  c.had1 ? 2 : 1)
            << "no temporary file left";
    }
}

TEST(Backup, CopiesTheWholeStore) {
    TempWorkDir dir;
    CDatabase db;
    db.setEmailHeader(db.getNewEmailNumber(), "goodA", storefile::sampleEmail("saved"));
    ASSERT_TRUE(backupDatabase());
    // The copy must equal the store byte for byte over storefile::fileSize bytes, the saved email
    // included.
    EXPECT_TRUE(storefile::readBytes(gen1, 0, storefile::fileSize) ==
                storefile::readBytes("TWIndex.twd", 0, storefile::fileSize));
}

TEST(Backup, CopyWaitsForTheStoreLock) {
    using namespace std::chrono_literals;
    TempWorkDir dir;
    CDatabase db;
    std::unique_lock writing(databaseLock); // a download in the middle of storing an email
    bool copied = false;
    ThreadHandle backup([&] { copied = backupDatabase(); });
    // A false wait means the backup thread is still blocked on the lock after 50 ms.
    EXPECT_FALSE(backup.waitFor(50ms)) << "copied while a record was being written";
    EXPECT_FALSE(backupExists(1));
    // This record is stored before the lock is released, so the copy, made afterward, must be of
    // the store that holds it.
    db.setEmailHeader(db.getNewEmailNumber(), "newA", storefile::sampleEmail("late"));
    writing.unlock();
    ASSERT_TRUE(backup.waitFor(waitLimit()));
    backup.join();
    EXPECT_TRUE(copied);
    EXPECT_EQ(storefile::readBytes(gen1, storefile::indexOffset(0), 4), storefile::le32(0));
}

TEST(Backup, MissingBackupFolderFails) {
    TempWorkDir dir(false);
    TempWorkDir::writeFile("TWIndex.twd", "db");
    EXPECT_FALSE(backupExists(1));
    // With no backup folder there is nowhere to copy to, so backupDatabase returns false.
    EXPECT_FALSE(backupDatabase());
}

TEST(Backup, FailedCopyKeepsBothGenerations) {
    struct Case {
        const char *name;
        bool database;
        bool diskFull;
    };
    const Case cases[] = {
        {"no_database", false, false},
        {"disk_full", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        // The store is 64 KiB, well past the 4,096-byte limit that the disk_full case sets below.
        if (c.database) TempWorkDir::writeFile("TWIndex.twd", std::string(64 * 1024, 'd'));
        TempWorkDir::writeFile(gen1, "generation one");
        TempWorkDir::writeFile(gen2, "generation two, the older");
        {
            // The disk fills up part way through the copy.
            std::optional<FileSizeLimit> limit;
            if (c.diskFull) limit.emplace(4096);
            EXPECT_FALSE(backupDatabase());
        }
        EXPECT_EQ(TempWorkDir::readFile(gen1), "generation one");
        EXPECT_EQ(TempWorkDir::readFile(gen2), "generation two, the older");
        // The backup folder must hold just two files: the generations as they were, with no
        // partial copy left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("backup"),
                                std::filesystem::directory_iterator{}),
                  2)
            << "no temporary file left";
    }
}

/// What the next start would find as generation 1 if a crash ended the backup now: the
/// "backup" folder copied aside, less what the start removes there. Nothing when it finds none.
std::optional<std::string> generation1AfterACrash(std::size_t instant) {
    namespace fs = std::filesystem;
    // One folder per instant keeps the snapshots from mixing.
    const fs::path aside = fs::path("crash") / std::to_string(instant);
    fs::create_directories(aside / "backup");
    for (const auto &entry : fs::directory_iterator("backup"))
        fs::copy_file(entry.path(), aside / "backup" / entry.path().filename());
    std::vector<std::string> saved;
    // The start's cleanup is pointed at the copies under aside, never at the live backup folder.
    for (const std::string &file : storeSavedFiles())
        saved.push_back((aside / file).string());
    removeSaveLeftovers(saved);
    // Finding no generation 1 after the cleanup gives nullopt, which the tests accept only where
    // none existed before.
    if (!fs::exists(aside / gen1)) return std::nullopt;
    return TempWorkDir::readFile(aside / gen1);
}

/// Runs a backup that looks, at each instant a crash could end it, at what the next start
/// would find as generation 1.
struct WatchedBackup {
    bool copied = false;
    // It stays −1 until backupDatabase sets it; the tests expect 0 after a success and an errno
    // value such as ENOSPC or EINVAL after a failure.
    int error = -1;
    std::vector<std::optional<std::string>> generation1;

    WatchedBackup() {
        // Each instant's number is the count of snapshots taken so far, so the k-th call copies
        // into crash/k.
        copied = backupDatabase(
            error, [this] { generation1.push_back(generation1AfterACrash(generation1.size())); });
    }
    /// The instants at which generation 1 was neither `before` nor `copy`.
    std::string instantsWithout(const std::optional<std::string> &before,
                                const std::string &copy) const {
        std::ostringstream out;
        for (std::size_t i = 0; i < generation1.size(); ++i) {
            // Two optionals compare equal when both are empty or both hold the same text, so an
            // absent generation 1 passes only when before is nullopt.
            if (generation1[i] != before && generation1[i] != copy)
                out << " instant " << i << ": " << generation1[i].value_or("(none)") << ";";
        }
        return out.str();
    }
};

TEST(Backup, ACrashAtAnyInstantLeavesAWholeGeneration1) {
    struct Case {
        const char *name;
        bool had1;
        bool had2;
    };
    const Case cases[] = {
        {"both", true, true},
        {"only_generation_1", true, false},
        {"only_generation_2", false, true},
        {"none", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        TempWorkDir::writeFile("TWIndex.twd", "the database now");
        if (c.had1) TempWorkDir::writeFile(gen1, "generation one");
        if (c.had2) TempWorkDir::writeFile(gen2, "generation two");
        // With no generation 1 before, a crash that leaves none is acceptable.
        const std::optional<std::string> before =
            c.had1 ? std::optional<std::string>("generation one") : std::nullopt;

        const WatchedBackup backup;
        ASSERT_TRUE(backup.copied);
        EXPECT_EQ(backup.error, 0);
        ASSERT_FALSE(backup.generation1.empty());
        EXPECT_EQ(backup.instantsWithout(before, "the database now"), "")
            << "the start would find generation 1 neither old nor new";
        // The last instant already sees the new copy as generation 1.
        EXPECT_EQ(backup.generation1.back(), "the database now");
        // readFile gives "" for an absent file, so with no old generation 1, no generation 2
        // remains.
        EXPECT_EQ(TempWorkDir::readFile(gen2), c.had1 ? "generation one" : "");
    }
}

TEST(Backup, DiskShortOfRoomTakesGeneration2ForTheCopy) {
    constexpr std::size_t kPage = 4096;
    // 64 KiB each for the store and for each generation of it.
    constexpr std::size_t kCopy = 16 * kPage;
    struct Case {
        const char *name;
        std::size_t disk;
        std::size_t generation2; ///< its size; 0: there is none
        bool copied;
    };
    // In room_for_one_copy, 188 KiB of disk holds both 64 KiB generations with about 60 KiB free,
    // less than one copy, so generation 2 must go first. The other cases have 96 KiB, which leaves
    // about 32 KiB even after removing a 4 KiB generation 2; that is too little, so the backup
    // fails with ENOSPC.
    const Case cases[] = {
        // The old order (delete, rename, copy) needed no more room: neither does this one.
        {"room_for_one_copy_beside_generation_1", 3 * kCopy - kPage, kCopy, true},
        {"no_room_beside_generation_1", kCopy + kCopy / 2, kPage, false},
        {"no_generation_2_to_make_way", kCopy + kCopy / 2, 0, false},
    };
    const std::string database(kCopy, 'd');
    const std::string one(kCopy, '1');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        TempWorkDir::writeFile("TWIndex.twd", database);
        const SmallDisk disk("backup", c.disk);
        if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
        TempWorkDir::writeFile(gen1, one);
        if (c.generation2 > 0) TempWorkDir::writeFile(gen2, std::string(c.generation2, '2'));
        ASSERT_EQ(TempWorkDir::readFile(gen2).size(), c.generation2) << "the disk holds both";

        const WatchedBackup backup;
        EXPECT_EQ(backup.copied, c.copied);
        EXPECT_EQ(backup.error, c.copied ? 0 : ENOSPC);
        // At every instant, generation 1 is either the old 64 KiB of '1' or the store's 64 KiB of
        // 'd'.
        EXPECT_EQ(backup.instantsWithout(one, database), "");
        EXPECT_EQ(TempWorkDir::readFile(gen1), c.copied ? database : one);
        // When the copy fails, generation 2 is still gone, because it was removed to make room
        // before the copy ran short.
        EXPECT_EQ(TempWorkDir::readFile(gen2), c.copied ? one : "")
            << "generation 2 made way for the copy";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("backup"),
                                std::filesystem::directory_iterator{}),
                  c.copied ? 2 : 1)
            << "no temporary file left";
    }
}

// A store that is a FIFO would hold the backup, and the interface thread with it, until a writer
// comes: the backup fails at once and says why, and both generations stay.
TEST(Backup, AStoreThatIsAFifoIsNotCopied) {
    TempWorkDir dir;
    ASSERT_TRUE(makeFifo("TWIndex.twd"));
    TempWorkDir::writeFile(gen1, "generation one");
    TempWorkDir::writeFile(gen2, "generation two, the older");
    FifoRelease release({"TWIndex.twd"});
    int error = 0;
    EXPECT_FALSE(backupDatabase(error));
    EXPECT_TRUE(release.finish()) << "the backup waited for a writer of the FIFO";
    // The reason reported is EINVAL, and the FIFO stays in place.
    EXPECT_EQ(error, EINVAL);
    EXPECT_TRUE(std::filesystem::is_fifo("TWIndex.twd"));
    EXPECT_EQ(TempWorkDir::readFile(gen1), "generation one");
    EXPECT_EQ(TempWorkDir::readFile(gen2), "generation two, the older");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("backup"),
                            std::filesystem::directory_iterator{}),
              2)
        << "no temporary file left";
}

TEST(Backup, AFolderNamedLikeAGenerationIsNoBackup) {
    TempWorkDir dir;
    std::filesystem::create_directory(gen2);
    // A directory at the generation's path does not count as a backup.
    EXPECT_FALSE(backupExists(2));
}

} // namespace
