#include "desktop/frame/MainFrm.h"

#include "desktop/app/InstanceLock.h"
#include "desktop/app/ProcessObjects.h"
#include "desktop/app/ShellTimings.h"
#include "desktop/dialogs/AboutBox.h"
#include "desktop/dialogs/BayesPanel.h"
#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/LegalDisDlg.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/dialogs/POP3.h"
#include "desktop/dialogs/PhraseListDlg.h"
#include "desktop/dialogs/ScheduelFilterBuild.h"
#include "desktop/dialogs/ServerDlg.h"
#include "desktop/frame/LockedSplitter.h"
#include "desktop/support/GuiThread.h"
#include "desktop/support/Icons.h"
#include "desktop/support/Int32File.h"
#include "desktop/support/StoreTurn.h"
#include "desktop/views/AutoTest.h"
#include "desktop/views/EmailHeaderView.h"
#include "desktop/views/EmailView.h"
#include "desktop/views/FoldersView.h"
#include "desktop/views/HeadersView.h"

#include "platform/Files.h"
#include "platform/ProcessExit.h"
#include "proxy/SharedState.h"
#include "rating/DNSClient.h"
#include "store/Backup.h"
#include "store/Database.h"
#include "store/Error.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <tuple>

std::atomic<bool> animateTray{false};
std::atomic<bool> confirmExit{true};
bool (*systemTrayAvailable)() = QSystemTrayIcon::isSystemTrayAvailable;

namespace {

/// The line that the settings command's catch-all record names: a fixed number that readers
/// of "ErrorLog.txt" know, not where this source happens to catch.
constexpr int kSettingsCatchAllLogLine = 389;

CMainFrame *theFrame = nullptr;

constexpr char kAddTip[] = "  Vexlo!\n Double Click, or\n Right Click for Menu";
constexpr char kFrameTip[] = "  Vexlo!\n Double Click, or\n right click for menu";
constexpr std::size_t kTipLimit = 63;

/// The status bar panes: id and initial text (whose length fixes the pane's width).
struct Pane {
    int id;
    const char *text;
};
constexpr std::array<Pane, 7> kPanes{{{0, ""},
                                      {163, "DNSBL OFF"},
                                      {59142, "BAYES ON "},
                                      {59143, "NEW FOLDER    "},
                                      {59137, "CAP"},
                                      {59138, "NUM"},
                                      {59139, "SCRL"}}};

int paneIndex(int id) {
    const auto found =
        std::find_if(kPanes.begin(), kPanes.end(), [id](const Pane &p) { return p.id == id; });
    return found == kPanes.end() ? -1 : static_cast<int>(found - kPanes.begin());
}

/// The folder pane's texts for ViewFolder 0 to 5.
constexpr std::array<const char *, 6> kFolderWords{"NEW FOLDER",   "SPAM FOLDER", "GOOD FOLDER",
                                                   "TRASH FOLDER", "STORE GOOD",  "STORE BAD"};

/// Every text a pane shows, so that its width holds the longest of them.
QStringList paneTexts(int id) {
    switch (id) {
    case 163:
        return {QStringLiteral("DNSBL ON"), QStringLiteral("DNSBL OFF")};
    case 59142:
        return {QStringLiteral("BAYES ON"), QStringLiteral("BAYES OFF")};
    case 59143: {
        QStringList words;
        for (const char *word : kFolderWords)
            words << QString::fromLatin1(word);
        return words;
    }
    case 59137:
        return {QStringLiteral("FILTER")};
    default:
        return {};
    }
}

/// A status pane as wide as the longest text it shows in its current font, so that no text is
/// cut or runs over the next pane, and the panes stay where they are when a text changes.
class StatusPane final : public QLabel {
public:
    StatusPane(QStringList texts, QWidget *parent) : QLabel(parent), m_texts(std::move(texts)) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override {
        // The label's own hint holds its frame, margin and indent around the text shown now.
        QSize hint = QLabel::sizeHint();
        const int extra = hint.width() - textWidth(text());
        int widest = 0;
        for (const QString &shown : m_texts)
            widest = std::max(widest, textWidth(shown));
        hint.setWidth(extra + widest);
        return hint;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int textWidth(const QString &shown) const {
        return fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), int(alignment()), shown).width();
    }

