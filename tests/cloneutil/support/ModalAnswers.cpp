/*
 * Watches for modal windows by polling every 5 ms and hands each new one to the next handler, in
 * the order given; press and chooseFolder build such handlers. Every window seen is recorded by
 * its title and, for a message box, its text, whether or not a handler was left for it.
 */
#include "tests/cloneutil/support/ModalAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

ModalAnswers::ModalAnswers(std::initializer_list<Handler> handlers) : m_handlers(handlers) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

void ModalAnswers::poll() {
    QWidget *window = QApplication::activeModalWidget();
    // m_last keeps a window that stays open across several polls from being handled twice; a
    // window that is not yet visible is left for a later poll.
    if (!window || window == m_last || !window->isVisible()) return;
    m_last = window;
    m_titles << window->windowTitle();
    const auto *box = qobject_cast<QMessageBox *>(window);
    m_texts << (box ? box->text() : QString());
    // With no handler left, the window fails the test and, if it is a dialog, is rejected so its
    // loop ends.
    Handler handler = [](QWidget *unexpected) {
        ADD_FAILURE() << "unexpected window " << unexpected->windowTitle().toStdString();
        if (auto *dialog = qobject_cast<QDialog *>(unexpected)) dialog->reject();
    };
    if (!m_handlers.empty()) {
        handler = std::move(m_handlers.front());
        m_handlers.pop_front();
    }
    // Queued: a handler may open the next modal window, whose loop must not run inside this
    // timer's call.
    QTimer::singleShot(0, window, [window, handler = std::move(handler)] { handler(window); });
}

ModalAnswers::Handler press(const QString &textOrId) {
    return [textOrId](QWidget *window) {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            // Mnemonic ampersands are dropped before comparing, so a button showing "&OK" matches
            // "OK"; the first matching child is clicked.
            if (button->objectName() == textOrId || button->text().remove('&') == textOrId) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << textOrId.toStdString() << " in "
                      << window->windowTitle().toStdString();
        if (auto *dialog = qobject_cast<QDialog *>(window)) dialog->reject();
    };
}

ModalAnswers::Handler chooseFolder(const QString &path) {
    return [path](QWidget *window) {
        auto *line = window->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!line) {
            ADD_FAILURE() << "no path line in " << window->windowTitle().toStdString();
            if (auto *dialog = qobject_cast<QDialog *>(window)) dialog->reject();
            return;
        }
        line->setText(path);
        // Reusing press means a missing OK button also fails the test and rejects the chooser.
        press(QStringLiteral("OK"))(window);
    };
}
