// Vexlo: the tray program. Runs in its working folder (the current directory).

#include "desktop/app/ProcessObjects.h"
#include "desktop/app/Tarnwick.h"
#include "desktop/support/Icons.h"
#include "desktop/views/AutoTest.h"

#include "platform/ProcessExit.h"
#include "proxy/SharedState.h"
#include "qtsupport/DesktopStart.h"
#include "store/Error.h"

#include <QApplication>

int main(int argc, char **argv) {
    const auto application = startDesktopApplication("Vexlo", argc, argv);
    // Every window carries the program's icon, also those without an owner.
    QApplication::setWindowIcon(appIcon());

    int code = 0;
    const bool failed = runCatchingAll(
        "main()",
        [&code] {
            constructProcessObjects();
            if (theApp->InitInstance()) code = QApplication::exec();
            theApp->ExitInstance();
        },
        [](const CError &) {}); // logged as it was caught
    // What the event loop passes on from a handler ends the program at once, as a failure at
    // start does: other threads may still use the objects.
    if (failed) endProcess(0);
    if (!theApp->serverThreadEnded()) {
        // The thread still uses the store and the lists: end without tearing them down.
        serverThread.detach();
        if (autoTestThread) autoTestThread->detach();
        endProcess(code);
    }
    destroyProcessObjects();
    return code;
}
