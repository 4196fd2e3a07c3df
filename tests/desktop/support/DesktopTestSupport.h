#pragma once
// What the shell tests share: the script that answers the modal windows as they come up (one
// helper for both programs' tests), the shared flags put back between tests, and the waits for
// threads that may themselves wait for the GUI thread.

#include "tests/qtsupport/ModalScript.h"
#include "tests/support/WaitLimit.h"

#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class ThreadHandle;

/// Puts every flag the threads share back to its state at program start.
void resetSharedFlags();

/// Closes every visible modal window (rejects a dialog) as a user's close box would, queued
/// on the GUI thread; a window that refuses (the busy window of running work) stays.
void closeModalWindows();

/// A thread of a test that may wait for the GUI thread (a row or counts that it hands over,
/// a modal window that it shows) while the GUI thread waits for it. It is never joined while
/// it may still wait: the GUI thread handles events until the body has returned; when that
/// takes longer than the limit, the modal windows are closed (and `closeWindows` called) so
/// that a body waiting in one goes on, and the wait goes on, handling events, before the join.
class GuiWorker {
public:
    explicit GuiWorker(std::function<void()> body, std::function<void()> closeWindows = {});
    /// Finishes the thread as finish() does, if the test has not (a failed assertion that
    /// returned early).
    ~GuiWorker();
    GuiWorker(const GuiWorker &) = delete;
    GuiWorker &operator=(const GuiWorker &) = delete;

    /// Waits for the body, handling events, and joins the thread. Returns whether the body
    /// returned within `limit`.
    bool finish(std::chrono::milliseconds limit = waitLimit());
    bool done() const { return m_done; }

private:
    std::function<void()> m_closeWindows;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

/// The same wait for a thread of the program (the server thread, ...): handles events until
/// it has ended, closing the modal windows once `limit` has passed, then joins it. Returns
/// whether it ended within `limit`.
bool finishHandlingEvents(ThreadHandle &thread, std::chrono::milliseconds limit = waitLimit(),
                          const std::function<void()> &closeWindows = {});

/// Watches the GUI thread while work runs on a worker behind the busy window (CBusyWindow):
/// notes the first such window and tries to close it (refused while the work runs), counts
/// the ticks of a 10 ms timer that come while it shows. A scripted peer that answers only
/// after holdUntilSeen() shows, whatever the machine's speed, that the GUI thread went on
/// handling events during the work.
class BusyWindowWatch {
public:
    /// Ticks behind the window after which holdUntilSeen() lets go.
    static constexpr int kTicks = 5;

    BusyWindowWatch();
    /// Lets every peer still held go.
    ~BusyWindowWatch();
    BusyWindowWatch(const BusyWindowWatch &) = delete;
    BusyWindowWatch &operator=(const BusyWindowWatch &) = delete;

    /// For a peer's own thread: waits until kTicks ticks have come behind the busy window, at
    /// most waitLimit(). It may outlive the watch.
    std::function<void()> holdUntilSeen() const;
    /// The first busy window's object name and title ("busy Vexlo!"), "" when none showed.
    QString window() const { return m_window; }
    /// Whether that window stayed up when it was closed.
    bool closeRefused() const { return m_closeRefused; }
    int ticksBehindTheWindow() const { return m_ticks; }

private:
    void tick();

    std::shared_ptr<std::atomic<bool>> m_seen = std::make_shared<std::atomic<bool>>(false);
    QTimer m_timer;
    QString m_window;
    bool m_closeRefused = false;
    int m_ticks = 0;
};