    QStringList m_texts;
};

/// Whether a pane is one of the keyboard indicators, which show their text only while their
/// lock key is on; the lock keys' state is not known here, so they show as off.
bool isIndicator(int id) {
    return id == 59137 || id == 59138 || id == 59139;
}

/// Runs the action of a store-using command: nothing while a folder test runs or while the
/// store is busy; the store's turn is held until the action (its dialog) has ended.
template <typename Action> void guarded(Action action) {
    if (autoTestRunning) return;
    const StoreTurn turn;
    if (turn) action();
}

} // namespace

QString workingFolderLabel(const std::filesystem::path &folder) {
    const auto canonical = [](const std::filesystem::path &path) {
        std::error_code error;
        const std::filesystem::path found = std::filesystem::weakly_canonical(path, error);
        return error ? path.lexically_normal() : found;
    };
    const char *vexloHome = std::getenv("VEXLO_HOME");
    const char *home = std::getenv("HOME");
    const bool homeSet = home && *home;
    std::filesystem::path byDefault;
    if (vexloHome && *vexloHome)
        byDefault = vexloHome;
    else if (homeSet)
        byDefault = std::filesystem::path(home) / "Vexlo";
    const std::filesystem::path shown = canonical(folder);
    if (!byDefault.empty() && canonical(byDefault) == shown) return {};
    const QString text = QFile::decodeName(shown.c_str());
    if (!homeSet) return text;
    const QString homeText = QFile::decodeName(canonical(home).c_str());
    if (text.startsWith(homeText + QLatin1Char('/')))
        return QStringLiteral("~") + text.mid(homeText.size());
    return text;
}

bool getAnimateState() {
    const auto content = readInt32File(animFileName);
    return content && content->value == 1;
}

bool setAnimateState(bool on) {
    return writeInt32File(animFileName, on ? 1 : 0);
}

CMainFrame::CMainFrame(QWidget *parent) : QMainWindow(parent) {
    theFrame = this;
    theMainFrame = this;
    animateTray = getAnimateState();
    std::error_code noFolder;
    m_folderLabel = workingFolderLabel(std::filesystem::current_path(noFolder));
    setWindowTitle(m_folderLabel.isEmpty() ? QStringLiteral("Vexlo!")
                                           : QStringLiteral("Vexlo! (%1)").arg(m_folderLabel));
    setWindowIcon(appIcon());
    for (std::size_t frame = 0; frame < trayIconFrames.size(); ++frame)
        m_trayIcons[frame] = trayIcon(trayIconFrames[frame]);
    OnCreate();
}

CMainFrame::~CMainFrame() {
    // The panes go first, while the frame they may call still stands.
    delete takeCentralWidget();
    detachUiPort(this);
    theFrame = nullptr;
}

CMainFrame *CMainFrame::instance() {
    return theFrame;
}

void CMainFrame::OnCreate() {
    OnCreateClient();
    createActions();
    createAccelerators();
    createMenus();
    createToolBar();
    createStatusBar();
    createTray();

    std::uint8_t state = 0;
    if (theDatabase) theDatabase->getTarnwickState(state);
    setBayesStatus((state & STATE_BAYES) != 0);
    if (dnsClient) dnsClient->setSwitches(state);

    // Another Vexlo on this folder: end silently, before the tray icon appears.
    if (instanceLock && !instanceLock->wait(shellTimings.instanceLockWait)) endProcess(0);

    notifyIcon(NIM_ADD, trayIconFrames[0], kAddTip);
}

