#pragma once
// The modal windows that a worker thread shows on its own behalf (the self-closing error
// box, the port-conflict dialog). Each runs on the GUI thread while the calling thread waits
// for its answer, as if the window were modal on that thread.
//
// They belong to no other window and block none: the main window stays usable while one is
// open. A worker waits without holding up the GUI thread; a call from the GUI thread itself
// waits in a local event loop.
//
// Shutdown: shutdown() closes the open windows and refuses new ones, so that a worker never
// stays blocked on a window while the GUI thread waits for it to end.

#include "store/UiPorts.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class QDialog;

class CQtModalDialogs final : public QObject, public ModalDialogsPort {
    Q_OBJECT
public:
    /// Installs itself as `theModalDialogs`; create it on the GUI thread.
    CQtModalDialogs();
    ~CQtModalDialogs() override;

    /// The self-closing delay of the error box (5 s in the product).
    void setTimedBoxDelay(std::chrono::milliseconds delay) { m_timedBoxDelay = delay; }

    void showTimedBox(const std::string &text) override;
    /// Returns the entered port; 0 when closed without OK or refused after shutdown().
    int askNewLocalPort(int currentPort) override;
    /// The filter builder's progress dialog is not part of this program yet: returns at once.
    void runFilterBuilder() override;

    /// Rejects the open windows and refuses new ones. GUI thread.
    void shutdown();

private:
    /// Builds a window on the GUI thread.
    using Make = std::function<QDialog *()>;
    /// The answer a closed window gives, from the window and its result code (GUI thread).
    using AnswerOf = std::function<int(QDialog &, int)>;

    /// Shows the window that `make` builds, without owner and blocking no other window, and
    /// returns its answer once it has closed; any thread. 0 when refused after shutdown().
    int runOwnerless(const Make &make, const AnswerOf &answerOf);

    std::atomic<bool> m_closing{false};
    std::chrono::milliseconds m_timedBoxDelay{5000};
    std::vector<QPointer<QDialog>> m_open;
};
