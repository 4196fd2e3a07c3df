#pragma once
// Message boxes of the interface: caption "Vexlo!" (the application's title) unless the box
// reports an error with the system's default caption.

#include <QMessageBox>
#include <QString>

#include <string>

/// A modal box with the program's caption. Returns the button pressed. `escape` is the answer
/// that Escape and the close box give; by default Qt's choice (No of Yes and No).
QMessageBox::StandardButton
afxMessageBox(const QString &text, QMessageBox::Icon icon = QMessageBox::NoIcon,
              QMessageBox::StandardButtons buttons = QMessageBox::Ok, QWidget *parent = nullptr,
              QMessageBox::StandardButton escape = QMessageBox::NoButton);

/// The box of an error that escaped a step: no owner, the default caption "Error", its
/// full text and OK.
void showErrorBox(const std::string &text);
