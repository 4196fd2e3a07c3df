#include "tests/desktop/support/DesktopTestSupport.h"

#include "desktop/frame/MainFrm.h"
#include "platform/Thread.h"
#include "proxy/SharedState.h"
#include "rating/FilterBuilder.h"
#include "tests/support/TempWorkDir.h"

#include <QApplication>
#include <QDialog>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void resetSharedFlags() {
    shutFlag = false;
    restartHold = false;
    downloadSession = false;
    newMailArrived = false;
    autoTestRunning = false;
    autoTestRating = false;
    movingEmails = false;
    waitingForRefresh = false;
    scheduledBuildDone = false;
    confirmExit = true;
    stopBuild = false;
    buildRunning = false;
    refreshEvent.reset();
}

void closeModalWindows() {
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isVisible() || !window->isModal()) continue;
        // Queued: a window may ask a question when it is closed, whose own loop must not run
        // inside the caller's.
        QMetaObject::invokeMethod(
            window,
            [window] {
                if (auto *dialog = qobject_cast<QDialog *>(window))
                    dialog->reject();
                else
                    window->close();
            },
            Qt::QueuedConnection);
    }
}

namespace {

/// Ends the run with the reason: a thread of the test that has not ended with its windows
/// closed is blocked for good. Joining it would hang the run, and leaving it would let it
/// write into the test's dead frame.
[[noreturn]] void giveUpOnTheThread() {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "a thread of the test is still blocked %lld ms after its limit with "
                 "its windows closed; the test cannot end\n",
                 static_cast<long long>(waitLimit().count()));
    std::abort();
}

/// Handles events until `ended` holds; from `limit` on, closes the windows that a thread may
/// wait in, again and again. Returns whether it held before `limit`. The limits are timers, as
/// timers also fire inside the nested loop of a modal window that blocks the wait itself.
bool awaitThread(const std::function<bool()> &ended, std::chrono::milliseconds limit,
                 const std::function<void()> &closeWindows) {
    bool late = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        late = true;
        closer.setInterval(std::chrono::milliseconds(10));
        closeModalWindows();
        if (closeWindows) closeWindows();
    });
    closer.start(limit);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { giveUpOnTheThread(); });
    giveUp.start(limit + waitLimit());
    if (!waitHandlingEvents(ended, limit + waitLimit())) giveUpOnTheThread();
    return !late;
}

} // namespace

GuiWorker::GuiWorker(std::function<void()> body, std::function<void()> closeWindows)
    : m_closeWindows(std::move(closeWindows)), m_thread([this, body = std::move(body)] {
          body();
          m_done = true;
      }) {
}

GuiWorker::~GuiWorker() {
    if (m_thread.joinable()) finish();
}

bool GuiWorker::finish(std::chrono::milliseconds limit) {
    if (!m_thread.joinable()) return m_done;
    const bool inTime = awaitThread([this] { return m_done.load(); }, limit, m_closeWindows);
    m_thread.join();
    return inTime;
}

bool finishHandlingEvents(ThreadHandle &thread, std::chrono::milliseconds limit,
                          const std::function<void()> &closeWindows) {
    const bool inTime = awaitThread([&] { return !thread.running(); }, limit, closeWindows);
    thread.join();
    return inTime;
}

BusyWindowWatch::BusyWindowWatch() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(10);
}

BusyWindowWatch::~BusyWindowWatch() {
    *m_seen = true;
}

std::function<void()> BusyWindowWatch::holdUntilSeen() const {
    return [seen = m_seen] { waitUntil([&] { return seen->load(); }); };
}

void BusyWindowWatch::tick() {
    QWidget *window = QApplication::activeModalWidget();
    if (!window || window->objectName() != QLatin1String("busy")) return;
    if (m_window.isEmpty()) {
        m_window = window->objectName() + QLatin1Char(' ') + window->windowTitle();
        window->close();
        m_closeRefused = window->isVisible();
    }
    if (window->isVisible() && ++m_ticks == kTicks) *m_seen = true;
}
