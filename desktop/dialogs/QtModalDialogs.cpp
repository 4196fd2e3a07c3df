#include "desktop/dialogs/QtModalDialogs.h"

#include "desktop/dialogs/AutoFilterBuilder.h"
#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/support/GuiThread.h"

#include "rating/FilterBuilder.h"

#include <QDialog>
#include <QEventLoop>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

/// The answer of a window, handed from the GUI thread to the thread that waits for it.
class Answer {
public:
    void give(int value) {
        {
            const std::lock_guard lock(m_lock);
            m_value = value;
        }
        m_given.notify_all();
    }
    int wait() {
        std::unique_lock lock(m_lock);
        m_given.wait(lock, [this] { return m_value.has_value(); });
        return *m_value;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_given;
    std::optional<int> m_value;
};

} // namespace

CQtModalDialogs::CQtModalDialogs() {
    theModalDialogs = this;
}

CQtModalDialogs::~CQtModalDialogs() {
    detachUiPort(this);
    // A thread still waiting for one of the windows gets its answer.
    shutdown();
}

int CQtModalDialogs::runOwnerless(const Make &make, const AnswerOf &answerOf) {
    if (m_closing) return 0;
    const auto answer = std::make_shared<Answer>();
    QPointer<QDialog> shown;
    const auto open = [&] {
        if (m_closing) return false;
        QDialog *dialog = make();
        // Modal in the list of modal windows, yet with no owner it blocks no other window.
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::finished, dialog, [dialog, answer, answerOf](int result) {
            answer->give(answerOf(*dialog, result));
            dialog->deleteLater();
        });
        std::erase_if(m_open, [](const QPointer<QDialog> &gone) { return !gone; });
        m_open.emplace_back(dialog);
        shown = dialog;
        dialog->show();
        return true;
    };
    if (!onGuiThread()) return callOnGuiThread(this, open) ? answer->wait() : 0;
    if (!open()) return 0;
    // The GUI thread itself waits in a loop of its own, which keeps every window working.
    QEventLoop loop;
    connect(shown, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return answer->wait();
}

void CQtModalDialogs::showTimedBox(const std::string &text) {
    const QString message = QString::fromStdString(text);
    runOwnerless(
        [this, &message] {
            auto *box = new CTimedBox(nullptr, m_timedBoxDelay);
            box->setMessage(message);
            return box;
        },
        [](QDialog &, int result) { return result; });
}

int CQtModalDialogs::askNewLocalPort(int currentPort) {
    return runOwnerless(
        [currentPort] {
            auto *dialog = new CPortConflict;
            dialog->setPort(currentPort);
            return dialog;
        },
        [](QDialog &dialog, int) {
            return static_cast<int>(static_cast<CPortConflict &>(dialog).newPort());
        });
}

void CQtModalDialogs::runFilterBuilder() {
    if (m_closing) return;
    const auto closed = std::make_shared<Answer>();
    CAutoFilterBuilder *dialog = nullptr;
    const auto open = [&] {
        if (m_closing) return false;
        // Not deleted when it closes: its worker may still write to it until it has ended.
        dialog = new CAutoFilterBuilder(nullptr, m_builderFirstTick);
        dialog->setWindowModality(Qt::WindowModal);
        connect(dialog, &QDialog::finished, dialog, [dialog, closed](int result) {
            dialog->endRun();
            closed->give(result);
        });
        m_builder = dialog;
        dialog->show();
        return true;
    };
    if (onGuiThread()) {
        if (!open()) return;
        QEventLoop loop;
        connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    } else if (!callOnGuiThread(this, open)) {
        return;
    }
    closed->wait();
    // The dialog ends before its worker only when it is made to (the application quits):
    // the build stops at its next check point, and the store is not let go before the
    // worker has ended.
    if (buildRunning) stopBuild = true;
    dialog->waitForWorker();
    const std::string failure = dialog->failure();
    // Handed over as every call to the GUI thread is, so that the worker's end comes before
    // the delete also where a sanitizer looks.
    postToGuiThread(dialog, [dialog] { dialog->deleteLater(); });
    if (!failure.empty()) showTimedBox(failure);
}

void CQtModalDialogs::shutdown() {
    m_closing = true;
    for (const auto &open : m_open)
        if (open) open->reject();
    // Rejecting the build's dialog would ask the user: the build stops instead, and its
    // worker closes the dialog.
    if (m_builder) stopBuild = true;
}
