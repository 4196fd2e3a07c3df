#include "qtsupport/DesktopStart.h"

#include "platform/ProcessExit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string noDesktopLine;

[[noreturn]] void endWithoutDesktop() {
    std::fputs(noDesktopLine.c_str(), stderr);
    endProcess(1);
}

bool isSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

/// While the application object starts: the platform's complaints stay unsaid, and its fatal
/// "no platform plugin" becomes the one line. Anything else goes on as Qt would say it.
QtMessageHandler qtDefaultHandler = nullptr;
void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (type == QtFatalMsg) endWithoutDesktop();
    if (context.category && QByteArrayView(context.category).startsWith("qt.qpa")) return;
    qtDefaultHandler(type, context, text);
}

} // namespace

std::unique_ptr<QApplication> startDesktopApplication(const char *program, int &argc, char **argv) {
    noDesktopLine =
        std::string(program) + " needs a graphical desktop: no display could be opened.\n";
    // Without a chosen platform Qt looks for a display; with none there is nothing to show on.
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        endWithoutDesktop();
    qtDefaultHandler = qInstallMessageHandler(startupMessages);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtDefaultHandler);
    return application;
}
