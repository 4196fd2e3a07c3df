// Vexlo: the tray program. Runs in its working folder (the current directory).

#include "desktop/app/ProcessObjects.h"
#include "desktop/app/Tarnwick.h"
#include "desktop/support/Icons.h"
#include "desktop/views/AutoTest.h"

#include "platform/ProcessExit.h"
#include "proxy/SharedState.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kNoDesktop[] = "Vexlo needs a graphical desktop: no display could be opened.\n";

[[noreturn]] void endWithoutDesktop() {
    std::fputs(kNoDesktop, stderr);
    endProcess(1);
}

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

/// While the application object starts: the platform's complaints stay unsaid, and its fatal
/// "no platform plugin" becomes the one line above. Anything else goes on as Qt would say it.
QtMessageHandler qtDefaultHandler = nullptr;
void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) endWithoutDesktop();
    if (context.category && QByteArrayView(context.category).startsWith("qt.qpa")) return;
    qtDefaultHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv) {
    // Without a chosen platform Qt looks for a display; with none there is nothing to show on.
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        endWithoutDesktop();
    qtDefaultHandler = qInstallMessageHandler(startupMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(qtDefaultHandler);
    // Every window carries the program's icon, also those without an owner.
    QApplication::setWindowIcon(appIcon());

    constructProcessObjects();
    int code = 0;
    if (theApp->InitInstance()) code = QApplication::exec();
    theApp->ExitInstance();
    if (!theApp->serverThreadEnded()) {
        // The thread still uses the store and the lists: end without tearing them down.
        serverThread.detach();
        if (autoTestThread) autoTestThread->detach();
        endProcess(code);
    }
    destroyProcessObjects();
    return code;
}