void CMainFrame::OnCreateClient() {
    m_wndSplitter = new CLockedSplitter(this);
    setCentralWidget(m_wndSplitter);

    m_wndSplitter2 = new QSplitter(Qt::Horizontal, m_wndSplitter);
    m_wndSplitter2->setChildrenCollapsible(false);
    new CFoldersView(m_wndSplitter2);
    new CHeadersView(m_wndSplitter2);
    m_wndSplitter2->setStretchFactor(0, 0);
    m_wndSplitter2->setStretchFactor(1, 1);
    m_wndSplitter2->setSizes({300, 0});

    new CEmailHeaderView(m_wndSplitter);
    new CEmailView(m_wndSplitter);
    m_wndSplitter->setStretchFactor(0, 0);
    m_wndSplitter->setStretchFactor(1, 0);
    m_wndSplitter->setStretchFactor(2, 1);
    m_wndSplitter->setSizes({300, m_wndSplitter->lockedRowHeight(), 0});
    m_wndSplitter->m_bLocked = true;
}

QAction *CMainFrame::addCommand(int id, const QString &text, const QString &prompt) {
    auto *action = new QAction(text, this);
    action->setObjectName(QString::number(id));
    const auto tab = prompt.indexOf(QLatin1Char('\n'));
    action->setStatusTip(prompt.left(tab));
    if (tab >= 0) action->setToolTip(prompt.mid(tab + 1));
    const QIcon icon = commandIcon(id);
    if (!icon.isNull()) action->setIcon(icon);
    m_commands[id] = action;
    return action;
}

void CMainFrame::createActions() {
    connect(addCommand(161, QStringLiteral("&Backup Database"),
                       QStringLiteral("Backup Vexlo email database")),
            &QAction::triggered, this, &CMainFrame::OnFileBackupDatabase);
    connect(addCommand(57665, QStringLiteral("E&xit"), QStringLiteral("Quit the application")),
            &QAction::triggered, this, [this] { close(); });
    connect(addCommand(2, QStringLiteral("&POP3 Settings"),
                       QStringLiteral("Launch POP3 Settings Panel\nPOP3 Settings Panel")),
            &QAction::triggered, this, &CMainFrame::OnServerPop3settings);
    connect(addCommand(8, QStringLiteral("&Restart Server"),
                       QStringLiteral("Launch Server Restart Panel\nRestart Server")),
            &QAction::triggered, this, &CMainFrame::OnServerRestartServer);
    connect(addCommand(3, QStringLiteral("&DNSBL Filter Panel"),
                       QStringLiteral("Launch DNSBL Filter Panel\nDNSBL Filter Panel")),
            &QAction::triggered, this, &CMainFrame::OnFilteringDNSBLFilterPanel);
    connect(addCommand(4, QStringLiteral("&White List"),
                       QStringLiteral("Launch White List\nWhite List")),
            &QAction::triggered, this, &CMainFrame::OnFilteringWhiteList);
    connect(addCommand(5, QStringLiteral("&Black List"),
                       QStringLiteral("Launch Black List\nBlack List")),
            &QAction::triggered, this, &CMainFrame::OnFilteringBlackList);
    connect(
        addCommand(168, QStringLiteral("Bayes &Auto-Filter Build Panel"),
                   QStringLiteral("Build and Schedule Bayes Filter Builds\nBayes Filter Panel")),
        &QAction::triggered, this, &CMainFrame::OnFilteringBayesAutoFilterBuildPanel);
    connect(addCommand(7, QStringLiteral("&Help"), QStringLiteral("View Help\nHelp")),
            &QAction::triggered, this, &CMainFrame::OnHelpHelp);
    connect(addCommand(57664, QStringLiteral("&About Vexlo..."),
                       QStringLiteral("Display program information, version number and copyright")),
            &QAction::triggered, this, &CMainFrame::OnAppAbout);

    connect(addCommand(156, QStringLiteral("&Auto Test Folder"),
                       QStringLiteral("Test All or Selected Emails In Folder")),
            &QAction::triggered, this, &CMainFrame::OnFilteringAutoTestFolder);
    connect(addCommand(164, QStringLiteral("D&NSBL Test Email"),
                       QStringLiteral("Test Email Agains DNS Block List")),
            &QAction::triggered, this, &CMainFrame::OnFilteringDNSBLTestEmail);

    auto *animate = addCommand(160, QStringLiteral("&Animate Tray Icon"), QString());
    animate->setCheckable(true);
    connect(animate, &QAction::triggered, this, &CMainFrame::OnAnimateTrayIcon);
    connect(addCommand(12, QStringLiteral("&Expand Window"), QString()), &QAction::triggered, this,
            &CMainFrame::OnExpandWindow);
    connect(addCommand(13, QStringLiteral("E&xit"), QString()), &QAction::triggered, this,
            &CMainFrame::OnTrayExit);
}

