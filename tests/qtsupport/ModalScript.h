#pragma once
// Answers the modal windows of a test as they come up, one handler each, from a timer on the
// GUI thread (it fires inside a window's own modal loop too), and helpers to find and press
// their buttons and read their texts.

#include "tests/support/WaitLimit.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

class QAbstractButton;

/// Answers modal windows in the order they become active, one handler each. Each handler runs
/// queued, so a handler may press a button that opens the next modal window. A busy window
/// (object name "busy", the wait for work on a worker thread) is passed over: it closes by
/// itself.
class ModalScript {
public:
    using Handler = std::function<void(QWidget *)>;
    /// What becomes of a window that comes up when no handler is left.
    enum class Unexpected {
        Ignore,       ///< left to whatever else answers it
        FailAndClose, ///< recorded, the test fails and the window is closed, so nothing hangs
    };

    explicit ModalScript(std::initializer_list<Handler> handlers = {},
                         Unexpected unexpected = Unexpected::Ignore);
    ~ModalScript();
    ModalScript(const ModalScript &) = delete;
    ModalScript &operator=(const ModalScript &) = delete;

    void then(Handler handler);

    /// The title and the text (windowText) of every window answered so far.
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    int answered() const { return m_titles.size(); }

    /// Handles events until `count` windows have been answered, at most `limit`.
    bool waitForAnswers(int count, std::chrono::milliseconds limit = waitLimit());

private:
    void poll();

    QTimer m_timer;
    std::deque<Handler> m_handlers;
    Unexpected m_unexpected;
    QPointer<QWidget> m_last;
    std::vector<QWidget *> m_busy; ///< windows whose handler runs

    QStringList m_titles;
    QStringList m_texts;
};

/// Fails the test with `what` followed by the window (its class and title, "no window" for
/// null), and closes the window when it is a visible modal one, so that nothing waits for it.
void failWithWindow(QWidget *window, const std::string &what);

/// The window as a `Window`. When it is another kind (another dialog came first), fails the
/// test saying what came, closes it as failWithWindow() does and returns null.
template <class Window> Window *windowAs(QWidget *window) {
    auto *as = qobject_cast<Window *>(window);
    if (!as)
        failWithWindow(window, std::string("expected a ") + Window::staticMetaObject.className() +
                                   ", found");
    return as;
}

/// The control of the window with that object name (its control id). When there is none, fails
/// the test saying which window lacks it, closes it as failWithWindow() does and returns null.
template <class Control> Control *controlOf(QWidget *window, const QString &id) {
    auto *control = window ? window->findChild<Control *>(id) : nullptr;
    if (!control)
        failWithWindow(window, std::string("no ") + Control::staticMetaObject.className() + " " +
                                   id.toStdString() + " in");
    return control;
}

/// The button of a dialog by its object name (its control id) or its text, "&" left out.
QAbstractButton *findButton(QWidget *dialog, const QString &idOrText);

/// The button as findButton() finds it. When there is none, fails the test saying which window
/// lacks it, closes it as failWithWindow() does and returns null.
QAbstractButton *buttonOf(QWidget *window, const QString &idOrText);

/// The text a modal window shows: a message box's text, else its first plain text edit's.
QString windowText(QWidget *window);

/// A handler that presses the named button ("1021", "OK", "&Yes", ...).
ModalScript::Handler press(const QString &idOrText);

/// A handler that closes the window as its close box does.
ModalScript::Handler closeBox();

/// A handler that types into the line edit of that id, then presses the button.
ModalScript::Handler typeAndPress(const QString &editId, const QString &text,
                                  const QString &button);

/// A handler that types `path` into the folder chooser's line and presses its "OK".
ModalScript::Handler chooseFolder(const QString &path);

/// Handles GUI events until `done` holds, at most `limit`. Returns whether it holds.
bool waitHandlingEvents(const std::function<bool()> &done,
                        std::chrono::milliseconds limit = waitLimit());

/// Handles GUI events until the window is shown on the screen, at most `limit`. Returns whether
/// it is.
bool waitForExposed(QWidget *window, std::chrono::milliseconds limit = waitLimit());

/// Handles GUI events until the window is the active one, at most `limit`. Returns whether it
/// is.
bool waitForActive(QWidget *window, std::chrono::milliseconds limit = waitLimit());

/// Failure messages show a QString as its text.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
