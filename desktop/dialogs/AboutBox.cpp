/*
 * Builds the About dialog by hand at fixed dialog-unit places: the program icon, a read-only
 * frameless text box with centred version lines, and a default OK that accepts. runAboutBox runs
 * it modally on the stack.
 */
#include "desktop/dialogs/AboutBox.h"

#include "desktop/support/Icons.h"
#include "qtsupport/DialogUnits.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>

CAboutBox::CAboutBox(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Vexlo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 217, 62);

    auto *icon = new QLabel(this);
    icon->setPixmap(appIcon().pixmap(32, 32));
    placeInDialogUnits(icon, 11, 17, 21, 20);

    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("1020"));
    m_edit->setReadOnly(true);
    m_edit->setFrameStyle(QFrame::NoFrame);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without fill, the viewport shows the dialog's background, so the text reads as a label.
    m_edit->viewport()->setAutoFillBackground(false);
    placeInDialogUnits(m_edit, 40, 10, 119, 40);
    // The lines are joined by "\r\n"; dropping each '\r' leaves plain '\n' breaks for the editor.
    m_edit->setPlainText(aboutText().remove(QLatin1Char('\r')));
    // Selecting the whole document before merging the centred format centres every line, not only
    // the cursor's.
    QTextCursor all(m_edit->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    placeInDialogUnits(ok, 167, 7, 43, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString CAboutBox::aboutText() {
    return QStringLiteral("Vexlo Version " VEXLO_VERSION
                          "\r\nCopyright (C) 2026\r\nThe Vexlo developers");
}

void runAboutBox(QWidget *owner) {
    CAboutBox box(owner);
    box.exec();
}
