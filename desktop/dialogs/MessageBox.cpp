#include "desktop/dialogs/MessageBox.h"

QMessageBox::StandardButton afxMessageBox(const QString &text, QMessageBox::Icon icon,
                                          QMessageBox::StandardButtons buttons, QWidget *parent,
                                          QMessageBox::StandardButton escape) {
    QMessageBox box(icon, QStringLiteral("Vexlo!"), text, buttons, parent);
    if (escape != QMessageBox::NoButton) box.setEscapeButton(escape);
    // A box with an owner holds up that owner only; the windows of no owner stay usable.
    if (parent) box.setWindowModality(Qt::WindowModal);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void showErrorBox(const std::string &text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}
