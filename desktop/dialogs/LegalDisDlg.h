#pragma once
// The agreement shown at start until the user has accepted it once in this working folder;
// the answer is kept in "laccpt.bin" (100 accepted, -1 declined).

#include <QDialog>

#include <string>

class QPlainTextEdit;

/// Returns the agreement text: paragraphs, each followed by "\r\n\r\n".
std::string buildAgreementText();

/// Returns 0 when "laccpt.bin" cannot be opened or holds fewer than four bytes; otherwise the
/// little-endian integer of its first four bytes.
int getAcceptState();

/// Creates or truncates "laccpt.bin" and writes the value as four bytes; nothing is reported
/// when it cannot be written.
void setAcceptState(int value);

class CLegalDisDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CLegalDisDlg(QWidget *parent = nullptr);

    /// "I Accept": ends the dialog with IDOK.
    void OnIAccept();
    /// "Don't Accept": ends the dialog with IDNO.
    void OnDontAccept();

public Q_SLOTS:
    /// Esc and the close box end the dialog with IDCANCEL.
    void reject() override;

private:
    void OnInitDialog();

    QPlainTextEdit *m_edit;
};
