#pragma once

#include <QDialog>

class QPlainTextEdit;

/// The help window: how to make a clone, in a read-only text.
class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget *parent = nullptr);

    /// The help paragraphs, a blank line between them.
    static QString helpText();

private:
    void OnOKButton();

    QPlainTextEdit *m_helpEdit = nullptr; // 1003
};
