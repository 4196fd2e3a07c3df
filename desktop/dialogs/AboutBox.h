#pragma once
// "About Vexlo": the icon, the version, year and maker lines, OK.

#include <QDialog>

class QPlainTextEdit;

class CAboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutBox(QWidget *parent = nullptr);

    /// The text of edit 1020: lines joined by "\r\n".
    static QString aboutText();

private:
    QPlainTextEdit *m_edit;
};

/// The application's About command: the box, modal, owned by `owner` (the main window) and
/// centred on it.
void runAboutBox(QWidget *owner = nullptr);
