/*
 * Answers modal windows from a 5 ms timer. Each poll takes the active modal widget and passes over
 * it when it was already taken, is named "busy" or still has a handler running. Otherwise it
 * records the widget's title and text and queues the next handler from the front of the list, or a
 * failing close when none is left and failure was asked for. The free helpers find buttons by
 * object name or text, read a window's text, build handlers that press, type or close, and wait on
 * Qt's event loop. Failures are reported through gtest and close the window concerned, so no test
 * waits on it.
 */
#include "tests/qtsupport/ModalScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// A dialog is rejected, so its exec() returns; any other window is just closed.
void closeWindow(QWidget *window) {
    if (auto *dialog = qobject_cast<QDialog *>(window))
        dialog->reject();
    else
        window->close();
}

} // namespace

void failWithWindow(QWidget *window, const std::string &what) {
    if (!window) {
        ADD_FAILURE() << what << " no window";
        return;
    }
    ADD_FAILURE() << what << ' ' << window->metaObject()->className() << " \""
                  << window->windowTitle().toStdString() << '"';
    // A window that has closed already is left alone: closing it again would finish it again.
    if (window->isVisible() && window->isModal()) closeWindow(window);
}

ModalScript::ModalScript(std::initializer_list<Handler> handlers, Unexpected unexpected)
    : m_handlers(handlers), m_unexpected(unexpected) {
    // The timer also fires inside a window's own modal loop, which is how a window opened by
    // exec() still gets answered.
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

ModalScript::~ModalScript() {
    m_timer.stop();
}

void ModalScript::then(Handler handler) {
    m_handlers.push_back(std::move(handler));
}

void ModalScript::poll() {
    QWidget *window = QApplication::activeModalWidget();
    // m_last is a QPointer, so once the answered window is destroyed it reads null, and a new
    // window at the same address is not mistaken for the old one.
    if (!window || window == m_last || !window->isVisible()) return;
    // With no handler left and Ignore chosen, the window is not even recorded, so answered() does
    // not count it.
    if (m_handlers.empty() && m_unexpected == Unexpected::Ignore) return;
    // A busy window is no question: it closes by itself when its work has ended.
    if (window->objectName() == QLatin1String("busy")) return;
    // A window whose handler still runs is active again between two boxes that the handler
    // opens; it is not a new window.
    if (std::find(m_busy.begin(), m_busy.end(), window) != m_busy.end()) return;
    // The window is recorded before its handler runs, so answered() counts windows taken up, not
    // ones finished.
    m_last = window;
    m_titles << window->windowTitle();
    m_texts << windowText(window);
    // Reached only when the list is empty and FailAndClose was chosen.
    Handler handler = [](QWidget *unexpected) {
        ADD_FAILURE() << "unexpected window " << unexpected->windowTitle().toStdString();
        closeWindow(unexpected);
    };
    if (!m_handlers.empty()) {
        handler = std::move(m_handlers.front());
        m_handlers.pop_front();
    }
    // Queued: the handler may start a nested modal loop, which must not run inside this
    // timer's own call (a timer does not fire again while its call runs).
    QTimer::singleShot(0, window, [this, window, handler = std::move(handler)] {
        m_busy.push_back(window);
        handler(window);
        m_busy.erase(std::find(m_busy.begin(), m_busy.end(), window));
    });
}

bool ModalScript::waitForAnswers(int count, std::chrono::milliseconds limit) {
    return waitHandlingEvents([&] { return answered() >= count; }, limit);
}

// Object names are tried on every button before any text, so an id match wins over another
// button's text. "&Yes" and "Yes" both match a button labelled "&Yes".
QAbstractButton *findButton(QWidget *dialog, const QString &idOrText) {
    const auto buttons = dialog->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons)
        if (button->objectName() == idOrText) return button;
    for (QAbstractButton *button : buttons)
        if (button->text() == idOrText ||
            QString(button->text()).remove(QLatin1Char('&')) == idOrText)
            return button;
    return nullptr;
}

QAbstractButton *buttonOf(QWidget *window, const QString &idOrText) {
    // A null window gives no button and fails as "no window".
    QAbstractButton *button = window ? findButton(window, idOrText) : nullptr;
    if (!button) failWithWindow(window, "no button " + idOrText.toStdString() + " in");
    return button;
}

QString windowText(QWidget *window) {
    if (auto *box = qobject_cast<QMessageBox *>(window)) return box->text();
    if (auto *edit = window->findChild<QPlainTextEdit *>()) return edit->toPlainText();
    return {};
}

// When the button is missing, buttonOf has already failed the test and closed the window, so
// nothing is clicked.
ModalScript::Handler press(const QString &idOrText) {
    return [idOrText](QWidget *window) {
        if (QAbstractButton *button = buttonOf(window, idOrText)) button->click();
    };
}

ModalScript::Handler closeBox() {
    return [](QWidget *window) { window->close(); };
}

ModalScript::Handler typeAndPress(const QString &editId, const QString &text,
                                  const QString &button) {
    return [=](QWidget *window) {
        auto *edit = controlOf<QLineEdit>(window, editId);
        // controlOf has already failed the test and closed the window, so the button is not
        // pressed on a closed window.
        if (!edit) return;
        edit->setText(text);
        press(button)(window);
    };
}

ModalScript::Handler chooseFolder(const QString &path) {
    return typeAndPress(QStringLiteral("fileNameEdit"), path, QStringLiteral("OK"));
}

bool waitHandlingEvents(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    // Qt's wait processes events while it polls `done`; the limit is passed in whole milliseconds.
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

bool waitForExposed(QWidget *window, std::chrono::milliseconds limit) {
    return QTest::qWaitForWindowExposed(window, static_cast<int>(limit.count()));
}

bool waitForActive(QWidget *window, std::chrono::milliseconds limit) {
    return QTest::qWaitForWindowActive(window, static_cast<int>(limit.count()));
}
