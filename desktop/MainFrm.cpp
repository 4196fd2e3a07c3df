/*
 * Holds the main window's shared state: the atomic flags animateTray (starting off) and
 * confirmExit (starting on), and the frame pointer that the constructor puts in theFrame and
 * theMainFrame. Most handlers have empty bodies. The animate-state getter and setter answer false,
 * while notifyIcon and ActivateFrame answer true.
 */
#include "desktop/MainFrm.h"

#include <QCloseEvent>

std::atomic<bool> animateTray{false};
std::atomic<bool> confirmExit{true};

namespace {
CMainFrame *theFrame = nullptr;
}

bool getAnimateState() {
    return false;
}
bool setAnimateState(bool) {
    return false;
}

CMainFrame::CMainFrame(QWidget *parent) : QMainWindow(parent) {
    theFrame = this;
    theMainFrame = this;
}

CMainFrame::~CMainFrame() {
    // theMainFrame is cleared only while it names this frame, while theFrame always is;
    // resetUiPorts runs after both.
    if (theMainFrame == this) theMainFrame = nullptr;
    theFrame = nullptr;
    resetUiPorts();
}

CMainFrame *CMainFrame::instance() {
    return theFrame;
}
void CMainFrame::setBayesStatus(bool) {
}
void CMainFrame::setDNSBLStatus(bool) {
}
void CMainFrame::postServerRefresh(int) {
}
void CMainFrame::setFolderStatus(int) {
}
void CMainFrame::setTrayIconFrame(int) {
}
bool CMainFrame::notifyIcon(NotifyIconOp, int, const std::string &) {
    return true;
}
int CMainFrame::OnServerRefresh(int) {
    return 0;
}
bool CMainFrame::ActivateFrame(int) {
    return true;
}
QString CMainFrame::paneText(int) const {
    return {};
}
void CMainFrame::OnFileBackupDatabase() {
}
void CMainFrame::OnServerPop3settings() {
}
void CMainFrame::OnHelpHelp() {
}
void CMainFrame::OnAnimateTrayIcon() {
}
void CMainFrame::OnUpdateAnimateTrayIcon() {
}
void CMainFrame::OnExpandWindow() {
}
void CMainFrame::OnTrayExit() {
}
void CMainFrame::OnAppAbout() {
}
void CMainFrame::showFromTray() {
}
QAction *CMainFrame::commandAction(int) const {
    return nullptr;
}
void CMainFrame::closeEvent(QCloseEvent *event) {
    // Every close request is accepted, so the window closes.
    event->accept();
}
void CMainFrame::changeEvent(QEvent *event) {
    // Change events are passed on to QMainWindow unchanged.
    QMainWindow::changeEvent(event);
}
bool CMainFrame::OnClose() {
    return true;
}
void CMainFrame::OnCreateClient() {
}
void CMainFrame::createActions() {
}
void CMainFrame::createMenus() {
}
void CMainFrame::createToolBar() {
}
void CMainFrame::createStatusBar() {
}
void CMainFrame::createTray() {
}
void CMainFrame::setPaneText(int, const QString &) {
}
