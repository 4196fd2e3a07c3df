// The main of the test programs without a desktop. The program has a mount namespace of its
// own for the tests' small disks.

#include "tests/support/ProcessExitGuard.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    enterOwnMountNamespace();
    testing::InitGoogleTest(&argc, argv);
    failOnProcessExit();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
