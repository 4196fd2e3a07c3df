#include "store/Debug.h"

#include "platform/ProcessExit.h"

#include "tests/support/FifoRelease.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(DebugLog, EveryStartEmptiesTheFile) {
    TempWorkDir dir;
    TempWorkDir::writeFile("TestThis.txt", "from the last run");
    std::filesystem::permissions("TestThis.txt", std::filesystem::perms(0640));
    { const CDebugLog log(debugLogName, debugLogMode); }
    ASSERT_TRUE(std::filesystem::exists("TestThis.txt"));
    EXPECT_EQ(std::filesystem::file_size("TestThis.txt"), 0u);
    EXPECT_EQ(permissionsOf("TestThis.txt"), 0640u) << "an existing log keeps its mode";
}

TEST(DebugLog, CreatesAMissingFileTheUsersAlone) {
    for (const mode_t mask : {022, 0277}) {
        SCOPED_TRACE(mask);
        TempWorkDir dir;
        const ScopedUmask umask(mask);
        ScopedProcessObject<CDebugLog> log(debugLog, debugLogName, debugLogMode);
        EXPECT_TRUE(std::filesystem::exists("TestThis.txt"));
        EXPECT_EQ(permissionsOf("TestThis.txt"), 0600u);
    }
}

TEST(DebugLogDeathTest, UncreatableFileEndsTheProcessWithCodeZero) {
    TempWorkDir dir;
    std::filesystem::create_directory("TestThis.txt");
    EXPECT_EXIT(
        {
            processExit = std::_Exit;
            CDebugLog(debugLogName, debugLogMode);
        },
        ::testing::ExitedWithCode(0), "");
}

// A FIFO of that name would hold the start in the open until a reader comes: it is no log
// file, and the start ends as for one that cannot be made. The FIFO stays.
TEST(DebugLogDeathTest, FifoEndsTheProcessWithCodeZero) {
    TempWorkDir dir;
    ASSERT_TRUE(makeFifo("TestThis.txt"));
    EXPECT_EXIT(
        {
            // Should the open wait all the same, the release frees it and the log opens: the
            // process does not end, and the test fails instead of hanging.
            FifoRelease release({"TestThis.txt"});
            processExit = std::_Exit;
            CDebugLog(debugLogName, debugLogMode);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_fifo("TestThis.txt"));
}

} // namespace
