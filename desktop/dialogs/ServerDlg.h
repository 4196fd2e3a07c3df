#pragma once
// The "Server" dialog: its one button stops the running server thread, waits for it at most
// five seconds and starts a new one.

#include <QDialog>

class QPushButton;

class CServerDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CServerDlg(QWidget *parent = nullptr);

    /// Sets shutFlag and restartHold and waits for the server thread on a worker while a busy
    /// window shows and events go on (the thread may be waiting for a window of its own). When it
    /// has ended, or there was none, starts a new one and says "Server Restarted!"; after the
    /// wait's time limit it says so, and restartHold stays set so that nothing restarts the server
    /// by itself.
    void OnRestartServer();

public Q_SLOTS:
    /// "Cancel" (the OK command): ends the dialog with IDOK; not while a restart waits.
    void accept() override;
    /// Escape and the close box: IDCANCEL; not while a restart waits.
    void reject() override;

private:
    QPushButton *m_restart;
    QPushButton *m_cancel;
    bool m_restarting = false;
};
