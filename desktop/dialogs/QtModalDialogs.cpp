#include "desktop/dialogs/QtModalDialogs.h"

#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/support/GuiThread.h"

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
}

void CQtModalDialogs::shutdown() {
    m_closing = true;
    for (const auto &open : m_open)
        if (open) open->reject();
}
