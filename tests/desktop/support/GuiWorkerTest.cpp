// The wait for a thread that itself waits for the GUI thread: past its limit it fails, frees
// the thread and joins it; it never hangs.

#include "desktop/support/GuiThread.h"
#include "platform/Thread.h"
#include "tests/desktop/support/DesktopTestSupport.h"
#include "tests/support/TempWorkDir.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

/// Runs `call` on the GUI thread and waits there until it has returned, as the program's
/// threads hand rows and windows over.
void onGuiThread(const std::function<void()> &call) {
    callOnGuiThread(qApp, call);
}

TEST(GuiWorker, ThreadThatCallsTheGuiThreadOnlyAfterTheLimitIsServedAndJoined) {
    // The thread is slow: its call into the GUI thread comes once the limit has passed (the
    // closing of the windows lets it go on). A join at the limit would wait for it for good.
    std::atomic<bool> late{false};
    bool served = false;
    GuiWorker worker(
        [&] {
            waitUntil([&] { return late.load(); });
            onGuiThread([&] { served = true; });
        },
        [&] { late = true; });
    EXPECT_FALSE(worker.finish(10ms));
    EXPECT_TRUE(worker.done());
    EXPECT_TRUE(served);
}

TEST(GuiWorker, ThreadWaitingInAModalWindowIsFreedWhenTheLimitHasPassed) {
    // The window's own loop runs inside the wait's: only a timer can end it there.
    ThreadHandle thread([] {
        onGuiThread([] {
            QMessageBox box(QMessageBox::Information, "Vexlo!", "nobody answers");
            box.exec();
        });
    });
    EXPECT_FALSE(finishHandlingEvents(thread, 10ms));
    EXPECT_FALSE(thread.running());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(GuiWorker, ThreadThatEndsInTimeIsJoinedWithoutClosingAnything) {
    bool closed = false;
    GuiWorker worker([] { onGuiThread([] {}); }, [&] { closed = true; });
    EXPECT_TRUE(worker.finish());
    EXPECT_FALSE(closed);
}

} // namespace
