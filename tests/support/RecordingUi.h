#pragma once
// A headless interface for tests: every port call is recorded, and answers come from fields
// the test sets. Install it for the life of a test; the destructor puts the null ports back.

#include "store/UiPorts.h"
#include "tests/support/WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingUi final : public HeadersViewPort,
                          public FoldersViewPort,
                          public MainFramePort,
                          public ModalDialogsPort {
public:
    RecordingUi();
    ~RecordingUi() override;
    RecordingUi(const RecordingUi &) = delete;
    RecordingUi &operator=(const RecordingUi &) = delete;

    void addHeaderRow(const HeaderRow &row) override;
    int getFolderNumber() override;
    void updateFolderCounts() override;
    void setBayesStatus(bool on) override;
    void setDNSBLStatus(bool on) override;
    void postServerRefresh(int wParam) override;
    void showTimedBox(const std::string &text) override;
    int askNewLocalPort(int currentPort) override;
    void runFilterBuilder() override;

    // Answers, set by the test before the calls.
    void setFolderNumber(int folder);
    void setNewLocalPort(int port);
    /// Runs on every postServerRefresh (the proxy tests set refreshEvent here).
    void onServerRefresh(std::function<void(int)> handler);
    void onFilterBuilder(std::function<void()> handler);
    /// Runs on every showTimedBox, after it is recorded, as long as the box would be up.
    void onTimedBox(std::function<void(const std::string &)> handler);

    // What was asked, copied under the lock.
    std::vector<HeaderRow> rows() const;
    std::vector<std::string> timedBoxes() const;
    std::vector<int> portConflicts() const;
    std::vector<int> serverRefreshes() const;
    std::vector<bool> bayesStatus() const;
    std::vector<bool> dnsblStatus() const;
    int folderCountUpdates() const;
    int filterBuilderRuns() const;

    /// Waits until `done` holds for the recorded state, at most `limit`.
    bool waitFor(const std::function<bool(const RecordingUi &)> &done,
                 std::chrono::milliseconds limit = waitLimit()) const;

private:
    void changed();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_folderNumber = 0;
    int m_newLocalPort = 0;
    std::function<void(int)> m_refreshHandler;
    std::function<void()> m_builderHandler;
    std::function<void(const std::string &)> m_timedBoxHandler;
    std::vector<HeaderRow> m_rows;
    std::vector<std::string> m_timedBoxes;
    std::vector<int> m_portConflicts;
    std::vector<int> m_serverRefreshes;
    std::vector<bool> m_bayesStatus;
    std::vector<bool> m_dnsblStatus;
    int m_folderCountUpdates = 0;
    int m_filterBuilderRuns = 0;
};
