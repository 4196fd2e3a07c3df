// The desktop tests drive real widgets: one QApplication for the whole run, offscreen also
// when the tests are only listed (test discovery runs without ctest's environment).

#include "desktop/MainFrm.h"
#include "desktop/ProcessObjects.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only a death test may end the process; anywhere else the end is a crash.
    processExit = [](int code) {
        std::fprintf(stderr, "the process was ended with code %d outside a death test\n", code);
        std::abort();
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The tests see the program as on a desktop with a tray (offscreen has none).
    systemTrayAvailable = [] { return true; };
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
