#pragma once
// The window of a scheduled filter build: a progress bar, the pass and the step, and
// "Cancel". It opens showing "Hello World"; its first timer tick starts a worker thread that
// runs the build and closes the window when the build has ended.
//
// The worker never waits for the GUI thread: it leaves the latest value of each control in a
// mailbox and posts one pick-up, which the GUI thread serves (the build reports progress
// while it holds bayesLock, which a row click on the GUI thread may be waiting for).

#include "platform/Thread.h"
#include "rating/ProgressControl.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <string>

class QLineEdit;
class QProgressBar;

/// The worker's argument: the controls the build drives, progress bar, status and pass.
struct BuildThreadArgs {
    ProgressControl *progress = nullptr;
    TextControl *status = nullptr;
    TextControl *pass = nullptr;
};

class CAutoFilterBuilder final : public QDialog {
    Q_OBJECT
public:
    /// `firstTick` is the period of the timer whose first tick starts the build (1 s).
    explicit CAutoFilterBuilder(QWidget *parent = nullptr,
                                std::chrono::milliseconds firstTick = std::chrono::seconds(1));
    /// Asks a worker that still runs to stop and waits for it: call waitForWorker() from
    /// another thread first, as the worker may be waiting for the GUI thread.
    ~CAutoFilterBuilder() override;

    /// The first tick starts the worker; later ticks do nothing.
    void OnTimer();
    /// Cancel, Escape, the close box and the worker's close: ends the dialog once the build
    /// has ended, else asks "Do you want to build the filter now?" (No stops the build).
    void OnCancel();
    /// After the modal run, from the GUI thread: no tick starts a worker any more.
    void endRun();
    /// Waits for the worker, if one was started; afterwards no build runs.
    void waitForWorker();

    /// The text of the error that ended the build, empty when none did. Read it after
    /// waitForWorker().
    const std::string &failure() const { return m_failure; }
    bool buildStarted() const { return m_buildStarted; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    class Mailbox;

    void OnInitDialog();
    unsigned buildThreadProc(BuildThreadArgs &args);
    /// GUI thread: shows what the worker wrote since the last pick-up.
    void pickUp();
    /// Shows the build's last values and ends the dialog.
    void endAfterBuild();

    int m_nTimer = 0;
    QLineEdit *m_status;
    QProgressBar *m_progress;
    QLineEdit *m_pass;
    std::chrono::milliseconds m_firstTick;
    bool m_buildStarted = false;
    bool m_asking = false;
    std::unique_ptr<Mailbox> m_mailbox;
    BuildThreadArgs m_args;
    std::string m_failure;
    ThreadHandle m_worker;
};
