#pragma once
// Answers the modal windows of a test as they come up, one handler each, from a timer on the
// GUI thread (it fires inside a window's own modal loop too). A window that comes up when no
// handler is left is recorded and closed, so an unexpected box fails the test instead of
// hanging it.

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <ostream>

class ModalAnswers {
public:
    using Handler = std::function<void(QWidget *)>;

    ModalAnswers(std::initializer_list<Handler> handlers = {});
    ModalAnswers(const ModalAnswers &) = delete;
    ModalAnswers &operator=(const ModalAnswers &) = delete;

    /// The title and the text of every window that came up (a message box's text, else "").
    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }

private:
    void poll();

    QTimer m_timer;
    std::deque<Handler> m_handlers;
    QPointer<QWidget> m_last;
    QStringList m_titles;
    QStringList m_texts;
};

/// Presses the button of that text ("OK", "Cancel", ...) or object name (its control id).
ModalAnswers::Handler press(const QString &textOrId);

/// Types `path` into the folder chooser's line and presses its "OK".
ModalAnswers::Handler chooseFolder(const QString &path);

/// Failure messages show a QString as its text.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
