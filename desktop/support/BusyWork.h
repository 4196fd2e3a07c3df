#pragma once
// Work that may take longer than a frame (a DNS look-up waits up to 5 seconds) runs on a
// worker thread while the user waits in a modal busy window: the program keeps painting and
// answering, and no other command starts meanwhile.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

/// The modal window of the wait: the text, a running bar, no button; it cannot be closed
/// until the work has ended. Its object name is "busy".
class CBusyWindow final : public QDialog {
    Q_OBJECT
public:
    CBusyWindow(QWidget *parent, const QString &text);
    /// Ends the wait: the window closes.
    void finish();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_finished = false;
};

/// Runs `work` on a worker thread and returns when it has ended, rethrowing what it threw.
/// Call on the GUI thread, which handles events meanwhile; when the work takes longer than a
/// frame, the busy window with `text` shows over `parent` until the work has ended.
void runWorkWhileBusy(QWidget *parent, const QString &text, const std::function<void()> &work);

/// The same for work with a result, which is returned.
template <typename F>
std::invoke_result_t<F> runWhileBusy(QWidget *parent, const QString &text, F work) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        runWorkWhileBusy(parent, text, work);
    } else {
        std::optional<R> result;
        runWorkWhileBusy(parent, text, [&] { result.emplace(work()); });
        return std::move(*result);
    }
}
