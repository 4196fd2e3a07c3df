/*
 * Holds the shell's time limits and a bounded wait that checks a thread every 5 ms, handling GUI
 * events between checks.
 */
#include "desktop/app/ShellTimings.h"

#include "platform/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>

ShellTimings shellTimings;

bool waitForThreadHandlingEvents(const ThreadHandle &thread, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!thread.waitFor(std::chrono::milliseconds(5))) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
