/*
 * Builds the about box at a fixed size in dialog units, with the program's icon, a plain-text
 * version line and an OK button. The button is the default and is wired to accept(), so pressing
 * it or Enter closes the dialog.
 */
#include "cloneutil/AboutDlg.h"

#include "cloneutil/CloneIcon.h"
#include "qtsupport/DialogUnits.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About VXUtility"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 235, 55);

    auto *icon = new QLabel(this);
    placeInDialogUnits(icon, 11, 17, 20, 20);
    // The pixmap is taken at the label's size, so the label must be placed first; before that, its
    // size is not the 20 by 20 units set here.
    icon->setPixmap(cloneIcon().pixmap(icon->size()));

    auto *version = new QLabel(QStringLiteral("VXUtility Version 1.0"), this);
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeInDialogUnits(version, 40, 10, 119, 8);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    placeInDialogUnits(ok, 178, 7, 50, 16);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