void CMainFrame::createAccelerators() {
    // Accelerator table 128: the message list's commands, routed to it while it is the
    // active view; otherwise they stand disabled and the keys reach the focused control.
    using Command = void (CHeadersView::*)();
    const std::tuple<int, Qt::Key, Command> keys[] = {
        {32774, Qt::Key_F4, &CHeadersView::OnMoveToNew},
        {32771, Qt::Key_F2, &CHeadersView::moveToStoreGood},
        {32773, Qt::Key_F3, &CHeadersView::moveToStoreBad},
        {32776, Qt::Key_Delete, &CHeadersView::OnMoveToTrash},
    };
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const auto &[id, key, command] = keys[i];
        auto *action = new QAction(this);
        action->setObjectName(QString::number(id));
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, command = command] {
            if (auto *headers = CHeadersView::instance(); headers && m_activeView == headers)
                (headers->*command)();
        });
        addAction(action);
        m_commands[id] = action;
        m_listKeys[i] = action;
    }
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { onFocusChanged(now); });
}

void CMainFrame::onFocusChanged(QWidget *now) {
    if (!now || now->window() != this) return;
    const std::array<QWidget *, 4> panes{CFoldersView::instance(), CHeadersView::instance(),
                                         CEmailHeaderView::instance(), CEmailView::instance()};
    for (QWidget *pane : panes)
        if (pane && (pane == now || pane->isAncestorOf(now))) m_activeView = pane;
    const bool listActive = m_activeView && m_activeView == CHeadersView::instance();
    for (QAction *key : m_listKeys)
        key->setEnabled(listActive);
}

void CMainFrame::createMenus() {
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    // The menu begins with a separator, which Qt would otherwise leave out.
    file->setSeparatorsCollapsible(false);
    file->addSeparator();
    file->addAction(m_commands[161]);
    file->addSeparator();
    file->addAction(m_commands[57665]);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewToolBar = view->addAction(QStringLiteral("&Toolbar"));
    m_viewToolBar->setObjectName(QStringLiteral("59392"));
    m_viewToolBar->setStatusTip(QStringLiteral("Show or hide the toolbar"));
    m_viewStatusBar = view->addAction(QStringLiteral("&Status Bar"));
    m_viewStatusBar->setObjectName(QStringLiteral("59393"));
    m_viewStatusBar->setStatusTip(QStringLiteral("Show or hide the status bar"));

    QMenu *server = menuBar()->addMenu(QStringLiteral("&Server"));
    server->addAction(m_commands[2]);
    server->addAction(m_commands[8]);

    QMenu *filtering = menuBar()->addMenu(QStringLiteral("F&iltering"));
    for (const int id : {3, 168, 4, 5, 156, 164})
        filtering->addAction(m_commands[id]);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(m_commands[7]);
    help->addAction(m_commands[57664]);

    m_trayMenu = new QMenu(QStringLiteral("Vexlo"), this);
    m_trayMenu->setObjectName(QStringLiteral("154"));
    for (const int id : {160, 12, 13})
        m_trayMenu->addAction(m_commands[id]);
    connect(m_trayMenu, &QMenu::aboutToShow, this, &CMainFrame::OnUpdateAnimateTrayIcon);
    OnUpdateAnimateTrayIcon();
}

