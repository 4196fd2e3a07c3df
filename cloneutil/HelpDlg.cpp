/*
 * Builds the help window: a read-only text filled from helpText and an OK button that closes it,
 * both placed in dialog units on a dialog of fixed template size. OnOKButton ends the modal loop
 * with result 0.
 */
#include "cloneutil/HelpDlg.h"

#include "qtsupport/DialogUnits.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

CHelpDlg::CHelpDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("VXUtility Help"));
    // With CustomizeWindowHint, only the listed parts are shown: a caption, a window menu and a
    // close box, with no other title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 217, 182);

    m_helpEdit = new QPlainTextEdit(this);
    m_helpEdit->setObjectName(QStringLiteral("1003"));
    m_helpEdit->setReadOnly(true);
    // The scroll bar always shows, so the text's width does not change when the text grows longer
    // than the box.
    m_helpEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    placeInDialogUnits(m_helpEdit, 19, 14, 177, 136);
    m_helpEdit->setPlainText(helpText());

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    // As the default button, OK is pressed by Enter anywhere in the dialog.
    ok->setDefault(true);
    placeInDialogUnits(ok, 160, 161, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CHelpDlg::OnOKButton);
}

QString CHelpDlg::helpText() {
    const QStringList paragraphs = {
        QStringLiteral("This utility creates another instance of Vexlo for use with a further "
                       "mail client. The new instance, called a CLONE, has its own separate "
                       "folder, database and files, and runs as a second copy of Vexlo on the "
                       "same computer."),
        QStringLiteral("If Vexlo is running, exit it first."),
        QStringLiteral("Press \"Browse\", find the place where the new folder is to be made, "
                       "and press \"OK\"."),
        QStringLiteral("Enter the name of the new folder."),
        QStringLiteral("Press \"Create\". A launcher is placed on your desktop and an entry in "
                       "your autostart folder (~/.config/autostart), so that the clone starts "
                       "when you log in; the new folder holds a launcher as well. The clone can "
                       "then be set up for the other mail client, and it runs independently of "
                       "the first Vexlo."),
        QStringLiteral("Vexlo should not be running while the clone is created, or the desktop "
                       "launcher may not show at once. Some desktops start a new launcher only "
                       "once you allow it: right-click it and choose \"Allow Launching\"."),
    };
    // Joining with two line feeds leaves one blank line between paragraphs and none after the
    // last.
    return paragraphs.join(QStringLiteral("\n\n"));
}

void CHelpDlg::OnOKButton() {
    // done(0) closes the dialog and makes exec return 0, the same value as a rejected dialog.
    done(0);
}
