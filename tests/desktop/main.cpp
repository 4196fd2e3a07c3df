// The desktop tests drive real widgets: one QApplication for the whole run, offscreen and with
// a runtime folder also when the tests are run by hand or only listed (test discovery runs
// without ctest's environment).

#include "desktop/frame/MainFrm.h"
#include "tests/support/DesktopEnvironment.h"
#include "tests/support/ProcessExitGuard.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    const DesktopEnvironment environment;
    failOnProcessExit();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The tests see the program as on a desktop with a tray (offscreen has none).
    systemTrayAvailable = [] { return true; };
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
