// The clone utility's tests drive its real widgets: one QApplication for the whole run,
// offscreen also when the tests are only listed (test discovery runs without ctest's
// environment). The program has a mount namespace of its own for the tests' small disks.

#include "tests/support/ProcessExitGuard.h"
#include "tests/support/SmallDisk.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    enterOwnMountNamespace();
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    failOnProcessExit();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
