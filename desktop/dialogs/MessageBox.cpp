#include "desktop/dialogs/MessageBox.h"

QMessageBox::StandardButton afxMessageBox(const QString &text, QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons, QWidget *parent) {
    QMessageBox box(icon, QStringLiteral("Vexlo!"), text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void showErrorBox(const std::string &text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}
