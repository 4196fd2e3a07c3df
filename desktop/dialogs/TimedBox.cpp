/*
 * Starts a one-shot countdown each time the program shows the box and fills the read-only text
 * from m_message, which must be set before showing. When the timer fires, the dialog ends with 0
 * unless OnWait has set m_bWait; OnOK kills the timer and ends with IDOK. m_nTimer at 0 marks the
 * timer as gone, and timerRunning reports that.
 */
#include "desktop/dialogs/TimedBox.h"

#include "desktop/dialogs/DialogResults.h"
#include "qtsupport/DialogUnits.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimerEvent>

CTimedBox::CTimedBox(QWidget *parent, std::chrono::milliseconds closeAfter)
    : QDialog(parent), m_closeAfter(closeAfter) {
    setWindowTitle(QStringLiteral("Error Message:"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 186, 95);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    placeInDialogUnits(ok, 28, 72, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CTimedBox::OnOK);

    // Pressing it stops the countdown and leaves the box open; with the focus on it, Return
    // presses it.
    auto *wait = new QPushButton(QStringLiteral("Wait"), this);
    wait->setObjectName(QStringLiteral("1021"));
    wait->setAutoDefault(true);
    placeInDialogUnits(wait, 99, 72, 50, 14);
    connect(wait, &QPushButton::clicked, this, &CTimedBox::OnWait);

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("1020"));
    m_edit->setReadOnly(true);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    placeInDialogUnits(m_edit, 7, 7, 172, 62);
}

void CTimedBox::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Shows from the window system, such as a restore after minimising, are skipped, so they
    // neither restart the countdown nor clear Wait.
    if (!event->spontaneous()) OnInitDialog();
}

void CTimedBox::OnInitDialog() {
    // A second show replaces the earlier timer instead of running two.
    if (m_nTimer != 0) killTimer(m_nTimer);
    m_nTimer = startTimer(m_closeAfter);
    m_bWait = false;
    m_edit->setPlainText(m_message);
}

void CTimedBox::timerEvent(QTimerEvent *event) {
    // Timers of other ids go to QDialog's own handling.
    if (event->timerId() == m_nTimer)
        OnTimer();
    else
        QDialog::timerEvent(event);
}

void CTimedBox::OnTimer() {
    // The timer is gone even when Wait was pressed, so the box then stays open until OK or the
    // close box.
    killTimer(m_nTimer);
    m_nTimer = 0;
    if (!m_bWait) done(0);
}

void CTimedBox::OnWait() {
    m_bWait = true;
}

void CTimedBox::OnOK() {
    if (m_nTimer != 0) killTimer(m_nTimer);
    m_nTimer = 0;
    done(IDOK);
}
