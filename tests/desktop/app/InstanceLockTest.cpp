// The single-instance lock: its name from the "backup" folder's creation time, the lock per
// folder, and a second start in the same folder ending silently.

#include "desktop/app/InstanceLock.h"
#include "desktop/app/ProcessObjects.h"
#include "desktop/app/ShellTimings.h"
#include "desktop/frame/MainFrm.h"
#include "platform/ProcessExit.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <filesystem>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Seconds and nanoseconds of a creation time, with the stamp string backupStampName must make from
// them.
struct StampCase {
    const char *name;
    long long seconds;
    unsigned nanoseconds;
    const char *stamp;
};

void PrintTo(const StampCase &c, std::ostream *os) {
    *os << c.name;
}

// FILETIME halves worked out by hand: (seconds + 11644473600) * 10^7 + ns / 100.
const StampCase kStampCases[] = {
    {"unix_epoch_low_half_negative", 0, 0, "27111902+-717324288"},
    {"low_half_positive", 1765000180, 0, "31221364+483488256"},
    {"low_half_just_wrapped", 1765000360, 0, "31221364+-2011479040"},
    {"hundreds_of_nanoseconds_count", 1765000000, 123456789, "31221363+-1315277177"},
};

class BackupStampCases : public ::testing::TestWithParam<StampCase> {};

// The two halves are joined by '+' and each is printed signed, so a low half of 2^31 or more comes
// out negative, as in three of the four rows.
TEST_P(BackupStampCases, IsTheFileTimeHalvesAsSignedNumbers) {
    EXPECT_EQ(backupStampName(GetParam().seconds, GetParam().nanoseconds), GetParam().stamp);
}

INSTANTIATE_TEST_SUITE_P(Table, BackupStampCases, ::testing::ValuesIn(kStampCases),
                         [](const auto &info) { return std::string(info.param.name); });

// With a backup folder, a stamp is made and no window appears. With a plain file named backup, or
// with nothing at all, `name` is emptied and false returned, but only the missing folder brings up
// a message.
TEST(BackupStamp, NamesTheBackupFolderOrNothing) {
    {
        TempWorkDir dir;
        std::string name = "stale";
        ModalScript none;
        EXPECT_TRUE(getBackupFolderStamp(name));
        EXPECT_NE(name.find('+'), std::string::npos);
        EXPECT_EQ(none.answered(), 0);
    }
    {
        TempWorkDir dir(false);
        TempWorkDir::writeFile("backup", "a file, not a folder");
        std::string name = "stale";
        ModalScript none;
        EXPECT_FALSE(getBackupFolderStamp(name));
        EXPECT_EQ(name, "");
        EXPECT_EQ(none.answered(), 0) << "a file of that name is passed over silently";
    }
    {
        TempWorkDir dir(false);
        std::string name = "stale";
        ModalScript script{press("OK")};
        EXPECT_FALSE(getBackupFolderStamp(name));
        EXPECT_EQ(name, "");
        EXPECT_EQ(script.texts(), QStringList{"Can't find \"backup\" sub-directory."});
        EXPECT_EQ(script.titles(), QStringList{"Vexlo!"});
    }
}

// Two locks with the same name: only the first gets in, and the second's 30 ms wait runs out.
// After a release the second gets in at once, and releasing a lock that is already free fails.
TEST(InstanceLock, OneHolderPerBackupFolder) {
    TempWorkDir dir;
    CInstanceLock first("a+b");
    CInstanceLock second("a+b");
    EXPECT_TRUE(first.wait(0ms));
    EXPECT_FALSE(second.wait(30ms));
    EXPECT_TRUE(first.release());
    EXPECT_FALSE(first.release()) << "a free lock cannot be released again";
    EXPECT_TRUE(second.wait(0ms)) << "a new start gets the lock as soon as the first lets go";
}

// Locks with other names do not block each other. A lock made after the backup folder is recreated
// also gets in, even though `running` still holds its lock.
TEST(InstanceLock, CloneFolderAndRecreatedFolderAreNotKeptOut) {
    TempWorkDir first;
    CInstanceLock running("first");
    ASSERT_TRUE(running.wait(0ms));
    {
        TempWorkDir clone;
        CInstanceLock cloneLock("clone");
        EXPECT_TRUE(cloneLock.wait(0ms));
    }
    std::filesystem::current_path(first.path());
    std::filesystem::remove("backup");
    std::filesystem::create_directory("backup");
    CInstanceLock afterRecreate;
    EXPECT_TRUE(afterRecreate.wait(0ms));
}

// With an empty name, every wait succeeds and no lock holds the folder. create works only once for
// each lock.
TEST(InstanceLock, WithoutBackupFolderItKeepsNobodyOut) {
    TempWorkDir dir(false);
    CInstanceLock one("");
    CInstanceLock two("");
    EXPECT_TRUE(one.wait(0ms));
    EXPECT_TRUE(two.wait(0ms));
    EXPECT_FALSE(one.create("late")) << "a lock is created once";
}

// holdsFolder is true only between a successful wait and its release. Taking the lock leaves the
// stray .tmp file in place.
TEST(InstanceLock, OnlyTheHolderOfTheFolderHoldsItAndTakingItRemovesNothing) {
    TempWorkDir dir;
    // What a crashed save left: a start step of its own removes it, not the lock.
    TempWorkDir::writeFile("wlist.bin.999999999-4.tmp", "part of a save");
    CInstanceLock running("running");
    EXPECT_FALSE(running.holdsFolder());
    ASSERT_TRUE(running.wait(0ms));
    EXPECT_TRUE(running.holdsFolder());
    EXPECT_TRUE(std::filesystem::exists("wlist.bin.999999999-4.tmp"));

    CInstanceLock second("running");
    EXPECT_FALSE(second.wait(0ms));
    EXPECT_FALSE(second.holdsFolder());
    ASSERT_TRUE(running.release());
    EXPECT_FALSE(running.holdsFolder());

    // The lock of this process alone keeps no other Vexlo out of the folder.
    TempWorkDir unlocked(false);
    CInstanceLock alone("");
    EXPECT_TRUE(alone.wait(0ms));
    EXPECT_FALSE(alone.holdsFolder());
}

// In the child, processExit is std::_Exit and the lock wait is short. Building the frame must then
// end the process with code 0. If it returns instead, the child prints to stderr and exits with
// code 3, which fails the test. The pattern accepts empty stderr or output containing
// XDG_RUNTIME_DIR.
TEST(InstanceLockDeathTest, SecondStartInTheSameFolderEndsSilently) {
    TempWorkDir dir;
    CInstanceLock firstInstance("running");
    ASSERT_TRUE(firstInstance.wait(0ms));
    EXPECT_EXIT(
        {
            processExit = std::_Exit;
            shellTimings.instanceLockWait = 100ms;
            instanceLock.construct();
            CMainFrame frame; // waits a second for the lock, then ends the process
            std::fprintf(stderr, "still running\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "^$|XDG_RUNTIME_DIR");
}

} // namespace
