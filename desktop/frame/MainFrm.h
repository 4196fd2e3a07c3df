#pragma once
// The one top-level window: two splitters with the four panes, the toolbar, the status bar
// of seven panes, the tray icon with its menu, the commands and the exit.

#include "store/UiPorts.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>

class CLockedSplitter;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;
class QTimer;
class QAction;

/// Whether the tray icon is animated on new mail; read from "Anim.bin" by the frame's
/// constructor, toggled by the tray menu.
extern std::atomic<bool> animateTray;

/// True from process start; cleared only on the declined-agreement path, so that the close
/// then asks nothing.
extern std::atomic<bool> confirmExit;

/// Icon ids of the tray icon's frames 0 to 3; frame 0 is the normal icon.
inline constexpr std::array<int, 4> trayIconFrames{139, 149, 150, 148};

inline constexpr int TRAY_ICON_ID = 100;

/// Whether the desktop shows tray icons (QSystemTrayIcon::isSystemTrayAvailable). The frame
/// asks again every shellTimings.trayPoll: a tray that appears later gets the icon then.
/// While no icon stands in a tray the window is the only way in, so it is never hidden.
extern bool (*systemTrayAvailable)();

/// The Shell_NotifyIcon operations that notifyIcon takes.
enum NotifyIconOp { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };

/// The working folder `folder` as the tray tip and the title name it ("~/Mail/Work"), or empty
/// when it is the default one, the launcher's ($VEXLO_HOME, else ~/Vexlo): a clone beside the
/// first Vexlo is told apart by it.
QString workingFolderLabel(const std::filesystem::path &folder);

/// Returns true when "Anim.bin" can be opened and its first four bytes (missing bytes
/// counting as zero), read as a little-endian integer, equal 1.
bool getAnimateState();
/// Writes 1 or 0 into "Anim.bin" (4 bytes, truncated). Returns false when it cannot be opened.
bool setAnimateState(bool on);

class CMainFrame final : public QMainWindow, public MainFramePort {
    Q_OBJECT
public:
    /// Builds the panes, toolbar, status bar, takes the single-instance lock (the process
    /// ends silently when another instance holds it) and adds the tray icon; installs
    /// itself as `theMainFrame`.
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    /// The one frame of the process, or null.
    static CMainFrame *instance();

    // MainFramePort: safe from any thread.
    void setBayesStatus(bool on) override;
    void setDNSBLStatus(bool on) override;
    void postServerRefresh(int wParam) override;

    /// Pane 59143: "NEW FOLDER", "SPAM FOLDER", "GOOD FOLDER", "TRASH FOLDER", "STORE GOOD",
    /// "STORE BAD" for ViewFolder 0 to 5. Safe from any thread.
    void setFolderStatus(int folder);

    /// Shows tray frame 0..3 (icons 139, 149, 150, 148) with the animation tip. Safe from any
    /// thread.
    void setTrayIconFrame(int frame);

    /// The tray icon operation with the icon of that id and the tip (cut to 63 characters),
    /// followed by a line naming the working folder outside the default one. Returns true when
    /// the operation applied (also without a system tray).
    bool notifyIcon(NotifyIconOp op, int iconId, const std::string &tip);

    /// The WM_SERVER_REFRESH handler: 0 reloads the shown folder, 1 cleans the store and
    /// refreshes after a download; both set `refreshEvent`. Returns 0.
    int OnServerRefresh(int wParam);

    /// Shows the agreement until accepted once, then the window. Returns false when the
    /// agreement was declined and the frame has been closed.
    bool ActivateFrame(int nCmdShow = 1);

    /// The first update of the panes after creation: the folder list, the message list (which
    /// cleans the store and shows the new folder) and the header pane.
    void sendInitialUpdate();

    /// The text of a status pane by its id (0 for the message line, 163, 59142, 59143,
    /// 59137, 59138, 59139); for tests and the indicators.
    QString paneText(int id) const;

    // State of the tray icon, as the last notifyIcon left it.
    bool trayIconShown() const { return m_trayShown; }
    /// True while the icon stands in a tray, where the user can reach it.
    bool trayIconVisible() const;
    int trayIconId() const { return m_trayIconId; }
    QString trayTip() const { return m_trayTip; }
    QMenu *trayMenu() const { return m_trayMenu; }

    // Commands.
    void OnFileBackupDatabase();
    void OnServerPop3settings();
    void OnServerRestartServer();
    void OnFilteringDNSBLFilterPanel();
    /// Command 168: the filter-build panel, modal, while no folder test runs and only when
    /// storeSemaphore is free at once; held until the panel closes.
    void OnFilteringBayesAutoFilterBuildPanel();
    void OnFilteringWhiteList();
    void OnFilteringBlackList();
    void OnHelpHelp();
    void OnAnimateTrayIcon();
    void OnUpdateAnimateTrayIcon();
    void OnExpandWindow();
    void OnTrayExit();
    void OnAppAbout();
    void OnFilteringAutoTestFolder();
    void OnFilteringDNSBLTestEmail();

    /// The pane that last had the focus (the active view); null before any had it. The keys
    /// of the message list (F4, F2, F3, Del) act only while it is the active view.
    QWidget *activeView() const { return m_activeView; }

    /// Opens the window from the tray (the tray icon's double click).
    void showFromTray();
    /// Hides the window when its icon stands in a tray, which brings it back; otherwise leaves
    /// it as it is. Returns whether it hid.
    bool hideToTray();

    /// The frame's command by its id (2, 161, 160, 12, 13, ...); null when there is none.
    QAction *commandAction(int id) const;

    /// True once the exit has passed its questions and closed the frame.
    bool closedForGood() const { return m_closedForGood; }

    CLockedSplitter *mainSplitter() const { return m_wndSplitter; }
    QSplitter *upperSplitter() const { return m_wndSplitter2; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool OnClose();
    void OnCreate();
    void OnCreateClient();
    void createActions();
    void createAccelerators();
    void onFocusChanged(QWidget *now);
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void createTray();
    void updateTrayPresence();
    void setPaneText(int id, const QString &text);
    QAction *addCommand(int id, const QString &text, const QString &prompt);

    CLockedSplitter *m_wndSplitter = nullptr;
    QSplitter *m_wndSplitter2 = nullptr;
    QStatusBar *m_wndStatusBar = nullptr;
    QToolBar *m_wndToolBar = nullptr;

    // The working copy of the POP3 settings while the settings command runs.
    std::string m_sServerName;
    QString m_sPOP3Port;
    QString m_sLocalPort;
    std::array<unsigned char, 4> m_ucServerIP{};
    unsigned char m_bUseName = 0;

    std::array<QLabel *, 7> m_panes{};
    std::array<QString, 7> m_paneTexts;
    std::array<QIcon, 4> m_trayIcons;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QTimer *m_trayPoll = nullptr;
    QLabel *m_idleMessage = nullptr;
    bool m_trayShown = false;
    bool m_hiddenToTray = false;
    int m_trayIconId = 0;
    QString m_trayTip;
    QString m_folderLabel; ///< workingFolderLabel of the working folder
    bool m_closedForGood = false;
    bool m_closing = false;
    std::map<int, QAction *> m_commands;
    QAction *m_viewToolBar = nullptr;
    QAction *m_viewStatusBar = nullptr;
    QPointer<QWidget> m_activeView;
    std::array<QAction *, 4> m_listKeys{};
};
