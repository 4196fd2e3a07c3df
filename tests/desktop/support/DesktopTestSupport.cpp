#include "tests/desktop/support/DesktopTestSupport.h"

#include "desktop/frame/MainFrm.h"
#include "platform/Thread.h"
#include "proxy/SharedState.h"
#include "rating/FilterBuilder.h"
#include "tests/support/TempWorkDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

ModalScript::ModalScript(std::initializer_list<Handler> handlers) : m_handlers(handlers) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

ModalScript::~ModalScript() {
    m_timer.stop();
}

void ModalScript::then(Handler handler) {
    m_handlers.push_back(std::move(handler));
}

void ModalScript::poll() {
    QWidget *window = QApplication::activeModalWidget();
    if (!window || window == m_last || m_handlers.empty() || !window->isVisible()) return;
    // A busy window is no question: it closes by itself when its work has ended.
    if (window->objectName() == QLatin1String("busy")) return;
    // A window whose handler still runs is active again between two boxes that the handler
    // opens; it is not a new window.
    if (std::find(m_busy.begin(), m_busy.end(), window) != m_busy.end()) return;
    m_last = window;
    m_titles << window->windowTitle();
    m_texts << windowText(window);
    Handler handler = std::move(m_handlers.front());
    m_handlers.pop_front();
    // Queued: the handler may start a nested modal loop, which must not run inside this
    // timer's own call (a timer does not fire again while its call runs).
    QTimer::singleShot(0, window, [this, window, handler = std::move(handler)] {
        m_busy.push_back(window);
        handler(window);
        m_busy.erase(std::find(m_busy.begin(), m_busy.end(), window));
    });
}

bool ModalScript::waitForAnswers(int count, std::chrono::milliseconds limit) {
    return waitHandlingEvents([&] { return answered() >= count; }, limit);
}

QAbstractButton *findButton(QWidget *dialog, const QString &idOrText) {
    const auto buttons = dialog->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons)
        if (button->objectName() == idOrText) return button;
    for (QAbstractButton *button : buttons)
        if (button->text() == idOrText ||
            QString(button->text()).remove(QLatin1Char('&')) == idOrText)
            return button;
    return nullptr;
}

QString windowText(QWidget *window) {
    if (auto *box = qobject_cast<QMessageBox *>(window)) return box->text();
    if (auto *edit = window->findChild<QPlainTextEdit *>()) return edit->toPlainText();
    return {};
}

ModalScript::Handler press(const QString &idOrText) {
    return [idOrText](QWidget *window) {
        if (QAbstractButton *button = findButton(window, idOrText))
            button->click();
        else
            ADD_FAILURE() << "no button " << idOrText.toStdString() << " in "
                          << window->windowTitle().toStdString();
    };
}

ModalScript::Handler closeBox() {
    return [](QWidget *window) { window->close(); };
}

ModalScript::Handler typeAndPress(const QString &editId, const QString &text,
                                  const QString &button) {
    return [=](QWidget *window) {
        auto *edit = window->findChild<QLineEdit *>(editId);
        if (!edit) {
            ADD_FAILURE() << "no edit " << editId.toStdString();
            return;
        }
        edit->setText(text);
        press(button)(window);
    };
}

bool waitHandlingEvents(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

void resetSharedFlags() {
    shutFlag = false;
    restartHold = false;
    downloadSession = false;
    newMailArrived = false;
    autoTestRunning = false;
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
    const auto now = std::chrono::steady_clock::now();
    m_longestGap = std::max(m_longestGap, now - m_last);
    m_last = now;
    QWidget *window = QApplication::activeModalWidget();
    if (!window || window->objectName() != QLatin1String("busy")) return;
    if (m_window.isEmpty()) {
        m_window = window->objectName() + QLatin1Char(' ') + window->windowTitle();
        window->close();
        m_closeRefused = window->isVisible();
    }
    if (window->isVisible() && ++m_ticks == kTicks) *m_seen = true;
}
