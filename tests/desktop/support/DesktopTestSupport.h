#pragma once
// What the shell tests share: a script that answers the modal windows as they come up, and
// helpers to find and press their buttons and read their texts.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

class QAbstractButton;

/// Answers modal windows in the order they become active, one handler each, from a timer
/// on the GUI thread (which also runs inside a window's own modal loop). Each handler runs
/// queued, so a handler may press a button that opens the next modal window. The busy window
/// of work on a worker thread (CBusyWindow) is passed over.
class ModalScript {
public:
    using Handler = std::function<void(QWidget *)>;

    explicit ModalScript(std::initializer_list<Handler> handlers = {});
    ~ModalScript();
    ModalScript(const ModalScript &) = delete;
    ModalScript &operator=(const ModalScript &) = delete;

    void then(Handler handler);

    /// The title and the text of every window answered so far.
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    int answered() const { return m_titles.size(); }

    /// Handles events until `count` windows have been answered, at most `limit`.
    bool waitForAnswers(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    void poll();

    QTimer m_timer;
    std::deque<Handler> m_handlers;
    QPointer<QWidget> m_last;
    std::vector<QWidget *> m_busy; ///< windows whose handler runs

    QStringList m_titles;
    QStringList m_texts;
};

/// The button of a dialog by its object name (its control id) or its text.
QAbstractButton *findButton(QWidget *dialog, const QString &idOrText);

/// The text a modal window shows: a message box's text, else its first text edit's.
QString windowText(QWidget *window);

/// A handler that presses the named button ("1021", "OK", "&Yes", ...).
ModalScript::Handler press(const QString &idOrText);

/// A handler that closes the window as its close box does.
ModalScript::Handler closeBox();

/// A handler that types into the line edit of that id, then presses the button.
ModalScript::Handler typeAndPress(const QString &editId, const QString &text,
                                  const QString &button);

/// Puts every flag the threads share back to its state at program start.
void resetSharedFlags();

/// Handles GUI events until `done` holds, at most `limit`. Returns whether it holds.
bool waitHandlingEvents(const std::function<bool()> &done,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

/// Records the longest time the GUI thread's event loop went without handling an event: a
/// timer ticks every few ms, and each gap between ticks (and the one since the last tick) is
/// measured from construction or restart() on.
class EventLoopGaps {
public:
    EventLoopGaps();
    void restart();
    std::chrono::milliseconds longest() const;

private:
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longest{};
};
