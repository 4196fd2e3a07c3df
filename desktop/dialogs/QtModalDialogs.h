#pragma once
// The modal windows that a worker thread shows on its own behalf (the self-closing error
// box, the port-conflict dialog, the filter build's progress dialog). Each runs on the GUI
// thread while the calling thread waits for its answer, as if the window were modal on that
// thread.
//
// They belong to no other window and block none: the main window stays usable while one is
// open. A worker waits without holding up the GUI thread; a call from the GUI thread itself
// waits in a local event loop.
//
// Shutdown: shutdown() closes the open windows and refuses new ones, so that a worker never
// stays blocked on a window while the GUI thread waits for it to end. A running build is
// asked to stop instead: its dialog closes when the build's worker has ended.

#include "store/UiPorts.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class CAutoFilterBuilder;
class QDialog;

class CQtModalDialogs final : public QObject, public ModalDialogsPort {
    Q_OBJECT
public:
    /// Installs itself as `theModalDialogs`; create it on the GUI thread.
    CQtModalDialogs();
    ~CQtModalDialogs() override;

    /// The self-closing delay of the error box (5 s in the product).
    void setTimedBoxDelay(std::chrono::milliseconds delay) { m_timedBoxDelay = delay; }
    /// The build dialog's wait before it starts the build (1 s in the product).
    void setBuilderFirstTick(std::chrono::milliseconds tick) { m_builderFirstTick = tick; }

    void showTimedBox(const std::string &text) override;
    /// Returns the entered port; 0 when closed without OK or refused after shutdown().
    int askNewLocalPort(int currentPort) override;
    /// The filter build with its progress dialog. Returns when the build's worker has ended;
    /// a store error that ended the build is then shown in the self-closing box. Call it from
    /// a worker thread (the server thread).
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
    std::chrono::milliseconds m_builderFirstTick{1000};
    std::vector<QPointer<QDialog>> m_open;
    QPointer<CAutoFilterBuilder> m_builder;
};