void CMainFrame::createToolBar() {
    m_wndToolBar = addToolBar(QStringLiteral("Toolbar"));
    m_wndToolBar->setObjectName(QStringLiteral("128"));
    m_wndToolBar->setIconSize(QSize(16, 15));
    for (const int id : {2, 8, 0, 3, 168, 4, 5, 0, 7}) {
        if (id == 0)
            m_wndToolBar->addSeparator();
        else
            m_wndToolBar->addAction(m_commands[id]);
    }
    m_viewToolBar->setCheckable(true);
    m_viewToolBar->setChecked(true);
    connect(m_viewToolBar, &QAction::toggled, m_wndToolBar, &QToolBar::setVisible);
    connect(m_wndToolBar, &QToolBar::visibilityChanged, m_viewToolBar, [this](bool visible) {
        if (!isMinimized() && isVisible()) m_viewToolBar->setChecked(visible);
    });
}

void CMainFrame::createStatusBar() {
    m_wndStatusBar = statusBar();
    m_wndStatusBar->setObjectName(QStringLiteral("status"));
    for (std::size_t i = 1; i < kPanes.size(); ++i) {
        const QString text = QString::fromLatin1(kPanes[i].text);
        QStringList shownTexts = paneTexts(kPanes[i].id);
        shownTexts << text;
        auto *label = new StatusPane(std::move(shownTexts), m_wndStatusBar);
        label->setObjectName(QString::number(kPanes[i].id));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setMargin(1);
        m_wndStatusBar->addPermanentWidget(label);
        m_panes[i] = label;
        setPaneText(kPanes[i].id, text);
    }
    // The message line's idle text, shown whenever no prompt covers it.
    m_idleMessage = new QLabel(QStringLiteral("Ready"), m_wndStatusBar);
    m_idleMessage->setObjectName(QStringLiteral("0"));
    m_wndStatusBar->addWidget(m_idleMessage, 1);
    m_viewStatusBar->setCheckable(true);
    m_viewStatusBar->setChecked(true);
    connect(m_viewStatusBar, &QAction::toggled, m_wndStatusBar, &QStatusBar::setVisible);
}

void CMainFrame::createTray() {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    showFromTray();
            });
    // A tray may appear after the program (at log-in), go and come back: look again often.
    m_trayPoll = new QTimer(this);
    connect(m_trayPoll, &QTimer::timeout, this, &CMainFrame::updateTrayPresence);
    m_trayPoll->start(shellTimings.trayPoll);
}

void CMainFrame::updateTrayPresence() {
    const bool inTray = m_trayShown && systemTrayAvailable();
    if (inTray == m_tray->isVisible()) return;
    // Shown again after the tray went: Qt docks the icon only when it is shown.
    m_tray->setVisible(inTray);
    if (inTray || !m_hiddenToTray) return;
    // The tray went while the window was hidden in it: the window is the only way in now.
    m_hiddenToTray = false;
    if (!isVisible()) showNormal();
}

bool CMainFrame::trayIconVisible() const {
    return m_tray->isVisible();
}

bool CMainFrame::hideToTray() {
    if (!trayIconVisible()) return false;
    m_hiddenToTray = true;
    hide();
    return true;
}

void CMainFrame::setPaneText(int id, const QString &text) {
    const int index = paneIndex(id);
    if (index < 0) return;
    if (index == 0) {
        m_idleMessage->setText(text);
        return;
    }
    m_paneTexts[index] = text;
    m_panes[index]->setText(isIndicator(id) ? QString() : text);
}

QString CMainFrame::paneText(int id) const {
    const int index = paneIndex(id);
    if (index < 0) return {};
    if (index != 0) return m_paneTexts[index];
    const QString prompt = m_wndStatusBar->currentMessage();
    return prompt.isEmpty() ? m_idleMessage->text() : prompt;
}

