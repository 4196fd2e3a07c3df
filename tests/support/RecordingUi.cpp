/*
 * Stands in for the headers view, folders view, main frame and modal dialogs. Every call from the
 * code under test is recorded under m_mutex and wakes waitFor through m_changed. Tests set answers
 * (folder number, new local port) and handlers beforehand, then read copies of the records through
 * the locking getters. The constructor installs the object as the four global UI ports, and the
 * destructor resets them.
 */
#include "tests/support/RecordingUi.h"

// A later RecordingUi takes the four ports over, and destroying either one resets them all.
RecordingUi::RecordingUi() {
    theHeadersView = this;
    theFoldersView = this;
    theMainFrame = this;
    theModalDialogs = this;
}

RecordingUi::~RecordingUi() {
    resetUiPorts();
}

// Called with m_mutex held; waiters in waitFor wake once the caller's lock is released.
void RecordingUi::changed() {
    m_changed.notify_all();
}

void RecordingUi::addHeaderRow(const HeaderRow &row) {
    std::lock_guard lock(m_mutex);
    m_rows.push_back(row);
    changed();
}

int RecordingUi::getFolderNumber() {
    std::lock_guard lock(m_mutex);
    return m_folderNumber;
}

void RecordingUi::updateFolderCounts() {
    std::lock_guard lock(m_mutex);
    ++m_folderCountUpdates;
    changed();
}

void RecordingUi::setBayesStatus(bool on) {
    std::lock_guard lock(m_mutex);
    m_bayesStatus.push_back(on);
    changed();
}

void RecordingUi::setDNSBLStatus(bool on) {
    std::lock_guard lock(m_mutex);
    m_dnsblStatus.push_back(on);
    changed();
}

// The handler is copied under the lock and run after the lock is released, so it may call back
// into this object without deadlocking on the non-recursive m_mutex.
void RecordingUi::postServerRefresh(int wParam) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_serverRefreshes.push_back(wParam);
        handler = m_refreshHandler;
        changed();
    }
    if (handler) handler(wParam);
}

void RecordingUi::showTimedBox(const std::string &text) {
    std::function<void(const std::string &)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_timedBoxes.push_back(text);
        handler = m_timedBoxHandler;
        changed();
    }
    if (handler) handler(text);
}

// Records the conflicting port and answers with the value last given to setNewLocalPort.
int RecordingUi::askNewLocalPort(int currentPort) {
    std::lock_guard lock(m_mutex);
    m_portConflicts.push_back(currentPort);
    changed();
    return m_newLocalPort;
}

void RecordingUi::runFilterBuilder() {
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        ++m_filterBuilderRuns;
        handler = m_builderHandler;
        changed();
    }
    if (handler) handler();
}

void RecordingUi::setFolderNumber(int folder) {
    std::lock_guard lock(m_mutex);
    m_folderNumber = folder;
}

void RecordingUi::setNewLocalPort(int port) {
    std::lock_guard lock(m_mutex);
    m_newLocalPort = port;
}

void RecordingUi::onServerRefresh(std::function<void(int)> handler) {
    std::lock_guard lock(m_mutex);
    m_refreshHandler = std::move(handler);
}

void RecordingUi::onFilterBuilder(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_builderHandler = std::move(handler);
}

void RecordingUi::onTimedBox(std::function<void(const std::string &)> handler) {
    std::lock_guard lock(m_mutex);
    m_timedBoxHandler = std::move(handler);
}

std::vector<HeaderRow> RecordingUi::rows() const {
    std::lock_guard lock(m_mutex);
    return m_rows;
}

std::vector<std::string> RecordingUi::timedBoxes() const {
    std::lock_guard lock(m_mutex);
    return m_timedBoxes;
}

std::vector<int> RecordingUi::portConflicts() const {
    std::lock_guard lock(m_mutex);
    return m_portConflicts;
}

std::vector<int> RecordingUi::serverRefreshes() const {
    std::lock_guard lock(m_mutex);
    return m_serverRefreshes;
}

std::vector<bool> RecordingUi::bayesStatus() const {
    std::lock_guard lock(m_mutex);
    return m_bayesStatus;
}

std::vector<bool> RecordingUi::dnsblStatus() const {
    std::lock_guard lock(m_mutex);
    return m_dnsblStatus;
}

int RecordingUi::folderCountUpdates() const {
    std::lock_guard lock(m_mutex);
    return m_folderCountUpdates;
}

int RecordingUi::filterBuilderRuns() const {
    std::lock_guard lock(m_mutex);
    return m_filterBuilderRuns;
}

bool RecordingUi::waitFor(const std::function<bool(const RecordingUi &)> &done,
                          std::chrono::milliseconds limit) const {
    // `done` reads through the locking getters, so it is evaluated without holding the lock.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done(*this)) return true;
        std::unique_lock lock(m_mutex);
        // Waits in slices of at most 20 ms, because a change made between a check of `done` and
        // the wait would otherwise go unseen until the deadline. For a limit of 50 ms with no
        // notifications, the waits end near 20, 40 and 50 ms, and once the deadline has passed,
        // `done` is checked one last time.
        if (m_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                              std::chrono::milliseconds(20))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline)
            return done(*this);
    }
}
