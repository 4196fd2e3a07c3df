#include "store/Backup.h"

#include "platform/Thread.h"
#include "store/Database.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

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
        EXPECT_EQ(backupExists(2), c.had1);
        if (c.had1) {
            EXPECT_EQ(TempWorkDir::readFile(gen2), "generation one");
        }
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
    EXPECT_FALSE(backup.waitFor(50ms)) << "copied while a record was being written";
    EXPECT_FALSE(backupExists(1));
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
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("backup"),
                                std::filesystem::directory_iterator{}),
                  2)
            << "no temporary file left";
    }
}

TEST(Backup, AFolderNamedLikeAGenerationIsNoBackup) {
    TempWorkDir dir;
    std::filesystem::create_directory(gen2);
    EXPECT_FALSE(backupExists(2));
}

} // namespace