void CMainFrame::setBayesStatus(bool on) {
    postToGuiThread(this, [this, on] {
        setPaneText(59142, on ? QStringLiteral("BAYES ON") : QStringLiteral("BAYES OFF"));
    });
}

void CMainFrame::setDNSBLStatus(bool on) {
    postToGuiThread(this, [this, on] {
        setPaneText(163, on ? QStringLiteral("DNSBL ON") : QStringLiteral("DNSBL OFF"));
    });
}

void CMainFrame::setFolderStatus(int folder) {
    if (folder < 0 || folder >= static_cast<int>(kFolderWords.size())) return;
    postToGuiThread(this, [this, folder] {
        setPaneText(59143, QString::fromLatin1(kFolderWords[static_cast<std::size_t>(folder)]));
    });
}

void CMainFrame::postServerRefresh(int wParam) {
    // A post: the server thread goes on to wait for refreshEvent.
    queueToGuiThread(this, [this, wParam] { OnServerRefresh(wParam); });
}

int CMainFrame::OnServerRefresh(int wParam) {
    if (wParam != 0 && wParam != 1) return 0;
    try {
        CHeadersView *headers = CHeadersView::instance();
        if (wParam == 0) {
            // Not while the folder test holds the rows: then once it has ended.
            if (headers) headers->reloadFolderOnShow();
        } else {
            if (theDatabase) theDatabase->cleanAllFolders();
            if (headers) headers->refreshAfterDownload();
        }
    } catch (const CError &error) {
        // Logged when it was built; the server must not wait for the box.
        refreshEvent.set();
        showTimedBox(error.what());
        return 0;
    }
    refreshEvent.set();
    return 0;
}

void CMainFrame::setTrayIconFrame(int frame) {
    if (frame < 0 || frame >= static_cast<int>(trayIconFrames.size())) return;
    postToGuiThread(this,
                    [this, frame] { notifyIcon(NIM_MODIFY, trayIconFrames[frame], kFrameTip); });
}

bool CMainFrame::notifyIcon(NotifyIconOp op, int iconId, const std::string &tip) {
    if (op == NIM_MODIFY && !m_trayShown) return false;
    const auto frame = std::find(trayIconFrames.begin(), trayIconFrames.end(), iconId);
    const QIcon &icon =
        m_trayIcons[frame == trayIconFrames.end() ? 0 : frame - trayIconFrames.begin()];
    m_trayIconId = iconId;
    m_trayTip = QString::fromStdString(tip.substr(0, kTipLimit));
    // Two Vexlos side by side look the same in the tray but for this line.
    if (!tip.empty() && !m_folderLabel.isEmpty())
        m_trayTip += QStringLiteral("\n ") + m_folderLabel;
    m_tray->setIcon(icon);
    m_tray->setToolTip(m_trayTip);
    m_trayShown = op != NIM_DELETE;
    updateTrayPresence();
    return true;
}

void CMainFrame::showFromTray() {
    showNormal();
    raise();
    activateWindow();
    setFocus();
}

void CMainFrame::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    // Minimised, the window leaves the task bar: the tray icon brings it back. Without an
    // icon in a tray it stays in the task bar.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayIconVisible())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hideToTray();
        });
}

void CMainFrame::sendInitialUpdate() {
    if (auto *folders = CFoldersView::instance()) folders->OnInitialUpdate();
    if (auto *headers = CHeadersView::instance()) headers->OnInitialUpdate();
    if (auto *header = CEmailHeaderView::instance()) header->OnInitialUpdate();
}

bool CMainFrame::ActivateFrame(int nCmdShow) {
    CLegalDisDlg agreement;
    StoreTurn turn;
    if (!turn) return true;
    confirmExit = true;
    if (getAcceptState() != 100) {
        if (agreement.exec() != IDOK) {
            setAcceptState(-1);
            confirmExit = false;
            turn.release();
            close();
            return false;
        }
        setAcceptState(100);
        afxMessageBox(
            QStringLiteral(
                "Note: Vexlo runs in the system tray!\nSee lower righthand corner of computer, "
                "next to clock!\nDouble Click Icon, or right click mouse for menu"),
            QMessageBox::Information);
    }
    if (nCmdShow != 0) {
        show();
        activateWindow();
    }
    return true;
}

