// The clone utility's tests drive its real widgets: one QApplication for the whole run,
// offscreen also when the tests are only listed (test discovery runs without ctest's
// environment).

#include "tests/support/ProcessExitGuard.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    failOnProcessExit();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
