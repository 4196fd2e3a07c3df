#include "store/Debug.h"

#include "platform/ProcessExit.h"

#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(DebugLog, EveryStartEmptiesTheFile) {
    TempWorkDir dir;
    TempWorkDir::writeFile("TestThis.txt", "from the last run");
    { const CDebugLog log(debugLogName, debugLogMode); }
    ASSERT_TRUE(std::filesystem::exists("TestThis.txt"));
    EXPECT_EQ(std::filesystem::file_size("TestThis.txt"), 0u);
}

TEST(DebugLog, CreatesAMissingFile) {
    TempWorkDir dir;
    ScopedProcessObject<CDebugLog> log(debugLog, debugLogName, debugLogMode);
    EXPECT_TRUE(std::filesystem::exists("TestThis.txt"));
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

} // namespace