void CMainFrame::closeEvent(QCloseEvent *event) {
    if (m_closedForGood || OnClose())
        event->accept();
    else
        event->ignore();
}

bool CMainFrame::OnClose() {
    if (m_closing) return false; // the exit already runs (a close request from inside its waits)
    m_closing = true;
    const struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_closing};

    const QString mustWaitForBuild =
        QStringLiteral("Must wait for filter build to complete to exit application");
    if (!storeSemaphore.tryAcquireFor(std::chrono::milliseconds(1))) {
        afxMessageBox(mustWaitForBuild);
        return false;
    }
    storeSemaphore.release();

    const auto ask = [this](const QString &question) {
        return QMessageBox::question(this, QStringLiteral("Vexlo!"), question,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    if (autoTestRunning) {
        if (!ask(QStringLiteral("In Middle of Auto Testing Folder.  Do you want to exit?")))
            return false;
        autoTestRunning = false;
        // The test stops after the row it rates; bounded, and handling events meanwhile.
        if (autoTestThread)
            waitForThreadHandlingEvents(*autoTestThread, shellTimings.exitThreadWait);
    }
    if (confirmExit) {
        if (!ask(downloadSession
                     ? QStringLiteral("In Middle of Download Session.  Do you want to exit?")
                     : QStringLiteral("Do you want to exit Vexlo?")))
            return false;
        // A scheduled build may have begun while the question was open. Held from here on,
        // the semaphore lets none begin before the server has stopped.
        const StoreTurn turn;
        if (!turn) {
            afxMessageBox(mustWaitForBuild);
            return false;
        }
        shutFlag = true;
        restartHold = true;
        // The local port goes first: a start from now on finds it free, and ends as a second
        // instance until the lock goes below.
        closeListener();
        // Bounded, and handling events: the server thread may be waiting for this thread.
        waitForThreadHandlingEvents(serverThread, shellTimings.exitThreadWait);
    }
    if (instanceLock) instanceLock->release();
    notifyIcon(NIM_DELETE, trayIconFrames[0], "");
    m_closedForGood = true;
    QCoreApplication::quit();
    return true;
}

void CMainFrame::OnFileBackupDatabase() {
    guarded([this] {
        int error = 0;
        if (backupDatabase(error)) {
            afxMessageBox(QStringLiteral("Database has been backed up to \"backup/TWIndex1.twd\"\n"
                                         "See Help for details on loading it if necessary."),
                          QMessageBox::NoIcon, QMessageBox::Ok, this);
            return;
        }
        // Said, in a box and in the log: the user would otherwise take the old generation 1
        // for a new copy.
        const std::string reason = isDirectory("backup") ? std::system_category().message(error)
                                                         : "Can't find \"backup\" sub-directory.";
        CError("Can't Backup Database: " + reason, "CMainFrame::OnFileBackupDatabase", __LINE__,
               "MainFrm");
        afxMessageBox(
            QStringLiteral("Database has not been backed up to \"backup/TWIndex1.twd\"\n") +
                QString::fromLocal8Bit(reason.c_str()),
            QMessageBox::Warning, QMessageBox::Ok, this);
    });
}

void CMainFrame::OnServerPop3settings() {
    // Owned by the frame: it opens centred on it.
    CPOP3 dialog(this);
    StoreTurn turn;
    if (!turn) return;
    try {
        POP3Settings settings;
        theDatabase->getPOP3Settings(settings);
        std::array<std::uint8_t, 4> nameServer{};
        theDatabase->readNameServerIP(nameServer);

        m_sServerName = settings.serverName.substr(0, 79);
        m_sPOP3Port = QString::number(settings.pop3Port);
        m_sLocalPort = QString::number(settings.localPort);
        std::copy(settings.serverIp.begin(), settings.serverIp.end(), m_ucServerIP.begin());
        m_bUseName = settings.useName ? 1 : 0;

        dialog.m_sServerName = QString::fromStdString(m_sServerName);
        dialog.m_ucServerIP = settings.serverIp;
        dialog.m_ucNameServerIP = nameServer;
        dialog.m_sPOP3Port = m_sPOP3Port;
        dialog.m_bUseName = m_bUseName != 0;
        dialog.m_sLocalPort = m_sLocalPort;
        if (dialog.exec() != QDialog::Accepted) return;

        settings.useName = dialog.m_bUseName;
        if (settings.useName)
            settings.serverName = dialog.m_sServerName.toStdString().substr(0, 79);
        else
            settings.serverIp = dialog.m_ucServerIP;
        nameServer = dialog.m_ucNameServerIP;
        settings.pop3Port = scanDecimal(dialog.m_sPOP3Port).value_or(settings.pop3Port);
        settings.localPort = scanDecimal(dialog.m_sLocalPort).value_or(settings.localPort);

        theDatabase->setPOP3Settings(settings);
        theDatabase->writeNameServerIP(nameServer);
        if (dnsClient) dnsClient->nameServerLoaded = false;
    } catch (const CError &error) {
        showErrorBox(error.what());
    } catch (...) {
        CError("Catch All Error", "CMainFrame::OnServerPop3settings", kSettingsCatchAllLogLine,
               "MainFrm");
    }
}

void CMainFrame::OnServerRestartServer() {
    guarded([this] { CServerDlg(this).exec(); });
}

void CMainFrame::OnFilteringDNSBLFilterPanel() {
    // No store turn: the panel writes only the state byte, under the store's own lock.
    if (autoTestRunning) return;
    CBayesPanel(this).exec();
}

void CMainFrame::OnFilteringBayesAutoFilterBuildPanel() {
    // The turn is held while the panel is open: no scheduled build starts meanwhile.
    guarded([this] { CScheduelFilterBuild(this).exec(); });
}

void CMainFrame::OnFilteringWhiteList() {
    guarded([this] {
        // The Caps Lock pane keeps this text; it shows only while Caps Lock is on.
        setPaneText(59137, QStringLiteral("FILTER"));
        CWhiteListDlg(this).exec();
    });
}

void CMainFrame::OnFilteringBlackList() {
    guarded([this] { CBlackListDlg(this).exec(); });
}

void CMainFrame::OnHelpHelp() {
    const QFileInfo help(QStringLiteral("Vexlo.chm"));
    if (!help.isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(help.absoluteFilePath())))
        afxMessageBox(QStringLiteral("Can't open the help file \"Vexlo.chm\"."),
                      QMessageBox::Warning, QMessageBox::Ok, this);
}

void CMainFrame::OnAnimateTrayIcon() {
    animateTray = !animateTray;
    // A file that cannot be written keeps its old value; the switch holds for this run.
    setAnimateState(animateTray);
    OnUpdateAnimateTrayIcon();
}

void CMainFrame::OnUpdateAnimateTrayIcon() {
    m_commands[160]->setChecked(animateTray);
}

void CMainFrame::OnExpandWindow() {
    showNormal();
}

void CMainFrame::OnTrayExit() {
    close();
}

void CMainFrame::OnAppAbout() {
    runAboutBox(this);
}

void CMainFrame::OnFilteringAutoTestFolder() {
    if (CHeadersView *headers = CHeadersView::instance()) headers->autoTestFolder();
}

void CMainFrame::OnFilteringDNSBLTestEmail() {
    if (CHeadersView *headers = CHeadersView::instance()) headers->testDNSBL();
}

QAction *CMainFrame::commandAction(int id) const {
    const auto found = m_commands.find(id);
    if (found != m_commands.end()) return found->second;
    if (id == 59392) return m_viewToolBar;
    if (id == 59393) return m_viewStatusBar;
    return nullptr;
}
