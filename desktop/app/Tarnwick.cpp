#include "desktop/app/Tarnwick.h"

#include "desktop/app/ProcessObjects.h"
#include "desktop/app/SaveLeftovers.h"
#include "desktop/app/ShellTimings.h"
#include "desktop/dialogs/AboutBox.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/frame/MainFrm.h"
#include "desktop/views/AutoTest.h"

#include "platform/ProcessExit.h"
#include "proxy/MidpointServer.h"
#include "rating/FilterBuilder.h"
#include "store/Database.h"
#include "store/Error.h"

#include <QApplication>
#include <QSettings>

ProcessObject<CTarnwickApp> theApp;

namespace {
/// The line that the start-up's catch-all record names: a fixed number that readers of
/// "ErrorLog.txt" know, not where this source happens to catch.
constexpr int kCatchAllLogLine = 129;
} // namespace

CTarnwickApp::CTarnwickApp() : m_startServerThread(startServerThread) {
}

CTarnwickApp::~CTarnwickApp() = default;

bool CTarnwickApp::InitInstance() {
    // The profile of the framework; the program keeps none of its own settings there.
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("Vexlo"));
    // The program lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    m_modalDialogs = std::make_unique<CQtModalDialogs>();
    m_modalDialogs->setTimedBoxDelay(shellTimings.timedBoxDelay);
    try {
        theDatabase.construct();
        // The frame's creation takes the folder's lock (or ends a second Vexlo); its holder
        // clears what crashed saves left before anything is saved.
        m_pMainWnd = std::make_unique<CMainFrame>();
        removeLeftoversOfSaves();
        m_pMainWnd->sendInitialUpdate();
        if (!m_pMainWnd->ActivateFrame()) return false;
        // Only into a tray the user can see; without one the window stays open.
        m_pMainWnd->hideToTray();
    } catch (const CError &error) {
        showErrorBox(error.what());
        endProcess(0);
    } catch (...) {
        CError("Catch All Error", "CTarnwickApp::InitInstance()", kCatchAllLogLine, "Tarnwick");
        endProcess(0);
    }
    m_startServerThread();
    m_pszHelpFilePath = QStringLiteral("Vexlo.chm");
    return true;
}

int CTarnwickApp::ExitInstance() {
    // However the event loop ended, the monitor timer must not start a new server while the
    // wait below handles events.
    restartHold = true;
    if (midPointServer)
        midPointServer->setShutFlag();
    else
        shutFlag = true;
    // The port is free at once, whatever the server thread still finishes.
    closeListener();
    // A server thread blocked on one of its windows is let go, and none opens again.
    if (m_modalDialogs) m_modalDialogs->shutdown();
    m_serverThreadEnded = waitForThreadHandlingEvents(serverThread, shellTimings.exitInstanceWait);
    // The folder test's thread reads the store and the filter too: they stay until it ends.
    autoTestRunning = false;
    if (autoTestThread &&
        !waitForThreadHandlingEvents(*autoTestThread, shellTimings.exitInstanceWait))
        m_serverThreadEnded = false;
    // The server thread ends only after the build's worker; a worker that still runs reads
    // and moves emails, so the store stays as long as one does.
    if (buildRunning) m_serverThreadEnded = false;
    if (m_serverThreadEnded) {
        m_pMainWnd.reset();
        theDatabase.destroy();
    }
    QSettings().sync();
    return 0;
}

void CTarnwickApp::OnHelpAbout() {
    runAboutBox(m_pMainWnd.get());
}

void CTarnwickApp::OnFileExit() {
    if (m_pMainWnd) m_pMainWnd->close();
}
