/*
 * Shows the port-conflict dialog: a read-only message naming the current port and an edit for a
 * new one. The caller passes the port to setPort before the dialog is shown. The first
 * non-spontaneous show runs OnInitDialog, which builds the message and resets the answer to 0. OK
 * accepts the entry only when it is all digits and stores it, and newPort() then returns it.
 */
#include "desktop/dialogs/PortConflict.h"

#include "desktop/dialogs/MessageBox.h"
#include "qtsupport/DialogUnits.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

CPortConflict::CPortConflict(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("WARNING: Server Port Conflict"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 200, 93);

    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("1035"));
    m_message->setReadOnly(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_message->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    placeInDialogUnits(m_message, 7, 10, 186, 26);

    auto *group =
        new QGroupBox(QStringLiteral("Enter Another Local Server Port Number (1025-5000)"), this);
    placeInDialogUnits(group, 7, 36, 186, 31);

    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("1020"));
    placeInDialogUnits(m_port, 58, 48, 51, 12);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    placeInDialogUnits(ok, 143, 69, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CPortConflict::OnOKButton);
}

void CPortConflict::setPort(std::int32_t port) {
    m_sCurrentPort = QString::number(port);
}

void CPortConflict::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore from minimized, come from the window system and skip
    // the reset, so the entered port is kept.
    if (!event->spontaneous()) OnInitDialog();
}

void CPortConflict::OnInitDialog() {
    // Reset here, so that a dialog closed without OK reports 0.
    m_nNewPort = 0;
    m_message->setPlainText(
        QStringLiteral("There is a Server Port conflict.  The current port number ") +
        m_sCurrentPort + QStringLiteral(" must be changed."));
    // The first tab stop, the message, takes the first focus, as the template orders them.
    m_message->setFocus();
}

void CPortConflict::OnOKButton() {
    // Only the first six characters count: "1234567" is read as 123456 and "08080" as 8080, while
    // "80a" or an empty edit is refused.
    const QString text = m_port->text().left(6);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (!digitsOnly) {
        afxMessageBox(QStringLiteral("Must Enter a valid port number"), QMessageBox::NoIcon,
                      QMessageBox::Ok, this);
        return;
    }
    m_nNewPort = text.toInt();
    done(0);
}
