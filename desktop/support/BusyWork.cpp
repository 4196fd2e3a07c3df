/*
 * Runs a piece of work on a worker thread and blocks the GUI thread until it ends, rethrowing
 * anything it threw. The caller first waits up to the grace time on a condition variable. Only if
 * the work is still running does it open the modal busy window, which a 10 ms timer closes once
 * the shared done flag is set. The worker is then joined.
 */
#include "desktop/support/BusyWork.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

/// An answer within this time shows no window (no flicker for a quick look-up).
constexpr std::chrono::milliseconds kGrace{30};
constexpr int kPollMs = 10;

// Shared through a shared_ptr by the worker and the waiting caller; `done` is read and written
// only under `mutex`.
struct WorkState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;

    bool isDone() {
        const std::lock_guard lock(mutex);
        return done;
    }
};

} // namespace

CBusyWindow::CBusyWindow(QWidget *parent, const QString &text) : QDialog(parent) {
    setObjectName(QStringLiteral("busy"));
    setWindowTitle(QStringLiteral("Vexlo!"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setCursor(Qt::WaitCursor);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this));
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0); // running, without an end
    bar->setTextVisible(false);
    layout->addWidget(bar);
}

void CBusyWindow::finish() {
    m_finished = true;
    accept();
}

// Escape and close requests do nothing until finish has set m_finished.
void CBusyWindow::reject() {
    if (m_finished) QDialog::reject();
}

void CBusyWindow::closeEvent(QCloseEvent *event) {
    if (m_finished)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void runWorkWhileBusy(QWidget *parent, const QString &text, const std::function<void()> &work) {
    const auto state = std::make_shared<WorkState>();
    // `work` is captured by reference; the join below keeps the caller's function alive for as
    // long as the worker uses it.
    std::thread worker([state, &work] {
        try {
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        {
            const std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->ended.notify_all();
    });
    {
        std::unique_lock lock(state->mutex);
        // For example, work ending after 20 ms wakes this wait within the 30 ms grace, so no
        // window ever shows.
        state->ended.wait_for(lock, kGrace, [&] { return state->done; });
    }
    if (!state->isDone()) {
        CBusyWindow window(parent, text);
        QTimer poll;
        // Checked every 10 ms; finish sets m_finished first, so its accept is not blocked like
        // reject.
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            if (state->isDone()) window.finish();
        });
        poll.start(kPollMs);
        window.exec();
        // The window's loop also ends when the program quits; the work still ends first.
        while (!state->isDone()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
            std::unique_lock lock(state->mutex);
            state->ended.wait_for(lock, std::chrono::milliseconds(kPollMs),
                                  [&] { return state->done; });
        }
    }
    // The join comes before the rethrow so the thread never outlives this call.
    worker.join();
    if (state->failure) std::rethrow_exception(state->failure);
}
