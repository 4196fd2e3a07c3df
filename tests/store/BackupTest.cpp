#include "store/Backup.h"

#include "store/Database.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        TempWorkDir::writeFile("TWIndex.twd", "the database now");
        if (c.had1) TempWorkDir::writeFile(gen1, "generation one");
        if (c.had2) TempWorkDir::writeFile(gen2, "generation two");
        EXPECT_EQ(backupExists(1), c.had1);
        EXPECT_EQ(backupExists(2), c.had2);

        ASSERT_TRUE(backupDatabase());
        EXPECT_EQ(TempWorkDir::readFile(gen1), "the database now");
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

TEST(Backup, MissingBackupFolderFails) {
    TempWorkDir dir(false);
    TempWorkDir::writeFile("TWIndex.twd", "db");
    EXPECT_FALSE(backupExists(1));
    EXPECT_FALSE(backupDatabase());
}

TEST(Backup, FailedCopyLeavesNoPartialGeneration) {
    TempWorkDir dir;
    TempWorkDir::writeFile(gen1, "generation one");
    EXPECT_FALSE(backupDatabase()) << "no database to copy";
    EXPECT_FALSE(backupExists(1));
    EXPECT_EQ(TempWorkDir::readFile(gen2), "generation one");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("backup"),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST(Backup, AFolderNamedLikeAGenerationIsNoBackup) {
    TempWorkDir dir;
    std::filesystem::create_directory(gen2);
    EXPECT_FALSE(backupExists(2));
}

} // namespace
