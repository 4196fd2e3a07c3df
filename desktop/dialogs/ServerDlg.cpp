#include "desktop/dialogs/ServerDlg.h"

#include "desktop/app/ShellTimings.h"
#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/BusyWork.h"
#include "proxy/SharedState.h"
#include "qtsupport/DialogUnits.h"

#include <QPushButton>

#include <array>

namespace {

/// While the restart waits the dialog takes no second press and no close.
class RestartWait {
public:
    RestartWait(bool &restarting, std::array<QPushButton *, 2> buttons)
        : m_restarting(restarting), m_buttons(buttons) {
        m_restarting = true;
        for (QPushButton *b : m_buttons)
            b->setEnabled(false);
    }
    ~RestartWait() {
        for (QPushButton *b : m_buttons)
            b->setEnabled(true);
        m_restarting = false;
    }
    RestartWait(const RestartWait &) = delete;
    RestartWait &operator=(const RestartWait &) = delete;

private:
    bool &m_restarting;
    std::array<QPushButton *, 2> m_buttons;
};

} // namespace

CServerDlg::CServerDlg(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("141"));
    setWindowTitle(QStringLiteral("Server"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 102, 68);

    m_restart = new QPushButton(QStringLiteral("Restart Server"), this);
    m_restart->setObjectName(QStringLiteral("1021"));
    placeInDialogUnits(m_restart, 20, 15, 60, 17);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("1"));
    m_cancel->setDefault(true);
    placeInDialogUnits(m_cancel, 24, 47, 50, 14);

    // The first control of the template takes the first focus, so Return restarts; Cancel is
    // the default button only while no other button has the focus.
    m_restart->setFocus();
    connect(m_restart, &QPushButton::clicked, this, &CServerDlg::OnRestartServer);
    connect(m_cancel, &QPushButton::clicked, this, &CServerDlg::accept);
}

void CServerDlg::OnRestartServer() {
    if (m_restarting) return;
    shutFlag = true;
    restartHold = true;
    bool ended = false;
    {
        const RestartWait busy(m_restarting, {m_restart, m_cancel});
        // On a worker, while the user sees a busy window and the window goes on answering: the
        // wait may take the whole five seconds, and the server thread may need a window of its
        // own meanwhile.
        ended = runWhileBusy(this, QStringLiteral("Waiting for the server to stop..."),
                             [] { return serverThread.waitFor(shellTimings.serverRestartWait); });
    }
    if (!ended) {
        // The server is stopping; restartHold keeps the monitor timer from starting it again.
        afxMessageBox(QStringLiteral("Didn't Restart. 5 second wait timed out."),
                      QMessageBox::NoIcon, QMessageBox::Ok, this);
        return;
    }
    shutFlag = false;
    startServerThread();
    restartHold = false;
    afxMessageBox(QStringLiteral("Server Restarted!"), QMessageBox::NoIcon, QMessageBox::Ok, this);
}

void CServerDlg::accept() {
    if (!m_restarting) done(IDOK);
}

void CServerDlg::reject() {
    if (!m_restarting) done(IDCANCEL);
}
