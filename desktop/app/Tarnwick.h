#pragma once
// The application object: start-up (the store, the main frame with the agreement, the hidden
// window, the server thread) and exit (the server stopped, the store deleted).

#include "platform/ProcessObject.h"

#include <QString>

#include <functional>
#include <memory>

class CMainFrame;
class CQtModalDialogs;

class CTarnwickApp {
public:
    CTarnwickApp();
    ~CTarnwickApp();
    CTarnwickApp(const CTarnwickApp &) = delete;
    CTarnwickApp &operator=(const CTarnwickApp &) = delete;

    /// Creates the store and the main frame, shows the agreement until accepted, hides the
    /// window and starts the server thread. Returns true when the program is to run its
    /// event loop; false when the agreement was declined (no server thread then). A store
    /// error ends the process after showing it.
    bool InitInstance();
    /// Stops the server, waits for its thread (bounded, handling events) and deletes the
    /// frame and the store once the thread has ended. Returns the exit code, 0.
    int ExitInstance();

    /// The about box, modal.
    void OnHelpAbout();
    /// Closes the main frame, which runs the exit's questions.
    void OnFileExit();

    CMainFrame *mainFrame() const { return m_pMainWnd.get(); }
    CQtModalDialogs *modalDialogs() const { return m_modalDialogs.get(); }
    const QString &helpFilePath() const { return m_pszHelpFilePath; }
    /// False when ExitInstance gave up waiting for the server thread (or the folder test's, or
    /// a filter build's worker): the store and the frame were then left in place, and the
    /// process must end without tearing them down.
    bool serverThreadEnded() const { return m_serverThreadEnded; }

    /// What InitInstance starts last (startServerThread in the product).
    std::function<void()> m_startServerThread;

private:
    std::unique_ptr<CQtModalDialogs> m_modalDialogs;
    std::unique_ptr<CMainFrame> m_pMainWnd;
    QString m_pszHelpFilePath;
    bool m_serverThreadEnded = true;
};

extern ProcessObject<CTarnwickApp> theApp;
